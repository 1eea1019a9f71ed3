#include "UninstallCustomAction/task/uninstall_dazeri.h"

#include "base/win/windows_include.h"

#include <objbase.h>

#include <iterator>
#include <string>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

constexpr wchar_t kProgIdClassKey[] = L"Software\\Classes\\OvrinDazeRI.Downloader.1\\CLSID";
constexpr wchar_t kClassesKey[] = L"Software\\Classes\\CLSID\\";
constexpr wchar_t kLocalServer[] = L"\\LocalServer32";
constexpr char kPrepareUninstall[] = "/PrepareUninstall";
// Characters of the LocalServer32 value that are read; longer values are refused.
constexpr DWORD kServerPathChars = MAX_PATH;

// The class id in registry form (braces, upper-case hex), or empty. Only the machine's
// own registration counts: HKEY_CLASSES_ROOT (and the ProgID lookup of COM, which reads
// it) merges the user's unelevated "Software\Classes" over it, and this process starts
// whatever the value names with administrator rights.
std::wstring ReadDazeRiClassId() {
  base::win::RegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kProgIdClassKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring text;
  if (key.ReadValue(nullptr, &text) != ERROR_SUCCESS) return std::wstring();
  // Parses the braced form only; unlike CLSIDFromString it never looks anything up.
  CLSID clsid;
  if (FAILED(::IIDFromString(text.c_str(), &clsid))) return std::wstring();
  wchar_t canonical[40] = {};
  // Returns the characters written including the terminator; 0 when the buffer is short.
  if (::StringFromGUID2(clsid, canonical, static_cast<int>(std::size(canonical))) == 0) {
    return std::wstring();
  }
  return canonical;
}

}  // namespace

std::wstring GetDazeRiServerPath() {
  const std::wstring clsid = ReadDazeRiClassId();
  if (clsid.empty()) return std::wstring();

  base::win::RegistryKey key;
  const std::wstring server_key = kClassesKey + clsid + kLocalServer;
  if (key.Open(HKEY_LOCAL_MACHINE, server_key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) {
    return std::wstring();
  }
  // A value stored without its terminator fills the data as it is: the unit past the
  // size handed to the registry stays zero and ends the text.
  wchar_t value[kServerPathChars + 1] = {};
  DWORD bytes = kServerPathChars * sizeof(wchar_t);
  if (::RegQueryValueExW(key.Handle(), nullptr, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS) {
    return std::wstring();
  }

  std::wstring path(value);
  const size_t first = path.find_first_not_of(L'"');
  if (first == std::wstring::npos) return std::wstring();
  path.erase(0, first);
  path.erase(path.find_last_not_of(L'"') + 1);
  return path;
}

void UninstallDazeRi::Run(task_object::RuntimeObject* /*node*/) {
  const std::wstring path = GetDazeRiServerPath();
  if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LOG_LINE(WARNING) << "dazeri.exe not exist.";
    return;
  }
  base::CommandLine command_line(path);
  command_line.AddArgument(kPrepareUninstall);
  // Left to run on its own; a failed start goes unreported.
  static_cast<void>(base::StartProcess(command_line, base::StartOptions(), nullptr));
}

}  // namespace uninstall
