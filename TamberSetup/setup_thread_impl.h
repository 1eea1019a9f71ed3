#ifndef TAMBERSETUP_SETUP_THREAD_IMPL_H_
#define TAMBERSETUP_SETUP_THREAD_IMPL_H_

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/setup_thread.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread.h"

namespace base {
class MessageLoop;
class SequencedWorkerPool;
}  // namespace base

namespace setup {

// A named setup thread, entered in the process's registry of setup threads for as long
// as the object lives. The UI thread wraps the main thread's already running loop and
// starts no OS thread of its own.
class SetupThreadImpl : public SetupThread, public base::Thread {
 public:
  SetupThreadImpl(ID identifier, const std::string& name);
  SetupThreadImpl(ID identifier, const std::string& name, base::MessageLoop* main_loop);
  ~SetupThreadImpl() override;

  ID identifier() const { return identifier_; }

 protected:
  void Init() override;
  void CleanUp() override;

 private:
  void Register();
  void PublishLoop(base::MessageLoop* loop);

  const ID identifier_;
  base::MessageLoop* const main_loop_ = nullptr;
};

// A setup thread with a single-threaded COM apartment of its own.
class SetupProcessSubThread : public SetupThreadImpl {
 public:
  SetupProcessSubThread(ID identifier, const std::string& name);
  ~SetupProcessSubThread() override;

 protected:
  void Init() override;
  void CleanUp() override;

 private:
  HRESULT com_result_ = E_FAIL;
};

// The worker pool "SetupBlocking" of the setup thread registry (it never receives work).
base::SequencedWorkerPool* SetupBlockingPool();

// Held by tests to show which posts wait for the registry.
base::Lock& SetupThreadRegistryLockForTesting();

}  // namespace setup

#endif  // TAMBERSETUP_SETUP_THREAD_IMPL_H_
