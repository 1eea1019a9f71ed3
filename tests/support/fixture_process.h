#ifndef TESTS_SUPPORT_FIXTURE_PROCESS_H_
#define TESTS_SUPPORT_FIXTURE_PROCESS_H_

#include "base/win/windows_include.h"

#include <string>

#include "base/files/file_path.h"
#include "tests/support/child_process.h"

namespace test_support {

// How long a stand-in may take to become inspectable, or to end once it has been told to:
// 15 s, times OVRIN_WAIT_FACTOR (a whole number) in a slower world such as an emulated machine.
DWORD FixtureWaitMs();

// Path of a built stand-in program: fixtures\<set>\<name> beside the test executable.
std::wstring FixtureFile(const wchar_t* set, const wchar_t* name);

// A stand-in for one of the product's processes (tests/fixtures/process_fixtures); ended
// and waited for when the object goes, whatever the test's outcome.
class FixtureProcess {
 public:
  FixtureProcess() = default;
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  // Starts fixtures\<set>\<name> where it lies.
  bool Start(const wchar_t* set, const wchar_t* name);
  // Copies fixtures\<set>\<name> into `folder` and starts the copy there.
  bool StartCopy(const wchar_t* set, const wchar_t* name, const base::FilePath& folder);

  DWORD id() const { return process_.id(); }
  HANDLE handle() const { return process_.handle(); }
  // The image the process runs.
  const std::wstring& path() const { return path_; }
  // Its image path in the kernel's device form (\Device\HarddiskVolume1\...).
  std::wstring DevicePath() const;

  bool Running() const { return process_.Running(); }
  bool EndsSoon() const { return process_.EndsWithin(FixtureWaitMs()); }

 private:
  // Returns once the process can be inspected: right after creation its module list may
  // still be empty, and code under test would pass it by.
  bool StartAt(const std::wstring& path);

  ChildProcess process_;
  std::wstring path_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_FIXTURE_PROCESS_H_
