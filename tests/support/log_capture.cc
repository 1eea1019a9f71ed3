#include "tests/support/log_capture.h"

#include "base/win/windows_include.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/win/scoped_handle.h"

namespace test_support {

namespace {

constexpr int kStderr = 2;

std::wstring NewTempFilePath() {
  wchar_t folder[MAX_PATH];
  // Returns the length without the terminator; 0 on failure.
  if (!::GetTempPathW(MAX_PATH, folder)) return std::wstring();
  wchar_t path[MAX_PATH];
  // Creates the file; returns 0 on failure.
  if (!::GetTempFileNameW(folder, L"log", 0, path)) return std::wstring();
  return path;
}

// The level sits between the prefix items and the source file: "[...:ERROR:file(12)] ".
bool LineHasLevel(std::string_view line, std::string_view level) {
  const size_t end = line.find("] ");
  if (end == std::string_view::npos) return false;
  const std::string_view prefix = line.substr(0, end);
  const std::string colon_form = ":" + std::string(level) + ":";
  const std::string bracket_form = "[" + std::string(level) + ":";
  return prefix.find(colon_form) != std::string_view::npos || prefix.starts_with(bracket_form);
}

}  // namespace

LogCapture::LogCapture() : path_(NewTempFilePath()) {
  std::fflush(stderr);
  const int file = _wopen(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file < 0) return;
  saved_stderr_ = _dup(kStderr);
  _dup2(file, kStderr);
  _close(file);
}

LogCapture::~LogCapture() {
  std::fflush(stderr);
  if (saved_stderr_ >= 0) {
    _dup2(saved_stderr_, kStderr);
    _close(saved_stderr_);
  }
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
}

std::vector<std::string> LogCapture::Lines() const {
  std::fflush(stderr);
  std::vector<std::string> lines;
  // The redirected stream still has the file open for writing.
  base::win::ScopedFileHandle file(::CreateFileW(path_.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lines;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  // Succeeds with 0 bytes read at the end of the file.
  while (::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

bool LogCapture::HasLine(std::string_view level, std::string_view text) const {
  for (const std::string& line : Lines()) {
    if (!LineHasLevel(line, level)) continue;
    if (std::string_view(line).substr(line.find("] ") + 2) == text) return true;
  }
  return false;
}

bool LogCapture::HasLevel(std::string_view level) const {
  for (const std::string& line : Lines()) {
    if (LineHasLevel(line, level)) return true;
  }
  return false;
}

}  // namespace test_support
