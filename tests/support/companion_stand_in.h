#ifndef TESTS_SUPPORT_COMPANION_STAND_IN_H_
#define TESTS_SUPPORT_COMPANION_STAND_IN_H_

#include "base/win/windows_include.h"

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

namespace test_support {

// A copy of the companion stand-in (tests/fixtures/companion) under the name a task looks
// for. Once started, the stand-in reports its process id and arguments and then stays
// for a minute; the object ends it when it goes, so the copy can be deleted.
class CompanionStandIn {
 public:
  CompanionStandIn() = default;
  ~CompanionStandIn();
  CompanionStandIn(const CompanionStandIn&) = delete;
  CompanionStandIn& operator=(const CompanionStandIn&) = delete;

  // Copies the stand-in to `path` (its folder must exist).
  bool Place(const base::FilePath& path);

  // Waits a few seconds for the stand-in's report; false when it was not started.
  bool WaitForStart();
  // Whether a report is there at once, without waiting.
  bool Started() const;

  // Known after WaitForStart.
  const std::vector<std::string>& arguments() const { return arguments_; }
  bool Running() const;

 private:
  std::wstring ReportPath() const { return path_.value() + L".run"; }
  // Takes the process id and arguments from the report.
  bool OpenFromReport();

  base::FilePath path_;
  base::win::ScopedHandle process_;
  std::vector<std::string> arguments_;
};

// The lines of a log written with every prefix item off, each as "LEVEL text" ("INFO run
// task name X start"): the source file and line are left out.
std::vector<std::string> ReadLogTexts(const std::wstring& path);

}  // namespace test_support

#endif  // TESTS_SUPPORT_COMPANION_STAND_IN_H_
