#ifndef TESTS_SUPPORT_SCOPED_WORKING_FOLDER_BASE_H_
#define TESTS_SUPPORT_SCOPED_WORKING_FOLDER_BASE_H_

#include "base/files/file_path.h"

namespace test_support {

// Puts the working folders of this (elevated) process somewhere of the test's own.
class ScopedWorkingFolderBase {
 public:
  explicit ScopedWorkingFolderBase(const base::FilePath& folder);
  ~ScopedWorkingFolderBase();
  ScopedWorkingFolderBase(const ScopedWorkingFolderBase&) = delete;
  ScopedWorkingFolderBase& operator=(const ScopedWorkingFolderBase&) = delete;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_WORKING_FOLDER_BASE_H_
