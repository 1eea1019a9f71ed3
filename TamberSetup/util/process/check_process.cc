#include "TamberSetup/util/process/check_process.h"

#include "base/strings/string_util.h"
#include "base/win/windows_include.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <utility>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_function.h"

namespace setup {

namespace {

constexpr wchar_t kOvrinImageName[] = L"Ovrin.exe";
constexpr wchar_t kMakerName[] = L"Kelvane";

// The image path is all that is read of another process, and the limited right gives it;
// it is also granted where more is refused (protected processes, other users').
constexpr DWORD kInspectAccess = PROCESS_QUERY_LIMITED_INFORMATION;
constexpr DWORD kTerminateAccess =
    PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;

// Takes a process snapshot and reads its first entry into `entry`. An empty handle when
// either fails; `failure` then names the call that failed.
base::win::ScopedFileHandle OpenProcessList(PROCESSENTRY32W* entry, const char** failure) {
  base::win::ScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    *failure = "CreateToolhelp32Snapshot failed.";
    return snapshot;
  }
  *entry = PROCESSENTRY32W();
  entry->dwSize = sizeof(PROCESSENTRY32W);
  if (!::Process32FirstW(snapshot.get(), entry)) {
    *failure = "Process32First failed.";
    snapshot.reset();
  }
  return snapshot;
}

// The path of the process's executable, as the system reports it. False when it cannot be
// read. Not through the process's module list: a 32-bit process cannot read a 64-bit
// process's, and the maker ships 64-bit helpers too.
bool GetMainModulePath(HANDLE process, std::wstring* path) {
  wchar_t buffer[kProcessPathBufferSize];
  // In: the buffer's size in characters; out: the length without the terminator.
  DWORD length = kProcessPathBufferSize;
  // Nonzero on success.
  if (!::QueryFullProcessImageNameW(process, 0, buffer, &length) || length == 0) return false;
  path->assign(buffer, length);
  return true;
}

std::wstring LongFileName(const std::wstring& path) {
  wchar_t long_path[kProcessPathBufferSize];
  // The length without the terminator; 0 on failure, the needed size when it does not fit.
  const DWORD length = ::GetLongPathNameW(path.c_str(), long_path, kProcessPathBufferSize);
  if (length == 0 || length >= kProcessPathBufferSize) return std::wstring();
  std::wstring long_name(long_path, length);
  const size_t slash = long_name.rfind(L'\\');
  return slash == std::wstring::npos ? long_name : long_name.substr(slash + 1);
}


// The version-resource functions, from the system folder's version.dll.
struct VersionFunctions {
  using GetFileVersionInfoSizeFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using GetFileVersionInfoFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using VerQueryValueFunction = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

  VersionFunctions()
      : get_size(base::win::SystemFunction<GetFileVersionInfoSizeFunction>(
            L"version.dll", "GetFileVersionInfoSizeW")),
        get_info(base::win::SystemFunction<GetFileVersionInfoFunction>(
            L"version.dll", "GetFileVersionInfoW")),
        query_value(base::win::SystemFunction<VerQueryValueFunction>(L"version.dll",
                                                                      "VerQueryValueW")) {}

  bool ok() const { return get_size && get_info && query_value; }

  GetFileVersionInfoSizeFunction get_size;
  GetFileVersionInfoFunction get_info;
  VerQueryValueFunction query_value;
};

// Reads the whole process list into `processes`. False, with the list untouched, when it
// cannot be read; `failure` then names the call that failed.
bool ReadList(std::vector<ListedProcess>* processes, const char** failure) {
  PROCESSENTRY32W entry;
  const base::win::ScopedFileHandle snapshot = OpenProcessList(&entry, failure);
  if (!snapshot) return false;
  std::vector<ListedProcess> listed;
  do {
    listed.push_back({entry.th32ProcessID, entry.szExeFile});
  } while (::Process32NextW(snapshot.get(), &entry));
  *processes = std::move(listed);
  return true;
}

}  // namespace

bool GetRunningOvrinProcessIds(DWORD excluded_process_id, std::vector<DWORD>* process_ids,
                               std::vector<ListedProcess>* listed) {
  std::vector<ListedProcess> processes;
  const char* failure = nullptr;
  if (!ReadList(&processes, &failure)) {
    LOG_LINE(ERROR) << failure;
    return false;
  }

  for (const ListedProcess& entry : processes) {
    if (entry.id == excluded_process_id) continue;
    if (::lstrcmpiW(entry.image_name.c_str(), kOvrinImageName) != 0) continue;

    base::win::ScopedHandle process(::OpenProcess(kInspectAccess, FALSE, entry.id));
    if (!process) {
      LOG_LINE(ERROR) << "OpenProcess failed.";
      continue;
    }
    wchar_t device_path[kProcessPathBufferSize];
    // The length without the terminator; 0 on failure.
    if (::K32GetProcessImageFileNameW(process.get(), device_path, kProcessPathBufferSize) == 0) {
      LOG_LINE(ERROR) << "GetProcessImageFileName failed.";
      process_ids->push_back(entry.id);
      continue;
    }
    const std::wstring dos_path = DevicePathToDosPath(device_path);
    if (dos_path.empty()) {
      LOG_LINE(ERROR) << "DevicePathToDosPath failed.";
      process_ids->push_back(entry.id);
      continue;
    }
    process.reset();

    wchar_t company[kProcessPathBufferSize];
    if (!GetVerInfoString(dos_path, L"CompanyName", company)) {
      LOG_LINE(ERROR) << "GetVerInfoCompanyName(" << std::wstring_view(device_path)
                      << ") failed.";
      process_ids->push_back(entry.id);
      continue;
    }
    if (!base::EqualsIgnoreCase(company, kMakerName)) {
      LOG_LINE(ERROR) << "CompanyName = " << std::wstring_view(company);
      continue;
    }
    process_ids->push_back(entry.id);
  }
  if (listed) *listed = std::move(processes);
  return true;
}

std::wstring MatchDevicePathToDrive(std::wstring_view device_path,
                                    const std::vector<DriveDevice>& drives) {
  for (const DriveDevice& drive : drives) {
    const std::wstring& device = drive.device;
    // A device must be followed by a separator or the end of the path, or the volume
    // \Device\HarddiskVolume1 would claim the paths of \Device\HarddiskVolume10.
    if (device.empty() || device_path.size() < device.size()) continue;
    if (!base::EqualsIgnoreCase(device_path.substr(0, device.size()), device)) continue;
    if (device_path.size() > device.size() && device_path[device.size()] != L'\\') continue;

    std::wstring dos_path = drive.root;
    dos_path.append(device_path.substr(device.size()));
    // Callers hand the result to calls with path buffers of this size; a path that does
    // not fit in them names no file.
    if (dos_path.size() >= kProcessPathBufferSize) return std::wstring();
    return dos_path;
  }
  return std::wstring();
}

std::vector<DriveDevice> GetDriveDevices() {
  std::vector<DriveDevice> drives;
  // With no buffer: the needed length, terminators included; 0 on failure.
  const DWORD needed = ::GetLogicalDriveStringsW(0, nullptr);
  if (needed == 0) return drives;
  std::vector<wchar_t> roots(needed, L'\0');
  // The length written without the final terminator; 0 on failure, more than the
  // buffer when the drives changed in between.
  const DWORD written = ::GetLogicalDriveStringsW(needed, roots.data());
  if (written == 0 || written >= needed) return drives;

  for (const wchar_t* root = roots.data(); *root; root += std::wcslen(root) + 1) {
    const wchar_t drive_name[] = {root[0], L':', L'\0'};
    wchar_t device[kProcessPathBufferSize];
    // Fills a list of targets, the first of which is the current one; 0 on failure.
    if (::QueryDosDeviceW(drive_name, device, kProcessPathBufferSize) == 0) continue;
    drives.push_back(DriveDevice{root, device});
  }
  return drives;
}

std::wstring DevicePathToDosPath(std::wstring_view device_path) {
  return MatchDevicePathToDrive(device_path, GetDriveDevices());
}

bool GetVerInfoString(const std::wstring& file_path, const wchar_t* key,
                      wchar_t (&value)[kProcessPathBufferSize]) {
  static const VersionFunctions version;
  if (!version.ok()) return false;
  DWORD handle = 0;
  // The size of the resource in bytes; 0 on failure.
  const DWORD size = version.get_size(file_path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size, 0);
  if (!version.get_info(file_path.c_str(), 0, size, block.data())) return false;

  // A resource may lack the translation list; its first entry is a language and a code
  // page, one WORD each.
  void* translation = nullptr;
  UINT translation_size = 0;
  if (!version.query_value(block.data(), L"\\VarFileInfo\\Translation", &translation,
                        &translation_size) ||
      !translation || translation_size < 4) {
    return false;
  }
  const BYTE* language = static_cast<const BYTE*>(translation);
  wchar_t table[9];
  std::swprintf(table, 9, L"%02x%02x%02x%02x", language[1], language[0], language[3],
                language[2]);
  const std::wstring sub_block = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + key;

  void* text = nullptr;
  // For a string: its length in characters, by most resource compilers with the
  // terminator.
  UINT text_length = 0;
  if (!version.query_value(block.data(), sub_block.c_str(), &text, &text_length) || !text) {
    return false;
  }
  const size_t length = wcsnlen(static_cast<const wchar_t*>(text), text_length);
  if (length >= kProcessPathBufferSize) return false;
  std::wmemcpy(value, static_cast<const wchar_t*>(text), length);
  value[length] = L'\0';
  return true;
}

bool ReadProcessList(std::vector<ListedProcess>* processes) {
  const char* failure = nullptr;
  return ReadList(processes, &failure);
}

bool KillProcessByModuleName(const std::vector<ListedProcess>& processes,
                             const std::wstring& module_name) {
  bool terminated = false;
  for (const ListedProcess& listed : processes) {
    // The listed name is the file name its executable was started by, as the main module's
    // path ends in it; only a short (8.3) name, which has a '~', can stand for another long
    // name. Every other process is passed by without reading its memory: this runs over
    // all processes of the machine, three times in an uninstall.
    if (::lstrcmpiW(listed.image_name.c_str(), module_name.c_str()) != 0 &&
        listed.image_name.find(L'~') == std::wstring::npos) {
      continue;
    }
    base::win::ScopedHandle process(::OpenProcess(kTerminateAccess, FALSE, listed.id));
    if (!process) continue;
    std::wstring module_path;
    if (!GetMainModulePath(process.get(), &module_path)) continue;
    if (::lstrcmpiW(LongFileName(module_path).c_str(), module_name.c_str()) != 0) continue;
    // A failure is not noticed: the process is as good as gone for the caller.
    ::TerminateProcess(process.get(), 0);
    terminated = true;
  }
  return terminated;
}

bool KillProcessByModuleName(const std::wstring& module_name) {
  std::vector<ListedProcess> processes;
  return ReadProcessList(&processes) && KillProcessByModuleName(processes, module_name);
}

bool KillProcessInDirectory(const std::vector<ListedProcess>& processes,
                            const std::wstring& image_name, const base::FilePath& folder) {
  bool terminated = false;
  for (const ListedProcess& listed : processes) {
    if (::lstrcmpiW(listed.image_name.c_str(), image_name.c_str()) != 0) continue;
    base::win::ScopedHandle process(::OpenProcess(kTerminateAccess, FALSE, listed.id));
    if (!process) continue;
    std::wstring module_path;
    if (!GetMainModulePath(process.get(), &module_path)) continue;
    if (!base::ContainsPath(folder, base::FilePath(module_path))) continue;
    ::TerminateProcess(process.get(), 0);
    terminated = true;
  }
  return terminated;
}

bool KillProcessInDirectory(const std::wstring& image_name, const base::FilePath& folder) {
  std::vector<ListedProcess> processes;
  return ReadProcessList(&processes) && KillProcessInDirectory(processes, image_name, folder);
}

}  // namespace setup
