#include "TamberSetup/uninstall/leftover_sweep.h"

#include <shlobj.h>

#include <algorithm>
#include <string_view>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/uninstall_manifest.h"
#include "TamberSetup/uninstall/user_places.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/unelevated_user.h"

namespace uninstall {

namespace {

using setup::kMakerKeyName;
constexpr const wchar_t* kProductKeys[] = {setup::kProductKeyName, L"Ovrin"};
constexpr wchar_t kMiniAppParents[] = L"Kelvane Files\\Ovrin\\global\\nt_data";
constexpr wchar_t kUserDataFolder[] = L"Ovrin";
constexpr wchar_t kSetupTemp[] = L"Kelvane\\Ovrin\\STemp";
constexpr const wchar_t* kSharedFolders[] = {L"Kelvane\\Zavuroda", L"Kelvane\\npzscall",
                                             L"Kelvane"};
constexpr wchar_t kBackupFolder[] = L"Uninstall";
constexpr const wchar_t* kProgramFilesNames[] = {L"Program Files", L"Program Files (x86)"};
constexpr wchar_t kBin[] = L"Bin";

using base::EqualsIgnoreCase;

bool SamePath(const base::FilePath& a, const base::FilePath& b) {
  return EqualsIgnoreCase(a.value(), b.value());
}

// An absolute path in the one form every path here is built from; empty for a place that
// is unknown, which would otherwise be read from the current folder.
base::FilePath Known(const base::FilePath& path) {
  base::FilePath normal = setup::NormalizeFolder(path);
  if (!normal.IsAbsolute() || !base::AbsolutePath(&normal)) return base::FilePath();
  return normal.TrimTrailingSeparators();
}

// Whether `child`'s parent is a real step up; false at a root.
bool HasParent(const base::FilePath& child) {
  const base::FilePath parent = child.DirName();
  return parent.IsAbsolute() && parent.value().size() < child.value().size();
}

// `path` seen from `base`, which contains it.
std::wstring RelativePath(const base::FilePath& base, const base::FilePath& path) {
  std::wstring relative = path.value().substr(base.value().size());
  relative.erase(0, relative.find_first_not_of(L'\\'));
  return relative;
}

// The folder and each of its parents, deepest first ("a\b" gives "a\b", "a").
std::vector<std::wstring> Upwards(std::wstring relative) {
  std::vector<std::wstring> folders;
  while (!relative.empty()) {
    folders.push_back(relative);
    const size_t separator = relative.rfind(L'\\');
    relative.resize(separator == std::wstring::npos ? 0 : separator);
  }
  return folders;
}

bool IsProgramFiles(const base::FilePath& folder, const std::vector<base::FilePath>& known) {
  const std::wstring name = folder.BaseName().value();
  for (const wchar_t* program_files : kProgramFilesNames) {
    if (EqualsIgnoreCase(name, program_files)) return true;
  }
  return std::any_of(known.begin(), known.end(), [&](const base::FilePath& program_files) {
    const base::FilePath known_folder = Known(program_files);
    return !known_folder.empty() && SamePath(known_folder, folder);
  });
}

enum class Kind { kMissing, kFile, kFolder, kLink };

// Links are told apart by their attributes alone: nothing here opens or enters one.
Kind KindOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kFile;
}

Kind KindOf(const base::FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? Kind::kMissing : KindOf(attributes);
}

struct Entry {
  base::FilePath path;
  Kind kind;
};

// The folder's entries; false, with the system's answer as the thread's last error, when it
// cannot be listed to its end.
bool ListFolder(const base::FilePath& folder, std::vector<Entry>* entries) {
  WIN32_FIND_DATAW data;
  base::win::ScopedFindHandle find(::FindFirstFileW(folder.Append(L"*").value().c_str(), &data));
  // Even an empty folder lists ".".
  if (!find.is_valid()) return false;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    entries->push_back({folder.Append(name), KindOf(data.dwFileAttributes)});
  } while (::FindNextFileW(find.get(), &data));
  // FALSE at the end and on failure.
  const DWORD error = ::GetLastError();
  if (error == ERROR_NO_MORE_FILES) return true;
  ::SetLastError(error);
  return false;
}

// A folder that is there but cannot be listed: never taken for empty or missing, and kept.
// (One that went since it was looked at is nothing to keep.) A folder held here that cannot
// be listed is named by the sweep of its level, once.
void LogUnlisted(const base::FilePath& folder, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  LOG_LINE(WARNING) << "kept, cannot be listed (error " << error << "): " << folder;
}

std::wstring RootName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
  if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
  return L"HKEY";
}

// Deletes `parent_path`\`name` when it holds nothing.
void SweepKey(HKEY root, const std::wstring& parent_path, const wchar_t* name) {
  base::win::RegistryKey parent;
  if (parent.Open(root, parent_path.c_str(), KEY_READ) != ERROR_SUCCESS) return;
  const std::wstring shown = RootName(root) + L"\\" + parent_path + L"\\" + name;
  const LONG result = parent.DeleteKeyIfEmpty(name);
  if (result == ERROR_SUCCESS) {
    LOG_LINE(INFO) << "removed, empty: " << shown;
  } else if (result == ERROR_DIR_NOT_EMPTY) {
    LOG_LINE(INFO) << "kept, not empty: " << shown;
  } else if (result != ERROR_FILE_NOT_FOUND) {
    LOG_LINE(INFO) << "kept, cannot be removed (error " << result << "): " << shown;
  }
}

// The product key still names an install folder with a manifest that an uninstall can
// find: the product is installed, and its backup manifests may still be needed. Anything
// that cannot be read counts as installed.
bool ProductStillInstalled(const SweepPlaces& places) {
  if (places.registry_roots.empty()) return true;
  const std::wstring path =
      places.software + L"\\" + kMakerKeyName + L"\\" + setup::kProductKeyName;
  base::win::RegistryKey key;
  const LONG opened = key.Open(places.registry_roots.front(), path.c_str(), KEY_QUERY_VALUE);
  if (opened != ERROR_SUCCESS) return opened != ERROR_FILE_NOT_FOUND;
  std::wstring install;
  const LONG read = key.ReadValue(L"Install", &install);
  if (read != ERROR_SUCCESS) return read != ERROR_FILE_NOT_FOUND;
  const base::FilePath install_folder = Known(base::FilePath(install));
  if (install_folder.empty() || KindOf(install_folder) != Kind::kFolder) return false;
  if (base::PathExists(install_folder.Append(kManifestFileName))) return true;
  std::wstring version;
  base::FilePath backup;
  return key.ReadValue(L"version", &version) == ERROR_SUCCESS &&
         GetBackupManifestPath(Known(places.setup_temp), version, &backup) &&
         base::PathExists(backup);
}

// One sweep. It remembers what it has scheduled for the restart, so that a folder that
// holds nothing else goes at the restart too.
class Sweep {
 public:
  explicit Sweep(const SweepPlaces& places) : places_(places) {}

  void InstallFolder() {
    base::FilePath base;
    std::wstring relative;
    if (!InstallPlace(&base, &relative)) return;
    const std::wstring bin = relative + L"\\" + kBin;
    base::FilePath bin_folder;
    if (Reach(base, bin, false, &bin_folder)) MovedAsideCopies(bin_folder);
    Folder(base, bin);
    for (const std::wstring& folder : Upwards(relative)) Folder(base, folder);
  }

  void InstallFolderAtRestart() {
    base::FilePath base;
    std::wstring relative;
    if (!InstallPlace(&base, &relative)) return;
    for (const std::wstring& relative_folder : Upwards(relative)) {
      base::FilePath folder;
      // Only real folders of the way up: a link there is not ours to ask for.
      if (!Reach(base, relative_folder, false, &folder)) return;
      if (!setup::ScheduleOwnRemovalAtRestart(folder)) {
        LOG_LINE(INFO) << "cannot be scheduled for the restart: " << folder;
        return;
      }
    }
  }

  // `folders` below `base`, each given from there, in the order given.
  void Folders(const base::FilePath& base, const std::vector<std::wstring>& folders) {
    if (base.empty()) return;
    for (const std::wstring& folder : folders) Folder(base, folder);
  }

  // The folders of `relative` below `root`, a place the user controls, deepest first, each
  // removed when it is empty. Nothing there is asked of the restart: the user could change
  // what its path leads to before then.
  void UserFolders(const base::FilePath& root, std::wstring_view relative) {
    if (root.empty()) return;
    const base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
    base::HeldFolder folder;
    int depth = 0;
    if (!HoldAsFarAsThere(root, relative, &folder, &depth)) return;
    SweepHeldLevels(&folder, depth);
  }

  void SetupTemp() {
    base::FilePath root;
    std::wstring relative;
    if (SetupTempPlace(&root, &relative)) UserFolders(root, relative);
  }

  // The copies of the manifest that the installer left in the setup temporary folder,
  // "Uninstall\<version>\Uninstall.xml".
  void BackupManifests() {
    base::FilePath root;
    std::wstring relative;
    if (!SetupTempPlace(&root, &relative)) return;
    const base::win::ScopedUnelevatedUser user(kPerUserCleanUp);
    base::HeldFolder backups;
    int depth = 0;
    const std::wstring backups_relative = relative + L"\\" + kBackupFolder;
    if (!HoldAsFarAsThere(root, backups_relative, &backups, &depth) ||
        depth != static_cast<int>(Upwards(backups_relative).size())) {
      return;
    }
    if (ProductStillInstalled(places_)) {
      LOG_LINE(INFO) << "kept, the product is still installed: " << backups.path();
      return;
    }
    std::vector<base::HeldEntry> versions;
    if (!backups.List(&versions)) {
      LogUnlisted(backups.path(), ::GetLastError());
      return;
    }
    for (const base::HeldEntry& version : versions) {
      if (version.kind == base::EntryKind::kLink) {
        static_cast<void>(LogIfRefused(backups, version.name, base::kErrorLinkInTheWay));
      }
      if (version.kind != base::EntryKind::kFolder) continue;
      const DWORD entered = backups.Descend(version.name);
      if (entered != ERROR_SUCCESS) {
        static_cast<void>(LogIfRefused(backups, version.name, entered));
        continue;
      }
      const base::FilePath manifest = backups.path().Append(kManifestFileName);
      const base::EntryKind kind = backups.KindOf(kManifestFileName);
      if (kind == base::EntryKind::kLink) {
        static_cast<void>(LogIfRefused(backups, kManifestFileName, base::kErrorLinkInTheWay));
      } else if (kind == base::EntryKind::kFile) {
        if (const DWORD error = backups.RemoveFile(kManifestFileName)) {
          LOG_LINE(INFO) << "kept, cannot be removed (error " << error << "): " << manifest;
        } else {
          LOG_LINE(INFO) << "removed, backup manifest: " << manifest;
        }
      }
      SweepHeldLevels(&backups, 1);
    }
    SweepHeldLevels(&backups, 1);
  }

 private:
  // The setup temporary folder as a place of the user's: the folder the system names that
  // it lies in, and the way down from there.
  bool SetupTempPlace(base::FilePath* root, std::wstring* relative) const {
    const base::FilePath setup_temp = Known(places_.setup_temp);
    if (setup_temp.empty()) return false;
    const base::FilePath app_data = Known(places_.app_data);
    if (!app_data.empty() && SamePath(setup_temp, app_data.Append(kSetupTemp))) {
      *root = app_data;
      *relative = kSetupTemp;
      return true;
    }
    // The fallback in the system temporary folder is made for one run; its parent is not ours.
    if (!HasParent(setup_temp)) return false;
    *root = setup_temp.DirName();
    *relative = setup_temp.BaseName().value();
    return true;
  }

  // Holds `root` and as many folders of `relative` as are there; `depth` says how many. A
  // link on the way stops the walk there, with its ERROR line.
  static bool HoldAsFarAsThere(const base::FilePath& root, std::wstring_view relative,
                               base::HeldFolder* folder, int* depth) {
    if (!HoldUserFolder(root, L"", folder)) return false;
    *depth = 0;
    std::vector<std::wstring> names = Upwards(std::wstring(relative));
    std::reverse(names.begin(), names.end());
    for (const std::wstring& path : names) {
      const size_t separator = path.rfind(L'\\');
      const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
      const DWORD error = folder->Descend(name);
      if (error != ERROR_SUCCESS) {
        static_cast<void>(LogIfRefused(*folder, name, error));
        break;
      }
      ++*depth;
    }
    return true;
  }

  // The deepest `levels` folders of the held way, bottom up: each goes when it is empty, and
  // the walk lets go of it either way.
  static void SweepHeldLevels(base::HeldFolder* folder, int levels) {
    for (int i = 0; i < levels; ++i) {
      const base::FilePath shown = folder->path();
      const std::wstring name = shown.BaseName().value();
      std::vector<base::HeldEntry> entries;
      const bool listed = folder->List(&entries);
      const DWORD list_error = ::GetLastError();
      folder->Ascend();
      if (!listed) {
        LogUnlisted(shown, list_error);
        continue;
      }
      if (!entries.empty()) {
        LOG_LINE(INFO) << "kept, not empty: " << shown << " holds " << entries.front().name;
        continue;
      }
      const DWORD error = folder->RemoveEmptyFolder(name);
      if (error == ERROR_SUCCESS) {
        LOG_LINE(INFO) << "removed, empty: " << shown;
      } else if (error == ERROR_DIR_NOT_EMPTY) {
        LOG_LINE(INFO) << "kept, not empty: " << shown;
      } else if (!LogIfRefused(*folder, name, error)) {
        // Not asked of the restart: a path in the user's folders.
        LOG_LINE(INFO) << "kept, cannot be removed (error " << error << "): " << shown;
      }
    }
  }

 private:
  // Walks from `base` down to `base`\`relative`, which must be a folder of its own: no
  // part of the way may be a link. A link where the last part should be is logged when
  // `log_link`.
  bool Reach(const base::FilePath& base, std::wstring_view relative, bool log_link,
             base::FilePath* folder) const {
    base::FilePath path = base;
    size_t start = 0;
    while (start < relative.size()) {
      size_t end = relative.find(L'\\', start);
      if (end == std::wstring_view::npos) end = relative.size();
      path = path.Append(relative.substr(start, end - start));
      switch (KindOf(path)) {
        case Kind::kFolder:
          break;
        case Kind::kLink:
          // Neither the link nor what it leads to is ours to remove. A link further up is
          // named when its own turn comes.
          if (log_link && end == relative.size()) LOG_LINE(INFO) << "kept, a link: " << path;
          return false;
        case Kind::kMissing:
        case Kind::kFile:
          return false;
      }
      start = end + 1;
    }
    *folder = path;
    return true;
  }

  void Folder(const base::FilePath& base, std::wstring_view relative) {
    base::FilePath folder;
    if (Reach(base, relative, true, &folder)) SweepFolder(folder);
  }

  // Removes the folder when it is empty; schedules it for the restart when all it holds
  // goes then.
  void SweepFolder(const base::FilePath& folder) {
    std::vector<Entry> entries;
    if (!ListFolder(folder, &entries)) {
      LogUnlisted(folder, ::GetLastError());
      return;
    }
    const auto other = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return !Going(entry.path); });
    if (other != entries.end()) {
      LOG_LINE(INFO) << "kept, not empty: " << folder << " holds " << other->path.BaseName();
      return;
    }
    if (entries.empty()) {
      // Refuses a folder that has gained an entry meanwhile.
      const DWORD error = base::RemoveEmptyFolderAt(folder);
      if (error == ERROR_SUCCESS) {
        LOG_LINE(INFO) << "removed, empty: " << folder;
        return;
      }
      if (error == ERROR_DIR_NOT_EMPTY) {
        LOG_LINE(INFO) << "kept, not empty: " << folder;
        return;
      }
      // Empty but held, for instance as a process's current folder.
      if (setup::ScheduleRemovalAtRestart(folder)) {
        going_.push_back(folder);
        LOG_LINE(INFO) << "goes at the restart, in use (error " << error << "): " << folder;
      } else {
        LOG_LINE(INFO) << "kept, cannot be removed (error " << error << "): " << folder;
        setup::RecordEntryLeft();
      }
      return;
    }
    if (setup::ScheduleRemovalAtRestart(folder)) {
      going_.push_back(folder);
      LOG_LINE(INFO) << "goes at the restart with what it holds: " << folder;
    } else {
      LOG_LINE(INFO) << "kept, cannot be scheduled for the restart: " << folder;
      setup::RecordEntryLeft();
    }
  }

  // A copy that is no longer loaded goes now; one still loaded at the restart.
  void MovedAsideCopies(const base::FilePath& bin) {
    std::vector<Entry> entries;
    if (!ListFolder(bin, &entries)) {
      LogUnlisted(bin, ::GetLastError());
      return;
    }
    for (const Entry& entry : entries) {
      if (entry.kind != Kind::kFile || !IsMovedAsideMsimg32(entry.path.BaseName().value())) {
        continue;
      }
      if (base::DeleteFileAt(entry.path) == ERROR_SUCCESS) {
        LOG_LINE(INFO) << "removed, moved aside: " << entry.path;
      } else if (setup::ScheduleRemovalAtRestart(entry.path)) {
        going_.push_back(entry.path);
        LOG_LINE(INFO) << "goes at the restart, moved aside: " << entry.path;
      } else {
        setup::RecordEntryLeft();
      }
    }
  }

  // The folder below which the install folder is swept, and the install folder seen from
  // there: its parents are swept up to a programs folder, and without one above it only
  // the install folder itself. A root is never swept.
  bool InstallPlace(base::FilePath* base, std::wstring* relative) const {
    const base::FilePath install = Known(places_.install_folder);
    if (install.empty() || !HasParent(install)) return false;
    for (base::FilePath folder = install; HasParent(folder); folder = folder.DirName()) {
      const base::FilePath parent = folder.DirName();
      if (IsProgramFiles(parent, places_.program_files)) {
        *base = parent;
        *relative = RelativePath(parent, install);
        return true;
      }
    }
    *base = install.DirName();
    *relative = install.BaseName().value();
    return true;
  }

  bool Going(const base::FilePath& path) const {
    return std::any_of(going_.begin(), going_.end(),
                       [&](const base::FilePath& going) { return SamePath(going, path); });
  }

  const SweepPlaces& places_;
  std::vector<base::FilePath> going_;
};

}  // namespace

bool IsMovedAsideMsimg32(std::wstring_view name) {
  constexpr std::wstring_view kStem = L"msimg32";
  constexpr std::wstring_view kExtension = L".dll";
  if (name.size() <= kStem.size() + kExtension.size()) return false;
  const std::wstring_view digits =
      name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
  return EqualsIgnoreCase(name.substr(0, kStem.size()), kStem) &&
         EqualsIgnoreCase(name.substr(name.size() - kExtension.size()), kExtension) &&
         std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

SweepPlaces SweepPlacesOfThisRun() {
  SweepPlaces places;
  places.documents = ShellFolder(CSIDL_PERSONAL);
  // A folder that cannot be had stays empty, and nothing is looked for below it.
  static_cast<void>(base::PathService::Get(base::DIR_APP_DATA, &places.app_data));
  static_cast<void>(base::PathService::Get(base::DIR_PROGRAM_FILES_COMMON, &places.common_files));
  setup::SetupContext::GetFilePath("SetupTempPath", &places.setup_temp);
  setup::SetupContext::GetFilePath("PreviousInstallPath", &places.install_folder);
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    const base::FilePath folder = ShellFolder(csidl);
    if (!folder.empty()) places.program_files.push_back(folder);
  }
  places.registry_roots = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  places.software = L"Software";
  return places;
}

void SweepLeftovers(const SweepPlaces& places) {
  Sweep sweep(places);
  sweep.InstallFolder();
  sweep.UserFolders(Known(places.documents), kMiniAppParents);
  sweep.UserFolders(Known(places.app_data), kUserDataFolder);
  sweep.Folders(Known(places.common_files), {std::begin(kSharedFolders), std::end(kSharedFolders)});
  // Decided before the product key goes, which tells.
  sweep.BackupManifests();
  sweep.SetupTemp();
  for (HKEY root : places.registry_roots) {
    const std::wstring maker = places.software + L"\\" + kMakerKeyName;
    for (const wchar_t* product : kProductKeys) SweepKey(root, maker, product);
    SweepKey(root, places.software, kMakerKeyName);
  }
}

void SweepSetupTempFolder(const SweepPlaces& places) { Sweep(places).SetupTemp(); }

void ScheduleInstallFolderAtRestart(const SweepPlaces& places) {
  Sweep(places).InstallFolderAtRestart();
}

}  // namespace uninstall
