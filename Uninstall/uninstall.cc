// The uninstaller's entry point. Started by the user, it copies itself into a new folder
// under the system temporary folder and starts the copy with --temp; the copy (the
// working process) runs the task graph, so that the install folder, with the executable
// the user started, can be emptied and removed.
#include "base/win/windows_include.h"

#include <cstdint>
#include <memory>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/setup_util.h"
#include "TamberSetup/uninstall/uninstall_task_classes.h"
#include "Uninstall/uninstall_main_runner.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"

namespace {

constexpr char kTempSwitch[] = "temp";

// Copies the running executable into a new relaunch folder and starts the copy with
// --temp. 0 when the copy was started, 1 on any failure.
int RelaunchFromTemporaryCopy() {
  base::FilePath executable;
  if (!base::PathService::Get(base::FILE_EXE, &executable)) return 1;

  base::FilePath relaunch_dir;
  if (!setup::CreateRelaunchDir(&relaunch_dir)) return 1;

  const base::FilePath copy = relaunch_dir.Append(executable.BaseName().value());
  if (executable.value().size() >= MAX_PATH || copy.value().size() >= MAX_PATH) return 1;
  // FALSE: an existing file of that name is overwritten.
  if (!::CopyFileW(executable.value().c_str(), copy.value().c_str(), FALSE)) return 1;

  base::CommandLine command_line(copy.value());
  command_line.AddArgument("--temp");
  // The copy starts in its own folder: a folder that is some process's current folder
  // cannot be removed, and the one the user started from is usually the install folder.
  base::StartOptions options;
  options.current_directory = relaunch_dir.value();
  return base::StartProcess(command_line, options, nullptr) ? 0 : 1;
}

// The working copy and its relaunch folder are the uninstaller's own: once it has ended
// nothing may need them, so they go at the next restart. A working process started from
// anywhere else (by hand, or by a test) leaves its folder alone.
void ScheduleOwnCopyForRestart() {
  base::FilePath executable;
  base::FilePath temp;
  if (!base::PathService::Get(base::FILE_EXE, &executable) || !base::GetTempDir(&temp)) return;
  const base::FilePath folder = executable.DirName();
  if (::_wcsicmp(folder.DirName().value().c_str(), temp.value().c_str()) != 0 ||
      !folder.BaseName().value().starts_with(L"ovrin_setup_")) {
    return;
  }
  // Refused only for paths too long for the restart list; nothing more can be done then.
  static_cast<void>(base::ScheduleDeleteAtRestart(executable));
  static_cast<void>(base::ScheduleDeleteAtRestart(folder));
}

// The working process: runs the task graph through the main runner.
int RunUninstall(HINSTANCE instance, const base::CommandLine& command_line) {
  ASSERT_DEBUG(instance);
  setup::SetupContext::SetInt("UninstallModuleHandle",
                       static_cast<int>(reinterpret_cast<intptr_t>(instance)));

  std::unique_ptr<setup::UninstallMainRunner> runner = setup::UninstallMainRunner::Create();
  int exit_code = runner->Init(setup::RunnerParams(command_line));
  if (exit_code < 0) {
    exit_code = runner->Run();
    runner->Shutdown();
  }
  ScheduleOwnCopyForRestart();
  return exit_code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  uninstall::RegisterUninstallTaskClasses();

  int exit_code = 0;
  {
    base::AtExitManager at_exit_manager;
    base::CommandLine::InitProcessCommandLine();
    const base::CommandLine& command_line = *base::CommandLine::ProcessCommandLine();

    // Both processes set up the folders and append to the same log.
    setup::InitSetupPaths();
    setup::InitSetupLogging();
    LOG_LINE(INFO) << "command line: " << ::GetCommandLineW();

    if (!command_line.IsSwitchPresent(kTempSwitch)) {
      exit_code = RelaunchFromTemporaryCopy();
    } else {
      exit_code = RunUninstall(instance, command_line);
    }
  }
  return exit_code;
}
