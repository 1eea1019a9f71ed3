#include "TamberSetup/uninstall/backup_scope.h"

#include <shlobj.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/uninstall/user_places.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"

namespace uninstall {

namespace {

// Absolute, with "." and ".." resolved and no trailing separator, so that neither lets an
// entry leave a place or name the place itself. A relative entry would be taken from the
// current folder, and a program named so would be searched for.
bool Resolve(const base::FilePath& path, base::FilePath* absolute) {
  if (!path.IsAbsolute()) return false;
  *absolute = path.UseBackslashes();
  if (!base::AbsolutePath(absolute)) return false;
  *absolute = absolute->TrimTrailingSeparators();
  return !base::PathRunsThroughLink(*absolute);
}

// A folder that is unknown allows nothing: made absolute, an empty path would be the
// current folder.
base::FilePath Root(const base::FilePath& folder) {
  base::FilePath absolute;
  return Resolve(folder, &absolute) ? absolute : base::FilePath();
}

// `name` in each of the shell's folders that is known.
std::vector<base::FilePath> InShellFolders(std::initializer_list<int> csidls,
                                           const wchar_t* name) {
  std::vector<base::FilePath> paths;
  for (int csidl : csidls) {
    const base::FilePath folder = Root(ShellFolder(csidl));
    if (!folder.empty()) paths.push_back(folder.Append(name));
  }
  return paths;
}

bool SamePath(const base::FilePath& a, const base::FilePath& b) {
  return !a.empty() && base::EqualsIgnoreCase(a.value(), b.value());
}

bool Inside(const base::FilePath& folder, const base::FilePath& path) {
  return !folder.empty() && base::ContainsPath(folder, path);
}

// The components of a subkey; nothing when one is empty (a doubled, leading or trailing
// separator), which the registry would not read as written.
std::vector<std::wstring_view> KeyParts(std::wstring_view sub_key) {
  std::vector<std::wstring_view> parts;
  while (true) {
    const size_t separator = sub_key.find(L'\\');
    const std::wstring_view part = sub_key.substr(0, separator);
    if (part.empty()) return {};
    parts.push_back(part);
    if (separator == std::wstring_view::npos) return parts;
    sub_key.remove_prefix(separator + 1);
  }
}

bool StartsWith(const std::vector<std::wstring_view>& parts,
                std::initializer_list<std::wstring_view> prefix) {
  if (parts.size() < prefix.size()) return false;
  size_t i = 0;
  for (std::wstring_view expected : prefix) {
    const std::wstring_view part = parts[i++];
    // Registry names compare without regard to case.
    if (!base::EqualsIgnoreCase(part, expected)) return false;
  }
  return true;
}

// The floor of the product's own subtree that holds the key, which stays when it empties.
std::optional<size_t> ProductSubtreeFloor(HKEY root, const std::vector<std::wstring_view>& parts) {
  struct Subtree {
    HKEY root;  // null: both
    std::initializer_list<std::wstring_view> parts;
  };
  static const Subtree kSubtrees[] = {
      {nullptr, {L"Software", setup::kMakerKeyName, L"Ovrin"}},
      {nullptr, {L"Software", setup::kMakerKeyName, setup::kProductKeyName}},
      {nullptr, {L"Software", L"Microsoft", L"Windows", L"CurrentVersion", L"Uninstall", L"Ovrin"}},
      {nullptr, {L"Software", L"Microsoft", L"Windows", L"CurrentVersion", L"Uninstall", L"OvrinNX"}},
      {HKEY_CURRENT_USER, {L"Software", L"Classes", L"Kelvane"}},
  };
  for (const Subtree& subtree : kSubtrees) {
    if ((!subtree.root || subtree.root == root) && StartsWith(parts, subtree.parts)) {
      return subtree.parts.size() - 1;
    }
  }
  return std::nullopt;
}

// The auto-start value alone, in a key that is never the product's to remove.
bool IsAutoStartValueAlone(HKEY root, const std::vector<std::wstring_view>& parts,
                           const std::vector<const char*>& value_names) {
  static constexpr std::wstring_view kRun[] = {L"Software", L"Microsoft", L"Windows",
                                               L"CurrentVersion", L"Run"};
  return root == HKEY_CURRENT_USER && parts.size() == std::size(kRun) &&
         StartsWith(parts, {kRun[0], kRun[1], kRun[2], kRun[3], kRun[4]}) &&
         std::all_of(value_names.begin(), value_names.end(), [](const char* name) {
           return name && std::string_view(name) == "OvrinNX";
         });
}

}  // namespace

BackupScope::BackupScope(const base::FilePath& install_folder, const base::FilePath& common_files) {
  install_folder_ = Root(install_folder);
  const base::FilePath common = Root(common_files);
  if (!common.empty()) maker_common_ = common.Append(L"Kelvane");
  start_menu_ = InShellFolders({CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}, L"Ovrin");
  shortcuts_ =
      InShellFolders({CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}, L"Ovrin.lnk");
}

bool BackupScope::AllowsModule(const base::FilePath& path, bool program) const {
  base::FilePath absolute;
  if (!Resolve(path, &absolute)) return false;
  return Inside(install_folder_, absolute) || (!program && Inside(maker_common_, absolute));
}

std::optional<size_t> BackupScope::KeyFloor(HKEY root, std::wstring_view sub_key,
                                            const std::vector<const char*>& value_names) const {
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return std::nullopt;
  const std::vector<std::wstring_view> parts = KeyParts(sub_key);
  if (parts.empty()) return std::nullopt;
  if (const std::optional<size_t> floor = ProductSubtreeFloor(root, parts)) return floor;
  if (IsAutoStartValueAlone(root, parts, value_names)) return parts.size();
  return std::nullopt;
}

bool BackupScope::AllowsPath(const base::FilePath& path, bool folder_itself) const {
  base::FilePath absolute;
  if (!Resolve(path, &absolute)) return false;
  std::vector<base::FilePath> folders = start_menu_;
  folders.push_back(install_folder_);
  folders.push_back(maker_common_);
  for (const base::FilePath& folder : folders) {
    if (Inside(folder, absolute) || (folder_itself && SamePath(folder, absolute))) return true;
  }
  return !folder_itself && std::any_of(shortcuts_.begin(), shortcuts_.end(),
                                       [&](const base::FilePath& shortcut) {
                                         return SamePath(shortcut, absolute);
                                       });
}

}  // namespace uninstall
