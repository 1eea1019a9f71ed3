/*
 * For the scope's life, installs a predicate into the base file code that treats the given
 * folders, and everything inside them, as guarded. The destructor removes the predicate before it
 * clears the list.
 */
#include "tests/support/guarded_places.h"

#include <utility>

#include "base/files/file_util.h"
#include "base/files/folder_access.h"
#include "base/strings/string_util.h"

namespace test_support {

namespace {

std::vector<base::FilePath> g_places;

bool InGuardedPlace(const base::FilePath& path) {
  for (const base::FilePath& place : g_places) {
    // A folder counts as well as its contents; when the folder itself is compared, case and
    // trailing separators are ignored.
    if (base::ContainsPath(place, path) ||
        base::EqualsIgnoreCase(place.TrimTrailingSeparators().value(),
                               path.TrimTrailingSeparators().value())) {
      return true;
    }
  }
  return false;
}

}  // namespace

ScopedGuardedPlaces::ScopedGuardedPlaces(std::vector<base::FilePath> places) {
  g_places = std::move(places);
  base::internal::SetGuardedFolderTestForTesting(&InGuardedPlace);
}

ScopedGuardedPlaces::~ScopedGuardedPlaces() {
  base::internal::SetGuardedFolderTestForTesting(nullptr);
  g_places.clear();
}

}  // namespace test_support
