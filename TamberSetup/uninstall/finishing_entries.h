#ifndef TAMBERSETUP_UNINSTALL_FINISHING_ENTRIES_H_
#define TAMBERSETUP_UNINSTALL_FINISHING_ENTRIES_H_

#include "base/win/windows_include.h"

#include <string>
#include <string_view>

#include "base/files/file_path.h"

namespace uninstall {

// What a later run needs in order to find the installation and finish its removal: the
// product's entry in the list of installed programs, the product key's install folder and
// version values, the manifest, and the uninstaller's own file in the install folder. The
// deletion task leaves these manifest entries alone; they go last, after every other entry
// and every clean-up, so that an uninstall cut short anywhere before can be run again.
class FinishingEntries {
 public:
  // The uninstaller's own file is named like the running executable.
  explicit FinishingEntries(const base::FilePath& install_folder);
  FinishingEntries(const base::FilePath& install_folder, std::wstring uninstaller_name);

  // Any value of a key below the list of installed programs (HKLM), and "Install" and
  // "version" of the product key.
  static bool IsInstalledProgramsEntry(HKEY root, std::wstring_view sub_key);
  static bool IsFinishingValue(HKEY root, std::wstring_view sub_key, std::wstring_view value_name);
  // The uninstaller's own file directly in the install folder.
  bool IsFinishingFile(const base::FilePath& file) const;

 private:
  base::FilePath install_folder_;
  std::wstring uninstaller_name_;
};

// Carries out the finishing entries of the manifest that the deletion task found (located
// again), then removes the install folder when that is listed and now empty. Does nothing
// when the deletion task had nothing to do.
void RemoveFinishingEntries();

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_FINISHING_ENTRIES_H_
