#include "TamberSetup/uninstall/delete_path.h"

#include "base/win/windows_include.h"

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
    if (base::DeleteFileClearingReadOnly(path)) return true;
    const DWORD error = ::GetLastError();
    LOG_LINE(WARNING) << "DeleteFile( " << path << " ) failed with error : "
                      << static_cast<unsigned long>(error);
  }

  const base::ShellDeleteResult result = base::ShellDelete(path, recursive);
  if (!result.succeeded()) {
    // The thread's last error, not the shell's own number: that is what the log has
    // always carried.
    LOG_LINE(WARNING) << "SHFileOperation( " << path << " ) failed with error : "
                      << static_cast<unsigned long>(::GetLastError());
  }
  if (result.aborted) {
    LOG_LINE(WARNING) << "fAnyOperationsAborted == true";
    return false;
  }
  return result.succeeded();
}

}  // namespace uninstall
