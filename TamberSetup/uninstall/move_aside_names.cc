#include "TamberSetup/uninstall/move_aside_names.h"

#include "base/win/windows_include.h"

#include <shlwapi.h>

#include <string>
#include <string_view>

#include "TamberSetup/uninstall/working_folders.h"
#include "base/logging.h"

namespace setup {

namespace {

constexpr int kMaxMoveAsideNumber = 0x40000000;

// Copies a path into a zeroed buffer of MAX_PATH units for the shell's path functions;
// false when it does not fit with its terminator.
bool CopyToPathBuffer(const base::FilePath& path, wchar_t (&buffer)[MAX_PATH]) {
  if (path.value().size() >= MAX_PATH) return false;
  path.value().copy(buffer, path.value().size());
  return true;
}

// The root of a path ("C:\", "\\server\share"), or false when it has none or is too long.
bool StripToRoot(const base::FilePath& path, wchar_t (&root)[MAX_PATH]) {
  return CopyToPathBuffer(path, root) && ::PathStripToRootW(root);
}

}  // namespace

bool GetRemoveFileTempName(const base::FilePath& source, const base::FilePath& temp_dir,
                           base::FilePath* des, bool* is_dir) {
  ASSERT_DEBUG(des);
  ASSERT_DEBUG(is_dir);
  const DWORD attributes = ::GetFileAttributesW(source.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (is_dir) *is_dir = folder;

  // Moving within one volume is a rename; across volumes it would be a copy, so the
  // name is chosen beside the source then. A path too long to examine counts as having
  // no usable root.
  base::FilePath target_dir = source.DirName();
  if (!temp_dir.empty()) {
    wchar_t source_root[MAX_PATH] = {};
    wchar_t temp_root[MAX_PATH] = {};
    if (StripToRoot(source, source_root) && StripToRoot(temp_dir, temp_root) &&
        std::wstring_view(source_root) == std::wstring_view(temp_root)) {
      target_dir = temp_dir.TrimTrailingSeparators();
    }
  }

  const base::FilePath base_name = source.BaseName();
  const std::wstring stem = folder ? base_name.value() : base_name.RemoveExtension().value();
  const std::wstring extension = folder ? std::wstring() : base_name.Extension();
  const std::wstring prefix = L"~" + stem + L"_";
  auto candidate = [&](int number) {
    return target_dir.Append(prefix + std::to_wstring(number) + extension);
  };

  // The numbers in use are expected to run unbroken from 1. Doubling from 1 until a free
  // number turns up and then halving back finds the first free one, as halving over the
  // whole range would, but with a single look-up in the usual case of a free "_1".
  int low = 1;
  int high = 1;
  while (FindPathExists(candidate(high))) {
    if (high >= kMaxMoveAsideNumber) return false;
    low = high + 1;
    high = high > kMaxMoveAsideNumber / 2 ? kMaxMoveAsideNumber : high * 2;
  }
  while (low != high) {
    const int middle = low + (high - low) / 2;
    if (FindPathExists(candidate(middle))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const base::FilePath chosen = candidate(high);
  if (FindPathExists(chosen)) return false;
  if (des) *des = chosen;
  return true;
}

bool GetRemoveFileTempDir(const base::FilePath& path, base::FilePath* file_path) {
  ASSERT_DEBUG(file_path);
  wchar_t path_root[MAX_PATH] = {};
  if (!StripToRoot(path, path_root)) return false;

  base::FilePath base_dir = path;
  base::FilePath temp;
  if (GetWorkingFolderBase(&temp)) {
    wchar_t temp_root[MAX_PATH] = {};
    if (!StripToRoot(temp, temp_root)) return false;
    // Path equality: "c:\" and "C:\" are the same root here.
    if (base::FilePath(path_root).TrimTrailingSeparators().UseBackslashes() ==
        base::FilePath(temp_root).TrimTrailingSeparators().UseBackslashes()) {
      base_dir = temp;
    } else if (RunsAsAdministrator()) {
      // The moves must stay on the install folder's volume. Its root, unlike the install
      // folder's parent, lets no user remove or rename a folder that an administrator made
      // there; a volume without access lists protects nothing, and gets no folder at all.
      base_dir = base::FilePath(path_root);
      DWORD flags = 0;
      // FALSE on failure.
      if (!::GetVolumeInformationW(path_root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
          !(flags & FILE_PERSISTENT_ACLS)) {
        return false;
      }
    }
  }

  return NameFreeSetupFolder(base_dir, file_path);
}

}  // namespace setup
