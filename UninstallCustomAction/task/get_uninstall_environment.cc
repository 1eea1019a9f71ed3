#include "UninstallCustomAction/task/get_uninstall_environment.h"

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/uninstall_manifest.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

using setup::kProductKey;

bool Exists(const base::FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RecordNothingToUninstall() {
  setup::SetupContext::SetString("NeedUnistall", "false");
  setup::RecordUninstallStage(setup::RemovalOutcomeKind::kNothingInstalled);
}

// The installer also leaves a copy of the manifest in the setup temporary folder, under
// "Uninstall\<version>". Logs only when the search gets as far as the file itself. The
// location follows the deletion task's rule, so that an installation is reported only
// when that task will find its manifest too.
bool BackupManifestExists() {
  base::win::RegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ) != ERROR_SUCCESS) return false;
  std::wstring version;
  if (key.ReadValue(L"version", &version) != ERROR_SUCCESS || version.empty()) return false;

  base::FilePath setup_temp;
  setup::SetupContext::GetFilePath("SetupTempPath", &setup_temp);
  base::FilePath backup;
  if (!GetBackupManifestPath(setup_temp, version, &backup) || !Exists(backup)) {
    LOG_LINE(INFO) << "Uninstall.xml backup path not exists";
    return false;
  }
  return true;
}

}  // namespace

void GetUninstallEnvironment::Run(task_object::RuntimeObject* /*node*/) {
  base::win::RegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) {
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "HKEY_LOCAL_MACHIN\\Software\\Kelvane\\OvrinNX open fail";
    return;
  }

  std::wstring install;
  if (key.ReadValue(L"Install", &install) != ERROR_SUCCESS) {
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "HKEY_LOCAL_MACHIN\\Software\\Kelvane\\OvrinNX read fail";
    return;
  }
  if (install.empty()) {
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "install path empty";
    return;
  }
  const base::FilePath install_path(install);
  if (!Exists(install_path)) {
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "install path not exists";
    return;
  }

  if (!Exists(install_path.Append(kManifestFileName))) {
    // Stays the answer unless the backup manifest turns up.
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "Uninstall.xml path not exists";
    if (!BackupManifestExists()) return;
  }

  std::wstring version;
  if (key.ReadValue(L"version", &version) != ERROR_SUCCESS) {
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "HKEY_LOCAL_MACHIN\\Software\\Kelvane\\OvrinNX version read fail";
    return;
  }
  if (version.empty()) {
    RecordNothingToUninstall();
    LOG_LINE(INFO) << "version empty";
    return;
  }
  setup::SetupContext::SetFilePath("PreviousVersion", base::FilePath(version));

  // An empty "rversion" is still reported as it is; only a missing one falls back.
  std::wstring report_version;
  if (key.ReadValue(L"rversion", &report_version) != ERROR_SUCCESS) report_version = version;
  setup::SetupContext::SetFilePath("UninstallReportVersion", base::FilePath(report_version));

  setup::SetupContext::SetString("PreviousInstallType", "NewSetup");
  // Kept exactly as read: readers that compare paths normalise it themselves.
  setup::SetupContext::SetFilePath("PreviousInstallPath", install_path);
  setup::SetupContext::SetString("NeedUnistall", "true");
  setup::RecordUninstallStage(setup::RemovalOutcomeKind::kRemovalPending);
}

}  // namespace uninstall
