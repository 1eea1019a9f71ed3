#ifndef TAMBERSETUP_UNINSTALL_RUN_MANIFEST_H_
#define TAMBERSETUP_UNINSTALL_RUN_MANIFEST_H_

#include <memory>

#include "TamberSetup/uninstall/uninstall_manifest.h"
#include "base/files/file_path.h"

namespace uninstall {

// The installation the graph found: its folder as stored, and in the form paths are built
// from and compared with.
struct Installation {
  base::FilePath raw_folder;
  base::FilePath folder;
};

// This run's manifest, read and checked once, before anything of the machine changes: a
// run that is not going to remove the product must leave the maker's processes running
// and the pins in place, as it says it does.
struct RunManifest {
  Installation installation;
  ManifestLocation location;
  UninstallManifest manifest;
};

// Reads and checks the installation's manifest (the install type, that it is there and
// parses, its document checks), unless this run has already: true when the product is
// going to be removed; false when it is not, with the outcome recorded and logged. The
// tasks that change the machine before the deletion ask this first.
[[nodiscard]] bool PrepareRunManifest();

// The manifest that PrepareRunManifest read, read now if it has not been; null when the
// product is not removed. Taken: a later call reads again.
std::unique_ptr<RunManifest> TakeRunManifest();

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_RUN_MANIFEST_H_
