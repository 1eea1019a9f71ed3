#include "base/logging.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/command_line.h"
#include "base/files/held_folder.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"

namespace logging {

int g_lowest_log_level = LOG_INFO;
int g_log_target = LOG_ONLY_TO_FILE;
bool g_debug_checks_on = false;

namespace {

// Plain globals like the settings above: the log must work before anything else exists
// and until the process ends, so nothing here is ever destroyed.
std::wstring* g_log_file_name = nullptr;
// Set once the caller gave the file's handle: no path is opened again, even when there is
// no file.
bool g_log_file_given = false;
bool g_vlog_info_prev = false;

bool g_log_process_id = false;
bool g_log_thread_id = false;
bool g_log_timestamp = true;
bool g_log_tick_count = false;

std::wstring DefaultLogFileName() {
  wchar_t module[MAX_PATH];
  // Returns the length without the terminator; 0 on failure.
  DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring name(module, length < MAX_PATH ? length : 0);
  size_t slash = name.rfind(L'\\');
  name.erase(slash == std::wstring::npos ? 0 : slash + 1);
  return name + L"debug.log";
}

// Closed when the log switches files; the object itself is never destroyed, so lines
// written while the process ends still find the file.
base::win::ScopedFileHandle& LogFile() {
  static auto* file = new base::win::ScopedFileHandle;
  return *file;
}

const std::wstring& LogFileName() {
  if (!g_log_file_name) g_log_file_name = new std::wstring(DefaultLogFileName());
  return *g_log_file_name;
}

// Kept open for the life of the process and never destroyed: every process that writes
// the log shares it by name, and lines may be written until the very end.
base::win::ScopedHandle& LogMutex() {
  static auto* mutex = new base::win::ScopedHandle;
  return *mutex;
}
std::wstring& LogMutexName() {
  static auto* name = new std::wstring;
  return *name;
}

// The mutex is named after the log file, so every process that writes the same file
// shares it. Backslashes may not follow the "Global\" prefix. A line written before the
// log was set up made the default file's mutex; the set-up file's replaces it.
void EnsureLock(const std::wstring& path) {
  if (LogMutex() && LogMutexName() == path) return;
  std::wstring name = L"Global\\" + path;
  for (size_t i = 7; i < name.size(); ++i) {
    if (name[i] == L'\\') name[i] = L'/';
  }
  LogMutexName() = path;
  // Null on failure: the lines are then written unlocked.
  LogMutex().reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
}

bool OpenLogFile() {
  base::win::ScopedFileHandle& file = LogFile();
  if (file) return true;
  if (g_log_file_given) return false;
  // INVALID_HANDLE_VALUE on failure. No other place is tried: a folder that the run did not
  // choose (the current one, say) may be anybody's.
  file.reset(::CreateFileW(LogFileName().c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  ::SetFilePointer(file.get(), 0, nullptr, FILE_END);
  return true;
}

// A failed wait (no mutex) lets the write go ahead unlocked.
void TakeLock() {
  if (LogMutex()) ::WaitForSingleObject(LogMutex().get(), INFINITE);
}
void ReleaseLock() {
  if (LogMutex()) ::ReleaseMutex(LogMutex().get());
}

// The "v" switch of the process's command line lowers the lowest level; read once.
void ApplyVerboseSwitch() {
  const base::CommandLine* command_line = base::CommandLine::ProcessCommandLine();
  if (command_line &&
      (command_line->IsSwitchPresent("v") || command_line->IsSwitchPresent("vmodule"))) {
    // The per-file verbose patterns of "vmodule" are not kept: no statement of this
    // program is verbose per file.
    ASSERT_ALWAYS(!g_vlog_info_prev);
    g_vlog_info_prev = true;
    int verbosity = 0;
    if (base::StringToInt(command_line->SwitchValueAscii("v"), &verbosity) && verbosity != INT_MIN) {
      g_lowest_log_level = -verbosity;
    }
  }
}

void SetLogFileName(const std::wstring& path) {
  if (!g_log_file_name) g_log_file_name = new std::wstring;
  *g_log_file_name = path;
}

const char* BaseFileName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

[[noreturn]] void BreakIntoDebugger() {
  // An attached debugger stops here. Without one an unhandled trap would start the
  // system's error reporting or crash dialog; the process ends at once instead.
  if (::IsDebuggerPresent()) __debugbreak();
  ::TerminateProcess(::GetCurrentProcess(), kFatalExitCode);
  ::ExitProcess(kFatalExitCode);
}

}  // namespace

std::string LogLevelName(LogLevel level) {
  static const char* const kNames[] = {"INFO", "WARNING", "ERROR", "ERROR_REPORT", "FATAL"};
  if (level < 0) return "VERBOSE" + std::to_string(-static_cast<long long>(level));
  if (level <= LOG_FATAL) return kNames[level];
  return "UNKNOWN";
}

LogStream& LogStream::operator<<(const wchar_t* text) {
  return *this << std::wstring_view(text ? text : L"");
}

LogStream& LogStream::operator<<(std::wstring_view text) {
  stream_ << base::WideToUTF8(text);
  return *this;
}

LogLine::LogLine(const char* file, int line, LogLevel level)
    : file_(file), line_(line), level_(level), last_error_(::GetLastError()) {}

LogLine::LogLine(const char* file, int line, std::string* check_text)
    : LogLine(file, line, LOG_FATAL) {
  stream_ << "Check failed: " << *check_text;
  delete check_text;
}

LogLine::~LogLine() {
  std::string line = "[";
  char piece[64];
  if (g_log_process_id) {
    std::snprintf(piece, sizeof(piece), "%ld:", static_cast<long>(::GetCurrentProcessId()));
    line += piece;
  }
  if (g_log_thread_id) {
    std::snprintf(piece, sizeof(piece), "%lu:", static_cast<unsigned long>(::GetCurrentThreadId()));
    line += piece;
  }
  if (g_log_timestamp) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::snprintf(piece, sizeof(piece), "%02u%02u/%02u%02u%02u:", now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    line += piece;
  }
  if (g_log_tick_count) {
    std::snprintf(piece, sizeof(piece), "%lu:", static_cast<unsigned long>(::GetTickCount()));
    line += piece;
  }
  line += LogLevelName(level_);
  line += ':';
  line += BaseFileName(file_);
  std::snprintf(piece, sizeof(piece), "(%d)] ", line_);
  line += piece;
  line += stream_.str();
  line += '\n';

  if (g_log_target == LOG_ONLY_TO_SYSTEM_DEBUG_LOG ||
      g_log_target == LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG) {
    ::OutputDebugStringA(line.c_str());
    std::fprintf(stderr, "%s", line.c_str());
    std::fflush(stderr);
  } else if (level_ >= LOG_ERROR) {
    std::fprintf(stderr, "%s", line.c_str());
    std::fflush(stderr);
  }

  if (!LogMutex()) EnsureLock(LogFileName());

  if (g_log_target == LOG_ONLY_TO_FILE || g_log_target == LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG) {
    TakeLock();
    if (OpenLogFile()) {
      ::SetFilePointer(LogFile().get(), 0, nullptr, FILE_END);
      DWORD written = 0;
      ::WriteFile(LogFile().get(), line.data(), static_cast<DWORD>(line.size()), &written,
                  nullptr);
    }
    ReleaseLock();
  }

  if (level_ == LOG_FATAL) BreakIntoDebugger();

  ::SetLastError(last_error_);
}

bool InitLogFile(const std::wstring& path, bool append) {
  g_debug_checks_on = false;
  ApplyVerboseSwitch();
  EnsureLock(path);

  TakeLock();
  LogFile().reset();
  g_log_file_given = false;
  g_log_target = LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG;
  SetLogFileName(path);
  if (!append) static_cast<void>(base::DeleteFileAt(base::FilePath(path)));
  const bool opened = OpenLogFile();
  ReleaseLock();
  return opened;
}

bool InitLogHandle(base::win::ScopedFileHandle file, const std::wstring& lock_name) {
  g_debug_checks_on = false;
  ApplyVerboseSwitch();
  EnsureLock(lock_name);

  TakeLock();
  LogFile() = std::move(file);
  g_log_file_given = true;
  const bool opened = LogFile().is_valid();
  g_log_target = opened ? LOG_TO_BOTH_FILE_AND_SYSTEM_DEBUG_LOG : LOG_ONLY_TO_SYSTEM_DEBUG_LOG;
  SetLogFileName(lock_name);
  ReleaseLock();
  return opened;
}

void SetLogPrefixItems(bool process_id, bool thread_id, bool timestamp, bool tick_count) {
  g_log_process_id = process_id;
  g_log_thread_id = thread_id;
  g_log_timestamp = timestamp;
  g_log_tick_count = tick_count;
}

}  // namespace logging
