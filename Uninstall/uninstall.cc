// The uninstaller's entry point. Started by the user, it copies itself into a new folder
// among its own working folders (setup::GetWorkingFolderBase) and starts the copy with --temp; the copy (the
// working process) runs the task graph, so that the install folder, with the executable
// the user started, can be emptied and removed. With /S the first process waits for the
// copy and exits with its exit code.
#include "base/win/windows_include.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/uninstall/move_aside_names.h"
#include "TamberSetup/uninstall/setup_paths.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/leftover_sweep.h"
#include "TamberSetup/uninstall/silent_uninstall.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "Uninstall/removal_progress_window.h"
#include "Uninstall/uninstall_main_runner.h"
#include "Uninstall/uninstall_task_classes.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_util.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_function.h"

namespace {

constexpr char kTempSwitch[] = "temp";
using setup::kProductKey;

// The running executable and its copy in a new relaunch folder.
struct TemporaryCopy {
  base::FilePath executable;
  base::FilePath folder;
  base::FilePath copy;
};

// Copies the running executable into a new relaunch folder, which this process holds until
// it ends. False on any failure; `made->folder` is set once the folder exists.
bool MakeTemporaryCopy(TemporaryCopy* made) {
  if (!base::PathService::Get(base::FILE_EXE, &made->executable)) return false;
  if (!setup::CreateRelaunchDir(&made->folder)) return false;

  made->copy = made->folder.Append(made->executable.BaseName().value());
  if (made->executable.value().size() >= MAX_PATH || made->copy.value().size() >= MAX_PATH) {
    return false;
  }
  // FALSE: an existing file of that name is overwritten.
  return ::CopyFileW(made->executable.value().c_str(), made->copy.value().c_str(), FALSE) != FALSE;
}

// The relaunch folder and the copy in it are the uninstaller's own: asked for as soon as
// they exist, so that they go at the restart whatever becomes of the copy (never started,
// ended halfway, cut off by a power loss). The folder comes last: the restart removes a
// folder only once it is empty.
void ScheduleRelaunchFolder(const TemporaryCopy& copy) {
  if (copy.folder.empty()) return;
  // Refused only for paths too long for the restart list; nothing more can be done then.
  if (!copy.copy.empty()) static_cast<void>(setup::ScheduleOwnRemovalAtRestart(copy.copy));
  static_cast<void>(setup::ScheduleOwnRemovalAtRestart(copy.folder));
}

// The copy starts in its own folder: a folder that is some process's current folder
// cannot be removed, and the one the user started from is usually the install folder.
base::StartOptions CopyStartOptions(const TemporaryCopy& copy) {
  base::StartOptions options;
  options.current_directory = copy.folder.value();
  return options;
}

// Copies the running executable into a new relaunch folder and starts the copy with
// --temp. 0 when the copy was started, 1 on any failure.
int RelaunchFromTemporaryCopy() {
  TemporaryCopy copy;
  const bool made = MakeTemporaryCopy(&copy);
  ScheduleRelaunchFolder(copy);
  if (!made) return 1;
  base::CommandLine command_line(copy.copy.value());
  command_line.AddArgument("--temp");
  return base::StartProcess(command_line, CopyStartOptions(copy), nullptr) ? 0 : 1;
}

// Whether the file lies inside the installed product's folder.
bool InInstallFolder(const base::FilePath& file) {
  base::win::RegistryKey key;
  std::wstring install;
  if (key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
      key.ReadValue(L"Install", &install) != ERROR_SUCCESS) {
    return false;
  }
  const base::FilePath folder = setup::NormalizeFolder(base::FilePath(install));
  return folder.IsAbsolute() && base::ContainsPath(folder, file);
}

// A waiting silent first process started from the install folder keeps its own file in
// use there, and with it the folder the copy is to remove: the file moves into the
// relaunch folder meanwhile, as a loaded file is moved aside. A file elsewhere is not the
// product's to remove and stays where it is; so does one whose move would leave the
// volume. Gives the new path.
bool MoveOwnFileAside(const TemporaryCopy& copy, base::FilePath* moved) {
  if (!InInstallFolder(copy.executable)) return false;
  base::FilePath target;
  bool is_dir = false;
  if (!setup::GetRemoveFileTempName(copy.executable, copy.folder, &target, &is_dir) ||
      target.DirName() != copy.folder) {
    return false;
  }
  if (const DWORD error = base::MoveEntry(copy.executable, target)) {
    LOG_LINE(WARNING) << "move " << copy.executable << " to " << target << " failed with "
                      << static_cast<unsigned long>(error);
    return false;
  }
  // A copy that nothing runs takes its place: the install folder keeps an uninstaller until
  // the removal takes it last, also when this process is cut off before its end.
  // CopyFileW returns FALSE on failure; TRUE: an existing file is not overwritten.
  if (!::CopyFileW(target.value().c_str(), copy.executable.value().c_str(), TRUE)) {
    LOG_LINE(WARNING) << "copy " << target << " to " << copy.executable << " failed with "
                      << static_cast<unsigned long>(::GetLastError());
  }
  *moved = target;
  return true;
}

// The write end of a pipe that the copy inherits, for its account of the outcome.
struct OutcomePipe {
  base::win::ScopedHandle read;
  base::win::ScopedHandle write;
};

[[nodiscard]] bool CreateOutcomePipe(OutcomePipe* pipe) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // FALSE on failure.
  if (!::CreatePipe(&read, &write, &inheritable, 0)) return false;
  pipe->read.reset(read);
  pipe->write.reset(write);
  // Only the write end goes to the copy.
  return ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// What the copy wrote before it ended; never waits. Empty when it wrote nothing.
std::string ReadOutcome(HANDLE read) {
  constexpr DWORD kMaxOutcomeBytes = 1024;
  DWORD available = 0;
  // FALSE on failure.
  if (!::PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
    return std::string();
  }
  std::string text(std::min(available, kMaxOutcomeBytes), '\0');
  DWORD got = 0;
  if (!::ReadFile(read, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) {
    return std::string();
  }
  text.resize(got);
  // One log line.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

bool ProductRemoved(int exit_code) {
  return exit_code == ERROR_SUCCESS || exit_code == ERROR_SUCCESS_REBOOT_REQUIRED;
}

// This process's current folder, often the install folder, must not keep it either.
void MakeRelaunchFolderCurrent(const TemporaryCopy& copy) {
  if (!::SetCurrentDirectoryW(copy.folder.value().c_str())) {
    LOG_LINE(WARNING) << "SetCurrentDirectory " << copy.folder << " failed with "
                      << static_cast<unsigned long>(::GetLastError());
  }
}

// Starts the copy with --temp /S, hidden; with the outcome pipe's write end (and no other
// handle of this process) when a pipe is given.
[[nodiscard]] bool StartSilentCopy(const TemporaryCopy& copy, OutcomePipe* pipe,
                                   base::win::ScopedHandle* process) {
  base::CommandLine command_line(copy.copy.value());
  command_line.AddArgument("--temp");
  command_line.AddArgument("/S");
  base::StartOptions options = CopyStartOptions(copy);
  options.start_hidden = true;
  if (pipe) {
    command_line.AddArgument(std::string("--") + setup::kOutcomePipeSwitch + "=" +
                             std::to_string(reinterpret_cast<uintptr_t>(pipe->write.get())));
    // The pipe alone: any other inheritable handle of this process stays here.
    options.handles_to_inherit = {pipe->write.get()};
  }
  return base::StartProcess(command_line, options, process);
}

// The exit code of the process once it has ended; ERROR_INSTALL_FAILURE when it cannot
// be learnt.
int WaitForExitCode(HANDLE process) {
  DWORD code = 0;
  // GetExitCodeProcess returns FALSE on failure.
  if (::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(process, &code)) {
    return static_cast<int>(code);
  }
  return ERROR_INSTALL_FAILURE;
}

// The copy's account of the outcome. Its account is the last thing the copy does: without
// it, the copy was ended from outside (or crashed) before it got there, and its exit code
// is whatever its ender chose, 0 too; `exit_code` then becomes a failure.
std::string TakeAccount(HANDLE read, int* exit_code) {
  std::string told = ReadOutcome(read);
  if (told.empty()) {
    LOG_LINE(WARNING) << "the working copy ended with " << *exit_code
                      << " but without its outcome: cut off";
    *exit_code = ERROR_INSTALL_FAILURE;
    told = "cut off before its end";
  }
  return told;
}

// Runs the copy to its end and gives its exit code; `told` receives its account, empty
// when none was expected or the copy could not be started.
int RunSilentCopy(const TemporaryCopy& copy, std::string* told) {
  OutcomePipe pipe;
  const bool outcome_expected = CreateOutcomePipe(&pipe);
  base::win::ScopedHandle process;
  if (!StartSilentCopy(copy, outcome_expected ? &pipe : nullptr, &process)) {
    return ERROR_INSTALL_FAILURE;
  }
  pipe.write.reset();
  int exit_code = WaitForExitCode(process.get());
  if (outcome_expected) *told = TakeAccount(pipe.read.get(), &exit_code);
  return exit_code;
}

// A copy cut off while it removed what a later run needs (the product key, the copy left
// in this file's place) got past the point where the product stays: this file then goes
// at the restart, as after a removal, and does not come back into the install folder.
void PutOwnFileBackIfProductStays(const TemporaryCopy& copy, const base::FilePath& moved,
                                  int exit_code) {
  if (!ProductRemoved(exit_code) &&
      (base::PathExists(copy.executable) || InInstallFolder(copy.executable))) {
    // The product stays, and its uninstaller should too (over the copy left in its place).
    if (const DWORD error = base::MoveEntryReplacing(moved, copy.executable)) {
      LOG_LINE(WARNING) << "move " << moved << " back to " << copy.executable
                        << " failed with " << static_cast<unsigned long>(error);
    }
  }
}

// The first process of a silent uninstall: starts the copy with --temp /S, waits for it
// and gives its exit code, so that whoever started the uninstall learns the outcome only
// once the work is done. ERROR_INSTALL_FAILURE when the copy cannot be made or started.
// `outcome` receives the copy's own account of it, empty when there is none.
int RelaunchSilentlyAndWait(std::string* outcome) {
  TemporaryCopy copy;
  if (!MakeTemporaryCopy(&copy)) {
    ScheduleRelaunchFolder(copy);
    return ERROR_INSTALL_FAILURE;
  }
  MakeRelaunchFolderCurrent(copy);
  base::FilePath moved;
  const bool own_file_moved = MoveOwnFileAside(copy, &moved);
  // The uninstaller's own file, not counted as the product's. Asked for now, so that it
  // goes also when this process is cut off; ahead of the relaunch folder that holds it.
  // Should the product stay, it moves back and the request finds nothing.
  if (own_file_moved) static_cast<void>(setup::ScheduleOwnRemovalAtRestart(moved));
  ScheduleRelaunchFolder(copy);

  std::string told;
  const int exit_code = RunSilentCopy(copy, &told);
  if (outcome) *outcome = told;
  if (own_file_moved) PutOwnFileBackIfProductStays(copy, moved, exit_code);
  // The relaunch folder and what is left in it stay asked for; a file moved back is not.
  static_cast<void>(setup::WithdrawMootRequests());
  return exit_code;
}

// The working copy's relaunch folder is held until this process ends, so that nothing
// can take its place. The first process asked the restart for the copy and its folder
// before it started the copy. A working process started from anywhere else (by hand, or
// by a test) leaves its folder alone.
void HoldOwnFolder() {
  base::FilePath executable;
  base::FilePath base;
  if (!base::PathService::Get(base::FILE_EXE, &executable) ||
      !setup::GetWorkingFolderBase(&base)) {
    return;
  }
  const base::FilePath folder = executable.DirName();
  if (!base::EqualsIgnoreCase(folder.DirName().value(), base.value()) ||
      !folder.BaseName().value().starts_with(L"ovrin_setup_")) {
    return;
  }
  // Fails only for what is no plain folder, which is then no folder of ours to hold.
  static_cast<void>(setup::HoldWorkingFolder(folder));
}

// The pipe end through which a silent working process hands its account of the outcome
// to the first process. Taken at once and kept from the processes that the tasks start,
// so that none of them can hold it open.
base::win::ScopedHandle TakeOutcomePipe(const base::CommandLine& command_line) {
  const std::string value = command_line.SwitchValueAscii(setup::kOutcomePipeSwitch);
  if (value.empty()) return base::win::ScopedHandle();
  const HANDLE handle =
      reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(value.c_str(), nullptr, 10)));
  // The number comes from the command line: only a pipe is taken, no other handle of this
  // process.
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return base::win::ScopedHandle();
  static_cast<void>(::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0));
  return base::win::ScopedHandle(handle);
}

// The working process: runs the task graph through the main runner.
int RunUninstall(HINSTANCE instance, const base::CommandLine& command_line, bool silent) {
  ASSERT_DEBUG(instance);
  base::win::ScopedHandle outcome_pipe;
  if (silent) outcome_pipe = TakeOutcomePipe(command_line);
  uninstall::UseRemovalProgressWindow();
  // Before the graph starts: its tasks read it.
  if (silent) {
    setup::SetSilentUninstall();
    uninstall::SetRemovalProgressEnabled(false);
  }
  setup::SetupContext::SetPointer("UninstallModuleHandle", reinterpret_cast<intptr_t>(instance));
  HoldOwnFolder();

  std::unique_ptr<setup::UninstallMainRunner> runner = setup::UninstallMainRunner::Create();
  int exit_code = runner->Init(setup::RunnerParams(command_line));
  if (exit_code < 0) {
    exit_code = runner->Run();
    runner->Shutdown();
  }
  // Both processes make the setup temporary folder at their start; a run that ended
  // without the removal's own sweep (nothing installed, cancelled, the product running)
  // must not leave it behind empty. The first process has made it by now.
  uninstall::SweepSetupTempFolder(uninstall::SweepPlacesOfThisRun());
  // Last: a request whose entry has gone by now could only strike whatever takes its name
  // before the restart, a new installation of the product among them.
  static_cast<void>(setup::WithdrawMootRequests());
  LOG_LINE(INFO) << "uninstall outcome: "
                 << setup::DescribeRemovalOutcome(setup::GetRemovalOutcome());
  if (!silent) return exit_code;

  const int silent_exit_code = setup::SilentExitCode(exit_code);
  if (outcome_pipe.is_valid()) {
    const std::string text = setup::SilentOutcomeText(silent_exit_code);
    DWORD written = 0;
    // Far below the pipe's buffer, so it never waits for the reader.
    static_cast<void>(::WriteFile(outcome_pipe.get(), text.data(), static_cast<DWORD>(text.size()),
                                  &written, nullptr));
  }
  return silent_exit_code;
}

// Modules loaded from here on come from the system folder only, never from the folder the
// program runs from, where a module of the same name may have been planted. Looked up at
// run time: a Windows 7 without the update that brought it would not start the program
// at all if it were imported.
void RestrictModuleSearchToSystemFolder() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD flags);
  const auto set_default_dll_directories =
      base::win::LoadedModuleFunction<SetDefaultDllDirectoriesFunction>(
          L"kernel32.dll", "SetDefaultDllDirectories");
  if (!set_default_dll_directories) return;
  // FALSE on failure, which leaves the usual search order.
  static_cast<void>(set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  RestrictModuleSearchToSystemFolder();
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

    const bool silent = command_line.IsSwitchPresent(setup::kSilentSwitch);
    if (command_line.IsSwitchPresent(kTempSwitch)) {
      exit_code = RunUninstall(instance, command_line, silent);
    } else if (silent) {
      LOG_LINE(INFO) << "silent uninstall";
      std::string outcome;
      exit_code = RelaunchSilentlyAndWait(&outcome);
      if (outcome.empty()) outcome = setup::SilentOutcome(exit_code);
      LOG_LINE(INFO) << "silent uninstall ended: " << outcome << ", exit code " << exit_code;
    } else {
      exit_code = RelaunchFromTemporaryCopy();
    }
  }
  return exit_code;
}
