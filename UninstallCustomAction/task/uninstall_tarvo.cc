/*
 * Starts Tarvo's own uninstaller. The folder comes from the TarvoPath value of Tarvo's App Paths
 * key under HKEY_LOCAL_MACHINE, and uninst.exe in that folder is started with /S. A missing key or
 * value ends the task silently; a relative folder or an absent file ends it with one warning.
 */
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

}  // namespace

void UninstallTarvo::Run(task_object::RuntimeObject* /*node*/) {
  base::win::RegistryKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_READ) != ERROR_SUCCESS) return;
  std::wstring folder;
  if (key.ReadValue(kFolderValue, &folder) != ERROR_SUCCESS) return;

  const base::FilePath uninstaller = base::FilePath(folder).Append(kUninstallerName);
  // A relative folder would resolve against the current directory, so it is refused before the
  // file is checked.
  if (!base::FilePath(folder).IsAbsolute() ||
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
