#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Catches what the process log writes to the standard error stream while the capture
// lives: every line of level ERROR and above (all lines once the log writes to both of
// its targets), or with `kAllLevels` every line, the log file being left alone meanwhile.
// The stream goes to a temporary file and is given back at destruction; one capture at a
// time.
class LogCapture {
 public:
  enum Levels { kErrorAndAbove, kAllLevels };

  explicit LogCapture(Levels levels = kErrorAndAbove);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines written so far, without their line feeds.
  std::vector<std::string> Lines() const;
  // The same lines as their level, one blank and their text ("WARNING rename ... failed.").
  std::vector<std::string> Messages() const;
  // Whether a line of that level ("ERROR", "FATAL", ...) carries exactly `text` after its
  // "[...] " prefix.
  bool HasLine(std::string_view level, std::string_view text) const;
  // Whether any line of that level was written.
  bool HasLevel(std::string_view level) const;

 private:
  std::wstring path_;
  int saved_stderr_ = -1;
  int saved_log_target_ = -1;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
