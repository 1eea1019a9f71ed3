#ifndef TAMBERSETUP_UNINSTALL_FINISHING_ENTRIES_H_
#define TAMBERSETUP_UNINSTALL_FINISHING_ENTRIES_H_

#include "base/win/windows_include.h"

#include <string>
#include <string_view>
#include <vector>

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

  // The product's own entry in the list of installed programs (HKLM), any of its values;
  // another program's entry is never one.
  static bool IsInstalledProgramsEntry(HKEY root, std::wstring_view sub_key);
  // Those, and "Install" and "version" of the product key.
  static bool IsFinishingValue(HKEY root, std::wstring_view sub_key, std::wstring_view value_name);
  // The uninstaller's own file directly in the install folder.
  bool IsFinishingFile(const base::FilePath& file) const;
  // The install folder itself, which can go only once those files are gone.
  bool IsInstallFolder(const base::FilePath& folder) const;

 private:
  base::FilePath install_folder_;
  std::wstring uninstaller_name_;
};

// The finishing entries of this run's manifest, as the deletion task found them: only
// those that passed the checks of the manifest they came from (a backup manifest acts on
// the product's own alone). Kept for the end of the uninstall, so that the manifest is
// read once per run and cannot be swapped in between.
struct FinishingWork {
  struct Values {
    HKEY root = nullptr;
    std::wstring sub_key;
    std::vector<std::wstring> names;
    // How many components of the subkey stay when emptied keys are removed.
    size_t floor = 0;
  };
  std::vector<Values> values;  // in manifest order
  // The manifest in the install folder; empty for a backup copy, which stays.
  base::FilePath manifest;
  std::vector<base::FilePath> own_files;
  // The install folder, when the manifest lists it as a folder entry.
  base::FilePath install_folder;
  // Whether the manifest has a file list: without one, no file goes.
  bool has_files = false;
};

// Hands this run's finishing entries over to RemoveFinishingEntries.
void SetFinishingWork(FinishingWork work);

// Carries out the finishing entries that the deletion task handed over, in an order that
// leaves, wherever it is cut, either an installation a later run can find or nothing:
// first the restart is asked to remove the manifest, the uninstaller's own file and the
// install folder (when empty by then); then the registry values that point at the
// installation go; then the files. Does nothing when nothing was handed over.
void RemoveFinishingEntries();

// The steps of RemoveFinishingEntries, in their order.
enum class FinishingStep { kRestartRequests, kRegistryValues, kFiles };
// Test seam: called after each step, so that a test build can stop the run there. The
// product sets none.
using FinishingStepObserver = void (*)(FinishingStep step);
void SetFinishingStepObserverForTesting(FinishingStepObserver observer);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_FINISHING_ENTRIES_H_
