/*
 * Reads all bytes of a file while letting other processes keep it open for reading or writing.
 * SplitLines cuts text at line feeds, and ReadLines chains the two. A file that cannot be opened
 * yields an empty string and so no lines.
 */
#include "tests/support/text_file.h"

#include "base/win/windows_include.h"

#include "base/win/scoped_handle.h"

namespace test_support {

std::string ReadWholeFile(const std::wstring& path) {
  base::win::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::string();
  std::string data;
  // The buffer holds 64 KiB; reading stops when a ReadFile call fails or returns zero bytes.
  char buffer[65536];
  DWORD read = 0;
  // Succeeds with 0 bytes read at the end of the file.
  while (::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    data.append(buffer, read);
  }
  return data;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    // "a\nb" gives {"a","b"} and "a\n" gives {"a"}. Empty text gives no lines, and a "\r" stays on
    // its line.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::vector<std::string> ReadLines(const std::wstring& path) {
  return SplitLines(ReadWholeFile(path));
}

}  // namespace test_support
