#ifndef TESTS_SUPPORT_REMOVABLE_INSTALLATION_H_
#define TESTS_SUPPORT_REMOVABLE_INSTALLATION_H_

#include "base/files/file_path.h"

namespace test_support {

// What the tasks that change the machine check before they act, for a product that is
// going to be removed: a manifest in the install folder that loads and passes its checks,
// and the install type that the environment task stores. `manifest_text` replaces the
// manifest's text, a damaged one, say. True when laid.
[[nodiscard]] bool LayRemovableInstallation(const base::FilePath& install_folder,
                                            const char* manifest_text = nullptr);

}  // namespace test_support

#endif  // TESTS_SUPPORT_REMOVABLE_INSTALLATION_H_
