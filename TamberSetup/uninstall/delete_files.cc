#include "TamberSetup/uninstall/delete_files.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "TamberSetup/removal_progress.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_util.h"
#include "TamberSetup/uninstall/delete_path.h"
#include "TamberSetup/uninstall/finishing_entries.h"
#include "TamberSetup/uninstall/fixed_clean_up.h"
#include "TamberSetup/uninstall/uninstall_manifest.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

constexpr char kProtectionProgram[] = "ovrinprotect.exe";

// Where entries of a manifest from the backup location may act. That copy lies in a
// folder that any process of the user can write, while the uninstaller runs with
// administrator rights: it may only touch the product's own places.
class BackupScope {
 public:
  BackupScope(const base::FilePath& install_folder, const base::FilePath& common_files) {
    install_folder_ = Root(install_folder);
    Add(install_folder_);
    Add(Root(common_files));
    module_roots_ = roots_.size();
    for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU,
                      CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
      wchar_t folder[MAX_PATH] = {};
      // S_OK only when the folder is known; the buffer stays zeroed otherwise.
      if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK) {
        Add(Root(base::FilePath(folder)));
      }
    }
  }

  // Modules may only lie in the install folder or the Common Files folder, the two
  // places that the module placeholders name.
  bool AllowsModule(const base::FilePath& path) const { return Allows(path, module_roots_, false); }
  bool AllowsFile(const base::FilePath& path) const { return Allows(path, roots_.size(), false); }
  // A folder entry may also name the install folder itself: it is removed only when empty.
  // The shared folders themselves are never the product's.
  bool AllowsDir(const base::FilePath& path) const { return Allows(path, roots_.size(), true); }

 private:
  // A folder that is unknown allows nothing: made absolute, an empty path would be the
  // current folder.
  static base::FilePath Root(const base::FilePath& folder) {
    return folder.IsAbsolute() ? folder.UseBackslashes().TrimTrailingSeparators()
                               : base::FilePath();
  }

  void Add(const base::FilePath& root) {
    if (!root.empty()) roots_.push_back(root);
  }

  bool Allows(const base::FilePath& path, size_t root_count, bool install_folder_itself) const {
    // A relative entry would be taken from the current folder, and a program named so
    // would be searched for, the uninstaller's own folder first.
    if (!path.IsAbsolute()) return false;
    // Resolved first, so that neither ".." nor a trailing separator (a "Common Files\"
    // entry) lets an entry leave a place or name the place itself.
    base::FilePath absolute = path;
    if (!base::AbsolutePath(&absolute)) return false;
    absolute = absolute.TrimTrailingSeparators();
    for (size_t i = 0; i < root_count; ++i) {
      if (base::ContainsPath(roots_[i], absolute)) return true;
    }
    return install_folder_itself && !install_folder_.empty() &&
           SamePath(install_folder_, absolute);
  }

  static bool SamePath(const base::FilePath& a, const base::FilePath& b) {
    base::FilePath absolute_a = a;
    base::FilePath absolute_b = b;
    if (!base::AbsolutePath(&absolute_a) || !base::AbsolutePath(&absolute_b)) return false;
    return ::_wcsicmp(absolute_a.TrimTrailingSeparators().value().c_str(),
                      absolute_b.TrimTrailingSeparators().value().c_str()) == 0;
  }

  base::FilePath install_folder_;
  std::vector<base::FilePath> roots_;
  size_t module_roots_ = 0;
};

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
    const std::wstring expanded = base::UTF8ToWide(
        ExpandPlaceholders(module.path, raw_install_folder, common_files));

    if (type == "DLL") {
      const base::FilePath module_path(expanded);
      if (backup_scope && !backup_scope->AllowsModule(module_path)) {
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
    if (backup_scope && !backup_scope->AllowsModule(program)) {
      LOG_LINE(ERROR) << "module outside the product's folders skipped: " << program;
      continue;
    }
    base::CommandLine command_line(program.value());
    command_line.AddArgument(module.uninstall_arg);
    StartHidden(command_line);
  }
}

}  // namespace

void RemoveEmptiedKeys(HKEY root, std::wstring sub_key) {
  while (true) {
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

void RunKeyEntries(const std::vector<KeyEntry>& keys, EntryProgress* progress) {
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

    base::win::RegistryKey key;
    if (key.Open(*root, sub_key.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) {
      LOG_LINE(ERROR) << "open key:" << entry.root_key << "\\" << entry.sub_key << "failed";
      continue;
    }
    for (const char* name : entry.value_names) {
      ASSERT_DEBUG(name);
      if (!name) {
        LOG_LINE(ERROR) << "name == NULL";
        continue;
      }
      const std::wstring value_name = std::string_view(name) == "@" ? std::wstring()
                                                                     : base::UTF8ToWide(name);
      if (FinishingEntries::IsFinishingValue(*root, sub_key, value_name)) continue;
      // A value that is already gone is what was wanted.
      static_cast<void>(key.DeleteValue(value_name.c_str()));
    }
    RemoveEmptiedKeys(*root, sub_key);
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
  if (!base::CreateDirectory(temp_folder)) {
    LOG_LINE(WARNING) << "Create remove file temp directory " << temp_folder << " failed.";
    ASSERT_DEBUG(false);
    return temp_folder;
  }
  setup::SetupContext::SetFilePath("DeleteFileTempPath", temp_folder);
  // The uninstaller's own folder: should the run be cut short before it is cleared, the
  // restart removes it (once empty).
  static_cast<void>(base::ScheduleDeleteAtRestart(temp_folder));
  return temp_folder;
}

}  // namespace

void DeleteFiles::Run(task_object::RuntimeObject* /*node*/) {
  base::FilePath raw_install_folder;
  bool result = setup::SetupContext::GetFilePath("PreviousInstallPath", &raw_install_folder);
  ASSERT_DEBUG(result);
  const base::FilePath install_folder = raw_install_folder.UseBackslashes().TrimTrailingSeparators();
  std::string install_type;
  result = setup::SetupContext::GetString("PreviousInstallType", &install_type);
  ASSERT_DEBUG(result);
  if (install_type != "NewSetup") return;

  base::FilePath common_files;
  if (!base::PathService::Get(base::DIR_PROGRAM_FILES_COMMON, &common_files)) {
    ASSERT_DEBUG(false);
    common_files.clear();
  }
  base::FilePath system_folder;
  static_cast<void>(base::PathService::Get(base::DIR_SYSTEM, &system_folder));
  const base::FilePath regsvr32 = system_folder.Append(L"regsvr32.exe");

  ManifestLocation location;
  if (!LocateManifest(install_folder, &location)) return;
  UninstallManifest manifest;
  if (manifest.Load(location.path) != 0) return;
  if (!manifest.CheckDocument()) return;

  // A manifest from the backup location only acts inside the product's own places.
  std::optional<BackupScope> backup_scope;
  if (location.is_backup) backup_scope.emplace(install_folder, common_files);
  const BackupScope* scope = backup_scope ? &*backup_scope : nullptr;

  const std::vector<ModuleEntry> modules = manifest.Modules();
  const std::vector<KeyEntry> keys = manifest.Keys();
  const std::vector<const char*> file_paths = manifest.FilePaths();
  const std::vector<const char*> dir_paths = manifest.DirPaths();
  EntryProgress progress(modules.size() + keys.size() + file_paths.size() + dir_paths.size());

  RunModuleEntries(modules, base::WideToUTF8(raw_install_folder.value()),
                   base::WideToUTF8(common_files.value()), regsvr32, scope, &progress);
  RemovePackagedShellExtension();
  UnregisterShellExtension(install_folder, regsvr32);
  RunKeyEntries(keys, &progress);
  RemoveAutoStart();
  RemoveInstallValue();
  RemoveShortcuts();

  const base::FilePath temp_folder = CreateRemovalTempFolder(install_folder);
  if (!manifest.HasFiles()) return;
  const FinishingEntries finishing(install_folder);

  for (const char* path : file_paths) {
    progress.Step();
    ASSERT_DEBUG(path);
    if (!path) {
      LOG_LINE(ERROR) << "path_name == NULL";
      continue;
    }
    const base::FilePath file(base::UTF8ToWide(path));
    if (scope && !scope->AllowsFile(file)) {
      LOG_LINE(ERROR) << "file outside the product's folders skipped: " << file;
      continue;
    }
    if (finishing.IsFinishingFile(file)) continue;
    RemoveFileEntry(file, temp_folder);
  }

  DeleteMiniAppDir();
  DeleteVersionsDirs();

  // The manifest goes with the finishing entries (RemoveFinishingEntries).

  std::vector<base::FilePath> folders;
  for (const char* path : dir_paths) {
    ASSERT_DEBUG(path);
    if (!path) {
      LOG_LINE(ERROR) << "path_name == NULL";
      progress.Step();
      continue;
    }
    folders.emplace_back(base::UTF8ToWide(path));
  }
  // Longest first, so that a folder comes before the folders that contain it.
  std::stable_sort(folders.begin(), folders.end(), [](const base::FilePath& a, const base::FilePath& b) {
    return a.value().size() > b.value().size();
  });
  for (const base::FilePath& folder : folders) {
    progress.Step();
    if (scope && !scope->AllowsDir(folder)) {
      LOG_LINE(ERROR) << "folder outside the product's folders skipped: " << folder;
      continue;
    }
    RemoveDirEntry(folder, temp_folder);
  }
}

}  // namespace uninstall
