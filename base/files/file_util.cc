#include "base/files/file_util.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cwctype>
#include <stdlib.h>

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

}  // namespace

ShellDeleteResult ShellDelete(const FilePath& path, bool recursive) {
  // The shell's delete cannot name what lies past the path limit; one implementation was
  // seen to go on in the process's current folder instead. Such a tree is refused whole,
  // as the system refuses the entries it cannot name.
  if (recursive && TreeHoldsLongPath(path)) return {ERROR_FILENAME_EXCED_RANGE, false};

  auto run = [&] {
    // The shell reads a list of names, each ended by a null, the list by a second one.
    wchar_t from[kMaxPathLength + 1] = {};
    path.value().copy(from, kMaxPathLength - 1);

    SHFILEOPSTRUCTW operation = {};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from;
    operation.pTo = nullptr;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    if (!recursive) operation.fFlags |= FOF_NORECURSION | FOF_FILESONLY;

    ShellDeleteResult result;
    // Returns 0 on success, otherwise an error code of its own numbering.
    result.code = ::SHFileOperationW(&operation);
    result.aborted = operation.fAnyOperationsAborted != FALSE;
    return result;
  };
  ShellDeleteResult result = run();
  if (result.succeeded() || result.aborted) return result;
  // A read-only file stops the shell; once cleared, what is left goes on a second try.
  const bool changed = ClearReadOnly(path) || (recursive && ClearReadOnlyBelow(path) > 0);
  return changed ? run() : result;
}

bool DeleteFile(const FilePath& path, bool recursive) {
  if (path.value().size() >= kMaxPathLength) return false;

  if (!recursive) {
    FileInfo info;
    if (GetFileInfo(path, &info) && info.is_directory) {
      return ::RemoveDirectoryW(path.value().c_str()) != FALSE;  // empty folders only
    }
    if (DeleteFileClearingReadOnly(path)) return true;
    const DWORD error = ::GetLastError();
    LOG_LINE(ERROR) << "DeleteFile failed with " << static_cast<unsigned long>(error);
  }

  const ShellDeleteResult result = ShellDelete(path, recursive);
  if (result.aborted) return false;
  if (result.succeeded()) return true;
  LOG_LINE(ERROR) << "SHFileOperation failed with " << result.code;
  return false;
}

bool ScheduleDeleteAtRestart(const FilePath& path) {
  if (path.value().size() >= kMaxPathLength) return false;
  return ::MoveFileExW(path.value().c_str(), nullptr,
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool ScheduleTreeDeleteAtRestart(const FilePath& folder, ScheduleFunction schedule) {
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
