#include "TamberSetup/uninstall/setup_util.h"

#include "base/win/windows_include.h"

#include <shlwapi.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>
#include <utility>

#include "TamberSetup/setup_context.h"
#include "base/files/file_util.h"
#include "base/files/held_folder.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"

namespace setup {

namespace {

constexpr int kMaxNameAttempts = 50;
constexpr wchar_t kSetupFolderPrefix[] = L"ovrin_setup_";
constexpr DWORD kLongPathBufferSize = 4096;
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

// Makes sure a folder exists under that name: anything else there is deleted first.
bool EnsureFolder(const base::FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return true;
  }
  // A file that cannot be deleted makes the creation below fail, which reports it.
  if (attributes != INVALID_FILE_ATTRIBUTES) static_cast<void>(base::DeleteFile(path, false));
  return base::CreateDirectory(path);
}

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

// Whether this process acts with administrator rights (an elevated token). A run without
// them could not use a folder made for administrators alone, and has nothing to guard.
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

// Working folders held open without delete sharing, by path.
struct HeldFolders {
  base::Lock lock;
  std::map<std::wstring, base::HeldFolder> folders;
};

HeldFolders& GetHeldFolders() {
  // Never destroyed: the handles close with the process at the latest.
  static HeldFolders* held = new HeldFolders;
  return *held;
}

std::wstring NextSetupFolderName() {
  return kSetupFolderPrefix + std::to_wstring(std::rand() % 32767);
}

}  // namespace

void InitSetupPaths() {
  base::FilePath app_data;
  // Stays empty when the system cannot say; the folders below then fall back.
  static_cast<void>(base::PathService::Get(base::DIR_APP_DATA, &app_data));
  SetupContext::SetFilePath("AppdataPath", app_data);

  const base::FilePath log_path = app_data.Append(L"Kelvane\\Logs");
  SetupContext::SetFilePath("LogPath", log_path);
  EnsureFolder(log_path);  // without it the log goes wherever logging falls back to

  base::FilePath setup_temp = app_data.Append(L"Kelvane\\Ovrin\\STemp");
  if (!EnsureFolder(setup_temp)) {
    base::FilePath fallback;
    if (!CreateUniqueTempDir(L"ovrin_setup_temp", &fallback)) {
      LOG_LINE(ERROR) << "\xB4\xB4\xBD\xA8" "windows"  /* 创建windows的临时目录失败 */
                         "\xB5\xC4\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xCA\xA7\xB0\xDC";
      return;
    }
    SetupContext::SetInt("HasCreateWindowsTemp", 1);
    // The uninstaller's own, made fresh where no user can change it: should the run be cut
    // short before its end removes it, the restart does (once empty).
    static_cast<void>(base::ScheduleDeleteAtRestart(fallback));
    setup_temp = fallback;
  }
  SetupContext::SetFilePath("SetupTempPath", setup_temp);

  base::FilePath system;
  // Stays empty when the system cannot say, which its readers take as unknown.
  static_cast<void>(base::PathService::Get(base::DIR_SYSTEM, &system));
  SetupContext::SetFilePath("SystemPath", system);
}

base::FilePath SetupLogFile() {
  base::FilePath log_path;
  SetupContext::GetFilePath("LogPath", &log_path);
  return log_path.Append(L"ovrin_uninstall.log");
}

void InitSetupLogging() {
  // Without the file the lines still reach the debug output, and every line tries the
  // file again.
  static_cast<void>(logging::InitLogFile(SetupLogFile().value(), true));
  logging::SetLogPrefixItems(true, true, true, true);
}

bool CreateUniqueTempDir(const std::wstring& prefix, base::FilePath* path) {
  base::FilePath temp;
  if (!GetWorkingFolderBase(&temp)) return false;
  const std::wstring temp_path = temp.value() + L"\\";

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::wstring candidate = temp_path + prefix + std::to_wstring(std::rand() % 32767);
    if (!CreateWorkingFolder(base::FilePath(candidate))) continue;
    // Not held: the run's end removes it while this process still runs.
    ReleaseWorkingFolder(base::FilePath(candidate));

    wchar_t long_path[kLongPathBufferSize];
    // Same convention as GetTempPathW; 0 on failure.
    const DWORD long_length =
        ::GetLongPathNameW(candidate.c_str(), long_path, kLongPathBufferSize);
    if (long_length == 0 || long_length >= kLongPathBufferSize) return false;
    *path = base::FilePath(std::wstring_view(long_path, long_length));
    return true;
  }
  return false;
}

bool FindPathExists(const base::FilePath& path) {
  WIN32_FIND_DATAW data;
  base::win::ScopedFindHandle find(::FindFirstFileW(path.value().c_str(), &data));
  return find.is_valid();
}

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

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const base::FilePath candidate = base_dir.Append(NextSetupFolderName());
    if (!FindPathExists(candidate)) {
      if (file_path) *file_path = candidate;
      return true;
    }
  }
  return false;
}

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

bool CreateWorkingFolder(const base::FilePath& folder) {
  AdminOnlySecurity security;
  const bool admin = RunsAsAdministrator();
  if (admin && !security.attributes()) return false;
  // Fails with ERROR_ALREADY_EXISTS for anything already there, a link too: only a folder
  // made by this call is used.
  if (!::CreateDirectoryW(folder.value().c_str(), admin ? security.attributes() : nullptr)) {
    return false;
  }
  if (HoldWorkingFolder(folder)) return true;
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

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const base::FilePath candidate = temp.Append(NextSetupFolderName());
    if (exists(candidate)) continue;
    if (!base::CreateDirectory(temp)) continue;
    // The elevated copy runs from this folder, so it must be one this call made: a
    // folder that another process slipped in after the test above could hold anything.
    if (!CreateWorkingFolder(candidate)) continue;
    *folder = candidate;
    return true;
  }
  return false;
}

}  // namespace internal

}  // namespace setup
