#include "Uninstall/uninstall_main_runner.h"

#include "base/win/windows_include.h"

#include "TamberSetup/setup_context.h"
#include "TamberSetup/task_dispatcher.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/win/scoped_com_initializer.h"

namespace setup {

namespace {

class UninstallMainRunnerImpl : public UninstallMainRunner {
 public:
  UninstallMainRunnerImpl() = default;
  ~UninstallMainRunnerImpl() override;

  int Init(const RunnerParams& params) override;
  int Run() override;
  void Shutdown() override;

 private:
  // Stops the threads, ends COM on the main thread and deletes the main loop.
  void ShutdownSteps();

  bool is_initialized_ = false;
  bool is_shutdown_ = false;
  bool threads_started_ = false;
  std::unique_ptr<SetupMainLoop> main_loop_;
  std::unique_ptr<base::win::ScopedComInitializer> com_;
};

UninstallMainRunnerImpl::~UninstallMainRunnerImpl() {
  // A failed Init is cleaned up here: the entry point calls Shutdown only after Run.
  if (is_initialized_ && !is_shutdown_) ShutdownSteps();
}

int UninstallMainRunnerImpl::Init(const RunnerParams& params) {
  is_initialized_ = true;

  main_loop_ = std::make_unique<SetupMainLoop>(params);
  main_loop_->StartMainLoop();

  com_.reset();
  com_ = std::make_unique<base::win::ScopedComInitializer>(COINIT_APARTMENTTHREADED);

  // A thread that cannot start has set the exit code; the destructor stops the other.
  if (!main_loop_->StartNamedThreads() || main_loop_->exit_code() > 0) {
    return main_loop_->exit_code();
  }
  threads_started_ = true;

  intptr_t module = 0;
  const bool result = SetupContext::GetPointer("UninstallModuleHandle", &module);
  ASSERT_DEBUG(result);
  HMODULE module_handle = reinterpret_cast<HMODULE>(module);

  return task::TaskDispatcher::GetInstance()->LoadGraph(module_handle) ? -1 : 1;
}

int UninstallMainRunnerImpl::Run() {
  ASSERT_DEBUG(is_initialized_);
  ASSERT_DEBUG(!is_shutdown_);
  base::MessageLoop* loop = base::MessageLoop::current();
  ASSERT_DEBUG(loop);
  ASSERT_DEBUG_EQ(base::MessageLoop::TYPE_UI, loop->type());
  loop->Run();
  return main_loop_->exit_code();
}

void UninstallMainRunnerImpl::Shutdown() {
  ASSERT_DEBUG(is_initialized_);
  ASSERT_DEBUG(!is_shutdown_);
  ShutdownSteps();
}

void UninstallMainRunnerImpl::ShutdownSteps() {
  if (threads_started_) main_loop_->StopNamedThreads();
  com_.reset();
  main_loop_.reset();
  is_shutdown_ = true;
}

}  // namespace

std::unique_ptr<UninstallMainRunner> UninstallMainRunner::Create() {
  return std::make_unique<UninstallMainRunnerImpl>();
}

}  // namespace setup
