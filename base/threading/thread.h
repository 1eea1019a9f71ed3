#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <cstddef>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/platform_thread.h"
#include "base/win/scoped_handle.h"

namespace base {

class WaitableEvent;

// How a Thread is started.
struct ThreadSettings {
  ThreadSettings() = default;
  ThreadSettings(MessageLoop::Type type, size_t stack_size)
      : message_loop_type(type), stack_size(stack_size) {}

  MessageLoop::Type message_loop_type = MessageLoop::TYPE_DEFAULT;
  size_t stack_size = 0;  // 0: the system default
};

namespace internal {

// For tests: a thread of this name is not created, as if the system had refused it. Null
// in the program.
extern const char* g_thread_name_refused_for_testing;

}  // namespace internal

// An operating-system thread that runs a MessageLoop. Start, Stop and destruction belong
// to the thread that owns the object, never to the thread itself. A class that overrides
// Init or CleanUp calls Stop in its own destructor: by the time ~Thread runs, the thread
// would call the base versions.
//
// The new thread fills in the loop, its runner and the thread id before it signals the
// start; after that only the owner writes them, and clears them in Stop once the thread
// has ended. So the owner reads them without a race, at the price that they stay set
// if the loop is quit by other means than Stop: post through task_runner(), which
// refuses once the loop has gone.
class Thread : public PlatformThread::Delegate {
 public:
  explicit Thread(const std::string& name);
  // Stops the thread.
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // A default loop with the default stack.
  [[nodiscard]] bool Start();
  // Returns once the new thread's loop exists and Init has run; false when the thread
  // could not be created.
  [[nodiscard]] bool StartWithSettings(const ThreadSettings& settings);

  // Asks the loop to quit once it has run every immediate task posted before this call.
  void StopSoon();
  // StopSoon, then waits for the thread to end. Delayed tasks not yet due are released
  // unrun. Does nothing on a thread that is not running.
  void Stop();

  // The thread's loop, between a successful start and Stop, for as long as it runs; on
  // the thread itself also in Init and CleanUp.
  MessageLoop* message_loop() const { return message_loop_; }
  // The runner of the thread's loop, between a successful start and Stop; it refuses
  // tasks once the loop has ended.
  const RefPtr<MessageLoopProxy>& task_runner() const { return task_runner_; }
  const std::string& thread_name() const { return name_; }
  DWORD thread_id() const { return thread_id_; }
  bool IsRunning() const { return started_; }

 protected:
  // On the new thread, before the start hand-shake completes.
  virtual void Init() {}
  // On the new thread: runs the loop until it quits.
  virtual void Run(MessageLoop* loop);
  // On the new thread, after the loop has quit and before it is destroyed.
  virtual void CleanUp() {}

 private:
  struct StartupData;

  void ThreadEntry() override;

  bool started_ = false;
  bool stopping_ = false;
  StartupData* startup_data_ = nullptr;
  win::ScopedHandle thread_;
  MessageLoop* message_loop_ = nullptr;
  RefPtr<MessageLoopProxy> task_runner_;
  DWORD thread_id_ = 0;
  std::string name_;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
