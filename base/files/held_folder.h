#ifndef BASE_FILES_HELD_FOLDER_H_
#define BASE_FILES_HELD_FOLDER_H_

#include "base/win/windows_include.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

namespace base {

// The answer when a link stands where a folder or file of ours should be
// (ERROR_REPARSE_POINT_ENCOUNTERED).
constexpr DWORD kErrorLinkInTheWay = 4395;

// What a name in a held folder is, as the folder's own listing shows it. kUnlisted: the
// folder could not be listed, so nothing is known of the name (it is not missing).
enum class EntryKind { kMissing, kFile, kFolder, kLink, kUnlisted };

struct HeldEntry {
  std::wstring name;
  EntryKind kind = EntryKind::kMissing;
  uint64_t id = 0;  // the file system's number for it
};

// A folder in a place that the user controls, and every folder on the way to it from a
// folder that the system names (the application-data folders, Documents, the temporary
// folder). A program of the user can put a link in place of any folder there, or rename
// one away and put a link in its place, and so aim what is done below at anything. So the
// way down is opened one folder at a time, each as itself (never what a link there points
// at), relative to the folder above it, and a link anywhere on it refuses the place; every
// folder on the way stays open without delete sharing for as long as the object lives, so
// no program can rename or replace it meanwhile; and everything below is done relative to
// the held handle, never through a path that the system resolves again.
//
// Each operation takes a single name in the held folder and gives a Windows error code,
// ERROR_SUCCESS when done. Move-only.
class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&&) noexcept = default;
  HeldFolder& operator=(HeldFolder&&) noexcept = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Holds `root`, a folder the system names, then each folder of `relative` ("a\b", or
  // empty for the root alone) below it. The root is taken as the system gives it, but
  // must not itself be a link. On failure nothing is held, and `*refused` (optional)
  // names the place that stopped the walk: kErrorLinkInTheWay for a link, the system's
  // answer for a folder that is missing or cannot be opened.
  [[nodiscard]] static DWORD Open(const FilePath& root, std::wstring_view relative,
                                  HeldFolder* folder, FilePath* refused = nullptr);

  // Goes one folder further down, holding it too. On failure the object is unchanged.
  [[nodiscard]] DWORD Descend(std::wstring_view name);

  // Lets go of the deepest folder (never the root), so that it can be removed through the
  // folder above it.
  void Ascend();

  bool is_held() const { return !chain_.empty(); }
  // For log lines only: nothing is ever opened by this path again.
  const FilePath& path() const { return path_; }
  HANDLE handle() const { return chain_.empty() ? INVALID_HANDLE_VALUE : chain_.back().get(); }

  // Everything the folder holds, links marked as such; false when it cannot be listed (the
  // system's answer left as the thread's last error), which never reads as empty.
  [[nodiscard]] bool List(std::vector<HeldEntry>* entries) const;
  // kUnlisted, with the system's answer as the thread's last error, when the folder cannot
  // be listed.
  EntryKind KindOf(std::wstring_view name) const;

  // Deletes a file, a read-only one too (see DeleteFileAt for how).
  [[nodiscard]] DWORD RemoveFile(std::wstring_view name) const;
  // Removes a folder when it is empty; ERROR_DIR_NOT_EMPTY when it is not.
  [[nodiscard]] DWORD RemoveEmptyFolder(std::wstring_view name) const;
  // Deletes a folder with everything in it, or a file. A link met below is removed as a
  // link and never entered (a system that cannot remove a link without reaching its
  // target keeps it, with the folders that hold it). Every folder is held while its
  // content goes. Gives the first failure; ERROR_SUCCESS also when `name` is missing.
  [[nodiscard]] DWORD DeleteTree(std::wstring_view name) const;
  // Moves a file or folder into `destination`, held as well, as `new_name`, which must
  // not exist. A link is not moved.
  [[nodiscard]] DWORD MoveInto(std::wstring_view name, const HeldFolder& destination,
                               std::wstring_view new_name) const;

  // Makes a folder in the held folder when there is none; a plain folder already there is
  // fine (it is then held with Descend). A link there gives kErrorLinkInTheWay and a file
  // ERROR_DIRECTORY: neither is ever removed to make room, since a user's program may have
  // put it there to be followed or to keep the place.
  [[nodiscard]] DWORD CreateFolder(std::wstring_view name) const;
  // CreateFolder, then goes one folder further down, holding it too (a folder just made is
  // held through the handle that made it). On failure the object is unchanged.
  [[nodiscard]] DWORD DescendMaking(std::wstring_view name);
  // Opens a file of the held folder for writing, made when missing, positioned at its end;
  // shared for reading and writing, never for deletion. Only a plain file of its own is
  // written: a link (kErrorLinkInTheWay), a folder (ERROR_ACCESS_DENIED, as CreateFileW
  // answers) and a file with another hard link (ERROR_TOO_MANY_LINKS: what is written
  // would land in the other place too) are refused, and left as they are.
  [[nodiscard]] DWORD OpenFileForAppend(std::wstring_view name, win::ScopedFileHandle* file) const;

 private:
  std::vector<win::ScopedFileHandle> chain_;  // from the root down
  FilePath path_;
};

// The way down for entries named by a full path: places that the system itself guards
// (the install folder, the uninstaller's own working folders) and what is only known by
// its path. Together with HeldFolder these are the only calls that delete, move or ask the
// restart for anything. Each opens a name as itself where it acts by handle, and gives a
// Windows error code, ERROR_SUCCESS when done, also left as the thread's last error.

// Deletes a file. Installers mark data files read-only, and the system would otherwise keep
// them for good, even at the restart: such a file is deleted with the disposition that
// ignores the attribute. A system without it (before Windows 10 1809, or another file
// system) has the attribute cleared first, by handle, but only on a file with no other
// hard link: the attribute belongs to the file, so clearing it would strike every other
// name it has, outside the tree too. A file with other links stays read-only and stays.
// On failure the code is that of the first attempt.
[[nodiscard]] DWORD DeleteFileAt(const FilePath& path);
// Removes a folder when it is empty (ERROR_DIR_NOT_EMPTY when it is not).
[[nodiscard]] DWORD RemoveEmptyFolderAt(const FilePath& path);
// Removes a link (a junction, a symbolic link, any reparse point) as a link, never what it
// points at: ERROR_NOT_A_REPARSE_POINT for anything else.
[[nodiscard]] DWORD RemoveLinkAt(const FilePath& path);
// Deletes a folder with everything in it: files and links first, then the subfolders,
// deepest first, then the folder; a file or a link named is deleted as such. Links are
// removed as links and never entered. Each folder is held open without delete sharing
// while its content goes. Gives the first failure.
[[nodiscard]] DWORD DeleteTreeAt(const FilePath& path);

// Deletes a file that nobody else holds, and nothing else: opened without sharing, it can
// have no other handle, so its path is free when this returns true. A file held by another
// process, a loaded module, a read-only file, a folder and a link all stay, untouched.
[[nodiscard]] bool DeleteUnheldFileAt(const FilePath& path);
// Removes an empty folder that nobody else holds, the file system itself vouching that it
// is empty: ERROR_SUCCESS, ERROR_DIR_NOT_EMPTY, or another code when it was left untouched
// (held by another process, not a plain folder, a link).
[[nodiscard]] DWORD RemoveUnheldEmptyFolderAt(const FilePath& path);

// Moves (renames) a file or folder to a name that must not exist; across volumes it is
// copied and the source deleted.
[[nodiscard]] DWORD MoveEntry(const FilePath& source, const FilePath& destination);
// The same within one volume, over a file that may exist.
[[nodiscard]] DWORD MoveEntryReplacing(const FilePath& source, const FilePath& destination);

// Asks the system to delete the path at the next restart (a folder goes only if empty by
// then). False for a path of MAX_PATH or more characters, which the restart list cannot
// hold.
[[nodiscard]] bool ScheduleDeleteAtRestart(const FilePath& path);
// Asks the system to rename the path at the next restart (the destination must not exist
// by then).
[[nodiscard]] bool ScheduleMoveAtRestart(const FilePath& source, const FilePath& destination);

// A request for the next restart: the entry it acts on, and the name that entry is to
// take, empty for a deletion.
struct RestartRequest {
  FilePath source;
  FilePath destination;
};

// Takes requests that this process made out of the restart list again: for each of
// `requests`, every pair of the list that names the same source and destination (an
// earlier run cut short may have asked for the same). Names compare as the system compares them, in
// any of the forms it stores. The list is every program's: it is read right before it is
// written, written only when a pair goes, every other pair stays unit for unit and in its
// order, and a list left without pairs is deleted. `withdrawn` receives, for each request,
// whether it was taken out. A Windows error code; ERROR_SUCCESS also when the list holds
// none of them.
[[nodiscard]] DWORD WithdrawRestartRequests(const std::vector<RestartRequest>& requests,
                                            std::vector<bool>* withdrawn);

namespace internal {

// The restart list's data (REG_MULTI_SZ units, as stored) without those pairs, as above;
// empty when no pair is left.
std::wstring WithoutRestartRequests(std::wstring_view list,
                                    const std::vector<RestartRequest>& requests,
                                    std::vector<bool>* withdrawn);

// WithdrawRestartRequests on a list kept in another value.
[[nodiscard]] DWORD WithdrawRestartRequestsIn(HKEY root, const wchar_t* key_name,
                                              const wchar_t* value_name,
                                              const std::vector<RestartRequest>& requests,
                                              std::vector<bool>* withdrawn);

}  // namespace internal

}  // namespace base

#endif  // BASE_FILES_HELD_FOLDER_H_
