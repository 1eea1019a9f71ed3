#ifndef TAMBERSETUP_SETUP_MAIN_LOOP_H_
#define TAMBERSETUP_SETUP_MAIN_LOOP_H_

#include <memory>

namespace base {
class CommandLine;
class MessageLoop;
}  // namespace base

namespace setup {

class SetupThreadImpl;
class SetupProcessSubThread;

// What the working process was started with; kept for the life of the run.
struct RunnerParams {
  explicit RunnerParams(const base::CommandLine& command_line) : command_line(command_line) {}
  const base::CommandLine& command_line;
};

// Owns the main thread's UI loop and the named setup threads, and starts and stops them
// in their order: UI first, then FILE and DISPATCH; DISPATCH stops before FILE.
class SetupMainLoop {
 public:
  explicit SetupMainLoop(const RunnerParams& params);
  ~SetupMainLoop();
  SetupMainLoop(const SetupMainLoop&) = delete;
  SetupMainLoop& operator=(const SetupMainLoop&) = delete;

  void StartMainLoop();
  // Starts FILE, then DISPATCH. A thread that cannot start is logged, makes the exit code
  // 1 and ends the start there; false then, and also when the exit code was set before.
  [[nodiscard]] bool StartNamedThreads();
  void StopNamedThreads();

  // Ends the run with exit code 1, from any thread: the main loop quits once it is idle, as
  // after the exit task. For failures that would leave the run waiting for a task that
  // can never come.
  static void EndRunWithFailure();

  int exit_code() const { return exit_code_; }

 private:
  // On the main thread, inside the main loop's run.
  static void QuitWithFailure();

  const RunnerParams params_;
  int exit_code_ = 0;
  std::unique_ptr<base::MessageLoop> main_message_loop_;
  std::unique_ptr<SetupThreadImpl> main_thread_;
  std::unique_ptr<SetupProcessSubThread> file_thread_;
  std::unique_ptr<SetupProcessSubThread> dispatch_thread_;
};

extern SetupMainLoop* g_current_setup_main_loop;

}  // namespace setup

#endif  // TAMBERSETUP_SETUP_MAIN_LOOP_H_
