#include "TamberSetup/uninstall/delete_path.h"

#include "base/win/windows_include.h"

#include "TamberSetup/removal_outcome.h"
#include "TamberSetup/setup_util.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"

namespace uninstall {

namespace {

// Deletes a file that nobody else holds, and nothing else. Opened without sharing, it can
// have no other handle that reads, writes or deletes it, so it is gone when the handle
// closes and its path is free at once, as a move aside would leave it. A file that another
// process holds (even one that allows deletion, which would keep its name until that
// process lets go), a loaded module, a read-only file and a folder all refuse, untouched
// and without a message, and take the way through the temporary folder.
bool DeleteUnheldFile(const base::FilePath& path) {
  // Long paths go the usual way, which knows how to refuse them.
  if (path.value().size() >= base::kMaxPathLength) return false;
  const base::win::ScopedFileHandle file(
      ::CreateFileW(path.value().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file.is_valid();
}

enum class FolderDeletion { kDeleted, kHasContent, kRefused };

// Deletes an empty folder that nobody else holds, the file system itself vouching that it
// is empty. Held by another process (a window that shows it, a current folder), or refused
// for any other reason, it is left untouched for the way through the temporary folder; so
// is whatever is not a plain folder: a file, or a link whose emptiness is that of the
// folder it leads to, which only a listing sees.
FolderDeletion DeleteUnheldEmptyFolder(const base::FilePath& path) {
  // A folder too long to be listed is left alone there; it must not fare better here.
  if (path.Append(L"*").value().size() >= base::kMaxPathLength) return FolderDeletion::kRefused;
  const base::win::ScopedFileHandle folder(
      ::CreateFileW(path.value().c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                    nullptr));
  if (!folder.is_valid()) return FolderDeletion::kRefused;
  // Asked of the open handle: the name may have changed hands since any earlier look.
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return FolderDeletion::kRefused;
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  // Refused for a folder with content; otherwise the folder goes when the handle closes.
  if (::SetFileInformationByHandle(folder.get(), FileDispositionInfo, &disposition,
                                   sizeof(disposition))) {
    return FolderDeletion::kDeleted;
  }
  return ::GetLastError() == ERROR_DIR_NOT_EMPTY ? FolderDeletion::kHasContent
                                                 : FolderDeletion::kRefused;
}

void LogRenameFailed(const base::FilePath& source, const base::FilePath& destination) {
  LOG_LINE(WARNING) << "rename " << source << " to " << destination << " failed.";
}

// Deletes a file now or, failing that, at the next restart. A file that the restart list
// refuses too (a path too long for it, or no right to change it) stays, and the outcome
// says so.
void DeleteFileOrSchedule(const base::FilePath& path) {
  if (DeletePath(path, false)) return;
  LOG_LINE(WARNING) << "delete file:" << path << " failed.";
  if (setup::ScheduleRemovalAtRestart(path)) return;
  LOG_LINE(ERROR) << "delete at restart:" << path << " refused with error : "
                  << static_cast<unsigned long>(::GetLastError());
  setup::RecordEntryLeft();
}

// Whether something exists at a path of any length: the extended form is not bound by the
// system's path limit.
bool ExistsAtAnyLength(const base::FilePath& path) {
  const std::wstring value = path.UseBackslashes().value();
  std::wstring extended;
  if (value.starts_with(L"\\\\?\\")) {
    extended = value;
  } else if (value.starts_with(L"\\\\")) {
    extended = L"\\\\?\\UNC\\" + value.substr(2);
  } else {
    extended = L"\\\\?\\" + value;
  }
  return ::GetFileAttributesW(extended.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A link that an entry names goes as a link, at once or not at all: moved aside, it
// could be taken for a folder of ours there, and what it points at is never ours.
void RemoveLinkEntry(const base::FilePath& path) {
  if (!DeletePath(path, false)) LOG_LINE(WARNING) << "delete file:" << path << " failed.";
}

}  // namespace

bool DeletePath(const base::FilePath& path, bool recursive) {
  const base::DeleteSteps steps = base::DeleteWithSteps(path, recursive);
  if (steps.direct_failed) {
    LOG_LINE(WARNING) << "DeleteFile( " << path << " ) failed with error : "
                      << static_cast<unsigned long>(steps.direct_error);
  }
  if (steps.shell_tried) {
    // The thread's last error, not the shell's own number: that is what the log has
    // always carried.
    if (!steps.shell.succeeded()) {
      LOG_LINE(WARNING) << "SHFileOperation( " << path << " ) failed with error : "
                        << static_cast<unsigned long>(steps.shell_last_error);
    }
    if (steps.shell.aborted) LOG_LINE(WARNING) << "fAnyOperationsAborted == true";
  }
  return steps.deleted;
}

void RemoveFileEntry(const base::FilePath& source, const base::FilePath& temp_dir) {
  // Windows refuses a path this long to every step below, the restart list included: the
  // file stays where it is, and the outcome says so when it is there.
  if (source.value().size() >= base::kMaxPathLength) {
    if (ExistsAtAnyLength(source)) {
      LOG_LINE(ERROR) << "path too long to delete: " << source;
      setup::RecordEntryLeft();
    }
    return;
  }

  if (base::IsLink(source)) {
    RemoveLinkEntry(source);
    return;
  }
  // Nearly every file goes at once; a move costs as much as the delete itself.
  if (DeleteUnheldFile(source)) return;

  base::FilePath destination;
  bool is_dir = false;
  if (!setup::GetRemoveFileTempName(source, temp_dir, &destination, &is_dir)) return;

  if (is_dir) {
    // Handled as a folder entry, removed only when empty: moved aside whole, its content
    // would go with the temporary folder, whoever it belongs to.
    LOG_LINE(WARNING) << "exist dir to delete a file : " << source;
    RemoveDirEntry(source, temp_dir);
    return;
  }

  // A file in use can usually still be renamed; moving it first frees its path at once,
  // whatever happens to the copy.
  if (::MoveFileW(source.value().c_str(), destination.value().c_str())) {
    DeleteFileOrSchedule(destination);
    return;
  }
  LogRenameFailed(source, destination);
  DeleteFileOrSchedule(source);
}

void RemoveDirEntry(const base::FilePath& source, const base::FilePath& temp_dir) {
  if (base::IsLink(source)) {
    RemoveLinkEntry(source);
    return;
  }
  // An empty folder nearly always goes at once; one with content is left alone, silently,
  // as below.
  if (DeleteUnheldEmptyFolder(source) != FolderDeletion::kRefused) return;

  base::FilePath destination;
  bool is_dir = false;
  if (!setup::GetRemoveFileTempName(source, temp_dir, &destination, &is_dir)) return;

  if (!is_dir) {
    // Not deleted here: it goes with the temporary folder.
    LOG_LINE(WARNING) << "exist file to delete a dir : " << source;
    if (!::MoveFileW(source.value().c_str(), destination.value().c_str())) {
      LogRenameFailed(source, destination);
    }
    return;
  }

  // A folder that still holds something, or might, is left alone, silently: moved aside,
  // it would be erased with the temporary folder, whatever it holds.
  if (!base::IsDirectoryKnownEmpty(source)) return;
  if (::MoveFileW(source.value().c_str(), destination.value().c_str())) {
    static_cast<void>(DeletePath(destination, false));
    return;
  }
  LogRenameFailed(source, destination);
  static_cast<void>(DeletePath(source, false));
}

}  // namespace uninstall
