#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A program path, switches and plain arguments in the form Windows command lines use.
class CommandLine {
 public:
  using StringVector = std::vector<std::wstring>;
  // Switch name (lower case, without prefix) to value (may be empty).
  using SwitchMap = std::map<std::string, std::wstring>;

  CommandLine();
  explicit CommandLine(const std::wstring& program);

  // Creates the process-wide command line from GetCommandLineW unless it exists.
  static void InitProcessCommandLine();
  // The process-wide command line; null before InitProcessCommandLine.
  static CommandLine* ProcessCommandLine();

  // Splits the text with the system's own rules. Resets the program and arguments but
  // keeps switches parsed before; blank text changes nothing. Switches go before the
  // plain arguments; from an element "--" on, everything is a plain argument.
  void ParseFromString(const std::wstring& command_line);

  // Names are given without prefix ("temp") and compared in lower case.
  bool IsSwitchPresent(std::string_view name) const;
  std::wstring SwitchValue(std::string_view name) const;
  // Empty when the switch is absent or its value is not ASCII.
  std::string SwitchValueAscii(std::string_view name) const;

  // Appended as they are, as plain arguments: "--temp" becomes a switch only when the
  // started process parses its command line.
  void AddArgument(std::string_view utf8_argument);
  void AddArgumentWide(const std::wstring& argument);
  // The name may carry a prefix ("--", "-", "/"); "--" is assumed when it has none.
  void AddSwitchWide(const std::string& name, const std::wstring& value);

  const std::wstring& ProgramPath() const { return argv_[0]; }
  // The text for CreateProcessW; CommandLineToArgvW gives back exactly argv().
  std::wstring ToCommandString() const;

  const StringVector& argv() const { return argv_; }
  const SwitchMap& switches() const { return switches_; }

 private:
  StringVector argv_;
  SwitchMap switches_;
  size_t begin_args_;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
