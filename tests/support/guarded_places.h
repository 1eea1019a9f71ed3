#ifndef TESTS_SUPPORT_GUARDED_PLACES_H_
#define TESTS_SUPPORT_GUARDED_PLACES_H_

#include <vector>

#include "base/files/file_path.h"

namespace test_support {

// For the scope, what lies in these folders counts as a place that only administrators can
// change when the run decides what it may ask of the restart, as "Program Files" is on
// Windows. Wine keeps no access lists: every folder there reads as open to its user. One at
// a time.
class ScopedGuardedPlaces {
 public:
  explicit ScopedGuardedPlaces(std::vector<base::FilePath> places);
  ~ScopedGuardedPlaces();
  ScopedGuardedPlaces(const ScopedGuardedPlaces&) = delete;
  ScopedGuardedPlaces& operator=(const ScopedGuardedPlaces&) = delete;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_GUARDED_PLACES_H_
