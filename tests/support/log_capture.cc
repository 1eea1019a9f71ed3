#include "tests/support/log_capture.h"

#include "base/win/windows_include.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/logging.h"
#include "tests/support/text_file.h"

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

LogCapture::LogCapture(Levels levels) : path_(NewTempFilePath()) {
  if (levels == kAllLevels) {
    saved_log_target_ = logging::g_log_target;
    logging::g_log_target = logging::LOG_ONLY_TO_SYSTEM_DEBUG_LOG;
  }
  std::fflush(stderr);
  const int file = _wopen(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file < 0) return;
  saved_stderr_ = _dup(kStderr);
  _dup2(file, kStderr);
  _close(file);
}

LogCapture::~LogCapture() {
  if (saved_log_target_ >= 0) logging::g_log_target = saved_log_target_;
  std::fflush(stderr);
  if (saved_stderr_ >= 0) {
    _dup2(saved_stderr_, kStderr);
    _close(saved_stderr_);
  }
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
}

std::vector<std::string> LogCapture::Lines() const {
  std::fflush(stderr);
  // The redirected stream still has the file open for writing, which the read allows.
  return SplitLines(ReadWholeFile(path_));
}

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> messages;
  for (const std::string& line : Lines()) {
    const size_t end = line.find("] ");
    if (end == std::string::npos) {
      messages.push_back(line);
      continue;
    }
    // The level is the item before the source file, the last one of the prefix.
    const std::string_view prefix = std::string_view(line).substr(0, line.rfind(':', end));
    const size_t start = prefix.find_last_of("[:") + 1;
    messages.push_back(std::string(prefix.substr(start)) + " " + line.substr(end + 2));
  }
  return messages;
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
