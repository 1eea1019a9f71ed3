#include "TamberSetup/uninstall/setup_paths.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"

namespace setup {

namespace {

constexpr wchar_t kKelvane[] = L"Kelvane";

// Why the setup temporary folder was refused for a working folder of the system's, for the
// log once it is open.
std::wstring* g_setup_temp_refusal = nullptr;

// Holds `folders`, one below the other, below the application-data folder, making each
// that is missing.
DWORD HoldMadeFolder(std::initializer_list<const wchar_t*> folders, base::HeldFolder* held,
                     base::FilePath* refused) {
  base::FilePath app_data;
  if (!base::PathService::Get(base::DIR_APP_DATA, &app_data)) {
    *refused = app_data;
    return ERROR_PATH_NOT_FOUND;
  }
  base::HeldFolder walk;
  if (const DWORD error = base::HeldFolder::Open(app_data, L"", &walk, refused)) return error;
  for (const wchar_t* name : folders) {
    if (const DWORD error = walk.DescendMaking(name)) {
      *refused = walk.path().Append(name);
      return error;
    }
  }
  *held = std::move(walk);
  return ERROR_SUCCESS;
}

std::wstring Refusal(const wchar_t* what, DWORD error, const base::FilePath& place) {
  std::wstring text = what;
  text += error == base::kErrorLinkInTheWay
              ? L" refused, a link stands in the way: "
              : L" not had (error " + std::to_wstring(error) + L"): ";
  return text + place.value();
}

// Before the log is open, or without one, the debug output is the only place left.
void SayToDebugger(const std::wstring& text) {
  ::OutputDebugStringW((L"ovrin uninstall: " + text + L"\n").c_str());
}

}  // namespace

DWORD OpenFileInLogFolder(std::wstring_view name, base::win::ScopedFileHandle* file,
                          base::FilePath* refused) {
  base::HeldFolder logs;
  if (const DWORD error = HoldMadeFolder({kKelvane, L"Logs"}, &logs, refused)) return error;
  if (const DWORD error = logs.OpenFileForAppend(name, file)) {
    *refused = logs.path().Append(name);
    return error;
  }
  return ERROR_SUCCESS;
}

void InitSetupPaths() {
  base::FilePath app_data;
  // Stays empty when the system cannot say; the folders below then fall back.
  static_cast<void>(base::PathService::Get(base::DIR_APP_DATA, &app_data));
  SetupContext::SetFilePath("AppdataPath", app_data);
  // Made when the log is opened, through the same walk.
  SetupContext::SetFilePath("LogPath", app_data.Append(L"Kelvane\\Logs"));

  base::FilePath setup_temp;
  // Let go once made: the run's later work there holds its own way down.
  base::HeldFolder held;
  base::FilePath refused;
  if (const DWORD error = HoldMadeFolder({kKelvane, L"Ovrin", L"STemp"}, &held, &refused)) {
    const std::wstring refusal = Refusal(L"setup temporary folder", error, refused);
    SayToDebugger(refusal);
    base::FilePath fallback;
    if (!CreateUniqueTempDir(L"ovrin_setup_temp", &fallback)) {
      LOG_LINE(ERROR) << "\xB4\xB4\xBD\xA8" "windows"  /* 创建windows的临时目录失败 */
                         "\xB5\xC4\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xCA\xA7\xB0\xDC";
      return;
    }
    SetupContext::SetInt("HasCreateWindowsTemp", 1);
    if (!g_setup_temp_refusal) g_setup_temp_refusal = new std::wstring;
    *g_setup_temp_refusal = refusal;
    // The uninstaller's own, made fresh where no user can change it: should the run be cut
    // short before its end removes it, the restart does (once empty).
    static_cast<void>(setup::ScheduleOwnRemovalAtRestart(fallback));
    setup_temp = fallback;
  } else {
    setup_temp = app_data.Append(L"Kelvane\\Ovrin\\STemp");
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
  return log_path.Append(kSetupLogName);
}

void InitSetupLogging() {
  base::win::ScopedFileHandle file;
  base::FilePath refused;
  if (const DWORD error = OpenFileInLogFolder(kSetupLogName, &file, &refused)) {
    SayToDebugger(Refusal(L"log", error, refused));
  }
  // The mutex is named after the log's path, so both processes of a run share it.
  static_cast<void>(logging::InitLogHandle(std::move(file), SetupLogFile().value()));
  logging::SetLogPrefixItems(true, true, true, true);
  if (g_setup_temp_refusal) {
    LOG_LINE(WARNING) << *g_setup_temp_refusal << "; a working folder of the system's is used";
  }
}

}  // namespace setup
