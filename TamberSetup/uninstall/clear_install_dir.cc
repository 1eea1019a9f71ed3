#include "TamberSetup/uninstall/clear_install_dir.h"

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/user_places.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/win/registry.h"
#include "base/win/unelevated_user.h"

namespace uninstall {

namespace {

using setup::kProductKey;
constexpr wchar_t kChromePlugins[] = L"Google\\Chrome\\Application\\plugins";
constexpr wchar_t kProductData[] = L"Kelvane\\Ovrin";

// A folder of the setup context, normalised; empty when it is absent or would be read
// relative to the current folder or drive, so that no step below acts there. Empty too
// when it is a link or is reached through one: what lies there may be anyone's.
base::FilePath ContextFolder(std::string_view key) {
  base::FilePath path;
  setup::SetupContext::GetFilePath(key, &path);
  path = setup::NormalizeFolder(path);
  if (!path.IsAbsolute()) return base::FilePath();
  if (base::PathRunsThroughLink(path)) {
    LOG_LINE(ERROR) << "install folder runs through a link, not cleared: " << path;
    return base::FilePath();
  }
  return path;
}

// A folder of the path service, or empty when it cannot be had or is not absolute.
base::FilePath ServiceFolder(int key) {
  base::FilePath path;
  if (!base::PathService::Get(key, &path) || !path.IsAbsolute()) return base::FilePath();
  return path;
}

// What cannot go now goes at the restart; refused (a path too long for the restart list, a
// place that others can change), it stays, and the outcome says so.
void ScheduleOrKeep(const base::FilePath& path) {
  if (setup::ScheduleRemovalAtRestart(path)) return;
  LOG_LINE(ERROR) << "delete at restart:" << path << " refused with error : "
                  << static_cast<unsigned long>(::GetLastError());
  setup::RecordEntryLeft();
}

// A plug-in DLL that may be loaded by a browser: what cannot go now goes at the restart.
void DeletePlugin(const base::FilePath& path, const char* exists_line, const char* failed_line) {
  if (!base::PathExists(path)) return;
  LOG_LINE(INFO) << exists_line;
  if (base::DeleteFile(path, false)) return;
  LOG_LINE(INFO) << failed_line;
  ScheduleOrKeep(path);
}

// The same for a plug-in in the user's own folders: what cannot go now is taken out of
// them before it is asked for at the restart.
void DeleteUserPlugin(const base::HeldFolder& plugins, base::win::ScopedUnelevatedUser* user,
                      const wchar_t* name, const char* exists_line, const char* failed_line) {
  if (plugins.KindOf(name) == base::EntryKind::kMissing) return;
  LOG_LINE(INFO) << exists_line;
  // A link there is refused by the held folder itself, with the same answer.
  const DWORD error = plugins.RemoveFile(name);
  if (error == ERROR_SUCCESS || LogIfRefused(plugins, name, error)) return;
  LOG_LINE(INFO) << failed_line;
  // The removal folder and the restart list are the administrator's.
  user->Suspend();
  if (!RemoveAtRestartFromUserPlace(plugins, name)) setup::RecordEntryLeft();
  user->Resume();
}

// One of the product's folders below the user's roaming application-data folder, with all
// it holds.
void DeleteUserDataFolder(const base::HeldFolder& product_data, const wchar_t* name) {
  if (product_data.KindOf(name) == base::EntryKind::kMissing) return;
  const DWORD error = product_data.DeleteTree(name);
  if (error == ERROR_SUCCESS || LogIfRefused(product_data, name, error)) return;
  LOG_LINE(ERROR) << "delete " << product_data.path().Append(name) << " failed with error : "
                  << static_cast<unsigned long>(error);
}

// A loaded msimg32.dll cannot be deleted but can be renamed; the new name keeps the
// product's next start from loading it.
void MoveMsimg32Aside(const base::FilePath& path) {
  if (!base::PathExists(path)) return;
  LOG_LINE(INFO) << "msimg32.dll Exists";
  if (base::DeleteFile(path, false)) return;
  LOG_LINE(INFO) << "delete msimg32.dll failed";
  const base::FilePath moved = path.AddSuffixBeforeExtension(std::to_wstring(::GetTickCount()));
  if (base::MoveEntry(path, moved) == ERROR_SUCCESS) return;
  LOG_LINE(INFO) << "move msimg32.dll to " << moved << " failed";
  if (setup::ScheduleMoveAtRestart(path, moved)) return;
  // Left where the product's next start would load it.
  setup::RecordEntryLeft();
}

void DeleteVersionValue() {
  base::win::RegistryKey key;
  // Opened, not created: a key that is gone stays gone.
  if (key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS) {
    return;
  }
  if (::RegQueryValueExW(key.Handle(), L"oversion", nullptr, nullptr, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (key.DeleteValue(L"oversion") != ERROR_SUCCESS) {
    LOG_LINE(INFO) << "delete value oversion failed";
  }
}

}  // namespace

void ClearInstallDir::Run(task_object::RuntimeObject* /*node*/) {
  // The deletion task left the product in place: clearing around it would leave it broken
  // while the run reports that nothing changed.
  const setup::RemovalOutcome outcome = setup::GetRemovalOutcome();
  if (outcome.kind == setup::RemovalOutcomeKind::kNotRemoved) {
    LOG_LINE(INFO) << "install folder not cleared, " << setup::DescribeRemovalOutcome(outcome);
    return;
  }
  const base::FilePath app_data = ServiceFolder(base::DIR_APP_DATA);
  const base::FilePath new_install_dir = ContextFolder("InstallPath");
  const base::FilePath install_dir = ContextFolder("PreviousInstallPath");
  {
    const base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
    base::HeldFolder product_data;
    if (HoldUserFolder(app_data, kProductData, &product_data)) {
      DeleteUserDataFolder(product_data, L"AUTemp");
      DeleteUserDataFolder(product_data, L"PluginCommon");
      // The cloud component belongs to the old installation only when a new one is elsewhere.
      if (new_install_dir != install_dir) DeleteUserDataFolder(product_data, L"OvrinCloud");
    }
  }

  if (new_install_dir != install_dir && !install_dir.empty()) {
    const base::FilePath cloud_dll = install_dir.Append(L"Bin\\OvrinCloud.dll");
    if (base::PathExists(cloud_dll)) static_cast<void>(base::DeleteFile(cloud_dll, false));
  }

  if (!new_install_dir.empty()) {
    const base::FilePath pubno = new_install_dir.Append(L"pubno");
    if (base::PathExists(pubno)) static_cast<void>(base::DeleteFile(pubno, false));
    MoveMsimg32Aside(new_install_dir.Append(L"Bin\\msimg32.dll"));
  }

  if (!install_dir.empty()) {
    static_cast<void>(base::DeleteFile(install_dir.Append(L"Plugin\\Com.Kelvane.RorAvad"), true));
  }

  {
    base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
    base::HeldFolder plugins;
    if (HoldUserFolder(ServiceFolder(base::DIR_LOCAL_APP_DATA), kChromePlugins, &plugins)) {
      DeleteUserPlugin(plugins, &user, L"npactivex.dll", "npactivex.dll file Exists",
                       "delete npactivex.dll file failed, delete after reboot");
      DeleteUserPlugin(plugins, &user, L"zavuroda.dll", "zavuroda.dll file Exists",
                       "delete zavuroda.dll file failed, delete after reboot");
    }
  }

  const base::FilePath common_files = ServiceFolder(base::DIR_PROGRAM_FILES_COMMON);
  if (!common_files.empty()) {
    DeletePlugin(common_files.Append(L"Kelvane\\Zavuroda\\zavuroda.dll"), "zavuroda.dll file Exists",
                 "delete zavuroda.dll file failed, delete after reboot");
    const base::FilePath npzscall = common_files.Append(L"Kelvane\\npzscall\\npzscall.dll");
    if (base::PathExists(npzscall)) {
      LOG_LINE(INFO) << "npzscall.dll file Exists";
      if (base::DeleteFile(npzscall, false)) {
        // Removes the folder only when nothing else is left in it.
        static_cast<void>(base::DeleteFile(npzscall.DirName(), false));
      } else {
        LOG_LINE(INFO) << "delete npzscall.dll file failed, delete after reboot";
        ScheduleOrKeep(npzscall);
      }
    }
  }

  DeleteVersionValue();

  if (install_dir.empty()) return;
  static_cast<void>(base::DeleteFile(install_dir.Append(L"Bin\\RURUR"), true));
  // Each removed only when it has become empty.
  static_cast<void>(base::RemoveEmptyFolderAt(install_dir.Append(L"Bin")));
  static_cast<void>(base::DeleteFile(install_dir.Append(L"Plugin\\Com.Kelvane.Vox"), true));
  static_cast<void>(base::DeleteFile(install_dir.Append(L"Plugin\\Com.Kelvane.AudioVideo"), true));
  static_cast<void>(base::RemoveEmptyFolderAt(install_dir.Append(L"Plugin")));
}

}  // namespace uninstall
