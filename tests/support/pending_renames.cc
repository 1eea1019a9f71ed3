#include "tests/support/pending_renames.h"

#include "base/win/windows_include.h"

#include <string>
#include <vector>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace test_support {

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingOperations[] = L"PendingFileRenameOperations";

// Empty targets are entries too, so the list ends at the end of the data, not at the
// first empty string.
std::vector<std::wstring> ReadPendingOperations() {
  std::vector<std::wstring> entries;
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingOperations, RRF_RT_REG_MULTI_SZ,
                     nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return entries;
  }
  // Two extra zero units leave room for terminators beyond the size the first read reported.
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingOperations, RRF_RT_REG_MULTI_SZ,
                     nullptr, data.data(), &bytes) != ERROR_SUCCESS) {
    return entries;
  }
  // The size from the second read counts the data actually returned, including its terminating
  // zeros.
  const size_t count = bytes / sizeof(wchar_t);
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] == L'\0') {
      entries.emplace_back(data.data() + start, i - start);
      start = i + 1;
    }
  }
  while (!entries.empty() && entries.back().empty() && entries.size() % 2 == 1) entries.pop_back();
  return entries;
}

void WritePendingOperations(const std::vector<std::wstring>& entries) {
  base::win::ScopedRegKey key;
  // ASSERT_EQ returns from this void function on failure, so nothing is written through a key that
  // did not open.
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE,
                                           key.receive()));
  if (entries.empty()) {
    ::RegDeleteValueW(key.get(), kPendingOperations);
    return;
  }
  std::wstring data;
  // Each entry carries its own terminator and one more closes the list, the layout
  // ReadPendingOperations parses.
  for (const auto& entry : entries) data += entry + L'\0';
  data += L'\0';
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), kPendingOperations, 0, REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size() * sizeof(wchar_t))));
}

// The index of the deletion entry of `path`: its name in the kernel's form followed by
// an empty target; npos when there is none.
size_t FindDeletion(const std::vector<std::wstring>& entries, const base::FilePath& path) {
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    // Steps over whole pairs, so a source is never compared against a target slot.
    if (entries[i] == L"\\??\\" + path.value() && entries[i + 1].empty()) return i;
  }
  return std::wstring::npos;
}

}  // namespace

bool HasScheduledDeletion(const base::FilePath& path) {
  return FindDeletion(ReadPendingOperations(), path) != std::wstring::npos;
}

bool HasScheduledMove(const base::FilePath& source, const base::FilePath& destination) {
  const std::vector<std::wstring> entries = ReadPendingOperations();
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (entries[i] == L"\\??\\" + source.value() &&
        entries[i + 1] == L"\\??\\" + destination.value()) {
      return true;
    }
  }
  return false;
}

bool TakeScheduledDeletion(const base::FilePath& path) {
  std::vector<std::wstring> entries = ReadPendingOperations();
  const size_t found = FindDeletion(entries, path);
  if (found == std::wstring::npos) return false;
  // Removes the source and its empty target together, so later pairs stay aligned.
  entries.erase(entries.begin() + found, entries.begin() + found + 2);
  WritePendingOperations(entries);
  return true;
}

std::vector<base::FilePath> TakeScheduledDeletionsBelow(const base::FilePath& folder) {
  const std::wstring prefix = L"\\??\\" + folder.value();
  std::vector<std::wstring> entries = ReadPendingOperations();
  std::vector<std::wstring> kept;
  std::vector<base::FilePath> taken;
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    const std::wstring& source = entries[i];
    // The separator check keeps C:\a from matching C:\ab while it still matches C:\a itself.
    const bool below = source.starts_with(prefix) &&
                       (source.size() == prefix.size() || source[prefix.size()] == L'\\');
    if (below && entries[i + 1].empty()) {
      taken.emplace_back(source.substr(4));
    } else {
      kept.push_back(entries[i]);
      kept.push_back(entries[i + 1]);
    }
  }
  // The list is written back only when something was taken.
  if (!taken.empty()) WritePendingOperations(kept);
  return taken;
}

}  // namespace test_support
