#include "TamberSetup/uninstall/fixed_clean_up.h"

#include "base/win/windows_include.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_product_key.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"
#include "tests/support/product_registry.h"
#include "base/win/registry.h"

namespace uninstall {
namespace {

using base::FilePath;

constexpr wchar_t kPackagedClassKey[] =
    L"PackagedCom\\ClassIndex\\{7A90C3E2-1B54-4D8F-9E26-F04B5C81D7A9}";
constexpr wchar_t kHandlerKey[] =
    L"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\NXOvrinShellExt";
constexpr wchar_t kHandlerClassId[] = L"{5D2E8A41-93C7-4F60-B1E8-2C7A9D04E6F3}";
constexpr wchar_t kModule32[] = L"ovrin_shell_extension_32.dll";
constexpr wchar_t kModule64[] = L"ovrin_shell_extension_64.dll";
constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kUserClassesKey[] = L"SOFTWARE\\Classes\\Kelvane";
constexpr wchar_t kMachineKey[] = L"SOFTWARE\\Kelvane\\Ovrin";
constexpr wchar_t kMiniAppSuffix[] = L"\\Kelvane Files\\Ovrin\\global\\nt_data\\MiniApp";

// The stand-in module (tests/fixtures/self_registering_module) and what steers it.
constexpr wchar_t kFixtureModule[] = L"self_registering_module.dll";
constexpr wchar_t kFixtureClassKey[] = L"CLSID\\{C4F1A9E2-6B3D-4E58-A7C0-19D2E8B47F35}";
constexpr wchar_t kModuleLogVariable[] = L"OVRIN_MODULE_LOG";
constexpr wchar_t kModuleDelayVariable[] = L"OVRIN_MODULE_UNREGISTER_DELAY_MS";

// The stand-in module registers its class in the view of its own bitness, as any module.
bool ModuleClassRegistered() {
  base::win::ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, kFixtureClassKey, 0, KEY_READ, key.receive()) ==
         ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  base::win::ScopedRegKey key;
  return ::RegOpenKeyExW(root, path.c_str(), 0, base::win::WithProductView(KEY_READ), key.receive()) == ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const wchar_t* path, const wchar_t* name) {
  return test_support::GetValue(root, path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

LONG SetValue(HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& text,
              DWORD type = REG_SZ) {
  base::win::ScopedRegKey key;
  LONG result = ::RegCreateKeyExW(root, path, 0, nullptr, 0, base::win::WithProductView(KEY_SET_VALUE), nullptr, key.receive(),
                                  nullptr);
  if (result != ERROR_SUCCESS) return result;
  // The size in bytes, terminator included.
  return ::RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Takes a registry key of the prefix, which every test executable shares, for the life of
// the object: what was there is moved aside to a backup of this process and comes back at
// the end; a key that was not there is removed again, with the parents made for it.
class ScopedRegistryKey {
 public:
  ScopedRegistryKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
    static int counter = 0;
    backup_ = std::wstring(kBackupParent) + L"\\Saved_" +
              std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
    if (KeyExists(root_, path_)) {
      if (!Copy(root_, path_, HKEY_CURRENT_USER, backup_)) return;
      saved_ = true;
      test_support::DeleteTree(root_, path_.c_str());
    } else {
      for (std::wstring key = path_; !key.empty() && !KeyExists(root_, key);) {
        outermost_made_ = key;
        const size_t separator = key.rfind(L'\\');
        key = separator == std::wstring::npos ? std::wstring() : key.substr(0, separator);
      }
    }
    ok_ = !KeyExists(root_, path_);
  }
  ~ScopedRegistryKey() {
    if (!ok_) return;
    test_support::DeleteTree(root_, path_.c_str());
    if (saved_) {
      if (Copy(HKEY_CURRENT_USER, backup_, root_, path_)) {
        test_support::DeleteTree(HKEY_CURRENT_USER, backup_.c_str());
      }
      // Fails, as it should, while it holds the backups of others.
      static_cast<void>(base::win::DeleteEmptyKey(HKEY_CURRENT_USER, kBackupParent));
    } else if (!outermost_made_.empty()) {
      test_support::DeleteTree(root_, outermost_made_.c_str());
    }
  }
  ScopedRegistryKey(const ScopedRegistryKey&) = delete;
  ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;

  // Whether the key is absent now and will be put back as it was.
  bool ok() const { return ok_; }

 private:
  static constexpr wchar_t kBackupParent[] = L"Software\\OvrinTests";

  static bool Copy(HKEY from_root, const std::wstring& from, HKEY to_root, const std::wstring& to) {
    base::win::ScopedRegKey source;
    base::win::ScopedRegKey target;
    return ::RegOpenKeyExW(from_root, from.c_str(), 0, base::win::WithProductView(KEY_READ), source.receive()) ==
               ERROR_SUCCESS &&
           ::RegCreateKeyExW(to_root, to.c_str(), 0, nullptr, 0, base::win::WithProductView(KEY_ALL_ACCESS), nullptr,
                             target.receive(), nullptr) == ERROR_SUCCESS &&
           ::RegCopyTreeW(source.get(), nullptr, target.get()) == ERROR_SUCCESS;
  }

  HKEY root_;
  std::wstring path_;
  std::wstring backup_;
  std::wstring outermost_made_;
  bool saved_ = false;
  bool ok_ = false;
};

bool WriteFile(const FilePath& path, const std::string& content = "data") {
  base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.is_valid() &&
         ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                     nullptr) &&
         written == content.size();
}

// A folder with a file and a non-empty subfolder, as a data folder has.
bool MakeTree(const FilePath& folder) {
  return base::CreateDirectory(folder.Append(L"sub")) && WriteFile(folder.Append(L"a.txt")) &&
         WriteFile(folder.Append(L"sub\\b.txt"));
}

std::string Utf8(const FilePath& path) { return base::WideToUTF8(path.value()); }

// The clean-up's own lines of a log written without prefix items
// ("[LEVEL:file(line)] text"), as "LEVEL text".
std::vector<std::string> CleanUpLines(const FilePath& log) {
  std::vector<std::string> lines;
  for (const std::string& line : test_support::ReadLines(log.value())) {
    const size_t colon = line.find(':');
    const size_t end = line.find("] ");
    if (line.empty() || line[0] != '[' || colon == std::string::npos || end == std::string::npos) {
      continue;
    }
    if (line.compare(colon + 1, 18, "fixed_clean_up.cc(") != 0) continue;
    lines.push_back(line.substr(1, colon - 1) + " " + line.substr(end + 2));
  }
  return lines;
}

// The documents folder that the child's clean-up is shown; unset: the lookup fails.
std::optional<std::wstring> g_documents;

bool TestShellFolder(int csidl, bool create, FilePath* folder) {
  if (csidl != CSIDL_PERSONAL) {
    wchar_t buffer[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, csidl, create)) return false;
    *folder = FilePath(buffer);
    return true;
  }
  if (!g_documents) return false;
  *folder = FilePath(*g_documents);
  return true;
}

// Runs one clean-up operation in a process of its own: its setup context starts empty
// and its log file holds only its own lines.
// argv: log file, operation, then settings "name=value":
//   install=P          "PreviousInstallPath"      uninstall_from=T  "UninstallFrom"
//   appdata=P          the application-data folder of the path service
//   documents=P        the documents folder; documents_fail: its lookup fails
//   hold=F             F is held open, unshared, while the operation runs
//   regsvr32=P module=M timeout_ms=N   for unregister_module
CHILD_ROLE(fixed_clean_up) {
  if (argc < 2) return 90;
  base::AtExitManager at_exit;
  if (!test_support::LogOnlyToFile(argv[0])) return 91;

  std::map<std::wstring, std::wstring> settings = test_support::RoleSettings(argc, argv, 2);
  auto has = [&](const wchar_t* name) { return settings.count(name) != 0; };
  if (has(L"install")) {
    setup::SetupContext::SetFilePath("PreviousInstallPath", FilePath(settings[L"install"]));
  }
  if (has(L"uninstall_from")) {
    setup::SetupContext::SetString("UninstallFrom", base::WideToUTF8(settings[L"uninstall_from"]));
  }
  if (has(L"appdata")) {
    base::PathService::Override(base::DIR_APP_DATA, FilePath(settings[L"appdata"]));
  }
  if (has(L"documents")) g_documents = settings[L"documents"];
  if (has(L"documents") || has(L"documents_fail")) SetShellFolderLookupForTesting(&TestShellFolder);
  if (has(L"timeout_ms")) SetUnregisterTimeoutForTesting(std::stoul(settings[L"timeout_ms"]));
  base::win::ScopedFileHandle held;
  if (has(L"hold")) {
    held.reset(::CreateFileW(settings[L"hold"].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held.is_valid()) return 92;
  }

  const std::wstring operation = argv[1];
  if (operation == L"auto_start") {
    // In the order the deletion task calls them.
    RemoveAutoStart();
    RemoveInstallValue();
  } else if (operation == L"mini_app") {
    DeleteMiniAppDir();
  } else if (operation == L"versions") {
    DeleteVersionsDirs();
  } else if (operation == L"unregister_module") {
    UnregisterModule(FilePath(settings[L"regsvr32"]), FilePath(settings[L"module"]));
  } else {
    return 93;
  }
  return 0;
}

FilePath Regsvr32() {
  wchar_t system[MAX_PATH] = {};
  // The length without the terminator; 0 on failure.
  EXPECT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));
  return FilePath(system).Append(L"regsvr32.exe");
}

// --- The packaged extension -------------------------------------------------------------

TEST(PackagedShellExtensionTest, RemovedOnlyOnWindows11WithTheClassRegistered) {
  ScopedRegistryKey class_key(HKEY_CLASSES_ROOT, kPackagedClassKey);
  ASSERT_TRUE(class_key.ok());
  // By full path: a "powershell.exe" in the current folder or on the search path must not
  // be the one that runs. Under WOW64 the system's own, not the 32-bit one of SysWOW64.
  BOOL wow64 = FALSE;
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
  wchar_t system[MAX_PATH] = {};
  FilePath system_folder;
  if (wow64) {
    ASSERT_NE(0u, ::GetSystemWindowsDirectoryW(system, MAX_PATH));
    system_folder = FilePath(system).Append(L"Sysnative");
  } else {
    ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));
    system_folder = FilePath(system);
  }
  const FilePath power_shell = system_folder.Append(L"WindowsPowerShell\\v1.0\\powershell.exe");

  struct Case {
    const char* name;
    KernelVersion version;
    bool registered;
    bool expected;
  } cases[] = {
      {"10.0.21999", {10, 0, 21999}, true, false},
      {"10.0.22000", {10, 0, 22000}, true, true},
      {"10.0.22631", {10, 0, 22631}, true, true},
      {"11.0", {11, 0, 0}, true, true},
      {"6.1, as Wine reports", {6, 1, 7601}, true, false},
      {"10.1 (no such system)", {10, 1, 22000}, true, false},
      {"10.0.22000 without the class", {10, 0, 22000}, false, false},
      {"11.0 without the class", {11, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.registered) {
      ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_CLASSES_ROOT, kPackagedClassKey, nullptr, L"x"));
    } else {
      test_support::DeleteTree(HKEY_CLASSES_ROOT, kPackagedClassKey);
    }
    const std::optional<ProcessToStart> removal = PackagedShellExtensionRemoval(c.version);
    ASSERT_EQ(c.expected, removal.has_value());
    if (!removal) continue;
    EXPECT_EQ(power_shell, removal->program);
    EXPECT_EQ(L"Remove-AppPackage OvrinExtension_1.0.0.0_neutral__zrpw3k8vdn2xh",
              removal->parameters);
  }
}

// --- The classic handler and regsvr32 ---------------------------------------------------

// An install folder with the stand-in module under the handler modules' names, the handler
// key of the prefix taken for the test, and the modules' unregistration log.
class ShellExtensionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ASSERT_TRUE(handler_.ok());
    install_ = root_.path().Append(L"Ovrin");
    ASSERT_TRUE(base::CreateDirectory(install_));
    marker_ = root_.path().Append(L"unregistered.txt");
    log_variable_.emplace(kModuleLogVariable, marker_.value());
  }
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kFixtureClassKey);
  }

  FilePath Module32() const { return install_.Append(kModule32); }
  FilePath Module64() const { return install_.Append(kModule64); }

  void PlaceModule(const FilePath& path) {
    const std::wstring fixture = test_support::BinDir() + L"\\" + kFixtureModule;
    ASSERT_TRUE(::CopyFileW(fixture.c_str(), path.value().c_str(), FALSE)) << path;
  }

  // The modules unregistered so far, in order.
  std::vector<std::string> Unregistered() const {
    return test_support::ReadLines(marker_.value());
  }

  test_support::ScopedTempFolder root_{L"shell_extension"};
  ScopedRegistryKey handler_{HKEY_CLASSES_ROOT, kHandlerKey};
  FilePath install_;
  FilePath marker_;
  std::optional<test_support::ScopedEnvironment> log_variable_;
};

TEST_F(ShellExtensionTest, BothModulesUnregisteredOnlyWhenRegisteredAndPresent) {
  std::wstring lower_case_id = kHandlerClassId;
  for (wchar_t& c : lower_case_id) c = static_cast<wchar_t>(towlower(c));
  struct Case {
    const char* name;
    std::optional<std::wstring> handler;  // the handler key's default value; none: no key
    DWORD type;
    bool module32;
    bool module64;
    bool unregistered;
    bool missing_logged;
  } cases[] = {
      {"registered, both modules", kHandlerClassId, REG_SZ, true, true, true, false},
      {"class id in lower case", lower_case_id, REG_SZ, true, true, false, false},
      {"class id of another type", kHandlerClassId, REG_EXPAND_SZ, true, true, false, false},
      {"class id with more after it", std::wstring(kHandlerClassId) + L"x", REG_SZ, true, true,
       false, false},
      {"no handler key", std::nullopt, REG_SZ, true, true, false, false},
      {"only the 32-bit module", kHandlerClassId, REG_SZ, true, false, false, true},
      {"only the 64-bit module", kHandlerClassId, REG_SZ, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::DeleteTree(HKEY_CLASSES_ROOT, kHandlerKey);
    if (c.handler) {
      ASSERT_EQ(ERROR_SUCCESS,
                SetValue(HKEY_CLASSES_ROOT, kHandlerKey, nullptr, *c.handler, c.type));
    }
    ::DeleteFileW(Module32().value().c_str());
    ::DeleteFileW(Module64().value().c_str());
    ::DeleteFileW(marker_.value().c_str());
    if (c.module32) PlaceModule(Module32());
    if (c.module64) PlaceModule(Module64());

    // Not around a regsvr32 run: under Wine the capture's file stays in use after one and
    // could not be removed.
    std::optional<test_support::LogCapture> log;
    if (!c.unregistered) log.emplace();
    EXPECT_EQ(c.handler && *c.handler == kHandlerClassId && c.type == REG_SZ,
              IsShellExtensionRegistered());
    UnregisterShellExtension(install_, Regsvr32());

    // Each run was waited for: both markers are there on return, the 32-bit module's first.
    const std::vector<std::string> expected =
        c.unregistered ? std::vector<std::string>{Utf8(Module32()), Utf8(Module64())}
                       : std::vector<std::string>{};
    EXPECT_EQ(expected, Unregistered());
    if (log) {
      EXPECT_EQ(c.missing_logged, log->HasLine("ERROR", "ovrin shell path not exist."));
    }
  }
}

// The 64-bit module registers the handler in the 64-bit view. Windows shares that key with
// the 32-bit view, Wine redirects it; either way the registration counts.
TEST_F(ShellExtensionTest, AHandlerOfThe64BitViewCounts) {
  base::win::ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, kHandlerKey, 0, KEY_READ | KEY_WOW64_64KEY,
                      key.receive()) == ERROR_SUCCESS) {
    GTEST_SKIP() << "the 64-bit view holds a handler of its own";
  }
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegCreateKeyExW(HKEY_CLASSES_ROOT, kHandlerKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.receive(), nullptr));
  const std::wstring id = kHandlerClassId;
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(id.c_str()),
                                            static_cast<DWORD>((id.size() + 1) * sizeof(wchar_t))));
  key.reset();
  EXPECT_TRUE(IsShellExtensionRegistered());
  ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, kHandlerKey, KEY_WOW64_64KEY, 0);
}

TEST_F(ShellExtensionTest, AnInstallFolderThatIsNotAbsoluteLoadsNothing) {
  ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_CLASSES_ROOT, kHandlerKey, nullptr, kHandlerClassId));
  PlaceModule(Module32());
  PlaceModule(Module64());
  // Modules of those names lie in the current folder, where a relative path would find them.
  wchar_t saved_current[MAX_PATH] = {};
  ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, saved_current));
  ASSERT_TRUE(::SetCurrentDirectoryW(install_.value().c_str()));
  for (const wchar_t* install : {L"", L".", L"Ovrin"}) {
    SCOPED_TRACE(base::WideToUTF8(install));
    test_support::LogCapture log;
    UnregisterShellExtension(FilePath(install), Regsvr32());
    EXPECT_TRUE(log.HasLine("ERROR", "ovrin shell path not exist."));
  }
  ::SetCurrentDirectoryW(saved_current);
  EXPECT_TRUE(Unregistered().empty());
}

TEST_F(ShellExtensionTest, UnregisterModuleRunsRegsvr32OnTheModule) {
  const FilePath module = install_.Append(L"module with spaces.dll");
  PlaceModule(module);
  base::CommandLine register_module(Regsvr32().value());
  register_module.AddArgument("/s");
  register_module.AddArgumentWide(module.value());
  base::StartOptions wait;
  wait.wait = true;
  ASSERT_TRUE(base::StartProcess(register_module, wait, nullptr));
  ASSERT_TRUE(ModuleClassRegistered());

  UnregisterModule(Regsvr32(), module);
  EXPECT_FALSE(ModuleClassRegistered());
  EXPECT_EQ(std::vector<std::string>{Utf8(module)}, Unregistered());

  // A relative regsvr32 would be searched for, the current folder first: nothing runs.
  ::DeleteFileW(marker_.value().c_str());
  UnregisterModule(FilePath(L"regsvr32.exe"), module);
  EXPECT_TRUE(Unregistered().empty());
}

TEST_F(ShellExtensionTest, AHangingUnregistrationIsLeftBehindWithAWarning) {
  const FilePath module = Module32();
  PlaceModule(module);
  test_support::ScopedEnvironment delay(kModuleDelayVariable, L"4000");
  const FilePath log = root_.path().Append(L"child.log");

  const ULONGLONG start = ::GetTickCount64();
  ASSERT_EQ(0u, test_support::RunChildRole(
                    "fixed_clean_up",
                    {log.value(), L"unregister_module", L"regsvr32=" + Regsvr32().value(),
                     L"module=" + module.value(), L"timeout_ms=500"}));
  EXPECT_LT(::GetTickCount64() - start, 3500u);
  EXPECT_TRUE(Unregistered().empty());
  EXPECT_EQ(std::vector<std::string>{"WARNING regsvr32 /u " + Utf8(module) +
                                     " still running after 500 ms"},
            CleanUpLines(log));

  // The run goes on by itself; it ends before the folder is removed.
  for (int i = 0; i < 200 && Unregistered().empty(); ++i) ::Sleep(50);
  EXPECT_EQ(std::vector<std::string>{Utf8(module)}, Unregistered());
}

// --- Auto-start and the install value ---------------------------------------------------

TEST(AutoStartTest, KeptOnlyForAnUninstallFromSetupWhileTheInstallValueAlwaysGoes) {
  test_support::ScopedProductKey product_key;  // lends the maker's machine key to one test
  ASSERT_TRUE(product_key.ok());
  ScopedRegistryKey machine(HKEY_LOCAL_MACHINE, kMachineKey);
  ScopedRegistryKey run(HKEY_CURRENT_USER, kRunKey);
  ScopedRegistryKey classes(HKEY_CURRENT_USER, kUserClassesKey);
  ASSERT_TRUE(machine.ok() && run.ok() && classes.ok());
  const std::wstring classes_child = std::wstring(kUserClassesKey) + L"\\Ovrin.Link\\shell";

  struct Case {
    const char* name;
    std::optional<std::wstring> uninstall_from;
    bool removed;
  } cases[] = {
      {"no UninstallFrom", std::nullopt, true},
      {"from the setup program", L"SetupExe", false},
      {"another letter case", L"setupexe", true},
      {"empty", L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_CURRENT_USER, kRunKey, L"OvrinNX", L"C:\\Ovrin\\a.exe"));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_CURRENT_USER, kRunKey, L"Other", L"C:\\b.exe"));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_CURRENT_USER, classes_child.c_str(), nullptr, L"open"));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_LOCAL_MACHINE, kMachineKey, L"Install", L"1"));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(HKEY_LOCAL_MACHINE, kMachineKey, L"Version", L"3.1"));

    test_support::ScopedTempFolder scratch(L"auto_start");
    std::vector<std::wstring> args = {scratch.path().Append(L"child.log").value(), L"auto_start"};
    if (c.uninstall_from) args.push_back(L"uninstall_from=" + *c.uninstall_from);
    ASSERT_EQ(0u, test_support::RunChildRole("fixed_clean_up", args));

    EXPECT_NE(c.removed, ValueExists(HKEY_CURRENT_USER, kRunKey, L"OvrinNX"));
    EXPECT_NE(c.removed, KeyExists(HKEY_CURRENT_USER, kUserClassesKey));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kRunKey, L"Other"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kMachineKey, L"Install"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kMachineKey, L"Version"));
  }
}

// --- Shortcuts --------------------------------------------------------------------------

// The prefix's own common desktop and Quick Launch folder (real folders inside the build
// folder); a shortcut of the name that was there before is put back at the end.
class ShortcutsTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t buffer[MAX_PATH] = {};
    ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
    desktop_ = FilePath(buffer);
    ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, TRUE));
    quick_launch_ = FilePath(buffer).Append(L"Microsoft\\Internet Explorer\\Quick Launch");
    // Files are made and deleted there: both must lie inside the prefix, not on the drive
    // that is the machine's own root.
    for (const FilePath& folder : {desktop_, quick_launch_}) {
      ASSERT_EQ(L'C', towupper(folder.value()[0])) << folder;
    }
    for (FilePath folder = quick_launch_; !base::PathExists(folder); folder = folder.DirName()) {
      made_ = folder;
    }
    ASSERT_TRUE(base::CreateDirectory(quick_launch_));
    for (const FilePath& folder : {desktop_, quick_launch_}) {
      const FilePath shortcut = folder.Append(L"Ovrin.lnk");
      const FilePath aside = folder.Append(L"Ovrin.lnk.saved_" +
                                           std::to_wstring(::GetCurrentProcessId()));
      if (base::PathExists(shortcut)) {
        ASSERT_TRUE(::MoveFileW(shortcut.value().c_str(), aside.value().c_str()));
        saved_.push_back({shortcut, aside});
      }
    }
  }
  void TearDown() override {
    for (const FilePath& folder : {desktop_, quick_launch_}) {
      for (const wchar_t* name : {L"Ovrin.lnk", L"Ovrin Beta.lnk", L"Other.lnk"}) {
        if (!folder.empty()) ::DeleteFileW(folder.Append(name).value().c_str());
      }
    }
    for (const auto& [shortcut, aside] : saved_) {
      ::MoveFileW(aside.value().c_str(), shortcut.value().c_str());
    }
    if (!made_.empty()) static_cast<void>(base::DeleteFile(made_, true));
  }

  FilePath desktop_;
  FilePath quick_launch_;
  FilePath made_;
  std::vector<std::pair<FilePath, FilePath>> saved_;
};

TEST_F(ShortcutsTest, OnlyTheProductShortcutsGo) {
  for (const FilePath& folder : {desktop_, quick_launch_}) {
    for (const wchar_t* name : {L"Ovrin.lnk", L"Ovrin Beta.lnk", L"Other.lnk"}) {
      ASSERT_TRUE(WriteFile(folder.Append(name)));
    }
  }
  static_cast<void>(RemoveShortcuts());
  for (const FilePath& folder : {desktop_, quick_launch_}) {
    SCOPED_TRACE(Utf8(folder));
    EXPECT_FALSE(base::PathExists(folder.Append(L"Ovrin.lnk")));
    EXPECT_TRUE(base::PathExists(folder.Append(L"Ovrin Beta.lnk")));
    EXPECT_TRUE(base::PathExists(folder.Append(L"Other.lnk")));
  }

  // Nothing left to delete: nothing else is touched, and nothing fails.
  test_support::LogCapture log;
  static_cast<void>(RemoveShortcuts());
  EXPECT_TRUE(base::PathExists(desktop_.Append(L"Other.lnk")));
  EXPECT_TRUE(log.Lines().empty());
}

// --- Per-user data folders --------------------------------------------------------------

// A scratch tree on the prefix's C: drive for the data folders, and a current folder for
// the child that runs the clean-up: a path taken relative to it stays inside the scratch
// tree.
class DataFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    current_ = root_.path().Append(L"current");
    documents_ = root_.path().Append(L"Documents");
    app_data_ = root_.path().Append(L"AppData");
    install_ = root_.path().Append(L"Program Files\\Ovrin");
    ASSERT_TRUE(base::CreateDirectory(current_));
    ASSERT_TRUE(base::CreateDirectory(documents_));
    ASSERT_TRUE(base::CreateDirectory(app_data_));
    ASSERT_TRUE(base::CreateDirectory(install_));
  }

  FilePath MiniApp() const { return FilePath(documents_.value() + kMiniAppSuffix); }
  FilePath AppDataVersions() const { return app_data_.Append(L"Ovrin\\versions"); }
  FilePath ResourcesVersions() const { return install_.Append(L"resources\\app\\versions"); }
  FilePath InstallVersions() const { return install_.Append(L"versions"); }

  // Runs `operation` in a child whose current folder is the scratch one; gives the
  // clean-up's log lines.
  std::vector<std::string> Run(const wchar_t* operation, std::vector<std::wstring> settings) {
    const FilePath log = root_.path().Append(L"child.log");
    ::DeleteFileW(log.value().c_str());
    settings.insert(settings.begin(), {log.value(), operation});
    EXPECT_EQ(0u, test_support::RunChildRole("fixed_clean_up", settings,
                                             test_support::kChildWaitMs,
                                             current_.value().c_str()));
    return CleanUpLines(log);
  }

  test_support::ScopedTempFolder root_{L"data_folders"};
  FilePath current_;
  FilePath documents_;
  FilePath app_data_;
  FilePath install_;
};

TEST_F(DataFoldersTest, PresentFoldersAreDeletedAndEachIsLogged) {
  for (const FilePath& folder :
       {MiniApp(), AppDataVersions(), ResourcesVersions(), InstallVersions()}) {
    ASSERT_TRUE(MakeTree(folder));
  }
  // Neighbours of the data folders stay.
  const FilePath keep[] = {documents_.Append(L"Kelvane Files\\Ovrin\\global\\nt_data\\keep.txt"),
                           app_data_.Append(L"Ovrin\\keep.txt"),
                           install_.Append(L"resources\\app\\keep.txt"),
                           install_.Append(L"keep.txt")};
  for (const FilePath& file : keep) ASSERT_TRUE(WriteFile(file));

  EXPECT_EQ(std::vector<std::string>{"INFO mini_app_path = " + Utf8(MiniApp())},
            Run(L"mini_app", {L"documents=" + documents_.value()}));
  EXPECT_FALSE(base::PathExists(MiniApp()));

  // The install folder as an installer may have written it.
  std::wstring install = install_.value() + L"/";
  for (wchar_t& c : install) c = c == L'\\' ? L'/' : c;
  EXPECT_EQ((std::vector<std::string>{
                "INFO versions_path = " + Utf8(AppDataVersions()), "ERROR versions not exist",
                "INFO versions_path = " + Utf8(ResourcesVersions()), "ERROR versions not exist",
                "INFO versions_path = " + Utf8(InstallVersions()), "ERROR versions not exist"}),
            Run(L"versions", {L"appdata=" + app_data_.value(), L"install=" + install}));
  for (const FilePath& folder : {AppDataVersions(), ResourcesVersions(), InstallVersions()}) {
    EXPECT_FALSE(base::PathExists(folder)) << folder;
  }
  for (const FilePath& file : keep) EXPECT_TRUE(base::PathExists(file)) << file;
}

TEST_F(DataFoldersTest, AbsentFoldersAreReported) {
  EXPECT_EQ(std::vector<std::string>{"ERROR mini_app_path not exist"},
            Run(L"mini_app", {L"documents=" + documents_.value()}));
  // A file of the folder's name is no folder.
  ASSERT_TRUE(base::CreateDirectory(install_.Append(L"resources\\app")));
  ASSERT_TRUE(WriteFile(ResourcesVersions()));
  EXPECT_EQ(std::vector<std::string>(3, "ERROR versions not exist"),
            Run(L"versions", {L"appdata=" + app_data_.value(), L"install=" + install_.value()}));
  EXPECT_TRUE(base::PathExists(ResourcesVersions()));
}

TEST_F(DataFoldersTest, AFolderThatCannotBeFullyDeletedIsReported) {
  for (const FilePath& folder : {AppDataVersions(), ResourcesVersions(), InstallVersions()}) {
    ASSERT_TRUE(MakeTree(folder));
  }
  // Open without sharing: it can be neither moved nor deleted.
  const FilePath held = ResourcesVersions().Append(L"sub\\b.txt");
  EXPECT_EQ((std::vector<std::string>{
                "INFO versions_path = " + Utf8(AppDataVersions()), "ERROR versions not exist",
                "INFO versions_path = " + Utf8(ResourcesVersions()), "ERROR versions exist",
                "INFO versions_path = " + Utf8(InstallVersions()), "ERROR versions not exist"}),
            Run(L"versions", {L"appdata=" + app_data_.value(), L"install=" + install_.value(),
                              L"hold=" + held.value()}));
  EXPECT_TRUE(base::PathExists(held));
  EXPECT_FALSE(base::PathExists(InstallVersions()));
}

TEST_F(DataFoldersTest, AFolderLookupThatFailsDeletesNothingElsewhere) {
  // Where each folder would land if its missing base were taken as empty or relative: the
  // current folder, and the root of the current drive.
  const FilePath drive_root(current_.value().substr(0, 3));
  const FilePath canaries[] = {
      current_.Append(L"Ovrin\\versions"),
      current_.Append(L"resources\\app\\versions"),
      current_.Append(L"versions"),
      current_.Append(L"AppData\\Ovrin\\versions"),
      current_.Append(L"Ovrin\\resources\\app\\versions"),
      FilePath(current_.Append(L"Documents").value() + kMiniAppSuffix),
      FilePath(drive_root.value() + (kMiniAppSuffix + 1)),
  };
  // The folder made at the drive's root goes again, whatever the outcome.
  struct RootCanary {
    FilePath path;
    bool made;
    ~RootCanary() {
      if (made) static_cast<void>(base::DeleteFile(path, true));
    }
  } root_canary{drive_root.Append(L"Kelvane Files"), false};
  root_canary.made = !base::PathExists(root_canary.path);
  for (const FilePath& canary : canaries) ASSERT_TRUE(MakeTree(canary)) << canary;

  struct Case {
    const char* name;
    const wchar_t* operation;
    std::vector<std::wstring> settings;
    std::vector<std::string> lines;
  } cases[] = {
      {"documents folder not found", L"mini_app", {L"documents_fail"},
       {"ERROR mini_app_path not exist"}},
      {"documents folder empty", L"mini_app", {L"documents="}, {"ERROR mini_app_path not exist"}},
      {"documents folder relative", L"mini_app", {L"documents=Documents"},
       {"ERROR mini_app_path not exist"}},
      {"application data empty, no install folder", L"versions", {L"appdata="},
       std::vector<std::string>(3, "ERROR versions not exist")},
      {"application data empty, install folder empty", L"versions", {L"appdata=", L"install="},
       std::vector<std::string>(3, "ERROR versions not exist")},
      {"both relative", L"versions", {L"appdata=AppData", L"install=Ovrin"},
       std::vector<std::string>(3, "ERROR versions not exist")},
      {"install folder relative to the current drive", L"versions",
       {L"appdata=" + app_data_.value(), L"install=" + current_.value().substr(0, 2) + L"Ovrin"},
       std::vector<std::string>(3, "ERROR versions not exist")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, Run(c.operation, c.settings));
    for (const FilePath& canary : canaries) {
      EXPECT_TRUE(base::PathExists(canary.Append(L"sub\\b.txt"))) << canary;
    }
  }
}

}  // namespace
}  // namespace uninstall
