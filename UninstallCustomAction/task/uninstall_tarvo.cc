#include "UninstallCustomAction/task/uninstall_tarvo.h"

#include "base/win/windows_include.h"

#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

constexpr wchar_t kAppPathsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tarvo.exe";
constexpr wchar_t kFolderValue[] = L"TarvoPath";
constexpr wchar_t kUninstallerName[] = L"uninst.exe";
constexpr char kSilent[] = "/S";

// "C:\..." or "\\server\...": only such a folder names the same place whatever the
// current folder is. An empty or relative value would otherwise start an "uninst.exe"
// found beside this process.
bool IsFullPath(const std::wstring& path) {
  const wchar_t drive = path.empty() ? L'\0' : (path[0] | 0x20);
  if (path.size() >= 3 && drive >= L'a' && drive <= L'z' && path[1] == L':' &&
      base::FilePath::IsSeparator(path[2])) {
    return true;
  }
  return path.size() >= 2 && base::FilePath::IsSeparator(path[0]) &&
         base::FilePath::IsSeparator(path[1]);
}

}  // namespace

void UninstallTarvo::Run(task_object::RuntimeObject* /*node*/) {
  base::win::RegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_READ) != ERROR_SUCCESS) return;
  std::wstring folder;
  if (key.ReadValue(kFolderValue, &folder) != ERROR_SUCCESS) return;

  const base::FilePath uninstaller = base::FilePath(folder).Append(kUninstallerName);
  if (!IsFullPath(folder) ||
      ::GetFileAttributesW(uninstaller.value().c_str()) == INVALID_FILE_ATTRIBUTES) {
    LOG_LINE(WARNING) << "uninst.exe not exist.";
    return;
  }
  base::CommandLine command_line(uninstaller.value());
  command_line.AddArgument(kSilent);
  // Left to run on its own; a failed start goes unreported.
  static_cast<void>(base::StartProcess(command_line, base::StartOptions(), nullptr));
}

}  // namespace uninstall
