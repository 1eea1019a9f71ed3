#include "base/files/folder_access.h"

#include <aclapi.h>

#include <atomic>

#include "base/win/scoped_handle.h"

namespace base {

namespace {

std::atomic<internal::GuardedFolderTest> g_guarded_folder_test{nullptr};

// The administrators, the system and the installer service: who may change what the
// system guards. The service's SID is fixed by its name.
bool IsGuardian(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    alignas(DWORD) BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(known);
    // FALSE on failure.
    if (::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known)) return true;
  }
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID installer = nullptr;
  // FALSE on failure; the SID is freed with FreeSid.
  if (!::AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, 956008885u, 3418522649u,
                                  1831038044u, 1853292631u, 2271478464u, 0, 0, &installer)) {
    return false;
  }
  const bool same = ::EqualSid(sid, installer) != FALSE;
  ::FreeSid(installer);
  return same;
}

ACCESS_MASK MapForFile(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  ::MapGenericMask(&mask, &mapping);
  return mask;
}

// The descriptor of an open folder (owner and list), or null when it cannot be read.
win::ScopedLocalMemory ReadDescriptor(HANDLE folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // ERROR_SUCCESS or an error code; the descriptor is freed with LocalFree.
  if (::GetSecurityInfo(folder, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return win::ScopedLocalMemory();
  }
  return win::ScopedLocalMemory(descriptor);
}

// Opens a folder as itself, to read its descriptor; a link is opened as the link.
win::ScopedFileHandle OpenToRead(const FilePath& folder, DWORD* attributes) {
  win::ScopedFileHandle handle(::CreateFileW(folder.value().c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!handle.is_valid()) return handle;
  BY_HANDLE_FILE_INFORMATION info = {};
  // FALSE on failure.
  *attributes = ::GetFileInformationByHandle(handle.get(), &info) ? info.dwFileAttributes
                                                                   : INVALID_FILE_ATTRIBUTES;
  return handle;
}

bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

namespace internal {

bool GrantsOthers(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // Each FALSE on failure.
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner ||
      !IsGuardian(owner)) {
    return true;
  }
  BOOL present = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) return true;
  if (!present || !list) return true;  // no list: everyone may do everything
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(list, i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      case SYSTEM_AUDIT_ACE_TYPE:
      case SYSTEM_ALARM_ACE_TYPE:
      case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
        continue;
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both begin with the mask, then the SID.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((MapForFile(allowed->Mask) & rights) && !IsGuardian(sid)) return true;
        continue;
      }
      default:
        // An allow entry of a form not read here could give anything.
        return true;
    }
  }
  return false;
}

void SetGuardedFolderTestForTesting(GuardedFolderTest guarded) {
  g_guarded_folder_test.store(guarded);
}

}  // namespace internal

DWORD GetFolderGuard(const FilePath& folder, FolderGuard* guard) {
  *guard = FolderGuard::kOthersMayChange;
  const FilePath start = folder.TrimTrailingSeparators();
  if (!start.IsAbsolute()) return ERROR_BAD_PATHNAME;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  win::ScopedFileHandle handle = OpenToRead(start, &attributes);
  if (!handle.is_valid()) return ::GetLastError();
  if (!IsPlainFolder(attributes)) return ERROR_SUCCESS;
  if (const internal::GuardedFolderTest test = g_guarded_folder_test.load()) {
    if (test(start)) *guard = FolderGuard::kAdministratorsOnly;
    return ERROR_SUCCESS;
  }

  // The folder itself, for what it holds; then, up to the root, each folder's parent for
  // renaming or replacing it, and each folder above for renaming it away.
  ACCESS_MASK rights = internal::kChangeContentRights;
  FilePath current = start;
  for (;;) {
    const win::ScopedLocalMemory descriptor = ReadDescriptor(handle.get());
    if (!descriptor.is_valid() || internal::GrantsOthers(descriptor.get(), rights)) {
      return ERROR_SUCCESS;
    }
    const FilePath parent = current.DirName();
    if (parent == current) break;  // the root: no one can rename that
    handle = OpenToRead(parent, &attributes);
    if (!handle.is_valid() || !IsPlainFolder(attributes)) return ERROR_SUCCESS;
    // The parent may replace `current`; the root itself cannot be renamed.
    rights = parent.DirName() == parent ? internal::kReplaceChildRights
                                        : internal::kReplaceChildRights | internal::kRenameRights;
    current = parent;
  }
  *guard = FolderGuard::kAdministratorsOnly;
  return ERROR_SUCCESS;
}

bool IsInAdministratorsOnlyPlace(const FilePath& path) {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  const win::ScopedFileHandle handle = OpenToRead(path, &attributes);
  const FilePath folder = handle.is_valid() && IsPlainFolder(attributes) ? path : path.DirName();
  FolderGuard guard = FolderGuard::kOthersMayChange;
  return GetFolderGuard(folder, &guard) == ERROR_SUCCESS &&
         guard == FolderGuard::kAdministratorsOnly;
}

}  // namespace base
