#include "base/files/file_util.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cwctype>
#include <stdlib.h>
#include <vector>

#include "base/files/folder_lister.h"
#include "base/logging.h"

namespace base {

namespace {

int64_t FileTimeToMicroseconds(const FILETIME& time) {
  const uint64_t ticks =
      (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10);  // 100-nanosecond ticks
}

}  // namespace

bool ShellDeleteResult::succeeded() const {
  // Some systems answer 2 or 0x402 for a path that is already gone or an empty folder.
  return code == 0 || code == ERROR_FILE_NOT_FOUND || code == 0x402;
}

bool ClearReadOnly(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  DWORD rest = attributes & ~FILE_ATTRIBUTE_READONLY;
  // No attribute left must be said as "normal"; 0 would leave the file as it is.
  if (rest == 0) rest = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesW(path.value().c_str(), rest) != FALSE;
}

int ClearReadOnlyBelow(const FilePath& folder) {
  int cleared = 0;
  WIN32_FIND_DATAW data;
  win::ScopedFindHandle find(::FindFirstFileW(folder.Append(L"*").value().c_str(), &data));
  if (!find.is_valid()) return 0;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    const FilePath child = folder.Append(name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder elsewhere is deleted as a link; what it points at is not ours.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) cleared += ClearReadOnlyBelow(child);
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      if (ClearReadOnly(child)) ++cleared;
    }
  } while (::FindNextFileW(find.get(), &data));
  return cleared;
}

bool DeleteFileClearingReadOnly(const FilePath& path) {
  if (::DeleteFileW(path.value().c_str())) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && ClearReadOnly(path) && ::DeleteFileW(path.value().c_str())) {
    return true;
  }
  ::SetLastError(error);
  return false;
}

namespace {

// Whether anything below the folder has a path of kMaxPathLength or more characters.
bool TreeHoldsLongPath(const FilePath& folder) {
  WIN32_FIND_DATAW data;
  win::ScopedFindHandle find(::FindFirstFileW(folder.Append(L"*").value().c_str(), &data));
  if (!find.is_valid()) return false;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    const FilePath child = folder.Append(name);
    if (child.value().size() >= kMaxPathLength) return true;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && TreeHoldsLongPath(child)) {
      return true;
    }
  } while (::FindNextFileW(find.get(), &data));
  return false;
}

// Opens a name itself, never what a link there points at.
constexpr DWORD kOwnEntryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool IsLinkAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The first failure of a walk is the one it reports.
void KeepFirst(DWORD* first, DWORD error) {
  if (*first == ERROR_SUCCESS) *first = error;
}

DWORD DeleteFileNow(const FilePath& path) {
  return DeleteFileClearingReadOnly(path) ? ERROR_SUCCESS : ::GetLastError();
}

// Removes a link (a junction, a symbolic link, any reparse point) as a link. The handle is
// asked whether it stands on the link: a system that opens what a link points at even when
// told not to would otherwise remove the target, which is never ours.
DWORD RemoveLinkItself(const FilePath& path) {
  const win::ScopedFileHandle link(::CreateFileW(
      path.value().c_str(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      kOwnEntryFlags, nullptr));
  if (!link.is_valid()) return ::GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(link.get(), &info)) return ::GetLastError();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_NOT_A_REPARSE_POINT;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  // FALSE on failure; otherwise the link goes when the handle closes.
  if (!::SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition,
                                    sizeof(disposition))) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

// Deletes a folder with everything in it: files and links first, then the subfolders,
// deepest first, then the folder. Links are removed as links and never entered. The
// folder is held open without delete sharing while its content goes, so that nobody can
// rename it away and put a link in its place meanwhile. Gives the first failure.
DWORD DeleteFolderTree(const FilePath& folder) {
  auto open = [&](DWORD access) {
    return win::ScopedFileHandle(::CreateFileW(folder.value().c_str(), access,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, kOwnEntryFlags, nullptr));
  };
  constexpr DWORD kListing = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY;
  win::ScopedFileHandle held = open(DELETE | kListing);
  // A folder that another process holds (its current folder, say) cannot go, but its
  // content still can.
  const bool deletable = held.is_valid();
  if (!deletable) held = open(kListing);
  if (!held.is_valid()) return ::GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(held.get(), &info)) return ::GetLastError();
  // Asked of the handle and, now that the name is held, of the name: a system that opens
  // a link's target shows the link only there.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      IsLinkAttributes(::GetFileAttributesW(folder.value().c_str()))) {
    held.reset();
    return RemoveLinkItself(folder);
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    held.reset();
    return DeleteFileNow(folder);
  }

  DWORD first_error = ERROR_SUCCESS;
  std::vector<FilePath> subfolders;
  // Listed through the held handle, so that what is listed is the folder that was checked.
  constexpr size_t kListBufferBytes = 64 * 1024;
  std::vector<ULONGLONG> list_buffer(kListBufferBytes / sizeof(ULONGLONG));  // aligned
  unsigned char* const buffer = reinterpret_cast<unsigned char*>(list_buffer.data());
  for (bool first = true;; first = false) {
    // FALSE when nothing is left (ERROR_NO_MORE_FILES) or on failure.
    if (!::GetFileInformationByHandleEx(
            held.get(), first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer,
            kListBufferBytes)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_NO_MORE_FILES) KeepFirst(&first_error, error);
      break;
    }
    for (size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        FilePath child = folder.Append(name);
        if (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          KeepFirst(&first_error, RemoveLinkItself(child));
        } else if (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          subfolders.push_back(std::move(child));
        } else {
          KeepFirst(&first_error, DeleteFileNow(child));
        }
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  for (const FilePath& subfolder : subfolders) KeepFirst(&first_error, DeleteFolderTree(subfolder));

  if (!deletable) {
    held.reset();
    // Tried again by name, for the system's own answer. FALSE on failure.
    if (!::RemoveDirectoryW(folder.value().c_str())) KeepFirst(&first_error, ::GetLastError());
    return first_error;
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  // Refused while anything is left in it; otherwise it goes when the handle closes.
  if (!::SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition,
                                    sizeof(disposition))) {
    KeepFirst(&first_error, ::GetLastError());
  }
  return first_error;
}

}  // namespace

ShellDeleteResult ShellDelete(const FilePath& path, bool recursive) {
  // The system's shell delete, even told not to recurse, goes through links and deletes
  // what they point at, and on some systems deletes folders with content anyway; so the
  // tree is walked here instead.
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  DWORD error = ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ::GetLastError();
    // Already gone, or never there: as good as deleted.
    if (error == ERROR_PATH_NOT_FOUND) error = ERROR_FILE_NOT_FOUND;
  } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = RemoveLinkItself(path);
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = DeleteFileNow(path);
  } else if (!recursive) {
    // An empty folder only. RemoveDirectoryW returns FALSE on failure.
    if (!::RemoveDirectoryW(path.value().c_str())) error = ::GetLastError();
  } else if (TreeHoldsLongPath(path)) {
    // Names past the path limit cannot be named here; such a tree is refused whole, as the
    // system refuses the entries it cannot name, rather than left half deleted.
    error = ERROR_FILENAME_EXCED_RANGE;
  } else {
    error = DeleteFolderTree(path);
  }
  // The callers log the thread's last error.
  if (error != ERROR_SUCCESS) ::SetLastError(error);
  return {static_cast<int>(error), false};
}

DeleteSteps DeleteWithSteps(const FilePath& path, bool recursive) {
  DeleteSteps steps;
  if (path.value().size() >= kMaxPathLength) return steps;

  // A link goes the walk's way, which removes it as a link.
  if (!recursive && !IsLink(path)) {
    FileInfo info;
    if (GetFileInfo(path, &info) && info.is_directory) {
      steps.deleted = ::RemoveDirectoryW(path.value().c_str()) != FALSE;  // empty folders only
      return steps;
    }
    if (DeleteFileClearingReadOnly(path)) {
      steps.deleted = true;
      return steps;
    }
    steps.direct_failed = true;
    steps.direct_error = ::GetLastError();
  }

  steps.shell_tried = true;
  steps.shell = ShellDelete(path, recursive);
  steps.shell_last_error = ::GetLastError();
  steps.deleted = !steps.shell.aborted && steps.shell.succeeded();
  return steps;
}

bool DeleteFile(const FilePath& path, bool recursive) {
  const DeleteSteps steps = DeleteWithSteps(path, recursive);
  if (steps.direct_failed) {
    LOG_LINE(ERROR) << "DeleteFile failed with " << static_cast<unsigned long>(steps.direct_error);
  }
  if (steps.shell_tried && !steps.shell.aborted && !steps.shell.succeeded()) {
    LOG_LINE(ERROR) << "SHFileOperation failed with " << steps.shell.code;
  }
  return steps.deleted;
}

bool ScheduleDeleteAtRestart(const FilePath& path) {
  if (path.value().size() >= kMaxPathLength) return false;
  return ::MoveFileExW(path.value().c_str(), nullptr,
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool ScheduleTreeDeleteAtRestart(const FilePath& folder, ScheduleFunction schedule) {
  // A link is scheduled as a link; what it points at is never listed.
  if (IsLink(folder)) return schedule(folder);
  bool all = true;
  WIN32_FIND_DATAW data;
  win::ScopedFindHandle find(::FindFirstFileW(folder.Append(L"*").value().c_str(), &data));
  if (find.is_valid()) {
    do {
      const std::wstring_view name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      const FilePath child = folder.Append(name);
      const bool is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      all &= is_folder ? ScheduleTreeDeleteAtRestart(child, schedule) : schedule(child);
    } while (::FindNextFileW(find.get(), &data));
  }
  return schedule(folder) && all;
}

bool PathExists(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsLink(const FilePath& path) {
  return IsLinkAttributes(::GetFileAttributesW(path.value().c_str()));
}

bool PathRunsThroughLink(const FilePath& path) {
  FilePath absolute = path;
  if (!AbsolutePath(&absolute)) return true;
  absolute = absolute.TrimTrailingSeparators();
  // The path itself and every folder above it, up to the root.
  for (FilePath part = absolute;; part = part.DirName()) {
    const DWORD attributes = ::GetFileAttributesW(part.value().c_str());
    if (IsLinkAttributes(attributes)) return true;
    if (part.DirName() == part) return false;
  }
}

bool DirectoryExists(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetTempDir(FilePath* path) {
  wchar_t buffer[kMaxPathLength];
  // The length without the terminator, or the size needed (with it) when the buffer is
  // too small; 0 on failure.
  const DWORD length = ::GetTempPathW(kMaxPathLength, buffer);
  if (length == 0 || length >= kMaxPathLength) return false;
  *path = FilePath(std::wstring_view(buffer, length)).TrimTrailingSeparators();
  return true;
}

bool CreateDirectory(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  const FilePath parent = path.DirName();
  if (parent == path) return false;  // a root or a bare name that does not exist
  if (!CreateDirectory(parent)) return false;

  if (::CreateDirectoryW(path.value().c_str(), nullptr)) return true;
  // Another thread or process may have made it between the test above and now.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD now = ::GetFileAttributesW(path.value().c_str());
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return false;
}

bool GetFileInfo(const FilePath& path, FileInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.value().c_str(), GetFileExInfoStandard, &data)) return false;
  info->size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->last_modified = FileTimeToMicroseconds(data.ftLastWriteTime);
  info->last_accessed = FileTimeToMicroseconds(data.ftLastAccessTime);
  info->creation_time = FileTimeToMicroseconds(data.ftCreationTime);
  return true;
}

bool AbsolutePath(FilePath* path) {
  wchar_t buffer[kMaxPathLength];
  // Null when the result does not fit (or the path is invalid).
  if (!::_wfullpath(buffer, path->value().c_str(), kMaxPathLength)) return false;
  *path = FilePath(buffer);
  return true;
}

bool ContainsPath(const FilePath& parent, const FilePath& child) {
  FilePath absolute_parent = parent;
  FilePath absolute_child = child;
  if (!AbsolutePath(&absolute_parent) || !AbsolutePath(&absolute_child)) return false;
  // "C:\a\" names C:\a itself, which is not inside it.
  absolute_child = absolute_child.TrimTrailingSeparators();

  const std::wstring& p = absolute_parent.value();
  const std::wstring& c = absolute_child.value();
  if (c.size() <= p.size() || c[p.size()] != L'\\') return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (std::towlower(p[i]) != std::towlower(c[i])) return false;
  }
  return true;
}

bool IsDirectoryEmptyOrUnlistable(const FilePath& path) {
  FolderLister lister(path, false, FolderLister::FILES | FolderLister::DIRECTORIES);
  return lister.Next().empty();
}

bool IsDirectoryKnownEmpty(const FilePath& path) {
  const FilePath pattern = path.Append(L"*");
  if (pattern.value().size() >= kMaxPathLength) return false;
  WIN32_FIND_DATAW data;
  win::ScopedFindHandle find(::FindFirstFileW(pattern.value().c_str(), &data));
  if (!find.is_valid()) return false;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != FilePath::kCurrentDirectory && name != FilePath::kParentDirectory) return false;
  } while (::FindNextFileW(find.get(), &data));
  return true;
}

bool ResolveShortcut(FilePath* path) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&link)))) {
    return false;
  }
  Microsoft::WRL::ComPtr<IPersistFile> file;
  if (FAILED(link.As(&file))) return false;
  if (FAILED(file->Load(path->value().c_str(), STGM_READ))) return false;
  if (FAILED(link->Resolve(nullptr, SLR_NO_UI))) return false;

  wchar_t target[kMaxPathLength] = {};
  // Its result is not looked at: whatever it wrote (possibly nothing) is the answer.
  link->GetPath(target, kMaxPathLength, nullptr, SLGP_UNCPRIORITY);
  *path = FilePath(target);
  return true;
}

}  // namespace base
