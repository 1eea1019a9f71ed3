/*
 * Turns a stored folder path into the backslash form that other paths are built from.
 */
#include "TamberSetup/uninstall/installed_product.h"

namespace setup {

base::FilePath NormalizeFolder(const base::FilePath& folder) {
  // Slashes become backslashes before trailing separators are trimmed.
  return folder.UseBackslashes().TrimTrailingSeparators();
}

}  // namespace setup
