#include "TamberSetup/uninstall/user_places.h"

#include "base/win/windows_include.h"

#include <shlobj.h>

#include <string>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_function.h"

namespace uninstall {

base::FilePath ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  // S_OK only for a folder that is known and exists.
  if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
    return base::FilePath();
  }
  return base::FilePath(buffer);
}

namespace {

// The profile folder of the user this process runs as, as the system records it (not the
// user's own shell-folder values or environment, which the user may point anywhere).
base::FilePath UserProfile() {
  // userenv.dll is not one of the system's known modules: imported, it would be looked for
  // beside the program first.
  using GetProfileDirectory = BOOL(WINAPI*)(HANDLE token, LPWSTR directory, LPDWORD size);
  static const GetProfileDirectory get_profile_directory =
      base::win::SystemFunction<GetProfileDirectory>(L"userenv.dll", "GetUserProfileDirectoryW");
  base::win::ScopedHandle token;
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  // Each FALSE on failure.
  if (!get_profile_directory ||
      !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive()) ||
      !get_profile_directory(token.get(), buffer, &size)) {
    return base::FilePath();
  }
  return base::FilePath(buffer);
}

bool SameOrInside(const base::FilePath& folder, const base::FilePath& path) {
  return !folder.empty() &&
         (base::ContainsPath(folder, path) ||
          base::EqualsIgnoreCase(folder.TrimTrailingSeparators().value(),
                                 path.TrimTrailingSeparators().value()));
}

// A root taken from the user's shell-folder values could be any folder, a system folder
// too: only one in the user's profile is a user's place, besides the place of the
// uninstaller's own working folders, where the fallback setup folder is made.
bool IsUserRoot(const base::FilePath& root) {
  base::FilePath working_base;
  return SameOrInside(UserProfile(), root) ||
         (setup::GetWorkingFolderBase(&working_base) && SameOrInside(working_base, root));
}

}  // namespace

bool HoldUserFolder(const base::FilePath& root, std::wstring_view relative,
                    base::HeldFolder* folder) {
  if (root.empty() || !root.IsAbsolute()) return false;
  if (!IsUserRoot(root)) {
    LOG_LINE(ERROR) << "refused, outside the user's profile: " << root << " (for "
                    << root.Append(relative) << ")";
    return false;
  }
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
