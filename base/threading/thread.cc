#include "base/threading/thread.h"

#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"

namespace base {

namespace internal {

const char* g_thread_name_refused_for_testing = nullptr;

}  // namespace internal

namespace {

void QuitCurrentLoop() { MessageLoop::current()->Quit(); }

}  // namespace

struct Thread::StartupData {
  explicit StartupData(const ThreadSettings& settings) : settings(settings), event(false, false) {}

  const ThreadSettings& settings;
  WaitableEvent event;  // signalled by the new thread once Init has run
};

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithSettings(ThreadSettings()); }

bool Thread::StartWithSettings(const ThreadSettings& settings) {
  ASSERT_DEBUG(!message_loop_);
  if (internal::g_thread_name_refused_for_testing &&
      name_ == internal::g_thread_name_refused_for_testing) {
    return false;
  }
  StartupData startup_data(settings);
  startup_data_ = &startup_data;
  if (!PlatformThread::Create(settings.stack_size, this, &thread_)) {
    startup_data_ = nullptr;
    return false;
  }
  // The new thread's writes before its signal are visible from here on.
  startup_data.event.Wait();
  startup_data_ = nullptr;
  started_ = true;
  return true;
}

void Thread::ThreadEntry() {
  MessageLoop loop(startup_data_->settings.message_loop_type);
  // Members the owner reads: written only here, before the signal.
  thread_id_ = PlatformThread::CurrentId();
  message_loop_ = &loop;
  task_runner_ = loop.message_loop_proxy();
  PlatformThread::SetName(name_.c_str());
  loop.set_thread_name(name_);

  Init();
  // The starting thread continues from here; startup_data_ is not touched after.
  startup_data_->event.Signal();

  Run(&loop);

  CleanUp();
  // The loop ends here, releasing whatever is still queued; its runner refuses from now.
}

void Thread::Run(MessageLoop* loop) { loop->Run(); }

void Thread::StopSoon() {
  if (stopping_ || !task_runner_) return;
  ASSERT_DEBUG_NE(thread_id_, PlatformThread::CurrentId());
  stopping_ = true;
  // Refused when the loop has quit already; then there is nothing to stop.
  static_cast<void>(task_runner_->PostTask(FROM_HERE_WITH_FUNCTION("base::Thread::StopSoon"),
                                           Bind(&QuitCurrentLoop)));
}

void Thread::Stop() {
  if (!started_) return;
  StopSoon();
  PlatformThread::Join(std::move(thread_));
  // The thread has ended: nothing races with these writes.
  message_loop_ = nullptr;
  task_runner_.reset();
  thread_id_ = 0;
  started_ = false;
  stopping_ = false;
}

}  // namespace base
