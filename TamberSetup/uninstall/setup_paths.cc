#include "TamberSetup/uninstall/setup_paths.h"

#include "base/win/windows_include.h"

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"

namespace setup {

namespace {

// Makes sure a folder exists under that name: anything else there is deleted first.
bool EnsureFolder(const base::FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return true;
  }
  // A file that cannot be deleted makes the creation below fail, which reports it.
  if (attributes != INVALID_FILE_ATTRIBUTES) static_cast<void>(base::DeleteFile(path, false));
  return base::CreateDirectory(path);
}

}  // namespace

void InitSetupPaths() {
  base::FilePath app_data;
  // Stays empty when the system cannot say; the folders below then fall back.
  static_cast<void>(base::PathService::Get(base::DIR_APP_DATA, &app_data));
  SetupContext::SetFilePath("AppdataPath", app_data);

  const base::FilePath log_path = app_data.Append(L"Kelvane\\Logs");
  SetupContext::SetFilePath("LogPath", log_path);
  EnsureFolder(log_path);  // without it the log goes wherever logging falls back to

  base::FilePath setup_temp = app_data.Append(L"Kelvane\\Ovrin\\STemp");
  if (!EnsureFolder(setup_temp)) {
    base::FilePath fallback;
    if (!CreateUniqueTempDir(L"ovrin_setup_temp", &fallback)) {
      LOG_LINE(ERROR) << "\xB4\xB4\xBD\xA8" "windows"  /* 创建windows的临时目录失败 */
                         "\xB5\xC4\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xCA\xA7\xB0\xDC";
      return;
    }
    SetupContext::SetInt("HasCreateWindowsTemp", 1);
    // The uninstaller's own, made fresh where no user can change it: should the run be cut
    // short before its end removes it, the restart does (once empty).
    static_cast<void>(setup::ScheduleOwnRemovalAtRestart(fallback));
    setup_temp = fallback;
  }
  SetupContext::SetFilePath("SetupTempPath", setup_temp);

  base::FilePath system;
  // Stays empty when the system cannot say, which its readers take as unknown.
  static_cast<void>(base::PathService::Get(base::DIR_SYSTEM, &system));
  SetupContext::SetFilePath("SystemPath", system);
}

base::FilePath SetupLogFile() {
  base::FilePath log_path;
  SetupContext::GetFilePath("LogPath", &log_path);
  return log_path.Append(L"ovrin_uninstall.log");
}

void InitSetupLogging() {
  // Without the file the lines still reach the debug output, and every line tries the
  // file again.
  static_cast<void>(logging::InitLogFile(SetupLogFile().value(), true));
  logging::SetLogPrefixItems(true, true, true, true);
}

}  // namespace setup
