#include "TamberSetup/uninstall/delete_files.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/uninstall/backup_scope.h"
#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/uninstall/move_aside_names.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/uninstall/removal_progress.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/run_manifest.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/delete_path.h"
#include "TamberSetup/uninstall/finishing_entries.h"
#include "TamberSetup/uninstall/fixed_clean_up.h"
#include "TamberSetup/uninstall/uninstall_manifest.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/folder_access.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

constexpr char kProtectionProgram[] = "ovrinprotect.exe";
constexpr std::string_view kCommonPlaceholder = "$common$";

// Whether `path` is `folder` or lies inside it, as absolute paths ignoring case.
bool InOrIsFolder(const base::FilePath& folder, const base::FilePath& path) {
  base::FilePath a = folder;
  base::FilePath b = path;
  if (!base::AbsolutePath(&a) || !base::AbsolutePath(&b)) return true;  // unknown: keep away
  return base::ContainsPath(a, b) || base::EqualsIgnoreCase(a.TrimTrailingSeparators().value(),
                                                           b.TrimTrailingSeparators().value());
}

// How far the removal has got over the manifest's entries, for the progress window.
class EntryProgress {
 public:
  explicit EntryProgress(size_t total) : total_(total) { ReportRemovalProgress(0, total_); }
  void Step() { ReportRemovalProgress(++done_, total_); }

 private:
  size_t done_ = 0;
  const size_t total_;
};

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

void StartHidden(const base::CommandLine& command_line) {
  base::StartOptions options;
  options.start_hidden = true;
  // Whether a companion uninstaller could be started is not the uninstall's concern.
  static_cast<void>(base::StartProcess(command_line, options, nullptr));
}

void RunModuleEntries(const std::vector<ModuleEntry>& modules,
                      const std::string& raw_install_folder, const std::string& common_files,
                      const base::FilePath& regsvr32, const BackupScope* backup_scope,
                      EntryProgress* progress) {
  for (const ModuleEntry& module : modules) {
    progress->Step();
    ASSERT_DEBUG(module.type);
    if (!module.type) {
      LOG_LINE(ERROR) << "type == NULL";
      continue;
    }
    const std::string_view type(module.type);
    if (type != "DLL" && type != "EXE") continue;

    ASSERT_DEBUG(module.path);
    if (!module.path) {
      LOG_LINE(ERROR) << "path == NULL";
      continue;
    }
    if (type == "EXE" && EndsWithIgnoringCase(module.path, kProtectionProgram)) continue;
    // Without the Common Files folder the placeholder would leave a path from the root of
    // the current drive, which regsvr32 would load or which would be started, with our rights.
    if (common_files.empty() && std::string_view(module.path).find(kCommonPlaceholder) !=
                                    std::string_view::npos) {
      LOG_LINE(ERROR) << "module with unknown Common Files folder skipped: " << module.path;
      continue;
    }
    const std::wstring expanded = base::UTF8ToWide(
        ExpandPlaceholders(module.path, raw_install_folder, common_files));

    if (type == "DLL") {
      const base::FilePath module_path(expanded);
      if (backup_scope && !backup_scope->AllowsModule(module_path, false)) {
        LOG_LINE(ERROR) << "module outside the product's folders skipped: " << module_path;
        continue;
      }
      // Waited for: the module's file entry may follow at once, and regsvr32 must have
      // loaded it from its place by then.
      UnregisterModule(regsvr32, module_path);
      continue;
    }

    ASSERT_DEBUG(module.uninstall_arg);
    if (!module.uninstall_arg) {
      LOG_LINE(ERROR) << "arg == NULL";
      continue;
    }
    const base::FilePath program(base::TrimWhitespace(expanded));
    if (backup_scope && !backup_scope->AllowsModule(program, true)) {
      LOG_LINE(ERROR) << "module outside the product's folders skipped: " << program;
      continue;
    }
    base::CommandLine command_line(program.value());
    command_line.AddArgument(module.uninstall_arg);
    StartHidden(command_line);
  }
}

}  // namespace

// Removes a key whose last value and subkey are gone, then each parent that has become
// empty in turn, keeping the first `floor` components of the subkey whatever they hold.
void RemoveEmptiedKeys(HKEY root, std::wstring sub_key, size_t floor) {
  while (static_cast<size_t>(std::count(sub_key.begin(), sub_key.end(), L'\\')) >= floor) {
    base::win::RegistryKey key;
    if (key.Open(root, sub_key.c_str(), KEY_READ) != ERROR_SUCCESS) return;
    DWORD sub_keys = 0;
    DWORD values = 0;
    if (::RegQueryInfoKeyW(key.Handle(), nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr,
                           &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        sub_keys != 0 || values != 0) {
      return;
    }
    static_cast<void>(key.Close());
    if (base::win::DeleteEmptyKey(root, sub_key.c_str()) != ERROR_SUCCESS) return;
    const size_t separator = sub_key.rfind(L'\\');
    // Without a separator the same key is tried again, which no longer opens.
    if (separator != std::wstring::npos) sub_key.resize(separator);
  }
}

namespace {

// The finishing values go to `finishing` instead, with the key's floor.
void RunKeyEntries(const std::vector<KeyEntry>& keys, const BackupScope* backup_scope,
                   EntryProgress* progress, FinishingWork* finishing) {
  for (const KeyEntry& entry : keys) {
    progress->Step();
    ASSERT_DEBUG(entry.root_key);
    if (!entry.root_key) {
      LOG_LINE(ERROR) << "root_key == NULL";
      continue;
    }
    const std::optional<HKEY> root = RootKeyFromName(entry.root_key);
    ASSERT_DEBUG(root.has_value());
    if (!root) continue;
    ASSERT_DEBUG(entry.sub_key);
    if (!entry.sub_key) {
      LOG_LINE(ERROR) << "sub_key == NULL";
      continue;
    }
    const std::wstring sub_key = base::UTF8ToWide(entry.sub_key);
    size_t floor = 0;
    if (backup_scope) {
      const std::optional<size_t> scope_floor =
          backup_scope->KeyFloor(*root, sub_key, entry.value_names);
      if (!scope_floor) {
        LOG_LINE(ERROR) << "key outside the product's keys skipped: " << entry.root_key << "\\"
                        << entry.sub_key;
        continue;
      }
      floor = *scope_floor;
    }

    base::win::RegistryKey key;
    if (key.Open(*root, sub_key.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) {
      LOG_LINE(ERROR) << "open key:" << entry.root_key << "\\" << entry.sub_key << "failed";
      continue;
    }
    FinishingWork::Values finishing_values{*root, sub_key, {}, floor};
    for (const char* name : entry.value_names) {
      ASSERT_DEBUG(name);
      if (!name) {
        LOG_LINE(ERROR) << "name == NULL";
        continue;
      }
      std::wstring value_name = RegistryValueName(name);
      if (FinishingEntries::IsFinishingValue(*root, sub_key, value_name)) {
        finishing_values.names.push_back(std::move(value_name));
        continue;
      }
      // A value that is already gone is what was wanted.
      static_cast<void>(key.DeleteValue(value_name.c_str()));
    }
    if (!finishing_values.names.empty()) finishing->values.push_back(std::move(finishing_values));
    RemoveEmptiedKeys(*root, sub_key, floor);
  }
}

// The folder into which files are moved before they are deleted; empty when it could not
// be had, and the moves then go beside each file.
base::FilePath CreateRemovalTempFolder(const base::FilePath& install_folder) {
  base::FilePath temp_folder;
  if (!setup::GetRemoveFileTempDir(install_folder, &temp_folder)) {
    LOG_LINE(WARNING) << "Get remove file temp directory " << temp_folder << " failed.";
    ASSERT_DEBUG(false);
    return base::FilePath();
  }
  // Made here, or not used at all: its name is easy to guess, and a folder (or a link) that
  // another process put there first would receive the product's files. Held until it is
  // cleared, so that nothing can take its place meanwhile.
  const base::FilePath parent = temp_folder.DirName();
  if (parent == temp_folder || !base::CreateDirectory(parent) ||
      !setup::CreateWorkingFolder(temp_folder)) {
    LOG_LINE(WARNING) << "Create remove file temp directory " << temp_folder << " failed.";
    ASSERT_DEBUG(false);
    return base::FilePath();
  }
  setup::SetupContext::SetFilePath("DeleteFileTempPath", temp_folder);
  // The uninstaller's own folder: should the run be cut short before it is cleared, the
  // restart removes it (once empty).
  static_cast<void>(setup::ScheduleOwnRemovalAtRestart(temp_folder));
  return temp_folder;
}

// An install folder that is a link, or is reached through one, leads wherever the
// link's maker chose: nothing the manifest lists in it is removed through it.
bool InstallFolderRunsThroughLink(const base::FilePath& install_folder) {
  const bool through_link =
      install_folder.IsAbsolute() && base::PathRunsThroughLink(install_folder);
  if (through_link) {
    LOG_LINE(ERROR) << "install folder runs through a link, nothing in it removed: "
                    << install_folder;
  }
  return through_link;
}

// An install folder that others can change (one the user chose, which inherits the
// volume's "Authenticated Users: Modify") holds a manifest that any of them could have
// edited, as the backup copy is: it acts only on the product's own places and keys.
bool InstallFolderOpenToOthers(const base::FilePath& install_folder) {
  base::FolderGuard guard = base::FolderGuard::kAdministratorsOnly;
  if (!install_folder.IsAbsolute() || base::GetFolderGuard(install_folder, &guard) != ERROR_SUCCESS ||
      guard == base::FolderGuard::kAdministratorsOnly) {
    return false;
  }
  LOG_LINE(WARNING) << "install folder can be changed by others, its manifest acts only on the "
                       "product's own places: "
                    << install_folder;
  return true;
}

// The system's places that module entries use: the Common Files folder (empty when
// unknown) and regsvr32.
struct SystemPlaces {
  base::FilePath common_files;
  base::FilePath regsvr32;
};

SystemPlaces FindSystemPlaces() {
  SystemPlaces places;
  if (!base::PathService::Get(base::DIR_PROGRAM_FILES_COMMON, &places.common_files)) {
    ASSERT_DEBUG(false);
    places.common_files.clear();
  }
  base::FilePath system_folder;
  static_cast<void>(base::PathService::Get(base::DIR_SYSTEM, &system_folder));
  places.regsvr32 = system_folder.Append(L"regsvr32.exe");
  return places;
}

// What the manifest's file and folder entries are checked against, and where they go.
struct PathEntryPlaces {
  // Null unless the manifest came from the backup location.
  const BackupScope* scope;
  base::FilePath install_folder;
  bool install_through_link;
  // Where files are moved before they are deleted; empty: beside each file.
  base::FilePath temp_folder;

  bool InLinkedInstallFolder(const base::FilePath& path) const {
    return install_through_link && InOrIsFolder(install_folder, path);
  }
};

// The uninstaller's own file is kept for the finishing entries.
void RemoveFileEntries(const std::vector<const char*>& file_paths, const PathEntryPlaces& places,
                       const FinishingEntries& finishing, EntryProgress* progress,
                       FinishingWork* finishing_work) {
  for (const char* path : file_paths) {
    progress->Step();
    ASSERT_DEBUG(path);
    if (!path) {
      LOG_LINE(ERROR) << "path_name == NULL";
      continue;
    }
    const base::FilePath file(base::UTF8ToWide(path));
    // A path too long to be examined is only looked at, and reported when it is there
    // (RemoveFileEntry): the scope cannot place it, and it must not read as skipped.
    const bool too_long = file.value().size() >= base::kMaxPathLength;
    if (places.scope && !too_long && !places.scope->AllowsFile(file)) {
      LOG_LINE(ERROR) << "file outside the product's folders skipped: " << file;
      continue;
    }
    if (places.InLinkedInstallFolder(file)) continue;
    if (finishing.IsFinishingFile(file)) {
      finishing_work->own_files.push_back(file);
      continue;
    }
    RemoveFileEntry(file, places.temp_folder);
  }
}

// Longest first, so that a folder comes before the folders that contain it. An entry
// without a path counts as done at once.
std::vector<base::FilePath> FolderEntriesDeepestFirst(const std::vector<const char*>& dir_paths,
                                                      EntryProgress* progress) {
  std::vector<base::FilePath> folders;
  for (const char* path : dir_paths) {
    ASSERT_DEBUG(path);
    if (!path) {
      LOG_LINE(ERROR) << "path_name == NULL";
      progress->Step();
      continue;
    }
    folders.emplace_back(base::UTF8ToWide(path));
  }
  std::stable_sort(folders.begin(), folders.end(), [](const base::FilePath& a, const base::FilePath& b) {
    return a.value().size() > b.value().size();
  });
  return folders;
}

// The install folder is noted for the finishing entries, which remove it last of all.
void RemoveFolderEntries(const std::vector<const char*>& dir_paths, const PathEntryPlaces& places,
                         const FinishingEntries& finishing, EntryProgress* progress,
                         FinishingWork* finishing_work) {
  for (const base::FilePath& folder : FolderEntriesDeepestFirst(dir_paths, progress)) {
    progress->Step();
    if (places.scope && !places.scope->AllowsDir(folder)) {
      LOG_LINE(ERROR) << "folder outside the product's folders skipped: " << folder;
      continue;
    }
    if (places.InLinkedInstallFolder(folder)) continue;
    if (finishing.IsInstallFolder(folder)) finishing_work->install_folder = folder;
    RemoveDirEntry(folder, places.temp_folder);
  }
}

}  // namespace

void DeleteFiles::Run(task_object::RuntimeObject* /*node*/) {
  // Read and checked before the first task that changed anything.
  const std::unique_ptr<RunManifest> run = TakeRunManifest();
  if (!run) return;
  const Installation& installation = run->installation;
  const ManifestLocation& location = run->location;
  const UninstallManifest& manifest = run->manifest;
  const bool install_through_link = InstallFolderRunsThroughLink(installation.folder);
  const SystemPlaces system = FindSystemPlaces();

  // A manifest that others could have written only acts inside the product's own places.
  std::optional<BackupScope> backup_scope;
  if (location.is_backup || InstallFolderOpenToOthers(installation.folder)) {
    backup_scope.emplace(installation.folder, system.common_files);
  }
  const BackupScope* scope = backup_scope ? &*backup_scope : nullptr;

  const std::vector<ModuleEntry> modules = manifest.Modules();
  const std::vector<KeyEntry> keys = manifest.Keys();
  const std::vector<const char*> file_paths = manifest.FilePaths();
  const std::vector<const char*> dir_paths = manifest.DirPaths();
  EntryProgress progress(modules.size() + keys.size() + file_paths.size() + dir_paths.size());

  RunModuleEntries(modules, base::WideToUTF8(installation.raw_folder.value()),
                   base::WideToUTF8(system.common_files.value()), system.regsvr32, scope,
                   &progress);
  RemovePackagedShellExtension();
  UnregisterShellExtension(installation.folder, system.regsvr32);
  // What a later run needs goes last of all (RemoveFinishingEntries), as this manifest
  // allows it.
  FinishingWork finishing_work;
  if (!location.is_backup) finishing_work.manifest = location.path;
  finishing_work.has_files = manifest.HasFiles();
  RunKeyEntries(keys, scope, &progress, &finishing_work);
  RemoveAutoStart();
  RemoveInstallValue();
  // The shell's notice goes on beside the removal of the files, and ends with this task.
  const std::unique_ptr<AssociationChangeNotice> notice = RemoveShortcuts();

  const PathEntryPlaces places{scope, installation.folder, install_through_link,
                               CreateRemovalTempFolder(installation.folder)};
  if (manifest.HasFiles()) {
    const FinishingEntries finishing(installation.folder);
    RemoveFileEntries(file_paths, places, finishing, &progress, &finishing_work);
    DeleteMiniAppDir();
    DeleteVersionsDirs();
    // The manifest goes with the finishing entries (RemoveFinishingEntries).
    RemoveFolderEntries(dir_paths, places, finishing, &progress, &finishing_work);
  }
  SetFinishingWork(std::move(finishing_work));
  setup::RecordRemovalFinished();
}

}  // namespace uninstall
