#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include "base/win/windows_include.h"

#include <cstdint>

#include "base/files/file_path.h"
#include "base/files/held_folder.h"

// <windows.h> maps these names to their wide system calls; here they name the
// functions below. Code that wants the system calls names them with their W suffix.
#undef DeleteFile
#undef CreateDirectory

namespace base {

// Paths this long or longer are refused by the operations that hand them to the
// system's fixed-size buffers.
constexpr size_t kMaxPathLength = MAX_PATH;

struct FileInfo {
  int64_t size = 0;
  bool is_directory = false;
  // Microseconds since 1601-01-01 UTC.
  int64_t last_modified = 0;
  int64_t last_accessed = 0;
  int64_t creation_time = 0;
};

// Deletes a file or an empty folder; with `recursive`, a whole tree (see
// DeleteEntryOrTree). A path that is already gone counts as deleted.
[[nodiscard]] bool DeleteFile(const FilePath& path, bool recursive);

struct EntryDeleteResult {
  int code = 0;  // 0 on success, else a Windows error code
  // 0, 2 and 0x402: deleted, or already gone.
  bool succeeded() const;
};
// The delete behind DeleteFile and the deletion task's own: a whole tree with `recursive`,
// else a file or an empty folder only. A link (a junction, a symbolic link, any reparse
// point), named or met in the tree, is removed as a link; what it points at is never
// entered. A tree that holds a name of kMaxPathLength or more characters is refused whole.
// `code` is 0 when everything went, 2 when nothing was there, else the first failure's
// Windows error code, also left as the thread's last error.
EntryDeleteResult DeleteEntryOrTree(const FilePath& path, bool recursive);

// DeleteFile and the deletion task's DeletePath, which differ only in how they log its
// steps: a path of kMaxPathLength or more characters is refused; without `recursive` (and
// not a link) a folder goes only when empty and a file directly; anything else, and a file
// that refused, goes through DeleteEntryOrTree.
struct DeleteSteps {
  bool deleted = false;
  bool direct_failed = false;         // the direct delete of a file failed, with:
  DWORD direct_error = ERROR_SUCCESS;
  bool fallback_tried = false;        // DeleteEntryOrTree ran, with:
  EntryDeleteResult fallback;
  DWORD fallback_last_error = ERROR_SUCCESS;  // the thread's last error right after it
};
[[nodiscard]] DeleteSteps DeleteWithSteps(const FilePath& path, bool recursive);

// Clears the read-only attribute of a file (never of a folder, nor of a file with other
// hard links: the attribute is the file's, under each of its names), keeping every other
// attribute. True when the file was read-only and is no longer.
[[nodiscard]] bool ClearReadOnly(const FilePath& path);

bool PathExists(const FilePath& path);
// Whether the path itself is a link: a junction, a symbolic link or any other reparse
// point.
bool IsLink(const FilePath& path);
// Whether the path, or any folder on the way to it from its root, is a link: what lies
// there may belong to anyone. Also true when the path cannot be made absolute.
bool PathRunsThroughLink(const FilePath& path);
// Whether the path names a folder (GetFileAttributesW succeeds with the folder attribute).
bool DirectoryExists(const FilePath& path);

// The system temporary folder without its trailing separator.
[[nodiscard]] bool GetTempDir(FilePath* path);

// Creates the folder and every missing parent. True when the folder exists afterwards,
// also when it existed already or another process made it meanwhile.
[[nodiscard]] bool CreateDirectory(const FilePath& path);

[[nodiscard]] bool GetFileInfo(const FilePath& path, FileInfo* info);

// Makes the path absolute (and removes "." and ".." components).
[[nodiscard]] bool AbsolutePath(FilePath* path);

// Whether `child` lies inside `parent`, comparing absolute paths ignoring case.
bool ContainsPath(const FilePath& parent, const FilePath& child);

// Whether a listing of the folder ran and found nothing. A listing that cannot start
// (access refused, or a search pattern that no longer fits the system's path limit) says
// nothing about the content, so such a folder does not count as empty.
bool IsDirectoryKnownEmpty(const FilePath& path);

// Replaces a shortcut's path by its target's (empty when the shortcut has none). COM must
// be initialised on the calling thread.
[[nodiscard]] bool ResolveShortcut(FilePath* path);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
