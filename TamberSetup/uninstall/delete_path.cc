#include "TamberSetup/uninstall/delete_path.h"

#include "base/win/windows_include.h"

#include <shellapi.h>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace uninstall {

bool DeletePath(const base::FilePath& path, bool recursive) {
  if (path.value().size() >= base::kMaxPathLength) return false;

  if (!recursive) {
    base::FileInfo info;
    if (base::GetFileInfo(path, &info) && info.is_directory) {
      return ::RemoveDirectoryW(path.value().c_str()) != FALSE;  // empty folders only
    }
    if (::DeleteFileW(path.value().c_str())) return true;
    const DWORD error = ::GetLastError();
    LOG_LINE(WARNING) << "DeleteFile( " << path << " ) failed with error : "
                      << static_cast<unsigned long>(error);
  }

  // The shell reads a list of names, each ended by a null, the list by a second one.
  wchar_t from[base::kMaxPathLength + 1] = {};
  path.value().copy(from, base::kMaxPathLength - 1);

  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  if (!recursive) operation.fFlags |= FOF_NORECURSION | FOF_FILESONLY;

  // Returns 0 on success, otherwise an error code of its own numbering; 2 and 0x402 come
  // back for a path that is already gone.
  const int result = ::SHFileOperationW(&operation);
  const bool deleted = result == 0 || result == ERROR_FILE_NOT_FOUND || result == 0x402;
  if (!deleted) {
    // The thread's last error, not the shell's own number: that is what the log has
    // always carried.
    LOG_LINE(WARNING) << "SHFileOperation( " << path << " ) failed with error : "
                      << static_cast<unsigned long>(::GetLastError());
  }
  if (operation.fAnyOperationsAborted) {
    LOG_LINE(WARNING) << "fAnyOperationsAborted == true";
    return false;
  }
  return deleted;
}

}  // namespace uninstall
