#include "TamberSetup/uninstall/user_places.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <string>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "base/logging.h"

namespace uninstall {

base::FilePath ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  // S_OK only for a folder that is known and exists.
  if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
    return base::FilePath();
  }
  return base::FilePath(buffer);
}

bool HoldUserFolder(const base::FilePath& root, std::wstring_view relative,
                    base::HeldFolder* folder) {
  if (root.empty() || !root.IsAbsolute()) return false;
  base::FilePath refused;
  const DWORD error = base::HeldFolder::Open(root, relative, folder, &refused);
  if (error == ERROR_SUCCESS) return true;
  if (error == base::kErrorLinkInTheWay) {
    LOG_LINE(ERROR) << "refused, a link stands in the way: " << refused << " (for "
                    << root.Append(relative) << ")";
  } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    LOG_LINE(ERROR) << "refused, cannot be held (error " << static_cast<unsigned long>(error)
                    << "): " << refused;
  }
  return false;
}

bool LogIfRefused(const base::HeldFolder& folder, std::wstring_view name, unsigned long error) {
  if (error != base::kErrorLinkInTheWay) return false;
  LOG_LINE(ERROR) << "refused, a link stands in the way: " << folder.path().Append(name);
  return true;
}

bool RemoveAtRestartFromUserPlace(const base::HeldFolder& folder, std::wstring_view name) {
  base::FilePath removal_path;
  base::HeldFolder removal;
  if (!setup::SetupContext::GetFilePath("DeleteFileTempPath", &removal_path) ||
      base::HeldFolder::Open(removal_path, L"", &removal) != ERROR_SUCCESS) {
    LOG_LINE(ERROR) << "kept, no removal folder to take it to the restart: "
                    << folder.path().Append(name);
    return false;
  }
  const base::FilePath source(name);
  const std::wstring new_name = L"~" + source.RemoveExtension().value() + L"_" +
                                std::to_wstring(::GetTickCount()) + source.Extension();
  const DWORD error = folder.MoveInto(name, removal, new_name);
  if (error != ERROR_SUCCESS) {
    if (!LogIfRefused(folder, name, error)) {
      LOG_LINE(ERROR) << "kept, cannot be moved to the removal folder (error " << error
                      << "): " << folder.path().Append(name);
    }
    return false;
  }
  return setup::ScheduleRemovalAtRestart(removal_path.Append(new_name));
}

}  // namespace uninstall
