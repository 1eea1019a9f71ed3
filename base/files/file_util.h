#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include "base/win/windows_include.h"

#include <cstdint>

#include "base/files/file_path.h"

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

// Deletes a file or an empty folder; with `recursive`, a whole tree through the shell.
// A path that is already gone counts as deleted.
[[nodiscard]] bool DeleteFile(const FilePath& path, bool recursive);

// Asks the system to delete the path at the next restart.
[[nodiscard]] bool ScheduleDeleteAtRestart(const FilePath& path);

bool PathExists(const FilePath& path);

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

// True when the folder lists no files and no folders (also when it cannot be listed).
bool IsDirectoryEmpty(const FilePath& path);

// Replaces a shortcut's path by its target's (empty when the shortcut has none). COM must
// be initialised on the calling thread.
[[nodiscard]] bool ResolveShortcut(FilePath* path);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
