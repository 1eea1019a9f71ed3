#include "TamberSetup/setup_main_loop.h"

#include "TamberSetup/setup_thread_impl.h"
#include "TamberSetup/task_base.h"
#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/platform_thread.h"
#include "base/threading/sequenced_worker_pool.h"

namespace setup {

namespace {

constexpr char kMainThreadName[] = "Setup_Main";
constexpr char kFileThreadName[] = "Setup_FileThread";
constexpr char kDispatchThreadName[] = "Setup_DispatchThread";
constexpr DWORD kTaskDrainTimeoutMs = 5000;
constexpr int kFailureExitCode = 1;

}  // namespace

SetupMainLoop* g_current_setup_main_loop = nullptr;

SetupMainLoop::SetupMainLoop(const RunnerParams& params) : params_(params) {
  ASSERT_DEBUG(!g_current_setup_main_loop);
  g_current_setup_main_loop = this;
}

SetupMainLoop::~SetupMainLoop() {
  ASSERT_DEBUG(this == g_current_setup_main_loop);
  g_current_setup_main_loop = nullptr;
  dispatch_thread_.reset();
  file_thread_.reset();
  main_thread_.reset();
  main_message_loop_.reset();
}

void SetupMainLoop::StartMainLoop() {
  if (!main_message_loop_)
    main_message_loop_ = std::make_unique<base::MessageLoop>(base::MessageLoop::TYPE_UI);
  base::PlatformThread::SetName(kMainThreadName);
  main_message_loop_->set_thread_name(kMainThreadName);
  main_thread_ = std::make_unique<SetupThreadImpl>(SetupThread::UI, kMainThreadName,
                                                   main_message_loop_.get());
}

bool SetupMainLoop::StartNamedThreads() {
  if (exit_code_ > 0) return false;
  const base::ThreadSettings settings_ui{base::MessageLoop::TYPE_UI, 0};
  const base::ThreadSettings settings_default{base::MessageLoop::TYPE_DEFAULT, 0};
  // Without both threads no task would ever run: the run must end instead of waiting.
  auto start = [this](SetupProcessSubThread* thread, const base::ThreadSettings& settings) {
    if (thread->StartWithSettings(settings)) return true;
    LOG_LINE(ERROR) << "cannot start thread " << thread->thread_name();
    exit_code_ = kFailureExitCode;
    return false;
  };

  file_thread_.reset();
  file_thread_ = std::make_unique<SetupProcessSubThread>(SetupThread::FILE, kFileThreadName);
  if (!start(file_thread_.get(), settings_ui)) return false;

  dispatch_thread_.reset();
  dispatch_thread_ = std::make_unique<SetupProcessSubThread>(SetupThread::DISPATCH, kDispatchThreadName);
  return start(dispatch_thread_.get(), settings_default);
}

void SetupMainLoop::StopNamedThreads() {
  // The exit task asks the main loop to quit from inside its Run; its end still has to
  // reach DISPATCH, which must not stop before. A task that never ends does not hold the
  // shutdown for long.
  if (!task::WaitForTasksToFinish(kTaskDrainTimeoutMs))
    LOG_LINE(WARNING) << "tasks still running; the setup threads stop regardless";
  dispatch_thread_.reset();
  file_thread_.reset();
  SetupBlockingPool()->Shutdown();
}

void SetupMainLoop::EndRunWithFailure() {
  // The quit comes after whatever UI was asked to do before; on UI the exit code needs no
  // lock, since the main thread alone reads and writes it.
  if (!SetupThread::PostTask(SetupThread::UI,
                             FROM_HERE_WITH_FUNCTION("setup::SetupMainLoop::EndRunWithFailure"),
                             base::Bind(&SetupMainLoop::QuitWithFailure))) {
    LOG_LINE(ERROR) << "cannot end the run: the main loop is gone";
  }
}

void SetupMainLoop::QuitWithFailure() {
  if (g_current_setup_main_loop) g_current_setup_main_loop->exit_code_ = kFailureExitCode;
  base::MessageLoop::current()->Quit();
}

}  // namespace setup
