#include "TamberSetup/setup_thread_impl.h"

#include <objbase.h>

#include <atomic>

#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/sequenced_worker_pool.h"

namespace setup {

namespace {

constexpr size_t kBlockingPoolThreads = 3;

// The registry of setup threads. Created on first use and never destroyed: threads may
// still post while the process ends.
struct SetupThreadGlobals {
  SetupThreadGlobals()
      : blocking_pool(base::MakeRefCounted<base::SequencedWorkerPool>(kBlockingPoolThreads,
                                                                       "SetupBlocking")) {}

  base::Lock lock;
  SetupThreadImpl* threads[SetupThread::ID_COUNT] = {};
  // The loop of each registered thread while it can take tasks: published on the thread
  // before its first task and withdrawn there before its loop is destroyed, both under
  // the lock. Read without the lock only to compare, never to dereference.
  std::atomic<base::MessageLoop*> loops[SetupThread::ID_COUNT] = {};
  base::RefPtr<base::SequencedWorkerPool> blocking_pool;
};

base::LazyInstance<SetupThreadGlobals>::Leaky g_globals;

}  // namespace

bool SetupThread::PostToThread(ID identifier, const base::Location& from_here,
                               const base::Closure& task, bool nestable, base::TimeDelta delay) {
  ASSERT_DEBUG(identifier >= 0 && identifier < ID_COUNT);
  if (identifier < 0 || identifier >= ID_COUNT) return false;

  // Threads stop in the order of falling identifiers, so a target whose identifier is not
  // above the caller's outlives the caller and needs no lock. Every other post may race
  // with the target's teardown and goes through the lock.
  ID current;
  const bool guarded = !(IdentifyCurrentThread(&current) && current >= identifier);
  SetupThreadGlobals& globals = g_globals.Get();
  if (guarded) globals.lock.Acquire();

  base::MessageLoop* loop = globals.loops[identifier].load();
  if (loop) {
    const int64_t delay_ms = delay.InMillisecondsRoundedUp();
    if (nestable) {
      loop->PostDelayedTask(from_here, task, delay_ms);
    } else {
      loop->PostNonNestableDelayedTask(from_here, task, delay_ms);
    }
  }

  if (guarded) globals.lock.Release();
  return loop != nullptr;
}

bool SetupThread::PostTask(ID identifier, const base::Location& from_here,
                           const base::Closure& task) {
  return PostToThread(identifier, from_here, task, true, base::TimeDelta());
}

bool SetupThread::IdentifyCurrentThread(ID* identifier) {
  if (!g_globals.IsCreated()) return false;
  SetupThreadGlobals& globals = g_globals.Get();
  base::MessageLoop* current = base::MessageLoop::current();
  if (!current) return false;
  for (int i = UI; i < ID_COUNT; ++i) {
    if (globals.loops[i].load() == current) {
      *identifier = static_cast<ID>(i);
      return true;
    }
  }
  return false;
}

SetupThreadMessageLoopProxy::SetupThreadMessageLoopProxy(SetupThread::ID identifier)
    : identifier_(identifier) {}

SetupThreadMessageLoopProxy::~SetupThreadMessageLoopProxy() = default;

bool SetupThreadMessageLoopProxy::PostDelayedTask(const base::Location& from_here,
                                                  const base::Closure& task, base::TimeDelta delay) {
  return SetupThread::PostToThread(identifier_, from_here, task, true, delay);
}

bool SetupThreadMessageLoopProxy::PostDelayedTask(const base::Location& from_here,
                                                  const base::Closure& task, int64_t delay_ms) {
  return PostDelayedTask(from_here, task, base::TimeDelta::FromMilliseconds(delay_ms));
}

bool SetupThreadMessageLoopProxy::PostNonNestableDelayedTask(const base::Location& from_here,
                                                             const base::Closure& task,
                                                             base::TimeDelta delay) {
  return SetupThread::PostToThread(identifier_, from_here, task, false, delay);
}

bool SetupThreadMessageLoopProxy::PostNonNestableDelayedTask(const base::Location& from_here,
                                                             const base::Closure& task,
                                                             int64_t delay_ms) {
  return PostNonNestableDelayedTask(from_here, task, base::TimeDelta::FromMilliseconds(delay_ms));
}

bool SetupThreadMessageLoopProxy::BelongsToCurrentThread() const {
  ASSERT_DEBUG(identifier_ >= 0 && identifier_ < SetupThread::ID_COUNT);
  SetupThreadGlobals& globals = g_globals.Get();
  base::AutoLock hold(globals.lock);
  base::MessageLoop* loop = globals.loops[identifier_].load();
  return loop && loop == base::MessageLoop::current();
}

SetupThreadImpl::SetupThreadImpl(ID identifier, const std::string& name)
    : base::Thread(name), identifier_(identifier) {
  Register();
}

SetupThreadImpl::SetupThreadImpl(ID identifier, const std::string& name, base::MessageLoop* main_loop)
    : base::Thread(name), identifier_(identifier), main_loop_(main_loop) {
  Register();
}

void SetupThreadImpl::Register() {
  SetupThreadGlobals& globals = g_globals.Get();
  base::AutoLock hold(globals.lock);
  ASSERT_DEBUG(identifier_ >= 0 && identifier_ < ID_COUNT);
  ASSERT_DEBUG(globals.threads[identifier_] == NULL);
  if (identifier_ < 0 || identifier_ >= ID_COUNT) return;
  globals.threads[identifier_] = this;
  // The main thread's loop runs already; a new thread publishes its own in Init.
  globals.loops[identifier_] = main_loop_;
}

void SetupThreadImpl::PublishLoop(base::MessageLoop* loop) {
  SetupThreadGlobals& globals = g_globals.Get();
  base::AutoLock hold(globals.lock);
  if (identifier_ >= 0 && identifier_ < ID_COUNT && globals.threads[identifier_] == this)
    globals.loops[identifier_] = loop;
}

void SetupThreadImpl::Init() { PublishLoop(message_loop()); }

// On the thread, before its loop goes: a post that holds the lock never reaches a loop
// that is being destroyed.
void SetupThreadImpl::CleanUp() { PublishLoop(nullptr); }

SetupThreadImpl::~SetupThreadImpl() {
  Stop();
  SetupThreadGlobals& globals = g_globals.Get();
  base::AutoLock hold(globals.lock);
  if (identifier_ >= 0 && identifier_ < ID_COUNT && globals.threads[identifier_] == this) {
    globals.threads[identifier_] = nullptr;
    globals.loops[identifier_] = nullptr;
  }
}

SetupProcessSubThread::SetupProcessSubThread(ID identifier, const std::string& name)
    : SetupThreadImpl(identifier, name) {}

// Stops here, while Init/CleanUp of this class still exist for the thread to call.
SetupProcessSubThread::~SetupProcessSubThread() { Stop(); }

void SetupProcessSubThread::Init() {
  com_result_ = ::CoInitialize(nullptr);
  SetupThreadImpl::Init();
}

void SetupProcessSubThread::CleanUp() {
  SetupThreadImpl::CleanUp();
  if (SUCCEEDED(com_result_)) ::CoUninitialize();
}

base::SequencedWorkerPool* SetupBlockingPool() { return g_globals.Get().blocking_pool.get(); }

base::Lock& SetupThreadRegistryLockForTesting() { return g_globals.Get().lock; }

}  // namespace setup
