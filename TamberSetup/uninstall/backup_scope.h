#ifndef TAMBERSETUP_UNINSTALL_BACKUP_SCOPE_H_
#define TAMBERSETUP_UNINSTALL_BACKUP_SCOPE_H_

#include "base/win/windows_include.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

namespace uninstall {

// Where entries of a manifest from the backup location may act. That copy lies in a
// folder that any process of the user can write, while the uninstaller runs with
// administrator rights: it may only touch what is the product's own. A path that runs
// through a link is outside, wherever the link seems to lie.
class BackupScope {
 public:
  BackupScope(const base::FilePath& install_folder, const base::FilePath& common_files);

  // Programs only from the install folder; modules (which regsvr32 loads) also from the
  // maker's own Common Files folder.
  bool AllowsModule(const base::FilePath& path, bool program) const;
  bool AllowsFile(const base::FilePath& path) const { return AllowsPath(path, false); }
  // A folder entry may also name one of the product's folders itself: it is removed only
  // when empty.
  bool AllowsDir(const base::FilePath& path) const { return AllowsPath(path, true); }

  // The product's keys below HKLM and HKCU. Gives how many components of the subkey must
  // stay when emptied keys are pruned: a key is removed only inside the product's subtree.
  // A key outside gives nothing.
  std::optional<size_t> KeyFloor(HKEY root, std::wstring_view sub_key,
                                 const std::vector<const char*>& value_names) const;

 private:
  bool AllowsPath(const base::FilePath& path, bool folder_itself) const;

  base::FilePath install_folder_;
  base::FilePath maker_common_;
  std::vector<base::FilePath> start_menu_;
  std::vector<base::FilePath> shortcuts_;
};

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_BACKUP_SCOPE_H_
