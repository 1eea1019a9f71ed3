#ifndef TESTS_SUPPORT_SCRATCH_VOLUMES_H_
#define TESTS_SUPPORT_SCRATCH_VOLUMES_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "gtest/gtest.h"

namespace test_support {

// Scratch folders on two volumes: one in the temporary folder on C:, one beside the test
// executable (the build folder, on Z:, which maps the Unix root).
class ScratchVolumesTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static base::FilePath MakeDir(const base::FilePath& path);
  static base::FilePath MakeFile(const base::FilePath& path);
  static bool IsDir(const base::FilePath& path);

  base::FilePath dir_;
  base::FilePath other_volume_dir_;
};

// The number after `prefix` in the last component of `path` (decimal digits without a
// leading zero, up to 64 bits); nothing when there is none.
std::optional<uint64_t> NumberAfter(const base::FilePath& path, const std::wstring& prefix);

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCRATCH_VOLUMES_H_
