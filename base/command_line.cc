#include "base/command_line.h"

#include "base/win/windows_include.h"

#include <shellapi.h>

#include <algorithm>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"

namespace base {

namespace {

// Tried in this order, so "--x" is never taken as "-" followed by "-x".
constexpr std::string_view kSwitchPrefixes[] = {"--", "-", "/"};
constexpr wchar_t kSwitchTerminator[] = L"--";
constexpr wchar_t kSwitchValueSeparator = L'=';

CommandLine* g_process_command_line = nullptr;

template <typename Char>
size_t SwitchPrefixLength(std::basic_string_view<Char> argument) {
  for (std::string_view prefix : kSwitchPrefixes) {
    if (argument.size() < prefix.size()) continue;
    if (std::equal(prefix.begin(), prefix.end(), argument.begin())) return prefix.size();
  }
  return 0;
}

// Any element with a prefix is a switch, even a bare "-". The name keeps its prefix.
bool SplitSwitch(const std::wstring& argument, std::wstring* name, std::wstring* value) {
  if (SwitchPrefixLength(std::wstring_view(argument)) == 0) return false;
  const size_t separator = argument.find(kSwitchValueSeparator);
  *name = argument.substr(0, separator);
  *value = separator == std::wstring::npos ? std::wstring() : argument.substr(separator + 1);
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return lowered;
}

// The exact reverse of CommandLineToArgvW's rules. An empty element is written as ""
// so that it keeps its place, and a tab, which separates arguments as a space does,
// is quoted as well.
std::wstring QuoteForCommandLineToArgvW(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\\\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] == L'\\') {
      size_t end = argument.find_first_not_of(L'\\', i);
      if (end == std::wstring::npos) end = argument.size();
      // Backslashes are literal unless a quote follows them; the closing quote counts.
      size_t count = end - i;
      if (end == argument.size() || argument[end] == L'"') count *= 2;
      quoted.append(count, L'\\');
      i = end - 1;
    } else if (argument[i] == L'"') {
      quoted += L"\\\"";
    } else {
      quoted += argument[i];
    }
  }
  quoted += L'"';
  return quoted;
}

}  // namespace

CommandLine::CommandLine() : argv_(1), begin_args_(1) {}

CommandLine::CommandLine(const std::wstring& program) : CommandLine() {
  TrimWhitespace(program, &argv_[0]);
}

void CommandLine::InitProcessCommandLine() {
  if (g_process_command_line) return;
  g_process_command_line = new CommandLine;
  g_process_command_line->ParseFromString(::GetCommandLineW());
}

CommandLine* CommandLine::ProcessCommandLine() {
  ASSERT_DEBUG(g_process_command_line);
  return g_process_command_line;
}

void CommandLine::ParseFromString(const std::wstring& command_line) {
  const std::wstring trimmed = TrimWhitespace(command_line);
  if (trimmed.empty()) return;

  int count = 0;
  // Null on failure; the array is one LocalAlloc block.
  wchar_t** args = ::CommandLineToArgvW(trimmed.c_str(), &count);
  const win::ScopedLocalMemory args_memory(args);

  argv_.assign(1, std::wstring());
  begin_args_ = 1;
  if (!args || count <= 0) return;
  TrimWhitespace(args[0], &argv_[0]);

  bool parse_switches = true;
  for (int i = 1; i < count; ++i) {
    const std::wstring argument = TrimWhitespace(args[i]);
    if (argument == kSwitchTerminator) parse_switches = false;
    std::wstring name;
    std::wstring value;
    if (parse_switches && SplitSwitch(argument, &name, &value)) {
      AddSwitchWide(WideToUTF8(name), value);
    } else {
      AddArgumentWide(argument);
    }
  }
}

bool CommandLine::IsSwitchPresent(std::string_view name) const {
  return switches_.find(LowerAscii(name)) != switches_.end();
}

std::wstring CommandLine::SwitchValue(std::string_view name) const {
  const auto it = switches_.find(LowerAscii(name));
  return it == switches_.end() ? std::wstring() : it->second;
}

std::string CommandLine::SwitchValueAscii(std::string_view name) const {
  const std::wstring value = SwitchValue(name);
  return IsStringASCII(value) ? WideToASCII(value) : std::string();
}

void CommandLine::AddArgument(std::string_view utf8_argument) {
  argv_.push_back(UTF8ToWide(utf8_argument));
}

void CommandLine::AddArgumentWide(const std::wstring& argument) { argv_.push_back(argument); }

void CommandLine::AddSwitchWide(const std::string& name, const std::wstring& value) {
  const std::string lowered = LowerAscii(name);
  const size_t prefix = SwitchPrefixLength(std::string_view(lowered));
  switches_[lowered.substr(prefix)] = value;

  std::wstring element = UTF8ToWide(prefix ? lowered : "--" + lowered);
  if (!value.empty()) element += kSwitchValueSeparator + value;
  argv_.insert(argv_.begin() + begin_args_, std::move(element));
  ++begin_args_;
}

std::wstring CommandLine::ToCommandString() const {
  std::wstring result = QuoteForCommandLineToArgvW(argv_[0]);
  bool parse_switches = true;
  for (size_t i = 1; i < argv_.size(); ++i) {
    const std::wstring& argument = argv_[i];
    result += L' ';
    if (argument == kSwitchTerminator) parse_switches = false;
    std::wstring name;
    std::wstring value;
    // A name that a space, tab or quote would break apart is quoted with its value as
    // one element instead.
    if (parse_switches && SplitSwitch(argument, &name, &value) &&
        name.find_first_of(L" \t\"") == std::wstring::npos) {
      result += name;
      if (!value.empty()) result += kSwitchValueSeparator + QuoteForCommandLineToArgvW(value);
    } else {
      result += QuoteForCommandLineToArgvW(argument);
    }
  }
  return result;
}

}  // namespace base
