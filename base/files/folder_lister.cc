/*
 * Walks folders with FindFirstFileW and FindNextFileW, one search handle at a time, returning one
 * matching path per call to Next. A stack of folders still to list feeds the searches, and with
 * `recursive` each subfolder found is pushed, so the last one found is listed next.
 * `has_find_data_` says whether a search is under way. Folders that exist but fail to list, wholly
 * or partly, are recorded in `unlisted_`.
 */
#include "base/files/folder_lister.h"

namespace base {

FolderLister::FolderLister(const FilePath& root, bool recursive, int entry_types)
    : FolderLister(root, recursive, entry_types, std::wstring()) {}

FolderLister::FolderLister(const FilePath& root, bool recursive, int entry_types,
                           const std::wstring& pattern)
    : find_data_(),
      root_path_(root),
      recursive_(recursive),
      entry_types_(entry_types),
      pattern_(pattern) {
  // The root is the first folder that Next pops.
  pending_paths_.push(root);
}

FilePath FolderLister::Next() {
  while (has_find_data_ || !pending_paths_.empty()) {
    if (!has_find_data_) {
      root_path_ = pending_paths_.top();
      pending_paths_.pop();
      const FilePath search = root_path_.Append(pattern_.empty() ? L"*" : pattern_);
      find_handle_.reset(::FindFirstFileW(search.value().c_str(), &find_data_));
      // This is set even when the search failed, so that the invalid-handle check below clears it
      // and moves on to the next folder.
      has_find_data_ = true;
      if (!find_handle_.is_valid()) {
        const DWORD error = ::GetLastError();
        // Missing, or nothing matches the pattern: nothing to list. Anything else says
        // nothing of what the folder holds.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_NO_MORE_FILES) {
          unlisted_.push_back({root_path_, error});
        }
      }
    } else if (!::FindNextFileW(find_handle_.get(), &find_data_)) {
      // FALSE at the end (ERROR_NO_MORE_FILES) and on failure.
      const DWORD error = ::GetLastError();
      if (error != ERROR_NO_MORE_FILES) unlisted_.push_back({root_path_, error});
      find_handle_.reset();
    }

    if (!find_handle_.is_valid()) {
      has_find_data_ = false;
      // The first folder listed is the root, so clearing the pattern here means every later folder
      // is searched with "*".
      pattern_.clear();
      continue;
    }

    const std::wstring_view name = find_data_.cFileName;
    const bool is_dot_dot = name == FilePath::kParentDirectory;
    if (name == FilePath::kCurrentDirectory) continue;
    if (is_dot_dot && !(entry_types_ & INCLUDE_DOT_DOT)) continue;

    FilePath current = root_path_.Append(name);
    if (find_data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // ".." is never descended into: that would climb back up and list forever.
      if (recursive_ && !is_dot_dot) pending_paths_.push(current);
      if (entry_types_ & DIRECTORIES) return current;
    } else if (entry_types_ & FILES) {
      return current;
    }
  }
  // The stack is empty and no search is under way, so everything has been listed.
  return FilePath();
}

}  // namespace base
