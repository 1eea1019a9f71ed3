#ifndef TESTS_SUPPORT_SCOPED_CURRENT_FOLDER_H_
#define TESTS_SUPPORT_SCOPED_CURRENT_FOLDER_H_

#include <string>

#include "base/files/file_path.h"

namespace test_support {

// Makes `folder` the process's current folder for the life of the scope, then goes back.
// Code under test that resolves a relative path then lands in the test's scratch folder,
// never in the build folder the tests start in. Leave the scope before removing `folder`:
// a current folder cannot be removed.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const base::FilePath& folder);
  ~ScopedCurrentFolder();
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  // Whether the folder is the current one now; check it before anything else.
  bool ok() const { return ok_; }

 private:
  std::wstring previous_;
  bool ok_ = false;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_CURRENT_FOLDER_H_
