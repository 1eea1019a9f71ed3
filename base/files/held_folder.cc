#include "base/files/held_folder.h"

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/win/registry.h"
#include "base/win/system_function.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace base {

namespace {

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG,
                                              ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NTSTATUS);

template <typename Function>
Function NtdllFunction(const char* name) {
  return win::LoadedModuleFunction<Function>(L"ntdll.dll", name);
}

// The Windows error code for a failed NTSTATUS.
DWORD DosErrorOf(NTSTATUS status) {
  static const auto to_dos_error =
      NtdllFunction<RtlNtStatusToDosErrorFunction>("RtlNtStatusToDosError");
  return to_dos_error ? to_dos_error(status) : ERROR_GEN_FAILURE;
}

// Enough to walk a folder and to list it; the folder can still be written by others.
constexpr ACCESS_MASK kHoldAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without FILE_SHARE_DELETE no other handle can rename or delete the folder while held.
constexpr ULONG kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kAllSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The name itself, never what a link there points at.
constexpr ULONG kOwnEntry =
    FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

bool IsSingleName(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/") == std::wstring_view::npos;
}

EntryKind KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder : EntryKind::kFile;
}

// Lists a folder through its handle, so that what is listed is the folder that is held.
bool ListHandle(HANDLE folder, std::vector<HeldEntry>* entries) {
  constexpr size_t kBufferBytes = 64 * 1024;
  std::vector<ULONGLONG> storage(kBufferBytes / sizeof(ULONGLONG));  // aligned
  unsigned char* const buffer = reinterpret_cast<unsigned char*>(storage.data());
  for (bool first = true;; first = false) {
    // FALSE when nothing is left (ERROR_NO_MORE_FILES) or on failure.
    if (!::GetFileInformationByHandleEx(
            folder, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer,
            kBufferBytes)) {
      const DWORD error = ::GetLastError();
      // A folder without even "." and ".." (a volume's root can be one) answers "no such
      // file" at once: empty, not a failure.
      if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) return true;
      ::SetLastError(error);
      return false;
    }
    for (size_t offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        entries->push_back({std::wstring(name), KindOfAttributes(info->FileAttributes),
                            static_cast<uint64_t>(info->FileId.QuadPart)});
      }
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
}

DWORD FindEntry(HANDLE folder, std::wstring_view name, HeldEntry* found) {
  if (!IsSingleName(name)) return ERROR_INVALID_NAME;
  std::vector<HeldEntry> entries;
  if (!ListHandle(folder, &entries)) {
    // Never "not found": what a folder that cannot be listed holds is unknown.
    const DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ? ERROR_GEN_FAILURE : error;
  }
  for (HeldEntry& entry : entries) {
    if (EqualsIgnoreCase(entry.name, name)) {
      *found = std::move(entry);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// Makes `name` relative to the folder's handle (`disposition` FILE_CREATE, so that anything
// that took the name meanwhile, a link too, fails the call instead of being followed) or
// opens it as itself (FILE_OPEN).
DWORD CreateRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                     ULONG disposition, ULONG options, win::ScopedFileHandle* opened) {
  static const auto nt_create_file = NtdllFunction<NtCreateFileFunction>("NtCreateFile");
  if (!nt_create_file) return ERROR_PROC_NOT_FOUND;
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = const_cast<wchar_t*>(name.c_str());
  unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status_block = {};
  HANDLE handle = INVALID_HANDLE_VALUE;
  // An NTSTATUS: negative on failure. A new entry gets the folder's inherited rights.
  const NTSTATUS status = nt_create_file(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                                         &attributes, &status_block, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                                         options | kOwnEntry, nullptr, 0);
  if (status < 0) return DosErrorOf(status);
  opened->reset(handle);
  return ERROR_SUCCESS;
}

// Opens `name` relative to the folder's handle, as itself.
DWORD OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG sharing,
                   ULONG options, win::ScopedFileHandle* opened) {
  return CreateRelative(folder, name, access, sharing, FILE_OPEN, options, opened);
}

// The attributes of what a handle stands on. Not GetFileInformationByHandle: it also asks
// for the volume's serial number, which under Wine costs twice the whole delete of a folder.
bool AttributesOf(HANDLE handle, DWORD* attributes) {
  FILE_BASIC_INFO basic;
  // FALSE on failure.
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) return false;
  *attributes = basic.FileAttributes;
  return true;
}

// The file system's number for what a handle stands on: the FileId of its folder's listing.
DWORD IdOf(HANDLE handle, uint64_t* id) {
  using NtQueryInformationFileFunction =
      NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  static const auto query =
      NtdllFunction<NtQueryInformationFileFunction>("NtQueryInformationFile");
  if (!query) return ERROR_PROC_NOT_FOUND;
  constexpr auto kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
  LARGE_INTEGER index_number = {};  // FILE_INTERNAL_INFORMATION
  IO_STATUS_BLOCK status_block = {};
  // An NTSTATUS: negative on failure.
  const NTSTATUS status =
      query(handle, &status_block, &index_number, sizeof(index_number), kFileInternalInformation);
  if (status < 0) return DosErrorOf(status);
  *id = static_cast<uint64_t>(index_number.QuadPart);
  return ERROR_SUCCESS;
}

// Opens an entry that the folder's listing showed, relative to the folder's handle and as
// itself. The handle must then show the very entry that was listed: a link, or anything
// put in its place since the listing, is refused. (A system that opens what a link points
// at even when told not to shows another file there, never the listed one.)
DWORD OpenEntry(HANDLE folder, const HeldEntry& entry, ACCESS_MASK access, ULONG sharing,
                ULONG options, win::ScopedFileHandle* opened) {
  win::ScopedFileHandle held;
  if (const DWORD error = OpenRelative(folder, entry.name, access, sharing, options, &held)) {
    return error;
  }
  DWORD attributes = 0;
  if (!AttributesOf(held.get(), &attributes)) return ::GetLastError();
  uint64_t id = 0;
  if (const DWORD error = IdOf(held.get(), &id)) return error;
  if (KindOfAttributes(attributes) != entry.kind || id != entry.id) {
    return kErrorLinkInTheWay;
  }
  *opened = std::move(held);
  return ERROR_SUCCESS;
}

DWORD MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  // FALSE on failure; otherwise the entry goes when its last handle closes.
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof(disposition))
             ? ERROR_SUCCESS
             : ::GetLastError();
}

// FILE_DISPOSITION_INFO_EX (Windows 10 1809 on), which the headers of the pinned Windows
// version do not declare.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
struct DispositionEx {
  DWORD flags;
};

// The answers of a system or file system that lacks the extended disposition or the flag.
bool IsUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// Sets the file's attributes, times left as they are. No attribute left must be said as
// "normal": 0 leaves the attributes as they are.
bool SetAttributesByHandle(HANDLE file, const FILE_BASIC_INFO& current, DWORD attributes) {
  FILE_BASIC_INFO basic = current;
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  // Times of 0 are left as they are.
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
  // FALSE on failure.
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

// Marks a file for deletion, a read-only one too. The attribute belongs to the file, not to
// the name: clearing it on a file with other hard links would make the file writable under
// every other name it has, a name outside the tree being removed among them. So the
// disposition that ignores the attribute goes first; only where the system lacks it is the
// attribute cleared, and then only on a file with this one name (and put back when the
// delete fails all the same). On failure the code is that of the plain delete.
DWORD MarkFileForDeletion(HANDLE file) {
  DispositionEx disposition = {kDispositionDelete | kDispositionIgnoreReadOnly};
  // FALSE on failure; otherwise the file goes when its last handle closes.
  if (::SetFileInformationByHandle(file, kFileDispositionInfoEx, &disposition,
                                   sizeof(disposition))) {
    return ERROR_SUCCESS;
  }
  const DWORD extended_error = ::GetLastError();
  if (!IsUnsupported(extended_error)) return extended_error;
  const DWORD error = MarkForDeletion(file);
  if (error != ERROR_ACCESS_DENIED) return error;

  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  // FALSE on failure.
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ||
      !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)) ||
      standard.NumberOfLinks != 1) {
    return error;
  }
  if (!SetAttributesByHandle(file, basic, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY)) {
    return error;
  }
  if (MarkForDeletion(file) == ERROR_SUCCESS) return ERROR_SUCCESS;
  // Kept after all: kept as it was.
  static_cast<void>(SetAttributesByHandle(file, basic, basic.FileAttributes));
  return error;
}

DWORD DeleteFileEntry(HANDLE folder, const HeldEntry& entry) {
  win::ScopedFileHandle file;
  if (const DWORD error = OpenEntry(folder, entry, DELETE | FILE_WRITE_ATTRIBUTES, kAllSharing,
                                    FILE_NON_DIRECTORY_FILE, &file)) {
    return error;
  }
  return MarkFileForDeletion(file.get());
}

// A link goes as a link; a handle that does not stand on the link itself is never used to
// delete, since that would delete what the link points at (a system that opens a link's
// target even when told not to shows the target's attributes here).
DWORD MarkLinkForDeletion(HANDLE link) {
  DWORD attributes = 0;
  if (!AttributesOf(link, &attributes)) return ::GetLastError();
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_NOT_A_REPARSE_POINT;
  return MarkForDeletion(link);
}

DWORD RemoveLinkEntry(HANDLE folder, const HeldEntry& entry) {
  win::ScopedFileHandle link;
  if (const DWORD error = OpenRelative(folder, entry.name, DELETE, kAllSharing, 0, &link)) {
    return error;
  }
  return MarkLinkForDeletion(link.get());
}

DWORD RenameByHandle(HANDLE moved, HANDLE folder, std::wstring_view new_name) {
  const size_t name_bytes = new_name.size() * sizeof(wchar_t);
  std::vector<ULONGLONG> storage((sizeof(FILE_RENAME_INFO) + name_bytes) / sizeof(ULONGLONG) + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, new_name.data(), name_bytes);
  // FALSE on failure.
  if (!::SetFileInformationByHandle(moved, FileRenameInfo, rename,
                                    static_cast<DWORD>(storage.size() * sizeof(ULONGLONG)))) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

// The first failure of a walk is the one it reports.
void KeepFirst(DWORD* first, DWORD error) {
  if (*first == ERROR_SUCCESS) *first = error;
}

// A folder of a tree being deleted: held while its content goes, then marked (it goes when
// the hold ends), or kept with the answer that refused its delete.
struct HeldLevel {
  win::ScopedFileHandle held;
  DWORD delete_error = ERROR_SUCCESS;  // why the folder itself cannot go, if it cannot
  std::vector<HeldEntry> content;
  size_t next = 0;  // the next entry of `content` to go
};

// Holds a listed folder for its delete and lists it. The error when it cannot be held or
// listed: then it stays, with all it holds.
DWORD HoldLevel(HANDLE folder, const HeldEntry& entry, HeldLevel* level) {
  DWORD error = OpenEntry(folder, entry, kHoldAccess | DELETE, kHoldSharing, FILE_DIRECTORY_FILE,
                          &level->held);
  // A folder that another process holds (its current folder, say) cannot go, but its
  // content still can.
  if (error != ERROR_SUCCESS) {
    level->delete_error = error;
    error = OpenEntry(folder, entry, kHoldAccess, kHoldSharing, FILE_DIRECTORY_FILE, &level->held);
    if (error != ERROR_SUCCESS) return error;
  }
  if (!ListHandle(level->held.get(), &level->content)) return ::GetLastError();
  return ERROR_SUCCESS;
}

// Depth first, with a stack of its own rather than the thread's: a tree may be deeper than
// any thread's stack allows. Every folder on the way down stays held.
DWORD DeleteEntryTree(HANDLE folder, const HeldEntry& entry) {
  switch (entry.kind) {
    case EntryKind::kMissing:
      return ERROR_SUCCESS;
    case EntryKind::kLink:
      return RemoveLinkEntry(folder, entry);
    case EntryKind::kFile:
      return DeleteFileEntry(folder, entry);
    case EntryKind::kUnlisted:
      return ERROR_INVALID_PARAMETER;  // never listed as such
    case EntryKind::kFolder:
      break;
  }
  std::vector<HeldLevel> stack(1);
  if (const DWORD error = HoldLevel(folder, entry, &stack.back())) return error;
  DWORD first_error = ERROR_SUCCESS;
  while (!stack.empty()) {
    HeldLevel& level = stack.back();
    if (level.next < level.content.size()) {
      const HeldEntry child = level.content[level.next++];
      const HANDLE parent = level.held.get();
      switch (child.kind) {
        case EntryKind::kLink:
          KeepFirst(&first_error, RemoveLinkEntry(parent, child));
          break;
        case EntryKind::kFolder: {
          HeldLevel below;
          if (const DWORD error = HoldLevel(parent, child, &below)) {
            KeepFirst(&first_error, error);
          } else {
            stack.push_back(std::move(below));  // `level` is not used past this point
          }
          break;
        }
        default:
          KeepFirst(&first_error, DeleteFileEntry(parent, child));
          break;
      }
      continue;
    }
    // Refused while anything is left in it; otherwise it goes when its hold ends, below.
    KeepFirst(&first_error, level.delete_error != ERROR_SUCCESS ? level.delete_error
                                                                : MarkForDeletion(level.held.get()));
    stack.pop_back();
  }
  return first_error;
}

}  // namespace

DWORD HeldFolder::Open(const FilePath& root, std::wstring_view relative, HeldFolder* folder,
                       FilePath* refused) {
  *folder = HeldFolder();
  HeldFolder walk;
  walk.path_ = root;
  auto refuse = [&](DWORD error) {
    if (refused) *refused = walk.path_;
    return error;
  };
  if (!root.IsAbsolute()) return refuse(ERROR_BAD_PATHNAME);
  win::ScopedFileHandle handle(::CreateFileW(root.value().c_str(), kHoldAccess, kHoldSharing,
                                             nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
  if (!handle.is_valid()) return refuse(::GetLastError());
  DWORD attributes = 0;
  if (!AttributesOf(handle.get(), &attributes)) return refuse(::GetLastError());
  // Asked of the handle and, now that the folder is held, of its name: a system that opens a
  // link's target shows the link only there.
  const DWORD by_name = ::GetFileAttributesW(root.value().c_str());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      (by_name != INVALID_FILE_ATTRIBUTES && (by_name & FILE_ATTRIBUTE_REPARSE_POINT))) {
    return refuse(kErrorLinkInTheWay);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return refuse(ERROR_DIRECTORY);
  walk.chain_.push_back(std::move(handle));

  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = relative.size();
    const std::wstring_view name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (const DWORD error = walk.Descend(name)) {
      walk.path_ = walk.path_.Append(name);
      return refuse(error);
    }
  }
  *folder = std::move(walk);
  return ERROR_SUCCESS;
}

DWORD HeldFolder::Descend(std::wstring_view name) {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  HeldEntry entry;
  if (const DWORD error = FindEntry(handle(), name, &entry)) {
    return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
  if (entry.kind != EntryKind::kFolder) return ERROR_DIRECTORY;
  win::ScopedFileHandle child;
  if (const DWORD error =
          OpenEntry(handle(), entry, kHoldAccess, kHoldSharing, FILE_DIRECTORY_FILE, &child)) {
    return error;
  }
  chain_.push_back(std::move(child));
  path_ = path_.Append(entry.name);
  return ERROR_SUCCESS;
}

void HeldFolder::Ascend() {
  if (chain_.size() < 2) return;
  chain_.pop_back();
  path_ = path_.DirName();
}

bool HeldFolder::List(std::vector<HeldEntry>* entries) const {
  if (!is_held()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return ListHandle(handle(), entries);
}

EntryKind HeldFolder::KindOf(std::wstring_view name) const {
  if (!is_held()) return EntryKind::kMissing;
  HeldEntry entry;
  const DWORD error = FindEntry(handle(), name, &entry);
  if (error == ERROR_SUCCESS) return entry.kind;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_NAME) return EntryKind::kMissing;
  ::SetLastError(error);
  return EntryKind::kUnlisted;
}

DWORD HeldFolder::RemoveFile(std::wstring_view name) const {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  HeldEntry entry;
  if (const DWORD error = FindEntry(handle(), name, &entry)) return error;
  if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
  if (entry.kind != EntryKind::kFile) return ERROR_ACCESS_DENIED;  // as DeleteFileW on a folder
  return DeleteFileEntry(handle(), entry);
}

DWORD HeldFolder::RemoveEmptyFolder(std::wstring_view name) const {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  HeldEntry entry;
  if (const DWORD error = FindEntry(handle(), name, &entry)) return error;
  if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
  if (entry.kind != EntryKind::kFolder) return ERROR_DIRECTORY;
  win::ScopedFileHandle folder;
  if (const DWORD error = OpenEntry(handle(), entry, kHoldAccess | DELETE, kHoldSharing,
                                    FILE_DIRECTORY_FILE, &folder)) {
    return error;
  }
  return MarkForDeletion(folder.get());
}

DWORD HeldFolder::DeleteTree(std::wstring_view name) const {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  HeldEntry entry;
  const DWORD error = FindEntry(handle(), name, &entry);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  // The place itself being a link refuses it; only links further down are removed.
  if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
  return DeleteEntryTree(handle(), entry);
}

DWORD HeldFolder::MoveInto(std::wstring_view name, const HeldFolder& destination,
                           std::wstring_view new_name) const {
  if (!is_held() || !destination.is_held()) return ERROR_INVALID_HANDLE;
  if (!IsSingleName(new_name)) return ERROR_INVALID_NAME;
  // A rename never leaves its volume on Windows; a system that would carry it across
  // (Wine, whose drives may share one file system) is held to that.
  BY_HANDLE_FILE_INFORMATION here = {};
  BY_HANDLE_FILE_INFORMATION there = {};
  // Each FALSE on failure.
  if (!::GetFileInformationByHandle(handle(), &here) ||
      !::GetFileInformationByHandle(destination.handle(), &there)) {
    return ::GetLastError();
  }
  if (here.dwVolumeSerialNumber != there.dwVolumeSerialNumber) return ERROR_NOT_SAME_DEVICE;
  HeldEntry entry;
  if (const DWORD error = FindEntry(handle(), name, &entry)) return error;
  if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
  win::ScopedFileHandle moved;
  if (const DWORD error = OpenEntry(handle(), entry, DELETE, kAllSharing, 0, &moved)) return error;

  // The new name is looked up relative to the held destination, not through a path. A
  // system that takes no folder handle for a rename is given the destination's full path,
  // which lies in a folder that is held as well.
  DWORD error = RenameByHandle(moved.get(), destination.handle(), new_name);
  if (error == ERROR_INVALID_PARAMETER) {
    error = RenameByHandle(moved.get(), nullptr,
                           L"\\??\\" + destination.path().Append(new_name).value());
  }
  return error;
}

namespace {

bool NameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// What was made must be a plain entry of `kind`. Made with FILE_CREATE it is new, so it is
// ours: nothing that stood there was followed. (Not asked of the folder's listing, which a
// system may keep from before for as long as the folder's handle lives.)
DWORD CheckMadeEntry(EntryKind kind, HANDLE made) {
  DWORD attributes = 0;
  if (!AttributesOf(made, &attributes)) return ::GetLastError();
  return KindOfAttributes(attributes) == kind ? ERROR_SUCCESS : kErrorLinkInTheWay;
}

// Makes the folder `name` in `folder` when it is missing: `made` then holds it; left empty
// when a plain folder is there already.
DWORD MakeFolder(HANDLE folder, std::wstring_view name, win::ScopedFileHandle* made) {
  if (!IsSingleName(name)) return ERROR_INVALID_NAME;
  // A second look when the name was taken between the listing and the making.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HeldEntry entry;
    const DWORD error = FindEntry(folder, name, &entry);
    if (error == ERROR_SUCCESS) {
      if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
      return entry.kind == EntryKind::kFolder ? ERROR_SUCCESS : ERROR_DIRECTORY;
    }
    if (error != ERROR_FILE_NOT_FOUND) return error;
    const DWORD made_error = CreateRelative(folder, std::wstring(name), kHoldAccess, kHoldSharing,
                                            FILE_CREATE, FILE_DIRECTORY_FILE, made);
    if (NameTaken(made_error)) continue;
    if (made_error != ERROR_SUCCESS) return made_error;
    if (const DWORD check_error = CheckMadeEntry(EntryKind::kFolder, made->get())) {
      made->reset();
      return check_error;
    }
    return ERROR_SUCCESS;
  }
  return ERROR_ALREADY_EXISTS;
}

// How many names the file a handle stands on has; writing it writes every one of them.
DWORD LinkCountOf(HANDLE file, DWORD* links) {
  FILE_STANDARD_INFO standard;
  // FALSE on failure.
  if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard))) {
    return ::GetLastError();
  }
  *links = standard.NumberOfLinks;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD HeldFolder::CreateFolder(std::wstring_view name) const {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  win::ScopedFileHandle made;
  return MakeFolder(handle(), name, &made);
}

DWORD HeldFolder::DescendMaking(std::wstring_view name) {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  win::ScopedFileHandle made;
  if (const DWORD error = MakeFolder(handle(), name, &made)) return error;
  if (!made) return Descend(name);
  // Held through the handle that made it: the listing above may not show it yet.
  chain_.push_back(std::move(made));
  path_ = path_.Append(name);
  return ERROR_SUCCESS;
}

DWORD HeldFolder::OpenFileForAppend(std::wstring_view name, win::ScopedFileHandle* file) const {
  if (!is_held()) return ERROR_INVALID_HANDLE;
  if (!IsSingleName(name)) return ERROR_INVALID_NAME;
  // FILE_WRITE_DATA lets a caller rewrite the file from its start; no DELETE, no WRITE_DAC.
  constexpr ACCESS_MASK kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA;
  constexpr ULONG kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HeldEntry entry;
    DWORD error = FindEntry(handle(), name, &entry);
    win::ScopedFileHandle opened;
    if (error == ERROR_SUCCESS) {
      if (entry.kind == EntryKind::kLink) return kErrorLinkInTheWay;
      if (entry.kind != EntryKind::kFile) return ERROR_ACCESS_DENIED;
      error = OpenEntry(handle(), entry, kWrite, kSharing, FILE_NON_DIRECTORY_FILE, &opened);
      if (error != ERROR_SUCCESS) return error;
    } else if (error == ERROR_FILE_NOT_FOUND) {
      error = CreateRelative(handle(), std::wstring(name), kWrite, kSharing, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE, &opened);
      if (NameTaken(error)) continue;
      if (error != ERROR_SUCCESS) return error;
      error = CheckMadeEntry(EntryKind::kFile, opened.get());
      if (error != ERROR_SUCCESS) return error;
    } else {
      return error;
    }
    DWORD links = 0;
    if (const DWORD links_error = LinkCountOf(opened.get(), &links)) return links_error;
    if (links > 1) return ERROR_TOO_MANY_LINKS;
    LARGE_INTEGER end = {};
    // FALSE on failure.
    if (!::SetFilePointerEx(opened.get(), end, nullptr, FILE_END)) return ::GetLastError();
    *file = std::move(opened);
    return ERROR_SUCCESS;
  }
  return ERROR_ALREADY_EXISTS;
}

namespace {

// Opens a name by its path as itself, never what a link there points at; folders too.
constexpr DWORD kOwnEntryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

win::ScopedFileHandle OpenOwnEntryAt(const FilePath& path, DWORD access, DWORD sharing,
                                     DWORD flags = kOwnEntryFlags) {
  return win::ScopedFileHandle(::CreateFileW(path.value().c_str(), access, sharing, nullptr,
                                             OPEN_EXISTING, flags, nullptr));
}

// The code of a call that reports failure through the thread's last error, left there.
DWORD Result(BOOL succeeded) {
  if (succeeded) return ERROR_SUCCESS;
  return ::GetLastError();
}

DWORD Leave(DWORD error) {
  if (error != ERROR_SUCCESS) ::SetLastError(error);
  return error;
}

}  // namespace

DWORD DeleteFileAt(const FilePath& path) {
  // DeleteFileW returns FALSE on failure.
  if (::DeleteFileW(path.value().c_str())) return ERROR_SUCCESS;
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED) return Leave(error);
  // Perhaps read-only. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  const win::ScopedFileHandle file =
      OpenOwnEntryAt(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kAllSharing,
                     FILE_FLAG_OPEN_REPARSE_POINT);
  DWORD attributes = 0;
  if (!file.is_valid() || !AttributesOf(file.get(), &attributes) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return Leave(error);
  }
  // Goes when the handle closes, on return.
  return MarkFileForDeletion(file.get()) == ERROR_SUCCESS ? ERROR_SUCCESS : Leave(error);
}

DWORD RemoveEmptyFolderAt(const FilePath& path) {
  // FALSE on failure.
  return Result(::RemoveDirectoryW(path.value().c_str()));
}

DWORD RemoveLinkAt(const FilePath& path) {
  const win::ScopedFileHandle link =
      OpenOwnEntryAt(path, DELETE | FILE_READ_ATTRIBUTES, kAllSharing);
  if (!link.is_valid()) return ::GetLastError();
  return Leave(MarkLinkForDeletion(link.get()));
}

namespace {

constexpr DWORD kListing = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY;

// A folder of a tree being deleted by path: held while its content goes.
struct PathLevel {
  FilePath path;
  win::ScopedFileHandle held;
  bool deletable = false;
  std::vector<FilePath> subfolders;
  size_t next = 0;  // the next of `subfolders` to go
};

// Deletes `path` when it is a link or a file. A folder is held and its files and links go;
// it is then left in `level`, for its subfolders and itself. The first failure is kept.
void EnterAt(const FilePath& path, PathLevel* level, bool* entered, DWORD* first_error) {
  *entered = false;
  win::ScopedFileHandle held = OpenOwnEntryAt(path, DELETE | kListing, kHoldSharing);
  // A folder that another process holds (its current folder, say) cannot go, but its
  // content still can.
  const bool deletable = held.is_valid();
  if (!deletable) held = OpenOwnEntryAt(path, kListing, kHoldSharing);
  if (!held.is_valid()) return KeepFirst(first_error, ::GetLastError());
  DWORD attributes = 0;
  if (!AttributesOf(held.get(), &attributes)) return KeepFirst(first_error, ::GetLastError());
  // Asked of the handle and, now that the name is held, of the name: a system that opens
  // a link's target shows the link only there.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsLink(path)) {
    held.reset();
    return KeepFirst(first_error, RemoveLinkAt(path));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    held.reset();
    return KeepFirst(first_error, DeleteFileAt(path));
  }
  std::vector<HeldEntry> content;
  // Listed through the held handle, so that what is listed is the folder that was checked.
  if (!ListHandle(held.get(), &content)) KeepFirst(first_error, ::GetLastError());
  level->path = path;
  level->deletable = deletable;
  for (const HeldEntry& entry : content) {
    const FilePath child = path.Append(entry.name);
    switch (entry.kind) {
      case EntryKind::kLink:
        KeepFirst(first_error, RemoveLinkAt(child));
        break;
      case EntryKind::kFolder:
        level->subfolders.push_back(child);
        break;
      default:
        KeepFirst(first_error, DeleteFileAt(child));
        break;
    }
  }
  level->held = std::move(held);
  *entered = true;
}

}  // namespace

DWORD DeleteTreeAt(const FilePath& path) {
  // Depth first, with a stack of its own rather than the thread's: a tree may be deeper
  // than any thread's stack allows.
  DWORD first_error = ERROR_SUCCESS;
  std::vector<PathLevel> stack(1);
  bool entered = false;
  EnterAt(path, &stack.back(), &entered, &first_error);
  if (!entered) return Leave(first_error);
  while (!stack.empty()) {
    PathLevel& level = stack.back();
    if (level.next < level.subfolders.size()) {
      const FilePath subfolder = level.subfolders[level.next++];
      PathLevel below;
      EnterAt(subfolder, &below, &entered, &first_error);
      if (entered) stack.push_back(std::move(below));  // `level` is not used past this point
      continue;
    }
    if (!level.deletable) {
      level.held.reset();
      // Tried again by name, for the system's own answer.
      KeepFirst(&first_error, RemoveEmptyFolderAt(level.path));
    } else {
      // Refused while anything is left in it; otherwise it goes when the handle closes.
      KeepFirst(&first_error, MarkForDeletion(level.held.get()));
    }
    stack.pop_back();
  }
  return Leave(first_error);
}

bool DeleteUnheldFileAt(const FilePath& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  return OpenOwnEntryAt(path, DELETE, 0, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT)
      .is_valid();
}

DWORD RemoveUnheldEmptyFolderAt(const FilePath& path) {
  const win::ScopedFileHandle folder = OpenOwnEntryAt(path, DELETE | FILE_READ_ATTRIBUTES, 0);
  if (!folder.is_valid()) return ::GetLastError();
  // Asked of the open handle: the name may have changed hands since any earlier look.
  DWORD attributes = 0;
  if (!AttributesOf(folder.get(), &attributes)) return ::GetLastError();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorLinkInTheWay;
  // Refused for a folder with content; otherwise the folder goes when the handle closes.
  return MarkForDeletion(folder.get());
}

DWORD MoveEntry(const FilePath& source, const FilePath& destination) {
  // FALSE on failure.
  return Result(::MoveFileExW(source.value().c_str(), destination.value().c_str(),
                              MOVEFILE_COPY_ALLOWED));
}

DWORD MoveEntryReplacing(const FilePath& source, const FilePath& destination) {
  return Result(::MoveFileExW(source.value().c_str(), destination.value().c_str(),
                              MOVEFILE_REPLACE_EXISTING));
}

bool ScheduleDeleteAtRestart(const FilePath& path) {
  if (path.value().size() >= MAX_PATH) return false;
  return ::MoveFileExW(path.value().c_str(), nullptr,
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool ScheduleMoveAtRestart(const FilePath& source, const FilePath& destination) {
  return ::MoveFileExW(source.value().c_str(), destination.value().c_str(),
                       MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

namespace {

constexpr wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingOperations[] = L"PendingFileRenameOperations";
constexpr wchar_t kPendingOperationsSecond[] = L"PendingFileRenameOperations2";

// A name in the one form both sides are compared in: a full path, "\\server\share\..." for
// a network path, without the kernel's or the long-path prefix and trailing separators.
std::wstring ComparableName(std::wstring name) {
  if (name.starts_with(L"\\??\\") || name.starts_with(L"\\\\?\\")) name.erase(0, 4);
  if (StartsWithIgnoreCase(name, L"UNC\\")) name.replace(0, 3, L"\\");
  while (name.size() > 1 && name.back() == L'\\') name.pop_back();
  return name;
}

// The restart list stores each name as the system's full path; the request as given.
std::wstring ComparableRequestName(const FilePath& path) {
  if (path.empty()) return std::wstring();
  FilePath full = path;
  if (!AbsolutePath(&full)) full = path;
  return ComparableName(full.value());
}

// A destination of the list: "!" before it asks to replace what is there.
std::wstring ComparableListDestination(std::wstring_view destination) {
  if (destination.starts_with(L'!')) destination.remove_prefix(1);
  return ComparableName(std::wstring(destination));
}

struct ListPair {
  size_t begin = 0;  // the source's first unit
  size_t end = 0;    // past the destination's terminator
  std::wstring source;
  std::wstring destination;
};

// The list's pairs in order; whatever follows the last whole pair (the empty string that
// ends the list, and anything after it) is left to the caller as it is.
std::vector<ListPair> SplitPairs(std::wstring_view list, size_t* tail) {
  std::vector<ListPair> pairs;
  size_t at = 0;
  for (;;) {
    // An empty source ends the list, as it ends the restart's own reading of it.
    if (at >= list.size() || list[at] == L'\0') break;
    const size_t source_end = list.find(L'\0', at);
    if (source_end == std::wstring_view::npos) break;
    const size_t destination_end = list.find(L'\0', source_end + 1);
    if (destination_end == std::wstring_view::npos) break;
    pairs.push_back({at, destination_end + 1,
                     ComparableName(std::wstring(list.substr(at, source_end - at))),
                     ComparableListDestination(
                         list.substr(source_end + 1, destination_end - source_end - 1))});
    at = destination_end + 1;
  }
  *tail = at;
  return pairs;
}

}  // namespace

namespace internal {

std::wstring WithoutRestartRequests(std::wstring_view list,
                                    const std::vector<RestartRequest>& requests,
                                    std::vector<bool>* withdrawn) {
  withdrawn->assign(requests.size(), false);
  size_t tail = 0;
  const std::vector<ListPair> pairs = SplitPairs(list, &tail);
  std::vector<bool> taken(pairs.size(), false);
  for (size_t r = 0; r < requests.size(); ++r) {
    const std::wstring source = ComparableRequestName(requests[r].source);
    const std::wstring destination = ComparableRequestName(requests[r].destination);
    if (source.empty()) continue;
    // Every equal pair: one that an earlier run, cut short, asked for is as moot as this
    // run's, and would take a reinstalled product's file at the restart.
    for (size_t p = 0; p < pairs.size(); ++p) {
      if (!EqualsIgnoreCase(pairs[p].source, source) ||
          !EqualsIgnoreCase(pairs[p].destination, destination)) {
        continue;
      }
      taken[p] = true;
      (*withdrawn)[r] = true;
    }
  }
  std::wstring kept;
  bool any_kept = false;
  for (size_t p = 0; p < pairs.size(); ++p) {
    if (taken[p]) continue;
    kept.append(list.substr(pairs[p].begin, pairs[p].end - pairs[p].begin));
    any_kept = true;
  }
  // Nothing but the list's end left: no list. Anything else after it stays as it was.
  const std::wstring_view rest = list.substr(tail);
  if (!any_kept && rest.find_first_not_of(L'\0') == std::wstring_view::npos) {
    return std::wstring();
  }
  kept.append(rest);
  return kept;
}

}  // namespace internal

namespace internal {

DWORD WithdrawRestartRequestsIn(HKEY root, const wchar_t* key_name, const wchar_t* value_name,
                                const std::vector<RestartRequest>& requests,
                                std::vector<bool>* withdrawn) {
  withdrawn->assign(requests.size(), false);
  if (requests.empty()) return ERROR_SUCCESS;
  win::RegistryKey key;
  LONG result = key.Open(root, key_name, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  // Other programs write the list too: from its reading to its writing nothing slow.
  std::wstring list;
  result = key.ReadMultiStringData(value_name, &list);
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing asked of the restart
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  std::vector<bool> taken;
  const std::wstring kept = WithoutRestartRequests(list, requests, &taken);
  if (std::find(taken.begin(), taken.end(), true) == taken.end()) return ERROR_SUCCESS;
  result = kept.empty() ? key.DeleteValue(value_name) : key.WriteMultiStringData(value_name, kept);
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  *withdrawn = std::move(taken);
  return ERROR_SUCCESS;
}

}  // namespace internal

DWORD WithdrawRestartRequests(const std::vector<RestartRequest>& requests,
                              std::vector<bool>* withdrawn) {
  // The system keeps a second list beside the first once it has begun one (servicing
  // does); a request may stand in either.
  DWORD first_error = ERROR_SUCCESS;
  withdrawn->assign(requests.size(), false);
  for (const wchar_t* value : {kPendingOperations, kPendingOperationsSecond}) {
    std::vector<bool> taken;
    const DWORD error = internal::WithdrawRestartRequestsIn(HKEY_LOCAL_MACHINE, kSessionManagerKey,
                                                           value, requests, &taken);
    if (error != ERROR_SUCCESS && first_error == ERROR_SUCCESS) first_error = error;
    for (size_t i = 0; i < taken.size() && i < withdrawn->size(); ++i) {
      if (taken[i]) (*withdrawn)[i] = true;
    }
  }
  return first_error;
}

}  // namespace base
