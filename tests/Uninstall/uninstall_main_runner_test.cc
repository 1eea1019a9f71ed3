#include "Uninstall/uninstall_main_runner.h"

#include "base/win/windows_include.h"

#include <objbase.h>

#include <cstdint>
#include <string>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_thread.h"
#include "TamberSetup/uninstall/uninstall_task_classes.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace setup {
namespace {

void Nothing() {}

bool AnySetupThreadTakesTasks() {
  for (SetupThread::ID id : {SetupThread::UI, SetupThread::FILE, SetupThread::DISPATCH}) {
    if (SetupThread::PostTask(id, FROM_HERE, base::Bind(&Nothing))) return true;
  }
  return false;
}

// COM was ended on this thread when a new initialisation is a first one again.
bool ComEndedOnThisThread() {
  const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(result)) ::CoUninitialize();
  return result == S_OK;
}

class UninstallMainRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uninstall::RegisterUninstallTaskClasses(); }

  void UseModule(HMODULE module) {
    SetupContext::SetInt("UninstallModuleHandle", static_cast<int32_t>(reinterpret_cast<intptr_t>(module)));
  }

  base::CommandLine command_line_;
};

// The real graph of the built executable: without a screen the confirmation cannot be
// answered Yes, so the run takes the cancel path to its exit task.
TEST_F(UninstallMainRunnerTest, RunsTheGraphToItsExitAndShutsDown) {
  const std::wstring program = test_support::BinDir() + L"\\Uninstall.exe";
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module);
  UseModule(module);

  std::unique_ptr<UninstallMainRunner> runner = UninstallMainRunner::Create();
  ASSERT_LT(runner->Init(RunnerParams(command_line_)), 0);
  EXPECT_EQ(0, runner->Run());
  std::string result;
  EXPECT_TRUE(SetupContext::GetString("CheckResult", &result));
  EXPECT_EQ("ResultCancel", result);
  runner->Shutdown();

  EXPECT_FALSE(AnySetupThreadTakesTasks());
  EXPECT_TRUE(ComEndedOnThisThread());
  runner.reset();
  ::FreeLibrary(module);
}

// The entry point calls neither Run nor Shutdown after a failed Init: the destructor
// takes everything down.
TEST_F(UninstallMainRunnerTest, FailedInitIsCleanedUpByTheDestructor) {
  UseModule(::GetModuleHandleW(L"kernel32.dll"));  // no task graph in there
  std::unique_ptr<UninstallMainRunner> runner = UninstallMainRunner::Create();
  EXPECT_EQ(1, runner->Init(RunnerParams(command_line_)));
  EXPECT_TRUE(AnySetupThreadTakesTasks());
  runner.reset();

  EXPECT_FALSE(AnySetupThreadTakesTasks());
  EXPECT_TRUE(ComEndedOnThisThread());
}

}  // namespace
}  // namespace setup
