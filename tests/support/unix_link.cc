#include "tests/support/unix_link.h"

#include "base/win/windows_include.h"

#include <string>

#include "base/command_line.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_function.h"

namespace test_support {

namespace {

// Wine's own exports for crossing between the two kinds of path; both results are freed
// with HeapFree on the process heap.
using UnixNameFunction = char*(CDECL*)(const wchar_t* dos_name);
using DosNameFunction = wchar_t*(CDECL*)(const char* unix_name);

template <typename Function>
Function WineExport(const char* name) {
  return base::win::LoadedModuleFunction<Function>(L"kernel32.dll", name);
}

std::wstring UnixName(const base::FilePath& path) {
  const auto to_unix = WineExport<UnixNameFunction>("wine_get_unix_file_name");
  if (!to_unix) return std::wstring();
  char* name = to_unix(path.value().c_str());
  if (!name) return std::wstring();
  std::wstring result;
  for (const char* c = name; *c; ++c) result += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

std::wstring DosName(const char* unix_name) {
  const auto to_dos = WineExport<DosNameFunction>("wine_get_dos_file_name");
  if (!to_dos) return std::wstring();
  wchar_t* name = to_dos(unix_name);
  if (!name) return std::wstring();
  std::wstring result(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

// Starts a Linux program with the arguments given; true when it started. Wine starts a
// Linux executable when asked to start one, but the handle it gives does not tell when
// that program ends: the callers wait for its effect instead.
bool RunUnixProgram(const char* program, std::initializer_list<std::wstring> arguments) {
  const std::wstring dos_program = DosName(program);
  if (dos_program.empty()) return false;
  base::CommandLine command_line(dos_program);
  for (const std::wstring& argument : arguments) command_line.AddArgumentWide(argument);
  std::wstring text = command_line.ToCommandString();
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // FALSE on failure.
  if (!::CreateProcessW(dos_program.c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  // Not closed: for a Linux program Wine hands out handles that it may close itself, and a
  // second close could hit whatever handle got the same value meanwhile.
  static_cast<void>(process);
  return true;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    ::Sleep(10);
  }
  return false;
}

}  // namespace

ScopedUnixLink::ScopedUnixLink(const base::FilePath& link, const base::FilePath& target)
    : link_(link) {
  const std::wstring unix_link = UnixName(link);
  const std::wstring unix_target = UnixName(target);
  if (unix_link.empty() || unix_target.empty()) return;
  ok_ = RunUnixProgram("/bin/ln", {L"-s", unix_target, unix_link}) &&
        WaitUntil([&] { return ::GetFileAttributesW(link.value().c_str()) != INVALID_FILE_ATTRIBUTES; });
}

ScopedUnixLink::~ScopedUnixLink() {
  const std::wstring unix_link = UnixName(link_);
  // Without -r: a link is removed, never anything it points at.
  if (unix_link.empty() || !RunUnixProgram("/bin/rm", {L"-f", unix_link})) return;
  WaitUntil([&] { return ::GetFileAttributesW(link_.value().c_str()) == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace test_support
