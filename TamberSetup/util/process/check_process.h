#ifndef TAMBERSETUP_UTIL_PROCESS_CHECK_PROCESS_H_
#define TAMBERSETUP_UTIL_PROCESS_CHECK_PROCESS_H_

#include "base/win/windows_include.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

// Finding and ending the product's processes. Nothing here keeps state between calls, so
// every function may run on any thread.
namespace setup {

// Capacity, terminator included, of the buffers that hold image paths, drive targets and
// version strings.
constexpr size_t kProcessPathBufferSize = MAX_PATH;

// A process as the system lists it: its id and the file name it was started by.
struct ListedProcess {
  DWORD id;
  std::wstring image_name;
};

// Appends to `process_ids` every running "Ovrin.exe" of the product's maker except
// `excluded_process_id`. A process that was opened but could not be inspected counts as
// the product. False, with the list untouched, when the process list cannot be read.
// `listed`, when given, receives the process list that was read, for the calls below.
bool GetRunningOvrinProcessIds(DWORD excluded_process_id, std::vector<DWORD>* process_ids,
                               std::vector<ListedProcess>* listed = nullptr);

// A drive root such as "C:\" and the kernel device its drive letter stands for.
struct DriveDevice {
  std::wstring root;
  std::wstring device;
};

// Maps a kernel path such as \Device\HarddiskVolume3\Dir\File.exe to the first drive in
// `drives` whose device it lies on: that drive's root followed by the rest of the path
// (so "C:\\Dir\File.exe", which the file functions accept). Empty when none matches.
std::wstring MatchDevicePathToDrive(std::wstring_view device_path,
                                    const std::vector<DriveDevice>& drives);

// The system's drives in the order it lists them, each with its device.
std::vector<DriveDevice> GetDriveDevices();

// MatchDevicePathToDrive over the system's drives.
std::wstring DevicePathToDosPath(std::wstring_view device_path);

// Reads the string `key` ("CompanyName", "ProductName") of the file's version resource,
// in the first language the resource lists. False when the file has no such string or
// it does not fit in `value`.
bool GetVerInfoString(const std::wstring& file_path, const wchar_t* key,
                      wchar_t (&value)[kProcessPathBufferSize]);

// Reads the system's process list once. Several calls below can share one reading: each
// reading costs as much as the checks of a whole list (some milliseconds under Wine). False,
// with the list untouched, when the list cannot be read.
[[nodiscard]] bool ReadProcessList(std::vector<ListedProcess>* processes);

// Terminates every process whose main module's long file name is `module_name`, in any
// folder. True if at least one was terminated.
bool KillProcessByModuleName(const std::wstring& module_name);
bool KillProcessByModuleName(const std::vector<ListedProcess>& processes,
                             const std::wstring& module_name);

// Terminates every process listed as `image_name` whose main module lies inside `folder`.
// True if at least one was terminated.
bool KillProcessInDirectory(const std::wstring& image_name, const base::FilePath& folder);
bool KillProcessInDirectory(const std::vector<ListedProcess>& processes,
                            const std::wstring& image_name, const base::FilePath& folder);

}  // namespace setup

#endif  // TAMBERSETUP_UTIL_PROCESS_CHECK_PROCESS_H_
