#include "TamberSetup/uninstall/working_folders.h"

#include "base/win/windows_include.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "base/win/system_function.h"

namespace setup {

namespace {

constexpr int kMaxNameAttempts = 100;
constexpr wchar_t kSetupFolderPrefix[] = L"ovrin_setup_";
constexpr DWORD kLongPathBufferSize = 4096;

// A security descriptor for administrators and the system alone, inherited by everything
// made inside. The elevated working copy runs from the relaunch folder, and the removal
// folder receives the product's files: a user who could add to, read or rename either
// could plant a module beside the copy, or swap what the elevated run deletes.
class AdminOnlySecurity {
 public:
  AdminOnlySecurity() {
    DWORD admins_size = sizeof(admins_);
    DWORD system_size = sizeof(system_);
    constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    // Each FALSE on failure.
    ok_ = ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_, &admins_size) &&
          ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &system_size) &&
          ::InitializeAcl(reinterpret_cast<ACL*>(acl_), sizeof(acl_), ACL_REVISION) &&
          ::AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl_), ACL_REVISION, kInherit,
                                  FILE_ALL_ACCESS, admins_) &&
          ::AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl_), ACL_REVISION, kInherit,
                                  FILE_ALL_ACCESS, system_) &&
          ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          // Protected: nothing is inherited from the folder it is made in.
          ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
          ::SetSecurityDescriptorOwner(&descriptor_, admins_, FALSE) &&
          ::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_), FALSE);
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  AdminOnlySecurity(const AdminOnlySecurity&) = delete;
  AdminOnlySecurity& operator=(const AdminOnlySecurity&) = delete;

  // Null when it could not be built: the folder is then not made at all.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  alignas(DWORD) BYTE admins_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE system_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE acl_[256];
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_;
  bool ok_ = false;
};

// Working folders held open without delete sharing, by path.
struct HeldFolders {
  base::Lock lock;
  std::map<std::wstring, base::HeldFolder> folders;
};

// Every working folder that this process made, for the rest of the process.
struct MadeFolders {
  base::Lock lock;
  std::vector<base::FilePath> folders;
};

MadeFolders& GetMadeFolders() {
  // Never destroyed: asked for until the process ends.
  static MadeFolders* made = new MadeFolders;
  return *made;
}

HeldFolders& GetHeldFolders() {
  // Never destroyed: the handles close with the process at the latest.
  static HeldFolders* held = new HeldFolders;
  return *held;
}

// A number from the system's random source, which no other program can foresee: a name
// that can be foreseen can be taken first, by a folder or a link, on every try.
bool RandomNumber(uint64_t* number) {
  // RtlGenRandom, advapi32's SystemFunction036, is forwarded to a module that is not one of
  // the system's known modules: imported, that module would be looked for beside the
  // program before the program could restrict the search to the system folder.
  using GenRandom = BOOLEAN(WINAPI*)(PVOID buffer, ULONG length);
  static const GenRandom gen_random =
      base::win::SystemFunction<GenRandom>(L"advapi32.dll", "SystemFunction036");
  // FALSE on failure.
  return gen_random && gen_random(number, sizeof(*number)) != FALSE;
}

// Tries "<prefix><n>" in `parent`, with a new random n each time, until `take` accepts
// one; false, with an ERROR line, when every try was refused.
template <typename Take>
bool TryNumberedNames(const base::FilePath& parent, std::wstring_view prefix, Take take) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    uint64_t number = 0;
    if (!RandomNumber(&number)) {
      LOG_LINE(ERROR) << "no random number for a working folder's name (error "
                      << static_cast<unsigned long>(::GetLastError()) << ")";
      return false;
    }
    const base::FilePath candidate = parent.Append(std::wstring(prefix) + std::to_wstring(number));
    if (take(candidate)) return true;
  }
  LOG_LINE(ERROR) << "no working folder \"" << prefix << "<n>\" in " << parent
                  << ": all " << kMaxNameAttempts << " names tried were taken or refused";
  return false;
}

}  // namespace

bool GetWorkingFolderBase(base::FilePath* folder) {
  if (!RunsAsAdministrator()) return base::GetTempDir(folder);
  base::FilePath temp;
  if (!base::PathService::Get(base::DIR_WINDOWS_TEMP, &temp) || !base::DirectoryExists(temp) ||
      base::IsLink(temp)) {
    return false;
  }
  *folder = temp;
  return true;
}

bool RunsAsAdministrator() {
  alignas(DWORD) BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(admins);
  base::win::ScopedHandle process_token;
  base::win::ScopedHandle token;
  BOOL member = FALSE;
  // Each FALSE on failure. Asked of this process's own token, whatever the thread
  // impersonates. A filtered token holds the group for denial only: not a member.
  return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
         ::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY,
                            process_token.receive()) &&
         ::DuplicateToken(process_token.get(), SecurityIdentification, token.receive()) &&
         ::CheckTokenMembership(token.get(), admins, &member) && member;
}

bool CreateWorkingFolder(const base::FilePath& folder) {
  AdminOnlySecurity security;
  const bool admin = RunsAsAdministrator();
  if (admin && !security.attributes()) return false;
  // Fails with ERROR_ALREADY_EXISTS for anything already there, a link too: only a folder
  // made by this call is used.
  if (!::CreateDirectoryW(folder.value().c_str(), admin ? security.attributes() : nullptr)) {
    return false;
  }
  if (HoldWorkingFolder(folder)) {
    MadeFolders& made = GetMadeFolders();
    base::AutoLock lock(made.lock);
    made.folders.push_back(folder);
    return true;
  }
  static_cast<void>(base::RemoveEmptyFolderAt(folder));
  return false;
}

bool HoldWorkingFolder(const base::FilePath& folder) {
  // Opened as itself, never what a link there leads to; moves into it and deletes inside
  // it stay allowed.
  base::HeldFolder handle;
  if (base::HeldFolder::Open(folder, L"", &handle) != ERROR_SUCCESS) return false;
  HeldFolders& held = GetHeldFolders();
  base::AutoLock lock(held.lock);
  held.folders[folder.value()] = std::move(handle);
  return true;
}

bool IsWorkingFolderHeld(const base::FilePath& folder) {
  HeldFolders& held = GetHeldFolders();
  base::AutoLock lock(held.lock);
  return held.folders.count(folder.value()) != 0;
}

bool IsInOwnWorkingFolder(const base::FilePath& path) {
  MadeFolders& made = GetMadeFolders();
  base::AutoLock lock(made.lock);
  for (const base::FilePath& folder : made.folders) {
    if (base::ContainsPath(folder, path) ||
        base::EqualsIgnoreCase(folder.TrimTrailingSeparators().value(),
                               path.TrimTrailingSeparators().value())) {
      return true;
    }
  }
  return false;
}

void ReleaseWorkingFolder(const base::FilePath& folder) {
  base::HeldFolder released;
  HeldFolders& held = GetHeldFolders();
  base::AutoLock lock(held.lock);
  auto found = held.folders.find(folder.value());
  if (found == held.folders.end()) return;
  released = std::move(found->second);
  held.folders.erase(found);
}

bool CreateRelaunchDir(base::FilePath* folder) {
  return internal::CreateRelaunchDirWithExistenceTest(&FindPathExists, folder);
}

bool NameFreeSetupFolder(const base::FilePath& parent, base::FilePath* folder) {
  return TryNumberedNames(parent, kSetupFolderPrefix, [&](const base::FilePath& candidate) {
    if (FindPathExists(candidate)) return false;
    if (folder) *folder = candidate;
    return true;
  });
}

bool CreateUniqueTempDir(const std::wstring& prefix, base::FilePath* path) {
  base::FilePath temp;
  if (!GetWorkingFolderBase(&temp)) return false;
  base::FilePath made;
  if (!TryNumberedNames(temp, prefix, [&](const base::FilePath& candidate) {
        if (!CreateWorkingFolder(candidate)) return false;
        made = candidate;
        return true;
      })) {
    return false;
  }
  // Not held: the run's end removes it while this process still runs.
  ReleaseWorkingFolder(made);

  wchar_t long_path[kLongPathBufferSize];
  // Same convention as GetTempPathW; 0 on failure.
  const DWORD long_length =
      ::GetLongPathNameW(made.value().c_str(), long_path, kLongPathBufferSize);
  if (long_length == 0 || long_length >= kLongPathBufferSize) return false;
  *path = base::FilePath(std::wstring_view(long_path, long_length));
  return true;
}

bool FindPathExists(const base::FilePath& path) {
  WIN32_FIND_DATAW data;
  base::win::ScopedFindHandle find(::FindFirstFileW(path.value().c_str(), &data));
  return find.is_valid();
}

namespace internal {

bool RelaunchDirSecurity(std::vector<unsigned char>* descriptor) {
  AdminOnlySecurity security;
  if (!security.attributes()) return false;
  DWORD size = 0;
  // Fails with ERROR_INSUFFICIENT_BUFFER, giving the size needed.
  ::MakeSelfRelativeSD(security.attributes()->lpSecurityDescriptor, nullptr, &size);
  descriptor->resize(size);
  return size != 0 && ::MakeSelfRelativeSD(security.attributes()->lpSecurityDescriptor,
                                           descriptor->data(), &size) != FALSE;
}

bool CreateRelaunchDirWithExistenceTest(PathExistsFunction exists, base::FilePath* folder) {
  base::FilePath temp;
  if (!GetWorkingFolderBase(&temp)) return false;
  return TryNumberedNames(temp, kSetupFolderPrefix, [&](const base::FilePath& candidate) {
    if (exists(candidate) || !base::CreateDirectory(temp)) return false;
    // The elevated copy runs from this folder, so it must be one this call made: a
    // folder that another process slipped in after the test above could hold anything.
    if (!CreateWorkingFolder(candidate)) return false;
    *folder = candidate;
    return true;
  });
}

}  // namespace internal

}  // namespace setup
