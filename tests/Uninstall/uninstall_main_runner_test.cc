#include "Uninstall/uninstall_main_runner.h"

#include "base/win/windows_include.h"

#include <objbase.h>

#include <cstdint>
#include <string>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_thread.h"
#include "Uninstall/uninstall_task_classes.h"
#include "base/at_exit.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/scoped_refused_thread.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"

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

void UseModule(HMODULE module) {
  SetupContext::SetPointer("UninstallModuleHandle", reinterpret_cast<intptr_t>(module));
}

// The working process's run of the real graph, as the entry point does it, with one thread
// that cannot start. Arguments: the thread's name, the log file. Gives the exit code.
CHILD_ROLE(run_with_refused_thread) {
  if (argc < 2) return 90;
  base::AtExitManager at_exit;
  if (!logging::InitLogFile(argv[1], false)) return 91;
  uninstall::RegisterUninstallTaskClasses();
  const test_support::ScopedRefusedThread refused(base::WideToUTF8(argv[0]));
  const std::wstring program = test_support::BinDir() + L"\\Uninstall.exe";
  const base::win::ScopedModule module(
      ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return 92;
  UseModule(module.get());

  base::CommandLine command_line;
  std::unique_ptr<UninstallMainRunner> runner = UninstallMainRunner::Create();
  int exit_code = runner->Init(RunnerParams(command_line));
  if (exit_code < 0) {
    exit_code = runner->Run();
    runner->Shutdown();
  }
  return exit_code;
}

class UninstallMainRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uninstall::RegisterUninstallTaskClasses(); }

  base::CommandLine command_line_;
};

// The real graph of the built executable: without a screen the confirmation cannot be
// answered Yes, so the run takes the cancel path to its exit task.
TEST_F(UninstallMainRunnerTest, RunsTheGraphToItsExitAndShutsDown) {
  const std::wstring program = test_support::BinDir() + L"\\Uninstall.exe";
  const base::win::ScopedModule module(
      ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module);
  UseModule(module.get());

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

// A thread that cannot start, at start-up or for a task, ends the working process with 1
// and an ERROR line, instead of a process that waits forever and holds the
// single-instance mutex. Without a screen the run takes the cancel path, whose exit task
// runs on a thread of its own.
TEST_F(UninstallMainRunnerTest, ThreadThatCannotStartEndsTheRunWithOne) {
  struct Case {
    const char* name;
    const wchar_t* thread;
    const char* error;
  } cases[] = {
      {"FILE", L"Setup_FileThread", "cannot start thread Setup_FileThread"},
      {"DISPATCH", L"Setup_DispatchThread", "cannot start thread Setup_DispatchThread"},
      {"a task's own thread", L"Thread_ExitUninstall_ResultCancel",
       "run task name ExitUninstall_ResultCancel cannot start thread "
       "Thread_ExitUninstall_ResultCancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempFolder folder(L"runner_");
    ASSERT_TRUE(folder.ok());
    const std::wstring log = folder.path().Append(L"run.log").value();
    EXPECT_EQ(1u, test_support::RunChildRole("run_with_refused_thread", {c.thread, log}, 20000));

    bool error_logged = false;
    for (const std::string& line : test_support::ReadLines(log)) {
      const size_t text = line.find("] ");
      error_logged |= line.find(":ERROR:") != std::string::npos && text != std::string::npos &&
                      line.compare(text + 2, std::string::npos, c.error) == 0;
    }
    EXPECT_TRUE(error_logged);
  }
}

}  // namespace
}  // namespace setup
