#include "TamberSetup/uninstall/finishing_entries.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/installed_product.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/delete_files.h"
#include "TamberSetup/uninstall/delete_path.h"
#include "TamberSetup/uninstall/leftover_sweep.h"
#include "TamberSetup/uninstall/uninstall_manifest.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

using setup::kProductKey;
constexpr wchar_t kInstalledProgramsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool SameText(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && base::StartsWithIgnoreCase(a, b);
}

bool SameFile(const base::FilePath& a, const base::FilePath& b) {
  base::FilePath absolute_a = a;
  base::FilePath absolute_b = b;
  if (!base::AbsolutePath(&absolute_a) || !base::AbsolutePath(&absolute_b)) return false;
  return SameText(absolute_a.TrimTrailingSeparators().value(),
                  absolute_b.TrimTrailingSeparators().value());
}

std::wstring RunningExecutableName() {
  base::FilePath executable;
  if (!base::PathService::Get(base::FILE_EXE, &executable)) return std::wstring();
  return executable.BaseName().value();
}

// Deletes the finishing values of the key entries that `pick` selects, and the keys that
// this leaves empty.
template <typename Pick>
void RemoveFinishingValues(const std::vector<KeyEntry>& keys, Pick pick) {
  for (const KeyEntry& entry : keys) {
    if (!entry.root_key || !entry.sub_key) continue;
    const std::optional<HKEY> root = RootKeyFromName(entry.root_key);
    if (!root) continue;
    const std::wstring sub_key = base::UTF8ToWide(entry.sub_key);
    if (!pick(*root, sub_key)) continue;
    std::vector<std::wstring> names;
    for (const char* name : entry.value_names) {
      if (!name) continue;
      std::wstring value_name = RegistryValueName(name);
      if (FinishingEntries::IsFinishingValue(*root, sub_key, value_name)) {
        names.push_back(std::move(value_name));
      }
    }
    if (names.empty()) continue;
    base::win::RegistryKey key;
    // Gone already: a run before this one got that far.
    if (key.Open(*root, sub_key.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) continue;
    for (const std::wstring& name : names) static_cast<void>(key.DeleteValue(name.c_str()));
    static_cast<void>(key.Close());
    RemoveEmptiedKeys(*root, sub_key);
  }
}

}  // namespace

FinishingEntries::FinishingEntries(const base::FilePath& install_folder)
    : FinishingEntries(install_folder, RunningExecutableName()) {}

FinishingEntries::FinishingEntries(const base::FilePath& install_folder,
                                   std::wstring uninstaller_name)
    : install_folder_(install_folder.UseBackslashes().TrimTrailingSeparators()),
      uninstaller_name_(std::move(uninstaller_name)) {}

bool FinishingEntries::IsInstalledProgramsEntry(HKEY root, std::wstring_view sub_key) {
  const std::wstring_view list(kInstalledProgramsKey);
  return root == HKEY_LOCAL_MACHINE && sub_key.size() > list.size() &&
         base::StartsWithIgnoreCase(sub_key, list) &&
         sub_key.find(L'\\', list.size()) == std::wstring_view::npos;
}

bool FinishingEntries::IsFinishingValue(HKEY root, std::wstring_view sub_key,
                                        std::wstring_view value_name) {
  if (IsInstalledProgramsEntry(root, sub_key)) return true;
  return root == HKEY_LOCAL_MACHINE && SameText(sub_key, kProductKey) &&
         (SameText(value_name, L"Install") || SameText(value_name, L"version"));
}

bool FinishingEntries::IsFinishingFile(const base::FilePath& file) const {
  if (uninstaller_name_.empty() || !install_folder_.IsAbsolute()) return false;
  return SameText(file.BaseName().value(), uninstaller_name_) &&
         SameFile(file.DirName(), install_folder_);
}

void RemoveFinishingEntries() {
  base::FilePath raw_install_folder;
  std::string install_type;
  if (!setup::SetupContext::GetFilePath("PreviousInstallPath", &raw_install_folder) ||
      !setup::SetupContext::GetString("PreviousInstallType", &install_type) ||
      install_type != "NewSetup") {
    return;
  }
  const base::FilePath install_folder = raw_install_folder.UseBackslashes().TrimTrailingSeparators();
  ManifestLocation location;
  if (!LocateManifest(install_folder, &location)) return;
  UninstallManifest manifest;
  if (manifest.Load(location.path) != 0 || !manifest.CheckDocument()) return;
  base::FilePath temp_folder;
  static_cast<void>(setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_folder));

  // The entry a user starts the uninstaller from goes first; what the uninstaller finds
  // the installation by goes after it.
  const std::vector<KeyEntry> keys = manifest.Keys();
  RemoveFinishingValues(keys, &FinishingEntries::IsInstalledProgramsEntry);
  RemoveFinishingValues(keys, [](HKEY root, const std::wstring& sub_key) {
    return !FinishingEntries::IsInstalledProgramsEntry(root, sub_key);
  });
  if (!manifest.HasFiles()) return;

  // The uninstaller's own file now leaves the install folder, and with it the last way a
  // later run could find the folder: cut short from here on, the restart removes it.
  ScheduleInstallFolderAtRestart(SweepPlacesOfThisRun());
  if (!location.is_backup) static_cast<void>(DeletePath(location.path, false));
  const FinishingEntries finishing(install_folder);
  for (const char* path : manifest.FilePaths()) {
    if (!path) continue;
    const base::FilePath file(base::UTF8ToWide(path));
    if (finishing.IsFinishingFile(file)) RemoveFileEntry(file, temp_folder);
  }
  // The install folder, listed, could not go before: these were still in it.
  for (const char* path : manifest.DirPaths()) {
    if (path && SameFile(base::FilePath(base::UTF8ToWide(path)), install_folder)) {
      RemoveDirEntry(install_folder, temp_folder);
      break;
    }
  }
}

}  // namespace uninstall
