#include "TamberSetup/uninstall/run_manifest.h"

#include <string>
#include <utility>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace uninstall {

namespace {

// Read by the first task that asks, taken by the deletion task on another thread.
struct Prepared {
  base::Lock lock;
  bool read = false;
  std::unique_ptr<RunManifest> manifest;  // null after a read that stops the run
};

base::LazyInstance<Prepared> g_prepared;

// False, with the outcome recorded, for an installation that this run does not remove.
bool ReadInstallation(Installation* installation) {
  bool result = setup::SetupContext::GetFilePath("PreviousInstallPath", &installation->raw_folder);
  ASSERT_DEBUG(result);
  installation->folder = setup::NormalizeFolder(installation->raw_folder);
  std::string install_type;
  result = setup::SetupContext::GetString("PreviousInstallType", &install_type);
  ASSERT_DEBUG(result);
  if (install_type != "NewSetup") {
    LOG_LINE(ERROR) << "install type \"" << install_type << "\" is not NewSetup";
    setup::RecordNotRemoved("the install type \"" + install_type + "\" is not NewSetup");
    return false;
  }
  return true;
}

// The installation was found by its manifest a moment ago: whatever stops here leaves
// the product in place, with the outcome recorded.
bool LoadManifest(const base::FilePath& install_folder, ManifestLocation* location,
                  UninstallManifest* manifest) {
  if (!LocateManifest(install_folder, location)) {
    setup::RecordNotRemoved("the manifest is gone");
    return false;
  }
  if (const int error = manifest->Load(location->path); error != 0) {
    setup::RecordNotRemoved("the manifest could not be read, ErrorID = " + std::to_string(error));
    return false;
  }
  if (!manifest->CheckDocument()) {
    setup::RecordNotRemoved("the manifest has no Uninstall root or no format version");
    return false;
  }
  return true;
}

std::unique_ptr<RunManifest> ReadRunManifest() {
  auto run = std::make_unique<RunManifest>();
  if (!ReadInstallation(&run->installation) ||
      !LoadManifest(run->installation.folder, &run->location, &run->manifest)) {
    return nullptr;
  }
  return run;
}

}  // namespace

bool PrepareRunManifest() {
  Prepared& prepared = g_prepared.Get();
  base::AutoLock hold(prepared.lock);
  if (!prepared.read) {
    prepared.manifest = ReadRunManifest();
    prepared.read = true;
  }
  return prepared.manifest != nullptr;
}

std::unique_ptr<RunManifest> TakeRunManifest() {
  Prepared& prepared = g_prepared.Get();
  base::AutoLock hold(prepared.lock);
  if (!prepared.read) return ReadRunManifest();
  prepared.read = false;
  return std::move(prepared.manifest);
}

}  // namespace uninstall
