#include "TamberSetup/uninstall/delete_path.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/uninstall/move_aside_names.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace uninstall {

namespace {

// What this run moved into the removal folder as a product entry: the removal folder's
// clear-up erases these and nothing else.
struct MovedEntries {
  base::Lock lock;
  std::vector<base::FilePath> paths;
};

MovedEntries& GetMovedEntries() {
  // Never destroyed: the removal runs on several threads until the process ends.
  static MovedEntries* entries = new MovedEntries;
  return *entries;
}

void RecordMovedEntry(const base::FilePath& path) {
  MovedEntries& entries = GetMovedEntries();
  base::AutoLock lock(entries.lock);
  entries.paths.push_back(path);
}

std::vector<base::FilePath> TakeMovedEntries() {
  MovedEntries& entries = GetMovedEntries();
  base::AutoLock lock(entries.lock);
  return std::move(entries.paths);
}

// Deletes a file that nobody else holds, and nothing else, so that its path is free at
// once, as a move aside would leave it. A file that another process holds (even one that
// allows deletion, which would keep its name until that process lets go), a loaded module,
// a read-only file and a folder all refuse, untouched and without a message, and take the
// way through the temporary folder.
bool DeleteUnheldFile(const base::FilePath& path) {
  // Long paths go the usual way, which knows how to refuse them.
  if (path.value().size() >= base::kMaxPathLength) return false;
  return base::DeleteUnheldFileAt(path);
}

enum class FolderDeletion { kDeleted, kHasContent, kRefused };

// Deletes an empty folder that nobody else holds. Held by another process (a window that
// shows it, a current folder), or refused for any other reason, it is left untouched for
// the way through the temporary folder; so is whatever is not a plain folder: a file, or a
// link whose emptiness is that of the folder it leads to, which only a listing sees.
FolderDeletion DeleteUnheldEmptyFolder(const base::FilePath& path) {
  // A folder too long to be listed is left alone there; it must not fare better here.
  if (path.Append(L"*").value().size() >= base::kMaxPathLength) return FolderDeletion::kRefused;
  switch (base::RemoveUnheldEmptyFolderAt(path)) {
    case ERROR_SUCCESS:
      return FolderDeletion::kDeleted;
    case ERROR_DIR_NOT_EMPTY:
      return FolderDeletion::kHasContent;
    default:
      return FolderDeletion::kRefused;
  }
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
  // The thread's last error, not the walk's own number: that is what the log has always
  // carried.
  if (steps.fallback_tried && !steps.fallback.succeeded()) {
    LOG_LINE(WARNING) << "SHFileOperation( " << path << " ) failed with error : "
                      << static_cast<unsigned long>(steps.fallback_last_error);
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
    // Not the product's file, whatever it holds: it stays.
    LOG_LINE(WARNING) << "exist dir to delete a file, kept: " << source;
    return;
  }

  // A file in use can usually still be renamed; moving it first frees its path at once,
  // whatever happens to the copy.
  if (base::MoveEntry(source, destination) == ERROR_SUCCESS) {
    RecordMovedEntry(destination);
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
  // An empty folder nearly always goes at once.
  const FolderDeletion unheld = DeleteUnheldEmptyFolder(source);
  if (unheld == FolderDeletion::kDeleted) return;

  const DWORD attributes = ::GetFileAttributesW(source.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;  // gone, or never there
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    base::FilePath destination;
    bool is_dir = false;
    if (!setup::GetRemoveFileTempName(source, temp_dir, &destination, &is_dir) || is_dir) return;
    // Not deleted here: it goes with the temporary folder.
    LOG_LINE(WARNING) << "exist file to delete a dir : " << source;
    if (base::MoveEntry(source, destination) == ERROR_SUCCESS) {
      RecordMovedEntry(destination);
    } else {
      LogRenameFailed(source, destination);
    }
    return;
  }

  // A folder is never moved aside: in the removal folder it would keep its own access list
  // in a place that only administrators reach, and its content would go with that folder,
  // whoever it belongs to. Held by others who allow its deletion (a window that shows it),
  // an empty folder still goes where it is, and its name when they let go.
  if (source.Append(L"*").value().size() >= base::kMaxPathLength) {
    // Too long to be listed, so what it holds is unknown.
    LOG_LINE(WARNING) << "folder kept, cannot be listed (error " << ERROR_FILENAME_EXCED_RANGE
                      << "): " << source;
    return;
  }
  const DWORD error = unheld == FolderDeletion::kHasContent
                          ? static_cast<DWORD>(ERROR_DIR_NOT_EMPTY)
                          : base::RemoveEmptyFolderAt(source);
  if (error == ERROR_SUCCESS) return;
  // A folder with content stays without a message: the install folder's own entry comes
  // while it still holds what a later run needs, on every run.
  if (error == ERROR_DIR_NOT_EMPTY) return;
  LOG_LINE(WARNING) << "folder kept, cannot be removed (error " << static_cast<unsigned long>(error)
                    << "): " << source;
}

void EraseMovedEntries() {
  // Deepest first: a moved folder is deleted only once what was moved into it is gone.
  std::vector<base::FilePath> moved = TakeMovedEntries();
  std::stable_sort(moved.begin(), moved.end(), [](const base::FilePath& a, const base::FilePath& b) {
    return a.value().size() > b.value().size();
  });
  for (const base::FilePath& entry : moved) {
    const DWORD attributes = ::GetFileAttributesW(entry.value().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // gone already, as it should be
    if (DeletePath(entry, false)) continue;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !base::IsDirectoryKnownEmpty(entry)) {
      LOG_LINE(WARNING) << "folder " << entry << " is not empty: kept";
      continue;
    }
    // Still in use: the restart removes it, as a single entry and never a tree.
    if (!setup::ScheduleRemovalAtRestart(entry)) {
      LOG_LINE(ERROR) << "delete at restart:" << entry << " refused with error : "
                      << static_cast<unsigned long>(::GetLastError());
      setup::RecordEntryLeft();
    }
  }
}

void ClearRemovalFolder(const base::FilePath& temp_dir) {
  EraseMovedEntries();
  if (temp_dir.empty()) return;
  // The folder itself is the uninstaller's own, held until now so that nothing could take
  // its place: removed now when empty, else at the restart after what it still holds, whose
  // requests were recorded above or when those entries were moved.
  setup::ReleaseWorkingFolder(temp_dir);
  if (base::IsLink(temp_dir) || !base::DirectoryExists(temp_dir)) return;  // not ours, or gone
  // Fails when not empty, or held.
  if (base::RemoveEmptyFolderAt(temp_dir) == ERROR_SUCCESS) return;
  if (!base::IsDirectoryKnownEmpty(temp_dir)) {
    LOG_LINE(WARNING) << "removal folder " << temp_dir << " keeps what this run did not put there";
  }
  static_cast<void>(setup::ScheduleOwnRemovalAtRestart(temp_dir));
}

}  // namespace uninstall
