#ifndef TAMBERSETUP_UNINSTALL_FIXED_CLEAN_UP_H_
#define TAMBERSETUP_UNINSTALL_FIXED_CLEAN_UP_H_

#include "base/win/windows_include.h"

#include <memory>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/threading/platform_thread.h"
#include "base/win/scoped_handle.h"

// What the deletion task removes whatever the uninstall manifest lists: the Explorer
// extension in both its forms, the auto-start entries, the machine "Install" value, the
// desktop and Quick Launch shortcuts and the per-user data folders. Each step is best
// effort, logs what it found and never stops the task.
namespace uninstall {

// How long one regsvr32 run may take before the uninstall goes on without it.
constexpr DWORD kUnregisterTimeoutMs = 30 * 1000;

// The version numbers the kernel reports, which no compatibility declaration changes.
struct KernelVersion {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
};

// A program to start and its parameters.
struct ProcessToStart {
  base::FilePath program;
  std::wstring parameters;
};

[[nodiscard]] bool GetKernelVersion(KernelVersion* version);

// What removes the packaged extension on a system of `version`: nothing before
// Windows 11 (10.0.22000), when its class is not registered, or when the system folder
// is unknown. PowerShell is named by its full path so that no other "powershell.exe"
// can run in its place with our rights.
std::optional<ProcessToStart> PackagedShellExtensionRemoval(const KernelVersion& version);

// Starts the removal of the packaged extension, hidden, and does not wait for it.
void RemovePackagedShellExtension();

// Whether the classic context-menu handler is registered with our class id (compared
// case-sensitively).
[[nodiscard]] bool IsShellExtensionRegistered();

// Unregisters both handler modules of `install_folder`, 32-bit first, each with its own
// regsvr32 run, when the handler is registered; neither when a module is missing.
void UnregisterShellExtension(const base::FilePath& install_folder,
                              const base::FilePath& regsvr32);

// Runs `regsvr32` "/s" "/u" `module` hidden and waits for it, at most for the unregister
// timeout; a run that takes longer is left running and logged as a WARNING.
void UnregisterModule(const base::FilePath& regsvr32, const base::FilePath& module);

// Deletes the per-user auto-start value and the per-user classes under the maker's name,
// unless setup-context "UninstallFrom" is "SetupExe".
void RemoveAutoStart();

// Deletes the "Install" value of the product's machine-wide key.
void RemoveInstallValue();

// Tells the shell that associations changed, on a thread of its own, and waits for that
// thread when destroyed. Under Wine the notice takes as long as a hundred file deletes,
// and nothing of the removal waits on it. Where no thread can be had, it is told at once.
class AssociationChangeNotice : private base::PlatformThread::Delegate {
 public:
  AssociationChangeNotice();
  ~AssociationChangeNotice() override;
  AssociationChangeNotice(const AssociationChangeNotice&) = delete;
  AssociationChangeNotice& operator=(const AssociationChangeNotice&) = delete;

 private:
  void ThreadEntry() override;

  base::win::ScopedHandle thread_;
};

// Deletes "Ovrin.lnk" from the common desktop and the user's Quick Launch folder, then
// tells the shell that associations changed: the notice runs on while the caller keeps it.
[[nodiscard]] std::unique_ptr<AssociationChangeNotice> RemoveShortcuts();

// Deletes the mini-app data folder below the user's documents folder.
void DeleteMiniAppDir();

// Deletes the three "versions" folders: below the roaming application-data folder and
// twice below the install folder (setup-context "PreviousInstallPath").
void DeleteVersionsDirs();

// Test seams. A shell folder lookup fills `folder` and returns whether it could; nullptr
// brings back the system's. The timeout for regsvr32 runs; 0 brings back the default.
using ShellFolderLookup = bool (*)(int csidl, bool create, base::FilePath* folder);
void SetShellFolderLookupForTesting(ShellFolderLookup lookup);
void SetUnregisterTimeoutForTesting(DWORD timeout_ms);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_FIXED_CLEAN_UP_H_
