/*
 * Defines a child role that writes the arguments it received to a file, plus tests of CommandLine
 * parsing, lookup, building and quoting. The Parse table checks that switch names are lowercased,
 * that switches are moved ahead of plain arguments, that a repeated switch keeps its last value,
 * and that nothing after "--" counts as a switch. The quoting tests check that ToCommandString
 * produces an exact expected text and also one that CommandLineToArgvW splits back into the same
 * argv. The last test starts this test binary in the write_argv role and compares what the child
 * read with what was added.
 */
#include "base/command_line.h"

#include "base/win/windows_include.h"

#include <shellapi.h>

#include <map>
#include <string>
#include <vector>

#include "base/process/launch.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

// Writes the arguments it received after the output path into that file, each
// followed by a NUL, as UTF-16.
CHILD_ROLE(write_argv) {
  // argv[0] is the output file and the rest are the arguments under test; the distinct exit codes
  // 2, 3 and 4 show which step failed.
  if (argc < 1) return 2;
  std::wstring data;
  for (int i = 1; i < argc; ++i) {
    data += argv[i];
    // A NUL ends each argument, so the parent can split them and an empty argument still shows up
    // as an empty entry.
    data += L'\0';
  }
  base::win::ScopedFileHandle file(::CreateFileW(argv[0], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 3;
  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  // Exits with 0 only when every byte was written.
  return ::WriteFile(file.get(), data.data(), bytes, &written, nullptr) && written == bytes ? 0 : 4;
}

namespace base {
namespace {

using Strings = std::vector<std::wstring>;
using Switches = std::map<std::string, std::wstring>;

struct ParseCase {
  const char* name;
  std::wstring command_line;
  Strings argv;
  Switches switches;
};

// The table shows that the part of a switch before '=' is lowercased while the value keeps its
// case, that "--v=" is stored as "--v", that "-" names a switch with an empty name, and that
// "---x" names "-x".
TEST(CommandLineTest, Parse) {
  const ParseCase cases[] = {
      {"double dash, mixed case", L"prog.exe --Temp", {L"prog.exe", L"--temp"}, {{"temp", L""}}},
      {"slash, upper case", L"prog.exe /TEMP", {L"prog.exe", L"/temp"}, {{"temp", L""}}},
      {"single dash", L"prog.exe -temp", {L"prog.exe", L"-temp"}, {{"temp", L""}}},
      {"terminator", L"prog.exe -- --temp", {L"prog.exe", L"--", L"--temp"}, {}},
      {"terminator later", L"prog.exe /a -- -b", {L"prog.exe", L"/a", L"--", L"-b"}, {{"a", L""}}},
      {"repeated switch keeps last value",
       L"prog.exe --v=2 --v=3",
       {L"prog.exe", L"--v=2", L"--v=3"},
       {{"v", L"3"}}},
      {"bare dash is a switch with empty name", L"prog.exe -", {L"prog.exe", L"-"}, {{"", L""}}},
      {"triple dash", L"prog.exe ---x", {L"prog.exe", L"---x"}, {{"-x", L""}}},
      {"switches go before plain arguments",
       L"prog.exe a --X=1 b /y",
       {L"prog.exe", L"--x=1", L"/y", L"a", L"b"},
       {{"x", L"1"}, {"y", L""}}},
      {"value split at the first equals sign, case kept",
       L"prog.exe \"--Path=C:\\Program Files\\A=B\"",
       {L"prog.exe", L"--path=C:\\Program Files\\A=B"},
       {{"path", L"C:\\Program Files\\A=B"}}},
      {"empty value after equals sign", L"prog.exe --v=", {L"prog.exe", L"--v"}, {{"v", L""}}},
      {"quoted program, surrounding blanks",
       L" \t\"C:\\Program Files\\Ovrin\\uninst.exe\"  --temp \t",
       {L"C:\\Program Files\\Ovrin\\uninst.exe", L"--temp"},
       {{"temp", L""}}},
      {"elements trimmed", L"prog.exe \"  a\x3000\" \" --temp\"", {L"prog.exe", L"--temp", L"a"},
       {{"temp", L""}}},
      {"backslashes before quotes",
       L"prog.exe a\\\\\\\"b \"c\\\\\"",
       {L"prog.exe", L"a\\\"b", L"c\\"},
       {}},
      {"non-ASCII value",
       L"prog.exe --dir=\x8D44\x6E90",
       {L"prog.exe", L"--dir=\x8D44\x6E90"},
       {{"dir", L"\x8D44\x6E90"}}},
      {"blank text changes nothing", L" \t ", {L"keep.exe"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from keep.exe shows that blank text leaves the existing program in place rather
    // than clearing it.
    CommandLine command_line(L"keep.exe");
    command_line.ParseFromString(c.command_line);
    EXPECT_EQ(c.argv, command_line.argv());
    EXPECT_EQ(c.switches, command_line.switches());
  }
}

// Lookup ignores the case of the name; SwitchValueAscii gives an empty string when the value is
// not ASCII, as with "dir".
TEST(CommandLineTest, SwitchLookup) {
  CommandLine command_line;
  command_line.ParseFromString(L"prog.exe --Temp /v=2 --dir=\x8D44 a");
  EXPECT_TRUE(command_line.IsSwitchPresent("temp"));
  EXPECT_TRUE(command_line.IsSwitchPresent("TEMP"));
  EXPECT_FALSE(command_line.IsSwitchPresent("a"));
  EXPECT_EQ(L"2", command_line.SwitchValue("V"));
  EXPECT_EQ("2", command_line.SwitchValueAscii("v"));
  EXPECT_EQ(L"", command_line.SwitchValue("missing"));
  EXPECT_EQ(L"\x8D44", command_line.SwitchValue("dir"));
  EXPECT_EQ("", command_line.SwitchValueAscii("dir"));
}

TEST(CommandLineTest, Construction) {
  // A default CommandLine has a single empty program entry.
  EXPECT_EQ(Strings{L""}, CommandLine().argv());
  EXPECT_EQ(L"C:\\a b\\x.exe", CommandLine(L" \x00A0" L"C:\\a b\\x.exe\t").ProgramPath());

  CommandLine command_line(L"C:\\Temp\\dir\\app.exe");
  command_line.AddArgument("--temp");
  command_line.AddArgument("\xE8\xB5\x84\xC0");
  command_line.AddSwitchWide("Log", L"1");
  // The switch prefix and name are lowercased to "/s", and an empty value is written without '='.
  command_line.AddSwitchWide("/S", L"");
  // Arguments are stored as given; switches are inserted before them.
  EXPECT_EQ((Strings{L"C:\\Temp\\dir\\app.exe", L"--log=1", L"/s", L"--temp", L"\x8D44\xFFFD"}),
            command_line.argv());
  EXPECT_TRUE(command_line.IsSwitchPresent("log"));
  EXPECT_TRUE(command_line.IsSwitchPresent("s"));
  // --temp was added through AddArgument, so it is stored as plain text and is not a switch.
  EXPECT_FALSE(command_line.IsSwitchPresent("temp"));
}

// Splits text with the system's CommandLineToArgvW as the reference; the array is freed through
// ScopedLocalMemory, and an empty vector is returned when the call fails.
Strings SplitWithSystem(const std::wstring& text) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(text.c_str(), &count);
  win::ScopedLocalMemory memory(args);
  if (!args) return {};
  return Strings(args, args + count);
}

// Has spaces, so ToCommandString must quote it.
constexpr wchar_t kProgram[] = L"C:\\Program Files\\Ovrin\\uninst.exe";

struct QuoteCase {
  const char* name;
  std::wstring argument;
  std::wstring written;  // as it appears after the program and a space
};

// Backslashes are doubled only when they come before a quote or the closing quote: "C:\dir x\" is
// written as "C:\dir x\\", and inner ones such as in C:\a\b stay single. An empty argument becomes
// "", and a switch quotes only its value after '='.
const QuoteCase kQuoteCases[] = {
    {"plain", L"plain", L"plain"},
    {"space", L"a b", L"\"a b\""},
    {"trailing backslash with space", L"C:\\dir x\\", L"\"C:\\dir x\\\\\""},
    {"two trailing backslashes", L"a b\\\\", L"\"a b\\\\\\\\\""},
    {"inner backslashes stay single", L"C:\\a\\b", L"\"C:\\a\\b\""},
    {"backslash before quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
    {"embedded quotes", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {"only a quote", L"\"", L"\"\\\"\""},
    {"only a backslash", L"\\", L"\"\\\\\""},
    {"empty", L"", L"\"\""},
    {"tab", L"a\tb", L"\"a\tb\""},
    {"non-ASCII", L"\x8D44\x6E90 \xD83D\xDE00", L"\"\x8D44\x6E90 \xD83D\xDE00\""},
    {"switch with awkward value", L"--dir=C:\\Program Files\\", L"--dir=\"C:\\Program Files\\\\\""},
    {"switch name with space", L"-a b=c", L"\"-a b=c\""},
};

TEST(CommandLineTest, QuotingMatchesSystemSplitter) {
  for (const auto& c : kQuoteCases) {
    SCOPED_TRACE(c.name);
    CommandLine command_line(kProgram);
    command_line.AddArgumentWide(c.argument);
    const std::wstring text = command_line.ToCommandString();
    // The exact text is the quoted program, one space, then the quoted argument.
    EXPECT_EQ(std::wstring(L"\"") + kProgram + L"\" " + c.written, text);
    EXPECT_EQ((Strings{kProgram, c.argument}), SplitWithSystem(text));
  }

  // All of them on one line, also after the terminator where nothing is a switch.
  CommandLine command_line(kProgram);
  for (const auto& c : kQuoteCases) command_line.AddArgumentWide(c.argument);
  // Arguments after the terminator are not treated as switches, so this line exercises quoting
  // both before and after "--".
  command_line.AddArgumentWide(L"--");
  for (const auto& c : kQuoteCases) command_line.AddArgumentWide(c.argument);
  EXPECT_EQ(command_line.argv(), SplitWithSystem(command_line.ToCommandString()));
}

TEST(CommandLineTest, ProgramWithoutSpacesStaysPlain) {
  CommandLine command_line(L"app.exe");
  command_line.AddArgument("--temp");
  EXPECT_EQ(L"app.exe --temp", command_line.ToCommandString());
  CommandLine with_folder(L"C:\\Temp\\dir\\app.exe");
  with_folder.AddArgument("--temp");
  // The program here has no spaces but is still quoted, unlike the bare app.exe above.
  EXPECT_EQ(L"\"C:\\Temp\\dir\\app.exe\" --temp", with_folder.ToCommandString());
}

// GetTempPathW's result ends in a backslash; the process id and tick count make the name unique
// across runs.
std::wstring TempFilePath(const wchar_t* stem) {
  wchar_t folder[MAX_PATH];
  // Returns the length without the terminator, ending in a backslash.
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder, length) + stem + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(::GetTickCount()) + L".bin";
}

// The started process sees exactly the arguments that were added.
TEST(CommandLineTest, ChildReceivesArguments) {
  const std::wstring output = TempFilePath(L"argv_");
  // Runs this same test binary, with the switch selecting the write_argv role.
  CommandLine command_line(test_support::SelfPath());
  command_line.AddArgument("--child-role=write_argv");
  command_line.AddArgumentWide(output);
  Strings expected;
  for (const auto& c : kQuoteCases) {
    command_line.AddArgumentWide(c.argument);
    expected.push_back(c.argument);
  }

  StartOptions options;
  // Waiting makes sure the child has finished writing and has exited before its exit code and
  // output are read.
  options.wait = true;
  options.start_hidden = true;
  win::ScopedHandle process;
  ASSERT_TRUE(StartProcess(command_line, options, &process));
  DWORD exit_code = 99;
  ASSERT_TRUE(::GetExitCodeProcess(process.get(), &exit_code));
  ASSERT_EQ(0u, exit_code);

  win::ScopedFileHandle file(::CreateFileW(output.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  ASSERT_TRUE(file);
  wchar_t buffer[4096];
  DWORD read = 0;
  // A single read of up to 8192 bytes holds all these arguments.
  ASSERT_TRUE(::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr));
  Strings received;
  std::wstring data(buffer, read / sizeof(wchar_t));
  // Each entry ends in a NUL, so find returns a position for every entry in data written by the
  // child.
  for (size_t begin = 0; begin < data.size();) {
    const size_t end = data.find(L'\0', begin);
    received.push_back(data.substr(begin, end - begin));
    begin = end + 1;
  }
  // expected leaves out the role switch and the output path, which the child does not write.
  EXPECT_EQ(expected, received);
}

}  // namespace
}  // namespace base
