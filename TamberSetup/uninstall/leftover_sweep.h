#ifndef TAMBERSETUP_UNINSTALL_LEFTOVER_SWEEP_H_
#define TAMBERSETUP_UNINSTALL_LEFTOVER_SWEEP_H_

#include "base/win/windows_include.h"

#include <string>
#include <vector>

#include "base/files/file_path.h"

// The last sweep of an uninstall, once everything else has been removed: the product's own
// folders and keys go when they hold nothing, the backup manifests go once the product is
// gone, and a moved-aside copy that stays in the install folder goes at the restart with
// the folders above it. What holds anything of someone else's stays, with an INFO line
// that names it and says why. Links are never followed.
namespace uninstall {

// Where the sweep looks. A path that is empty or not absolute stands for a place that
// could not be found: nothing is looked for below it.
struct SweepPlaces {
  base::FilePath documents;       // the user's documents folder
  base::FilePath app_data;        // the user's roaming application-data folder
  base::FilePath setup_temp;      // setup-context "SetupTempPath"
  base::FilePath install_folder;  // setup-context "PreviousInstallPath"
  base::FilePath common_files;    // the programs' shared "Common Files" folder
  // The walk up from the install folder stops below these, and below any folder named
  // "Program Files" or "Program Files (x86)". Without such a folder above it, only the
  // install folder itself is swept.
  std::vector<base::FilePath> program_files;
  // The maker's keys are "<software>\Kelvane\..." below each root. The first root holds
  // the product key, which tells whether the product is still installed.
  std::vector<HKEY> registry_roots;
  std::wstring software;
};

// The places of this run: the system's folders, the setup context's values, and
// "Software" below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
SweepPlaces SweepPlacesOfThisRun();

void SweepLeftovers(const SweepPlaces& places);

// The setup temporary folder and its parents, each only if empty: what a run that removed
// nothing made itself at its start.
void SweepSetupTempFolder(const SweepPlaces& places);

// Asks the restart to remove the install folder and its parents up to a programs folder,
// deepest first, each only if it is empty by then. Made before the uninstaller's own file
// leaves the install folder: from then on no later run can find the folder, so a run cut
// short there must still see it go. Not counted as a needed restart: when the run goes
// on, the folders are gone long before and the requests find nothing.
void ScheduleInstallFolderAtRestart(const SweepPlaces& places);

// Whether `name` is that of a copy of msimg32.dll that the install-folder clear-up moved
// aside: "msimg32<digits>.dll", in any letter case.
bool IsMovedAsideMsimg32(std::wstring_view name);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_LEFTOVER_SWEEP_H_
