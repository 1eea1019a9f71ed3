#include "base/files/file_util.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <stdlib.h>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

int64_t FileTimeToMicroseconds(const FILETIME& time) {
  const uint64_t ticks =
      (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10);  // 100-nanosecond ticks
}

}  // namespace

bool EntryDeleteResult::succeeded() const {
  // Some systems answer 2 or 0x402 for a path that is already gone or an empty folder.
  return code == 0 || code == ERROR_FILE_NOT_FOUND || code == 0x402;
}

bool ClearReadOnly(const FilePath& path) {
  // The file itself, never what a link there points at; without FILE_FLAG_BACKUP_SEMANTICS
  // a folder does not open.
  const win::ScopedFileHandle file(::CreateFileW(
      path.value().c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  // FALSE on failure.
  if (!file.is_valid() || !::GetFileInformationByHandle(file.get(), &information)) return false;
  const DWORD attributes = information.dwFileAttributes;
  // The attribute is the file's, under every name it has: one with other hard links keeps it.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !(attributes & FILE_ATTRIBUTE_READONLY) || information.nNumberOfLinks != 1) {
    return false;
  }
  FILE_BASIC_INFO basic = {};  // times of 0 are left as they are
  basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
  // No attribute left must be said as "normal"; 0 would leave the file as it is.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  // FALSE on failure.
  return ::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof(basic)) != FALSE;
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

EntryDeleteResult DeleteEntryOrTree(const FilePath& path, bool recursive) {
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
    error = RemoveLinkAt(path);
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = DeleteFileAt(path);
  } else if (!recursive) {
    error = RemoveEmptyFolderAt(path);
  } else if (TreeHoldsLongPath(path)) {
    // Names past the path limit cannot be named here; such a tree is refused whole, as the
    // system refuses the entries it cannot name, rather than left half deleted.
    error = ERROR_FILENAME_EXCED_RANGE;
  } else {
    error = DeleteTreeAt(path);
  }
  // The callers log the thread's last error.
  if (error != ERROR_SUCCESS) ::SetLastError(error);
  return {static_cast<int>(error)};
}

DeleteSteps DeleteWithSteps(const FilePath& path, bool recursive) {
  DeleteSteps steps;
  if (path.value().size() >= kMaxPathLength) return steps;

  // A link goes the walk's way, which removes it as a link.
  if (!recursive && !IsLink(path)) {
    FileInfo info;
    if (GetFileInfo(path, &info) && info.is_directory) {
      steps.deleted = RemoveEmptyFolderAt(path) == ERROR_SUCCESS;  // empty folders only
      return steps;
    }
    const DWORD error = DeleteFileAt(path);
    if (error == ERROR_SUCCESS) {
      steps.deleted = true;
      return steps;
    }
    steps.direct_failed = true;
    steps.direct_error = error;
  }

  steps.fallback_tried = true;
  steps.fallback = DeleteEntryOrTree(path, recursive);
  steps.fallback_last_error = ::GetLastError();
  steps.deleted = steps.fallback.succeeded();
  return steps;
}

bool DeleteFile(const FilePath& path, bool recursive) {
  const DeleteSteps steps = DeleteWithSteps(path, recursive);
  if (steps.direct_failed) {
    LOG_LINE(ERROR) << "DeleteFile failed with " << static_cast<unsigned long>(steps.direct_error);
  }
  if (steps.fallback_tried && !steps.fallback.succeeded()) {
    LOG_LINE(ERROR) << "SHFileOperation failed with " << steps.fallback.code;
  }
  return steps.deleted;
}

bool PathExists(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

bool IsLinkAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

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
  return c.size() > p.size() && c[p.size()] == L'\\' && StartsWithIgnoreCase(c, p);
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
  // FALSE at the end and on failure: a listing cut short says nothing of the rest.
  return ::GetLastError() == ERROR_NO_MORE_FILES;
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
