#include "tests/support/guarded_places.h"

#include <utility>

#include "TamberSetup/uninstall/restart_requests.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"

namespace test_support {

namespace {

std::vector<base::FilePath> g_places;

bool InGuardedPlace(const base::FilePath& path) {
  for (const base::FilePath& place : g_places) {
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
  setup::internal::SetAdministratorsOnlyTestForTesting(&InGuardedPlace);
}

ScopedGuardedPlaces::~ScopedGuardedPlaces() {
  setup::internal::SetAdministratorsOnlyTestForTesting(nullptr);
  g_places.clear();
}

}  // namespace test_support
