#ifndef BASE_FILES_FOLDER_LISTER_H_
#define BASE_FILES_FOLDER_LISTER_H_

#include "base/win/windows_include.h"

#include <stack>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

namespace base {

// Lists the entries of a folder, and with `recursive` those of its subfolders (a
// folder's subfolders come after the folder itself, the last found first). Single-use.
class FolderLister {
 public:
  enum EntryType {
    FILES = 1,
    DIRECTORIES = 2,
    INCLUDE_DOT_DOT = 4,
  };

  FolderLister(const FilePath& root, bool recursive, int entry_types);
  // The pattern ("*.dll") applies to the root folder only; subfolders list everything.
  FolderLister(const FilePath& root, bool recursive, int entry_types, const std::wstring& pattern);
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;

  // The next entry, or an empty path when everything has been listed.
  FilePath Next();

  // A folder that is there but could not be listed, or not to its end: what it holds is
  // unknown, never taken for nothing. `error` is the system's answer.
  struct Unlisted {
    FilePath folder;
    DWORD error;
  };
  // Those met so far, in the order met. A folder that is missing is not among them.
  const std::vector<Unlisted>& unlisted() const { return unlisted_; }

 private:
  WIN32_FIND_DATAW find_data_;
  win::ScopedFindHandle find_handle_;
  FilePath root_path_;  // the folder being listed
  bool recursive_;
  int entry_types_;
  std::wstring pattern_;
  bool has_find_data_ = false;
  std::stack<FilePath> pending_paths_;
  std::vector<Unlisted> unlisted_;
};

}  // namespace base

#endif  // BASE_FILES_FOLDER_LISTER_H_
