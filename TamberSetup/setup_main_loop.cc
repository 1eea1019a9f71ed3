#include "TamberSetup/setup_main_loop.h"

#include "TamberSetup/setup_thread_impl.h"
#include "TamberSetup/task_base.h"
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

void SetupMainLoop::StartNamedThreads() {
  if (exit_code_ > 0) return;
  const base::ThreadSettings settings_ui{base::MessageLoop::TYPE_UI, 0};
  const base::ThreadSettings settings_default{base::MessageLoop::TYPE_DEFAULT, 0};

  file_thread_.reset();
  file_thread_ = std::make_unique<SetupProcessSubThread>(SetupThread::FILE, kFileThreadName);
  file_thread_->StartWithSettings(settings_ui);

  dispatch_thread_.reset();
  dispatch_thread_ = std::make_unique<SetupProcessSubThread>(SetupThread::DISPATCH, kDispatchThreadName);
  dispatch_thread_->StartWithSettings(settings_default);
}

void SetupMainLoop::StopNamedThreads() {
  // The exit task asks the main loop to quit from inside its Run; its end still has to
  // reach DISPATCH, which must not stop before. A task that never ends does not hold the
  // shutdown for long.
  task::WaitForTasksToFinish(kTaskDrainTimeoutMs);
  dispatch_thread_.reset();
  file_thread_.reset();
  SetupBlockingPool()->Shutdown();
}

}  // namespace setup
