#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include "base/win/windows_include.h"

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/win/scoped_handle.h"

// One process-wide log. Every statement becomes one line in the uninstall log file and
// the system debug output:
//   LOG_LINE(INFO) << "run task name " << name << " start";
// Always-on checks end the process after a FATAL line:
//   ASSERT_ALWAYS(handle_) << "more";     ASSERT_ALWAYS_NE(slot, kBad);
// Debug checks are compiled in but off at run time; nothing may depend on what they
// evaluate:
//   ASSERT_DEBUG(loop);     ASSERT_DEBUG_EQ(a, b);     NOT_REACHED() << "reason";

namespace logging {

using LogLevel = int;
constexpr LogLevel LOG_INFO = 0;
constexpr LogLevel LOG_WARNING = 1;
constexpr LogLevel LOG_ERROR = 2;
constexpr LogLevel LOG_ERROR_REPORT = 3;
constexpr LogLevel LOG_FATAL = 4;
// <windows.h> defines ERROR as 0, so LOG_LINE(ERROR) arrives here as LOG_0.
constexpr LogLevel LOG_0 = LOG_ERROR;

enum LogTarget : int {
  LOG_NONE = 0,
  LOG_ONLY_TO_FILE = 1,
  LOG_ONLY_TO_SYSTEM_DEBUG_LOG = 2,
  LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG = 3,
};

// Process-wide settings; written during start-up before other threads exist.
extern int g_lowest_log_level;
extern int g_log_target;
extern bool g_debug_checks_on;

// Switches to the given log file (appending when asked) and both targets, with the file
// guarded by a system-wide mutex. Returns whether the file could be opened; without it
// every line tries the path again. The path is followed wherever it leads: only for a
// place that nobody but the administrator can change.
[[nodiscard]] bool InitLogFile(const std::wstring& path, bool append);
// Switches to a log file that the caller has opened for writing (as itself, through the
// folders above it held: see base::HeldFolder), appending every line at its end, and both
// targets. `lock_name` names the system-wide mutex, the same in every process that writes
// that file (its path). The handle is kept until the process ends and nothing is ever
// opened by a path again: without a file (an invalid handle) the lines reach only the
// debug output. Returns whether there is a file.
[[nodiscard]] bool InitLogHandle(base::win::ScopedFileHandle file, const std::wstring& lock_name);
void SetLogPrefixItems(bool process_id, bool thread_id, bool timestamp, bool tick_count);

// The name of a level as it appears in a line ("INFO", ..., "VERBOSE2" for -2).
std::string LogLevelName(LogLevel level);

// Exit code of a process ended by a failed always-on check.
constexpr UINT kFatalExitCode = 1;

inline bool DebugChecksOn() { return g_debug_checks_on && g_lowest_log_level <= LOG_ERROR_REPORT; }

// Collects the text of one statement. Wide text is written as UTF-8, narrow text byte
// for byte.
class LogStream {
 public:
  // Anything wide (arrays, non-const buffers, views) goes to the UTF-8 overloads below
  // rather than to the narrow stream, which has no wide text output.
  template <typename T>
    requires(!std::is_convertible_v<const T&, std::wstring_view>)
  LogStream& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  LogStream& operator<<(const wchar_t* text);
  LogStream& operator<<(const std::wstring& text) { return *this << std::wstring_view(text); }
  LogStream& operator<<(std::wstring_view text);
  LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }

  std::string str() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

// A statement in flight; its destructor writes the line.
class LogLine {
 public:
  LogLine(const char* file, int line, LogLevel level);
  // A failed comparison check: takes over the text that MakeCheckOpString built.
  LogLine(const char* file, int line, std::string* check_text);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  LogStream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  LogLevel level_;
  DWORD last_error_;
  LogStream stream_;
};

// Lets a conditional statement end in a stream expression of type void.
struct LogStreamVoidify {
  void operator&(LogStream&) {}
};

template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* names) {
  LogStream text;
  text << names << " (" << a << " vs. " << b << ")";
  return new std::string(text.str());
}

#define LOGGING_DEFINE_CHECK_OP_IMPL(name, op)                                     \
  template <typename A, typename B>                                                \
  inline std::string* Check##name##Impl(const A& a, const B& b, const char* names) { \
    if (a op b) return nullptr;                                                    \
    return MakeCheckOpString(a, b, names);                                         \
  }
LOGGING_DEFINE_CHECK_OP_IMPL(EQ, ==)
LOGGING_DEFINE_CHECK_OP_IMPL(NE, !=)
LOGGING_DEFINE_CHECK_OP_IMPL(LE, <=)
LOGGING_DEFINE_CHECK_OP_IMPL(LT, <)
LOGGING_DEFINE_CHECK_OP_IMPL(GE, >=)
LOGGING_DEFINE_CHECK_OP_IMPL(GT, >)
#undef LOGGING_DEFINE_CHECK_OP_IMPL

}  // namespace logging

#define LOGGING_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogStreamVoidify() & (stream)

#define LOG_IS_ON(level) ((::logging::LOG_##level) >= ::logging::g_lowest_log_level)

#define LOG_LINE(level)                                                                \
  LOGGING_LAZY_STREAM(::logging::LogLine(__FILE__, __LINE__, ::logging::LOG_##level).stream(), \
                      LOG_IS_ON(level))

#define ASSERT_ALWAYS(condition)                                                     \
  LOGGING_LAZY_STREAM(::logging::LogLine(__FILE__, __LINE__, ::logging::LOG_FATAL).stream() \
                          << "Check failed: " #condition ". ",                        \
                      !(condition))

// The empty branch comes first, so an else after the statement still belongs to the
// caller's own if.
#define LOGGING_ASSERT_ALWAYS_OP(name, op, a, b)                                        \
  if (std::string* logging_check_text_ =                                               \
          ::logging::Check##name##Impl((a), (b), #a " " #op " " #b);                   \
      !logging_check_text_) {                                                          \
  } else                                                                               \
    ::logging::LogLine(__FILE__, __LINE__, logging_check_text_).stream()

#define ASSERT_ALWAYS_EQ(a, b) LOGGING_ASSERT_ALWAYS_OP(EQ, ==, a, b)
#define ASSERT_ALWAYS_NE(a, b) LOGGING_ASSERT_ALWAYS_OP(NE, !=, a, b)
#define ASSERT_ALWAYS_LE(a, b) LOGGING_ASSERT_ALWAYS_OP(LE, <=, a, b)
#define ASSERT_ALWAYS_LT(a, b) LOGGING_ASSERT_ALWAYS_OP(LT, <, a, b)
#define ASSERT_ALWAYS_GE(a, b) LOGGING_ASSERT_ALWAYS_OP(GE, >=, a, b)
#define ASSERT_ALWAYS_GT(a, b) LOGGING_ASSERT_ALWAYS_OP(GT, >, a, b)

#define ASSERT_DEBUG(condition)                                                             \
  LOGGING_LAZY_STREAM(::logging::LogLine(__FILE__, __LINE__, ::logging::LOG_ERROR_REPORT).stream() \
                          << "Check failed: " #condition ". ",                               \
                      ::logging::DebugChecksOn() && !(condition))

#define LOGGING_ASSERT_DEBUG_OP(op, a, b)                                                   \
  LOGGING_LAZY_STREAM(::logging::LogLine(__FILE__, __LINE__, ::logging::LOG_ERROR_REPORT).stream() \
                          << "Check failed: " #a " " #op " " #b ". ",                        \
                      ::logging::DebugChecksOn() && !((a)op(b)))

#define ASSERT_DEBUG_EQ(a, b) LOGGING_ASSERT_DEBUG_OP(==, a, b)
#define ASSERT_DEBUG_NE(a, b) LOGGING_ASSERT_DEBUG_OP(!=, a, b)
#define ASSERT_DEBUG_LE(a, b) LOGGING_ASSERT_DEBUG_OP(<=, a, b)
#define ASSERT_DEBUG_LT(a, b) LOGGING_ASSERT_DEBUG_OP(<, a, b)
#define ASSERT_DEBUG_GE(a, b) LOGGING_ASSERT_DEBUG_OP(>=, a, b)
#define ASSERT_DEBUG_GT(a, b) LOGGING_ASSERT_DEBUG_OP(>, a, b)

#define NOT_REACHED() ASSERT_DEBUG(false)

#endif  // BASE_LOGGING_H_
