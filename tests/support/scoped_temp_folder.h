#ifndef TESTS_SUPPORT_SCOPED_TEMP_FOLDER_H_
#define TESTS_SUPPORT_SCOPED_TEMP_FOLDER_H_

#include <string>

#include "base/files/file_path.h"

namespace test_support {

// A new folder in the system temporary folder, named after the prefix, the process and a
// counter; removed with everything in it at the end of the scope.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::wstring& prefix);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  // Empty when the folder could not be made.
  const base::FilePath& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  base::FilePath path_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_TEMP_FOLDER_H_
