#include "TamberSetup/uninstall/fixed_clean_up.h"

#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <string_view>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/delete_path.h"
#include "TamberSetup/uninstall/user_places.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_function.h"
#include "base/win/unelevated_user.h"
#include "base/win/windows_version.h"

namespace uninstall {

namespace {

constexpr wchar_t kPackagedClassKey[] =
    L"PackagedCom\\ClassIndex\\{7A90C3E2-1B54-4D8F-9E26-F04B5C81D7A9}";
constexpr wchar_t kPowerShell[] = L"WindowsPowerShell\\v1.0\\powershell.exe";
constexpr wchar_t kRemovePackage[] =
    L"Remove-AppPackage OvrinExtension_1.0.0.0_neutral__zrpw3k8vdn2xh";

constexpr wchar_t kHandlerKey[] =
    L"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\NXOvrinShellExt";
constexpr wchar_t kHandlerClassId[] = L"{5D2E8A41-93C7-4F60-B1E8-2C7A9D04E6F3}";
constexpr wchar_t kHandlerModule32[] = L"ovrin_shell_extension_32.dll";
constexpr wchar_t kHandlerModule64[] = L"ovrin_shell_extension_64.dll";

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"OvrinNX";
constexpr wchar_t kUserClassesKey[] = L"SOFTWARE\\Classes";
constexpr wchar_t kUserClassesSubtree[] = L"Kelvane";
constexpr wchar_t kMachineKey[] = L"SOFTWARE\\Kelvane\\Ovrin";
constexpr wchar_t kInstallValue[] = L"Install";

constexpr wchar_t kShortcut[] = L"Ovrin.lnk";
constexpr wchar_t kQuickLaunch[] = L"Microsoft\\Internet Explorer\\Quick Launch";
constexpr wchar_t kMiniAppSuffix[] = L"\\Kelvane Files\\Ovrin\\global\\nt_data\\MiniApp";
// The same, as the folder that holds it and its name.
constexpr wchar_t kMiniAppParents[] = L"Kelvane Files\\Ovrin\\global\\nt_data";
constexpr wchar_t kMiniApp[] = L"MiniApp";
constexpr wchar_t kUserDataFolder[] = L"Ovrin";
constexpr wchar_t kVersions[] = L"versions";

bool SystemShellFolder(int csidl, bool create, base::FilePath* folder) {
  wchar_t buffer[MAX_PATH] = {};
  // TRUE on success.
  if (!::SHGetSpecialFolderPathW(nullptr, buffer, csidl, create ? TRUE : FALSE)) return false;
  *folder = base::FilePath(buffer);
  return true;
}

std::atomic<ShellFolderLookup> g_shell_folder_lookup{&SystemShellFolder};
std::atomic<DWORD> g_unregister_timeout_ms{kUnregisterTimeoutMs};

// A shell folder that can be built upon: false when the lookup fails or gives no
// absolute path.
bool LookUpShellFolder(int csidl, bool create, base::FilePath* folder) {
  base::FilePath found;
  if (!g_shell_folder_lookup.load()(csidl, create, &found) || !found.IsAbsolute()) return false;
  *folder = found;
  return true;
}

// "PreviousInstallPath" in the form every path here is built from.
base::FilePath InstallFolder() {
  base::FilePath install_folder;
  const bool result = setup::SetupContext::GetFilePath("PreviousInstallPath", &install_folder);
  ASSERT_DEBUG(result);
  return setup::NormalizeFolder(install_folder);
}

// A folder that is there but cannot be listed: what it holds is unknown, so nothing in it is
// removed, and it is not taken for missing.
void LogUnlistedFolder(const base::FilePath& folder, DWORD error) {
  LOG_LINE(WARNING) << "kept, cannot be listed (error " << static_cast<unsigned long>(error)
                    << "): " << folder;
}

void DeleteShortcut(const base::FilePath& shortcut) {
  if (!base::PathExists(shortcut)) return;
  // DeletePath logs its own failures.
  static_cast<void>(DeletePath(shortcut, false));
}

// The Quick Launch shortcut lies in the user's own folders.
void DeleteUserShortcut(const base::FilePath& app_data) {
  const base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
  base::HeldFolder quick_launch;
  if (!HoldUserFolder(app_data, kQuickLaunch, &quick_launch)) return;
  const base::EntryKind kind = quick_launch.KindOf(kShortcut);
  if (kind == base::EntryKind::kUnlisted) {
    LogUnlistedFolder(quick_launch.path(), ::GetLastError());
    return;
  }
  if (kind == base::EntryKind::kMissing) return;
  // A link there is refused by the held folder itself, with the same answer.
  const DWORD error = quick_launch.RemoveFile(kShortcut);
  if (error == ERROR_SUCCESS || LogIfRefused(quick_launch, kShortcut, error)) return;
  LOG_LINE(WARNING) << "DeleteFile( " << quick_launch.path().Append(kShortcut)
                    << " ) failed with error : " << static_cast<unsigned long>(error);
}

// "Ovrin\\versions" below the user's roaming application-data folder; a folder of the way
// that is missing reads as the folder missing.
void DeleteUserVersionsDir(const base::FilePath& app_data) {
  const base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
  base::HeldFolder parent;
  if (!HoldUserFolder(app_data, kUserDataFolder, &parent)) {
    LOG_LINE(ERROR) << "versions not exist";
    return;
  }
  const base::EntryKind kind = parent.KindOf(kVersions);
  if (kind == base::EntryKind::kUnlisted) {
    LogUnlistedFolder(parent.path(), ::GetLastError());
    return;
  }
  if (kind == base::EntryKind::kLink) static_cast<void>(LogIfRefused(parent, kVersions, base::kErrorLinkInTheWay));
  if (kind != base::EntryKind::kFolder) {
    LOG_LINE(ERROR) << "versions not exist";
    return;
  }
  LOG_LINE(INFO) << "versions_path = " << parent.path().Append(kVersions);
  const DWORD error = parent.DeleteTree(kVersions);
  if (error != ERROR_SUCCESS && !LogIfRefused(parent, kVersions, error)) {
    LOG_LINE(WARNING) << "delete " << parent.path().Append(kVersions) << " failed with error : "
                      << static_cast<unsigned long>(error);
  }
  const base::EntryKind left = parent.KindOf(kVersions);
  if (left == base::EntryKind::kUnlisted) {
    LogUnlistedFolder(parent.path(), ::GetLastError());
  } else if (left == base::EntryKind::kFolder) {
    LOG_LINE(ERROR) << "versions exist";
  } else {
    LOG_LINE(ERROR) << "versions not exist";
  }
}

// An empty `folder` stands for one whose base could not be found.
void DeleteVersionsDir(const base::FilePath& folder) {
  if (folder.empty() || !base::DirectoryExists(folder)) {
    LOG_LINE(ERROR) << "versions not exist";
    return;
  }
  LOG_LINE(INFO) << "versions_path = " << folder;
  static_cast<void>(DeletePath(folder, true));
  if (base::DirectoryExists(folder)) {
    LOG_LINE(ERROR) << "versions exist";
  } else {
    LOG_LINE(ERROR) << "versions not exist";
  }
}

}  // namespace

bool GetKernelVersion(KernelVersion* version) {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW * info);
  const auto rtl_get_version =
      base::win::LoadedModuleFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  if (!rtl_get_version) return false;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  // An NTSTATUS: 0 is success.
  if (rtl_get_version(&info) != 0) return false;
  version->major = info.dwMajorVersion;
  version->minor = info.dwMinorVersion;
  version->build = info.dwBuildNumber;
  return true;
}

std::optional<ProcessToStart> PackagedShellExtensionRemoval(const KernelVersion& version) {
  const bool windows_11_or_later =
      version.major > 10 || (version.major == 10 && version.minor == 0 && version.build >= 22000);
  if (!windows_11_or_later) return std::nullopt;

  base::win::RegistryKey key;
  if (key.Open(HKEY_CLASSES_ROOT, kPackagedClassKey, KEY_READ) != ERROR_SUCCESS) {
    return std::nullopt;  // not installed
  }
  // The package cmdlets may not load in the 32-bit PowerShell: the system's own one.
  base::FilePath system;
  if (!base::PathService::Get(base::DIR_SYSTEM_NATIVE, &system) || !system.IsAbsolute()) {
    return std::nullopt;
  }
  return ProcessToStart{system.Append(kPowerShell), kRemovePackage};
}

void RemovePackagedShellExtension() {
  KernelVersion version;
  if (!GetKernelVersion(&version)) return;
  const std::optional<ProcessToStart> removal = PackagedShellExtensionRemoval(version);
  if (!removal) return;
  // Not waited for. The result is a value above 32 on success, an error number otherwise.
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"", removal->program.value().c_str(),
                      removal->parameters.c_str(), nullptr, SW_HIDE));
  if (result <= 32) {
    LOG_LINE(WARNING) << "ShellExecute( " << removal->program << " ) failed with error : "
                      << static_cast<long>(result);
  }
}

namespace {

bool IsShellExtensionRegisteredInView(REGSAM view) {
  base::win::RegistryKey key;
  if (key.Open(HKEY_CLASSES_ROOT, kHandlerKey, KEY_READ | view) != ERROR_SUCCESS) return false;
  wchar_t value[256] = {};
  DWORD type = REG_NONE;
  // In bytes; one unit stays free for a terminator. On return, the stored size.
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (::RegQueryValueExW(key.Handle(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value),
                         &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  std::wstring_view text(value, size / sizeof(wchar_t));
  text = text.substr(0, text.find(L'\0'));
  return text == kHandlerClassId;
}

}  // namespace

bool IsShellExtensionRegistered() {
  // The 64-bit module registers the handler in the 64-bit view, which a 32-bit process
  // does not see where the classes are redirected; on a 32-bit system both flags are
  // ignored and the same key is read twice.
  return IsShellExtensionRegisteredInView(KEY_WOW64_32KEY) ||
         IsShellExtensionRegisteredInView(KEY_WOW64_64KEY);
}

void UnregisterShellExtension(const base::FilePath& install_folder,
                              const base::FilePath& regsvr32) {
  if (!IsShellExtensionRegistered()) return;
  const base::FilePath module32 = install_folder.Append(kHandlerModule32);
  const base::FilePath module64 = install_folder.Append(kHandlerModule64);
  // Without an absolute install folder regsvr32 would load whatever lies under these
  // names in its current folder, with our rights.
  if (!install_folder.IsAbsolute() || !base::PathExists(module32) || !base::PathExists(module64)) {
    LOG_LINE(ERROR) << "ovrin shell path not exist.";
    return;
  }
  UnregisterModule(regsvr32, module32);
  // Under WOW64 "System32" is the 32-bit regsvr32, which can only hand a 64-bit module on
  // to the 64-bit one; start that one directly.
  base::FilePath native_system;
  if (base::win::WindowsInfo::Get()->wow64_status() == base::win::WOW64_YES &&
      base::PathService::Get(base::DIR_SYSTEM_NATIVE, &native_system) &&
      native_system.IsAbsolute()) {
    UnregisterModule(native_system.Append(L"regsvr32.exe"), module64);
  } else {
    UnregisterModule(regsvr32, module64);
  }
}

void UnregisterModule(const base::FilePath& regsvr32, const base::FilePath& module) {
  // A bare or relative name would be searched for, the current folder first.
  if (!regsvr32.IsAbsolute()) {
    LOG_LINE(WARNING) << "regsvr32 path " << regsvr32 << " is not absolute, " << module
                      << " not unregistered";
    return;
  }
  base::CommandLine command_line(regsvr32.value());
  command_line.AddArgument("/s");
  command_line.AddArgument("/u");
  command_line.AddArgumentWide(module.value());
  base::StartOptions options;
  options.start_hidden = true;
  base::win::ScopedHandle process;
  if (!base::StartProcess(command_line, options, &process)) {
    LOG_LINE(WARNING) << "start " << regsvr32 << " for " << module << " failed with error : "
                      << static_cast<unsigned long>(::GetLastError());
    return;
  }
  // A module whose unregistration hangs must not hold up the uninstall; its run is left
  // to finish on its own.
  const DWORD timeout_ms = g_unregister_timeout_ms.load();
  if (::WaitForSingleObject(process.get(), timeout_ms) == WAIT_TIMEOUT) {
    LOG_LINE(WARNING) << "regsvr32 /u " << module << " still running after " << timeout_ms
                      << " ms";
  }
}

void RemoveAutoStart() {
  std::string uninstall_from;
  setup::SetupContext::GetString("UninstallFrom", &uninstall_from);
  if (uninstall_from == "SetupExe") return;

  base::win::RegistryKey run;
  if (run.Open(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE) == ERROR_SUCCESS) {
    // Whether it was there at all is not the uninstall's concern.
    static_cast<void>(run.DeleteValue(kRunValue));
  }
  base::win::RegistryKey classes;
  if (classes.Open(HKEY_CURRENT_USER, kUserClassesKey, KEY_WRITE) == ERROR_SUCCESS) {
    classes.DeleteKey(kUserClassesSubtree);
  }
}

void RemoveInstallValue() {
  base::win::RegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kMachineKey, KEY_SET_VALUE) == ERROR_SUCCESS) {
    static_cast<void>(key.DeleteValue(kInstallValue));  // absent is as good as deleted
  }
}

std::unique_ptr<AssociationChangeNotice> RemoveShortcuts() {
  base::FilePath desktop;
  if (LookUpShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, true, &desktop)) {
    DeleteShortcut(desktop.Append(kShortcut));
  }
  base::FilePath app_data;
  if (LookUpShellFolder(CSIDL_APPDATA, true, &app_data)) DeleteUserShortcut(app_data);
  return std::make_unique<AssociationChangeNotice>();
}

AssociationChangeNotice::AssociationChangeNotice() {
  if (!base::PlatformThread::Create(0, this, &thread_)) ThreadEntry();
}

AssociationChangeNotice::~AssociationChangeNotice() {
  if (thread_) base::PlatformThread::Join(std::move(thread_));
}

void AssociationChangeNotice::ThreadEntry() {
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
}

void DeleteMiniAppDir() {
  base::FilePath documents;
  // Without it the suffix alone would name a folder at the root of the current drive.
  if (!LookUpShellFolder(CSIDL_PERSONAL, false, &documents)) {
    LOG_LINE(ERROR) << "mini_app_path not exist";
    return;
  }
  const base::FilePath mini_app(documents.value() + kMiniAppSuffix);
  const base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
  base::HeldFolder parent;
  const bool held = HoldUserFolder(documents, kMiniAppParents, &parent);
  const base::EntryKind kind = held ? parent.KindOf(kMiniApp) : base::EntryKind::kMissing;
  if (kind == base::EntryKind::kUnlisted) {
    LogUnlistedFolder(parent.path(), ::GetLastError());
    return;
  }
  if (kind == base::EntryKind::kLink) static_cast<void>(LogIfRefused(parent, kMiniApp, base::kErrorLinkInTheWay));
  if (kind != base::EntryKind::kFolder) {
    LOG_LINE(ERROR) << "mini_app_path not exist";
    return;
  }
  const DWORD error = parent.DeleteTree(kMiniApp);
  if (error != ERROR_SUCCESS && !LogIfRefused(parent, kMiniApp, error)) {
    LOG_LINE(WARNING) << "delete " << mini_app << " failed with error : "
                      << static_cast<unsigned long>(error);
  }
  LOG_LINE(INFO) << "mini_app_path = " << mini_app;
}

void DeleteVersionsDirs() {
  base::FilePath app_data;
  // A failed lookup leaves the path empty, and the folder below it is skipped.
  static_cast<void>(base::PathService::Get(base::DIR_APP_DATA, &app_data));
  setup::SetupContext::SetFilePath("AppdataPath", app_data);
  const base::FilePath install_folder = InstallFolder();

  // A folder whose base is unknown or relative is skipped: joined onto nothing it would
  // be deleted from the current folder.
  DeleteUserVersionsDir(app_data);
  // An install folder reached through a link is not ours to delete in.
  const bool install_known =
      install_folder.IsAbsolute() && !base::PathRunsThroughLink(install_folder);
  DeleteVersionsDir(install_known ? install_folder.Append(L"resources\\app\\versions")
                                  : base::FilePath());
  DeleteVersionsDir(install_known ? install_folder.Append(L"versions") : base::FilePath());
}

void SetShellFolderLookupForTesting(ShellFolderLookup lookup) {
  g_shell_folder_lookup = lookup ? lookup : &SystemShellFolder;
}

void SetUnregisterTimeoutForTesting(DWORD timeout_ms) {
  g_unregister_timeout_ms = timeout_ms ? timeout_ms : kUnregisterTimeoutMs;
}

}  // namespace uninstall
