#include "tests/support/scoped_temp_folder.h"

#include "base/win/windows_include.h"

#include "base/files/file_util.h"

namespace test_support {

ScopedTempFolder::ScopedTempFolder(const std::wstring& prefix) {
  static int counter = 0;
  base::FilePath temp;
  if (!base::GetTempDir(&temp)) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const base::FilePath candidate =
        temp.Append(prefix + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                    std::to_wstring(::GetTickCount()) + L"_" + std::to_wstring(++counter));
    // Fails when the name is taken (or the parent is missing).
    if (::CreateDirectoryW(candidate.value().c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
}

ScopedTempFolder::~ScopedTempFolder() {
  // Best effort: a folder still in use goes with the prefix.
  if (!path_.empty()) static_cast<void>(base::DeleteFile(path_, true));
}

}  // namespace test_support
