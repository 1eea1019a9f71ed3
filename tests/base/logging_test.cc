#include "base/logging.h"

#include "base/win/windows_include.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"

namespace {

// Children log to the file only, which keeps the test output readable.
void InitChildLog(const wchar_t* path, bool append) {
  // A child without its file shows in the test that reads the file.
  static_cast<void>(logging::InitLogFile(path, append));
  logging::SetLogPrefixItems(true, true, true, true);
  logging::g_log_target = logging::LOG_ONLY_TO_FILE;
}

// The same with a handle of the caller's: the file is opened as the uninstall opens its log
// (shared for reading and writing, at its end) and handed over.
void InitChildHandleLog(const wchar_t* path) {
  base::win::ScopedFileHandle file(::CreateFileW(path, FILE_WRITE_DATA | FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  static_cast<void>(logging::InitLogHandle(std::move(file), path));
  logging::SetLogPrefixItems(true, true, true, true);
  logging::g_log_target = logging::LOG_ONLY_TO_FILE;
}

}  // namespace

CHILD_ROLE(log_format) {
  if (argc < 1) return 2;
  InitChildLog(argv[0], false);
  wchar_t wide[] = {L'w', 0xD800, L'x', 0};  // a lone high surrogate
  LOG_LINE(WARNING) << "tid " << ::GetCurrentThreadId() << " line " << __LINE__ << " wide " << wide;
  logging::LogLine("C:\\src\\nested\\x", 7, logging::LOG_WARNING).stream() << "backslashes";
  logging::LogLine("src/nested\\deeper/y.cc", 8, logging::LOG_INFO).stream()
      << "gbk \xD7\xCA\xD4\xB4" /* 资源 */;
  return 0;
}

// argv: log path, tag, start event, "path" or "handle" (how the log is given). Appends
// 2,000 long lines once the event is set.
CHILD_ROLE(log_lines) {
  if (argc < 4) return 2;
  if (std::wstring(argv[3]) == L"handle") {
    InitChildHandleLog(argv[0]);
  } else {
    InitChildLog(argv[0], true);
  }
  base::win::ScopedHandle start(::OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  if (!start || ::WaitForSingleObject(start.get(), 10000) != WAIT_OBJECT_0) return 3;
  const std::string tag = base::WideToUTF8(argv[1]);
  const std::string padding(100, 'x');
  for (int i = 0; i < 2000; ++i) LOG_LINE(INFO) << tag << " " << i << " " << padding;
  return 0;
}

// argv: log path, which check to fail.
CHILD_ROLE(failed_check) {
  if (argc < 2) return 2;
  base::CommandLine::InitProcessCommandLine();
  InitChildLog(argv[0], false);
  const std::wstring which = argv[1];
  if (which == L"ne") {
    const uint32_t slot = 0xFFFFFFFF;
    const uint32_t kInvalidSlot = 0xFFFFFFFF;
    ASSERT_ALWAYS_NE(slot, kInvalidSlot) << " slot";
  } else if (which == L"eq") {
    const int count = 3;
    ASSERT_ALWAYS_EQ(count, 4);
  } else if (which == L"plain") {
    HANDLE handle_ = nullptr;
    ASSERT_ALWAYS(handle_) << "no handle";
  } else if (which == L"init twice") {
    // Fails its check and ends the process: there is no result to look at.
    static_cast<void>(logging::InitLogFile(argv[0], true));
  }
  LOG_LINE(INFO) << "continued";
  return 0;
}

// argv: a folder to run in, a log path, a token. The log's handle could not be had: the
// token's lines must reach no file, neither the given one nor one beside the executable
// or in the current folder. Exits 1 when the set-up said there was a file.
CHILD_ROLE(log_without_file) {
  if (argc < 3) return 2;
  if (!::SetCurrentDirectoryW(argv[0])) return 3;
  if (logging::InitLogHandle(base::win::ScopedFileHandle(), argv[1])) return 1;
  const std::string token = base::WideToUTF8(argv[2]);
  LOG_LINE(INFO) << token;
  LOG_LINE(ERROR) << token;
  return 0;
}

// Reports the lowest level that the "v" switch gave, negated.
CHILD_ROLE(verbose_level) {
  if (argc < 1) return 200;
  base::CommandLine::InitProcessCommandLine();
  InitChildLog(argv[0], false);
  return -logging::g_lowest_log_level;
}

// Writes one line before any initialisation.
CHILD_ROLE(default_log) {
  if (argc < 1) return 2;
  LOG_LINE(INFO) << base::WideToUTF8(argv[0]);
  return 0;
}

namespace logging {
namespace {

std::wstring UniqueTempPath(const wchar_t* stem) {
  static int counter = 0;
  wchar_t folder[MAX_PATH];
  // Returns the length without the terminator; the folder ends in a backslash.
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder, length) + stem + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(::GetTickCount()) + L"_" + std::to_wstring(++counter) + L".log";
}

using test_support::ReadWholeFile;

void WriteWholeFile(const std::wstring& path, const std::string& data) {
  base::win::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
}

// Lines without their line feeds; the text must end in one.
std::vector<std::string> SplitLines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return test_support::SplitLines(text);
}

// Children of the tests below: two of them write 2,000 lines each under the log's lock.
constexpr DWORD kLogChildWaitMs = 60000;

// Deletes a test's log file at the end.
class ScopedTempLog {
 public:
  explicit ScopedTempLog(const wchar_t* stem) : path_(UniqueTempPath(stem)) {}
  ~ScopedTempLog() { ::DeleteFileW(path_.c_str()); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

unsigned long long FileTimeOf(const SYSTEMTIME& time) {
  FILETIME file_time;
  ::SystemTimeToFileTime(&time, &file_time);
  return (static_cast<unsigned long long>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
}


TEST(LoggingTest, LineFormatWithAllPrefixItems) {
  ScopedTempLog log(L"format_");
  SYSTEMTIME before;
  ::GetLocalTime(&before);
  const DWORD ticks_before = ::GetTickCount();
  test_support::ChildProcess child;
  EXPECT_TRUE(child.StartRole("log_format", {log.path()}));
  ASSERT_EQ(0u, child.Wait(kLogChildWaitMs));
  const DWORD ticks_after = ::GetTickCount();
  SYSTEMTIME after;
  ::GetLocalTime(&after);

  const std::string text = ReadWholeFile(log.path());
  EXPECT_EQ(std::string::npos, text.find('\r'));
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(3u, lines.size());

  const std::regex prefix(R"(\[(\d+):(\d+):(\d\d)(\d\d)/(\d\d)(\d\d)(\d\d):(\d+):([A-Z_]+):([^(]*)\((\d+)\)\] (.*))");
  struct Expected {
    const char* level;
    const char* location;
    std::string text;  // with "#" for the line number of the statement
  } const expected[] = {
      {"WARNING", "logging_test.cc", "tid # line # wide w\xEF\xBF\xBDx"},
      {"WARNING", "x", "backslashes"},
      {"INFO", "y.cc", "gbk \xD7\xCA\xD4\xB4"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, prefix));
    EXPECT_EQ(std::to_string(child.id()), match[1].str());
    EXPECT_EQ(expected[i].level, match[9].str());
    EXPECT_EQ(expected[i].location, match[10].str());

    SYSTEMTIME stamp = before;
    stamp.wMonth = static_cast<WORD>(std::stoi(match[3]));
    stamp.wDay = static_cast<WORD>(std::stoi(match[4]));
    stamp.wHour = static_cast<WORD>(std::stoi(match[5]));
    stamp.wMinute = static_cast<WORD>(std::stoi(match[6]));
    stamp.wSecond = static_cast<WORD>(std::stoi(match[7]));
    stamp.wMilliseconds = 0;
    SYSTEMTIME floor = before;
    floor.wMilliseconds = 0;
    EXPECT_LE(FileTimeOf(floor), FileTimeOf(stamp));
    EXPECT_LE(FileTimeOf(stamp), FileTimeOf(after));

    const unsigned long ticks = std::stoul(match[8]);
    EXPECT_LE(ticks_before, ticks);
    EXPECT_LE(ticks, ticks_after);
    EXPECT_NE('0', match[8].str()[0]);

    std::string want = expected[i].text;
    if (i == 0) {
      // The statement reports its own thread id and line; the prefix must agree.
      want.replace(want.find('#'), 1, match[2].str());
      want.replace(want.find('#'), 1, match[11].str());
    } else {
      EXPECT_EQ(std::to_string(6 + i), match[11].str());
    }
    EXPECT_EQ(want, match[12].str());
  }
}

// Each process appends to what is there, whether the log is given by its path or by a
// handle that the caller opened.
TEST(LoggingTest, TwoProcessesAppendWholeLines) {
  for (const wchar_t* given : {L"path", L"handle"}) {
    SCOPED_TRACE(base::WideToUTF8(given));
    ScopedTempLog log(L"append_");
    WriteWholeFile(log.path(), "earlier content\n");
    // Both children start writing at the same moment.
    const std::wstring event_name = L"ovrin_log_start_" + std::to_wstring(::GetCurrentProcessId()) +
                                    L"_" + given;
    base::win::ScopedHandle start(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    ASSERT_TRUE(start);
    test_support::ChildProcess children[2];
    const wchar_t* const tags[] = {L"A", L"B"};
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(children[i].StartRole("log_lines", {log.path(), tags[i], event_name, given}));
    }
    ::SetEvent(start.get());
    for (auto& child : children) EXPECT_EQ(0u, child.Wait(kLogChildWaitMs));

    const std::vector<std::string> lines = SplitLines(ReadWholeFile(log.path()));
    ASSERT_EQ(4001u, lines.size());
    EXPECT_EQ("earlier content", lines[0]);
    const std::regex line_pattern(
        R"(\[\d+:\d+:\d{4}/\d{6}:\d+:INFO:logging_test\.cc\(\d+\)\] ([AB]) (\d+) x{100})");
    int next[2] = {0, 0};
    for (size_t i = 1; i < lines.size(); ++i) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[i], match, line_pattern))
          << "line " << i << ": " << lines[i];
      int& expected_number = next[match[1].str() == "B"];
      ASSERT_EQ(expected_number, std::stoi(match[2])) << "line " << i;
      ++expected_number;
    }
    EXPECT_EQ(2000, next[0]);
    EXPECT_EQ(2000, next[1]);
  }
}

// Without the log's handle the run logs to the debug output only: no file is opened by any
// path, the current folder's and the executable's included.
TEST(LoggingTest, NoHandleNoFile) {
  test_support::ScopedTempFolder folder(L"log_without_file");
  ASSERT_TRUE(folder.ok());
  const std::string token = "no-file-log-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(::GetTickCount());
  const std::wstring log_path = folder.path().Append(L"ovrin_uninstall.log").value();
  ASSERT_EQ(0u, test_support::RunChildRole("log_without_file",
                                           {folder.path().value(), log_path,
                                            base::UTF8ToWide(token)},
                                           kLogChildWaitMs));

  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folder.path().value())));
  EXPECT_EQ(std::string::npos,
            ReadWholeFile(test_support::BinDir() + L"\\debug.log").find(token));
}

struct FailedCheckCase {
  const char* name;
  const wchar_t* which;
  const char* location;
  std::string text;
};

TEST(LoggingTest, FailedCheckWritesFatalLineAndEndsProcess) {
  const FailedCheckCase cases[] = {
      {"not equal", L"ne", "logging_test.cc",
       "Check failed: slot != kInvalidSlot (4294967295 vs. 4294967295) slot"},
      {"equal", L"eq", "logging_test.cc", "Check failed: count == 4 (3 vs. 4)"},
      {"plain", L"plain", "logging_test.cc", "Check failed: handle_. no handle"},
      {"second initialisation with verbose settings", L"init twice", "logging.cc",
       "Check failed: !g_vlog_info_prev. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempLog log(L"check_");
    EXPECT_EQ(logging::kFatalExitCode,
              test_support::RunChildRole("failed_check", {log.path(), c.which, L"--v=1"},
                                         kLogChildWaitMs));

    const std::vector<std::string> lines = SplitLines(ReadWholeFile(log.path()));
    ASSERT_EQ(1u, lines.size());
    const std::regex pattern(std::string(R"(\[[^\]]*:FATAL:)") + c.location + R"(\(\d+\)\] (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, pattern)) << lines[0];
    EXPECT_EQ(c.text, match[1].str());
  }
}

TEST(LoggingTest, VerboseSwitchLowersTheLowestLevel) {
  const struct {
    const char* name;
    const wchar_t* argument;
    DWORD negated_level;
  } cases[] = {
      {"number", L"--v=2", 2},
      {"not a number", L"--v=two", 0},
      {"no switch", L"plain", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempLog log(L"verbose_");
    EXPECT_EQ(c.negated_level, test_support::RunChildRole("verbose_level", {log.path(), c.argument},
                                                          kLogChildWaitMs));
  }
}

TEST(LoggingTest, DefaultLogBesideExecutableBeforeInit) {
  const std::string token = "default-log-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(::GetTickCount());
  ASSERT_EQ(0u,
            test_support::RunChildRole("default_log", {base::UTF8ToWide(token)}, kLogChildWaitMs));

  // Other test runs share this file; find this run's line.
  const std::string text = ReadWholeFile(test_support::BinDir() + L"\\debug.log");
  const size_t at = text.find(token + "\n");
  ASSERT_NE(std::string::npos, at);
  const size_t begin = text.rfind('\n', at);
  const std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1,
                                       at + token.size() - (begin == std::string::npos ? 0 : begin + 1));
  // Only the timestamp is on by default.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}/\d{6}:INFO:logging_test\.cc\(\d+\)\] )" + token)))
      << line;
}

// In this process logging keeps its default target, the debug.log beside the executable.
class LoggingInProcessTest : public testing::Test {
 protected:
  void TearDown() override { g_lowest_log_level = saved_lowest_level_; }
  const int saved_lowest_level_ = g_lowest_log_level;
};

int CountCall(int* calls) {
  ++*calls;
  return *calls;
}

TEST_F(LoggingInProcessTest, StatementBelowLowestLevelEvaluatesNothing) {
  g_lowest_log_level = LOG_WARNING;
  int calls = 0;
  LOG_LINE(INFO) << CountCall(&calls);
  EXPECT_EQ(0, calls);
  LOG_LINE(WARNING) << "counted " << CountCall(&calls);
  EXPECT_EQ(1, calls);

  // Debug checks are off: neither condition nor operands are evaluated.
  ASSERT_DEBUG(CountCall(&calls) == 0) << CountCall(&calls);
  ASSERT_DEBUG_EQ(CountCall(&calls), 0);
  NOT_REACHED() << CountCall(&calls);
  EXPECT_EQ(1, calls);
}

DWORD ChangeLastError() {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return ERROR_ACCESS_DENIED;
}

TEST_F(LoggingInProcessTest, LastErrorSurvivesStatement) {
  for (DWORD value : {1234ul, 0ul}) {
    ::SetLastError(value);
    LOG_LINE(INFO) << "last error test " << ChangeLastError();
    EXPECT_EQ(value, ::GetLastError());
    ::SetLastError(value);
    LOG_LINE(WARNING) << L"wide text";
    EXPECT_EQ(value, ::GetLastError());
  }
}

TEST_F(LoggingInProcessTest, ComparisonCheckKeepsCallersElse) {
  int branch = 0;
  const bool take_first = false;
  if (take_first)
    ASSERT_ALWAYS_EQ(branch, 0);
  else
    branch = 2;
  EXPECT_EQ(2, branch);
  ASSERT_ALWAYS_LT(1, 2) << "never written";
  ASSERT_ALWAYS(branch == 2);
}

TEST(LogStreamTest, Formatting) {
  wchar_t buffer[] = {L'a', 0xDC00, L'b', 0};
  const wchar_t* const null_text = nullptr;
  LogStream stream;
  stream << buffer << "|" << std::wstring(L"\x8D44") << "|" << std::wstring_view(L"\xD83D\xDE00") << "|"
         << null_text << "|" << -12 << "|" << 4294967295u << "|" << reinterpret_cast<void*>(0x1F0) << "|"
         << "\xD7\xCA";
  EXPECT_EQ("a\xEF\xBF\xBD" "b|\xE8\xB5\x84|\xF0\x9F\x98\x80||-12|4294967295|0x1f0|\xD7\xCA", stream.str());
}

TEST(LogStreamTest, LevelNames) {
  const struct {
    LogLevel level;
    const char* name;
  } cases[] = {{LOG_INFO, "INFO"},       {LOG_WARNING, "WARNING"}, {LOG_ERROR, "ERROR"},
               {LOG_ERROR_REPORT, "ERROR_REPORT"}, {LOG_FATAL, "FATAL"},    {-2, "VERBOSE2"}};
  for (const auto& c : cases) EXPECT_EQ(c.name, LogLevelName(c.level));
}

}  // namespace
}  // namespace logging
