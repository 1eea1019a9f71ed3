/*
 * Provides a fixture that creates two uniquely named scratch folders, one under the temporary path
 * and one beside the binaries. It requires them to be on different drive letters and removes both
 * afterwards. Static helpers create and probe paths, and NumberAfter parses a decimal suffix of a
 * file name.
 */
#include "tests/support/scratch_volumes.h"

#include "base/win/windows_include.h"

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/child_role.h"

namespace test_support {

void ScratchVolumesTest::SetUp() {
  // Process id plus counter gives each SetUp new names, for example scratch_volumes_1234_2.
  static int counter = 0;
  const std::wstring name = L"scratch_volumes_" + std::to_wstring(::GetCurrentProcessId()) +
                            L"_" + std::to_wstring(++counter);
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
  dir_ = base::FilePath(std::wstring(temp) + name);
  other_volume_dir_ = base::FilePath(BinDir() + L"\\" + name);
  for (const base::FilePath* dir : {&dir_, &other_volume_dir_}) {
    // Clears a leftover folder that has the same name.
    std::filesystem::remove_all(dir->value());
    ASSERT_TRUE(std::filesystem::create_directories(dir->value()));
  }
  // Compares the two drive letters without regard to case.
  ASSERT_NE(towupper(dir_.value()[0]), towupper(other_volume_dir_.value()[0]));
}

void ScratchVolumesTest::TearDown() {
  // The error_code overloads keep TearDown from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(dir_.value(), ignored);
  std::filesystem::remove_all(other_volume_dir_.value(), ignored);
}

base::FilePath ScratchVolumesTest::MakeDir(const base::FilePath& path) {
  std::filesystem::create_directories(path.value());
  return path;
}

base::FilePath ScratchVolumesTest::MakeFile(const base::FilePath& path) {
  std::ofstream(std::filesystem::path(path.value())) << "x";
  return path;
}

bool ScratchVolumesTest::IsDir(const base::FilePath& path) {
  return std::filesystem::is_directory(path.value());
}

std::optional<uint64_t> NumberAfter(const base::FilePath& path, const std::wstring& prefix) {
  const std::wstring name = path.BaseName().value();
  // With the prefix "run_", "run_12" gives 12, while "run_", "run_012" and "run_1a" give nothing.
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return {};
  const std::wstring digits = name.substr(prefix.size());
  if (digits.find_first_not_of(L"0123456789") != std::wstring::npos) return {};
  if (digits.size() > 1 && digits[0] == L'0') return {};
  try {
    return std::stoull(digits);
  } catch (const std::out_of_range&) {
    return {};
  }
}

}  // namespace test_support
