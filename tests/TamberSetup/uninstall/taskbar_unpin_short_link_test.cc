#include "TamberSetup/uninstall/taskbar_unpin_short_link.h"

#include "base/win/windows_include.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/run_manifest.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/removable_installation.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"

namespace uninstall {
namespace {

constexpr wchar_t kPinnedListClassKey[] = L"CLSID\\{A2A9545D-A0C2-42B4-9708-A0B2BADD77C8}";
constexpr wchar_t kLogVariable[] = L"OVRIN_PINNED_LIST_LOG";

bool ClassRegistered() {
  base::win::ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, kPinnedListClassKey, 0, KEY_READ, key.receive()) ==
         ERROR_SUCCESS;
}

constexpr wchar_t kServerDll[] = L"pinned_list_server.dll";

// The file registered as the in-process server of the pinned-list class; empty when none.
std::wstring RegisteredServer() {
  wchar_t path[MAX_PATH] = {};
  DWORD bytes = sizeof(path);
  const std::wstring key = std::wstring(kPinnedListClassKey) + L"\\InprocServer32";
  if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path,
                     &bytes) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return path;
}

// Registers the test stand-in for the shell's pinned-list service in the prefix for the life
// of the object. The prefix has no service of its own; one that has is left alone (a
// registration of the stand-in left by an interrupted run is taken over).
class ScopedPinnedListServer {
 public:
  ScopedPinnedListServer() {
    const std::wstring dll = test_support::BinDir() + L"\\" + kServerDll;
    const std::wstring existing = RegisteredServer();
    if (ClassRegistered() && existing.find(kServerDll) == std::wstring::npos) return;
    base::win::ScopedRegKey key;
    const std::wstring server_key = std::wstring(kPinnedListClassKey) + L"\\InprocServer32";
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, server_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                          nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
      return;
    }
    registered_ = true;
    const wchar_t kApartment[] = L"Apartment";
    ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                     static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
    ::RegSetValueExW(key.get(), L"ThreadingModel", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(kApartment), sizeof(kApartment));
  }
  ~ScopedPinnedListServer() {
    if (registered_) ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kPinnedListClassKey);
  }
  ScopedPinnedListServer(const ScopedPinnedListServer&) = delete;
  ScopedPinnedListServer& operator=(const ScopedPinnedListServer&) = delete;

  bool registered() const { return registered_; }

 private:
  bool registered_ = false;
};

void WriteFile(const base::FilePath& path, const std::string& content) {
  base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.is_valid()) << path;
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                          nullptr));
}

// Saves a shortcut to `target`, a file path, or when `target` is empty to the shell's
// "Computer" folder, which is no file.
void SaveShortcut(const base::FilePath& path, const base::FilePath& target) {
  IShellLinkW* link = nullptr;
  ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IShellLinkW, reinterpret_cast<void**>(&link)));
  if (target.empty()) {
    PIDLIST_ABSOLUTE computer = nullptr;
    EXPECT_HRESULT_SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer));
    EXPECT_HRESULT_SUCCEEDED(link->SetIDList(computer));
    ::CoTaskMemFree(computer);
  } else {
    EXPECT_HRESULT_SUCCEEDED(link->SetPath(target.value().c_str()));
  }
  IPersistFile* file = nullptr;
  EXPECT_HRESULT_SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
  if (file) {
    EXPECT_HRESULT_SUCCEEDED(file->Save(path.value().c_str(), TRUE));
    file->Release();
  }
  link->Release();
}

// What the stand-in service was asked to unpin, one parsing name per call, in call order.
std::vector<std::wstring> ReadUnpinned(const base::FilePath& log) {
  std::vector<std::wstring> names;
  base::win::ScopedFileHandle file(::CreateFileW(log.value().c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
  if (!file.is_valid()) return names;
  std::wstring content(::GetFileSize(file.get(), nullptr) / sizeof(wchar_t), L'\0');
  DWORD read = 0;
  ::ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)),
             &read, nullptr);
  size_t start = 0;
  for (size_t end; (end = content.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    names.push_back(content.substr(start, end - start));
  }
  return names;
}

// The install folder with its neighbours, shortcuts of the test's own in the current user's
// pinned folders, and the stand-in service's log. The current folder lies inside the install
// folder while a test runs, where an empty path made absolute would point.
class PinnedShortcutsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.Succeeded());
    static int counter = 0;
    const std::wstring unique =
        std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
    base::FilePath temp;
    ASSERT_TRUE(base::GetTempDir(&temp));
    root_ = temp.Append(L"unpin_test_" + unique);
    install_ = root_.Append(L"Ovrin");
    ASSERT_TRUE(base::CreateDirectory(install_.Append(L"bin")));
    ASSERT_TRUE(base::CreateDirectory(root_.Append(L"Other")));
    ASSERT_TRUE(base::CreateDirectory(root_.Append(L"OvrinBeta")));
    for (const wchar_t* file : {L"Ovrin\\Ovrin.exe", L"Ovrin\\bin\\helper.exe",
                                L"Other\\Other.exe", L"OvrinBeta\\Ovrin.exe"}) {
      WriteFile(root_.Append(file), "MZ");
    }

    wchar_t app_data[MAX_PATH] = {};
    ASSERT_TRUE(::SHGetSpecialFolderPathW(nullptr, app_data, CSIDL_APPDATA, TRUE));
    const base::FilePath pinned =
        base::FilePath(app_data).Append(L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned");
    taskbar_ = pinned.Append(L"TaskBar");
    start_menu_ = pinned.Append(L"StartMenu");
    // Remember the outermost folder made here, to take it away again.
    for (base::FilePath folder = taskbar_; !base::PathExists(folder); folder = folder.DirName()) {
      created_ = folder;
    }
    ASSERT_TRUE(base::CreateDirectory(taskbar_));
    ASSERT_TRUE(base::CreateDirectory(start_menu_));

    prefix_ = L"unpin_test_" + unique + L"_";
    sub_ = taskbar_.Append(prefix_ + L"sub");
    ASSERT_TRUE(base::CreateDirectory(sub_));
    SaveShortcut(Taskbar(L"ovrin.lnk"), install_.Append(L"Ovrin.exe"));
    SaveShortcut(Taskbar(L"helper.lnk"), install_.Append(L"bin\\helper.exe"));
    SaveShortcut(Taskbar(L"other.lnk"), root_.Append(L"Other\\Other.exe"));
    SaveShortcut(Taskbar(L"beta.lnk"), root_.Append(L"OvrinBeta\\Ovrin.exe"));
    SaveShortcut(Taskbar(L"computer.lnk"), base::FilePath());
    WriteFile(Taskbar(L"broken.lnk"), "not a shortcut");
    SaveShortcut(sub_.Append(prefix_ + L"ovrin.lnk"), install_.Append(L"Ovrin.exe"));
    SaveShortcut(StartMenu(L"ovrin.lnk"), install_.Append(L"Ovrin.exe"));

    log_ = root_.Append(L"unpinned.txt");
    ASSERT_TRUE(::SetEnvironmentVariableW(kLogVariable, log_.value().c_str()));
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    saved_current_ = current;
    ASSERT_TRUE(::SetCurrentDirectoryW(install_.Append(L"bin").value().c_str()));
  }

  void TearDown() override {
    if (!saved_current_.empty()) ::SetCurrentDirectoryW(saved_current_.c_str());
    ::SetEnvironmentVariableW(kLogVariable, nullptr);
    if (!taskbar_.empty()) {
      for (const wchar_t* name : {L"ovrin.lnk", L"helper.lnk", L"other.lnk", L"beta.lnk",
                                  L"computer.lnk", L"broken.lnk"}) {
        ::DeleteFileW(Taskbar(name).value().c_str());
      }
      ::DeleteFileW(StartMenu(L"ovrin.lnk").value().c_str());
      static_cast<void>(base::DeleteFile(sub_, true));
    }
    // Best effort, as above.
    if (!created_.empty()) static_cast<void>(base::DeleteFile(created_, true));
    if (!root_.empty()) static_cast<void>(base::DeleteFile(root_, true));
  }

  base::FilePath Taskbar(const std::wstring& name) const { return taskbar_.Append(prefix_ + name); }
  base::FilePath StartMenu(const std::wstring& name) const {
    return start_menu_.Append(prefix_ + name);
  }

  // Runs the task in a new process, whose setup context is still empty, with the same
  // current folder; "empty" stores an empty install path first.
  DWORD RunInFreshProcess(const wchar_t* how) {
    return test_support::RunChildRole("unpin_fresh", {how});
  }

  base::win::ScopedComInitializer com_;
  base::FilePath root_;
  base::FilePath install_;
  base::FilePath taskbar_;
  base::FilePath start_menu_;
  base::FilePath sub_;
  base::FilePath created_;
  base::FilePath log_;
  std::wstring prefix_;
  std::wstring saved_current_;
};

CHILD_ROLE(unpin_fresh) {
  base::win::ScopedComInitializer com;  // as on the thread the task runs on
  if (argc > 0 && std::wstring(argv[0]) == L"empty") {
    setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath());
  }
  TaskbarUnpinShortLink().Run(nullptr);
  return 0;
}

// The pins that point into the install folder, as the service is asked to remove them:
// the taskbar's first (in the order the folder lists them), then the Start menu's.
void ExpectUnpinned(const std::vector<std::wstring>& expected_taskbar,
                    const std::wstring& expected_start_menu, std::vector<std::wstring> unpinned) {
  ASSERT_EQ(expected_taskbar.size() + 1, unpinned.size());
  EXPECT_EQ(expected_start_menu, unpinned.back());
  unpinned.pop_back();
  std::sort(unpinned.begin(), unpinned.end());
  std::vector<std::wstring> sorted = expected_taskbar;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, unpinned);
}

TEST_F(PinnedShortcutsTest, UnpinsWhatPointsIntoTheInstallFolder) {
  ScopedPinnedListServer server;
  ASSERT_TRUE(server.registered());

  std::wstring lower = install_.value();
  std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
  std::replace(lower.begin(), lower.end(), L'\\', L'/');
  struct Case {
    const char* name;
    std::wstring install_path;
  } cases[] = {
      {"as the installer wrote it", install_.value()},
      // Compared as text, "...\Ovrin\" would contain nothing.
      {"with a trailing backslash", install_.value() + L"\\"},
      {"in forward slashes and lower case", lower + L"/"},
  };
  ASSERT_TRUE(test_support::LayRemovableInstallation(install_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(log_.value().c_str());
    setup::SetupContext::SetFilePath("PreviousInstallPath", base::FilePath(c.install_path));
    TaskbarUnpinShortLink().Run(nullptr);
    // As the deletion task takes it: the next case reads its own.
    static_cast<void>(TakeRunManifest());
    // Not: a program elsewhere, one in a folder whose name merely begins with the install
    // folder's, a pin of the shell's Computer (no target path; made absolute, the empty
    // path would be the current folder, inside the install folder), a file that is no
    // shortcut, and anything in a subfolder.
    ExpectUnpinned({Taskbar(L"ovrin.lnk").value(), Taskbar(L"helper.lnk").value()},
                   StartMenu(L"ovrin.lnk").value(), ReadUnpinned(log_));
  }
}

TEST_F(PinnedShortcutsTest, NothingIsUnpinnedWithoutAnInstallPath) {
  ScopedPinnedListServer server;
  ASSERT_TRUE(server.registered());
  // The current folder lies inside the install folder: an empty path taken for it would
  // unpin what points there.
  struct Case {
    const char* name;
    const wchar_t* how;
  } cases[] = {{"no key", L"absent"}, {"an empty path", L"empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0u, RunInFreshProcess(c.how));
    EXPECT_TRUE(ReadUnpinned(log_).empty());
  }
}

TEST_F(PinnedShortcutsTest, ARunThatWillNotRemoveTheProductLeavesThePins) {
  ScopedPinnedListServer server;
  ASSERT_TRUE(server.registered());
  ASSERT_TRUE(test_support::LayRemovableInstallation(install_, "<Uninstall><Version"));
  setup::SetupContext::SetFilePath("PreviousInstallPath", install_);
  TaskbarUnpinShortLink().Run(nullptr);
  static_cast<void>(TakeRunManifest());
  EXPECT_TRUE(ReadUnpinned(log_).empty());
}

TEST_F(PinnedShortcutsTest, WithoutThePinnedListServiceNothingHappens) {
  // Wine has no such service; a system that has one is not this test's.
  if (ClassRegistered()) GTEST_SKIP() << "the prefix has a pinned-list service";
  ASSERT_TRUE(test_support::LayRemovableInstallation(install_));
  setup::SetupContext::SetFilePath("PreviousInstallPath", install_);
  TaskbarUnpinShortLink().Run(nullptr);
  static_cast<void>(TakeRunManifest());
  EXPECT_EQ(REGDB_E_CLASSNOTREG, UnpinFromStartAndTaskbar(Taskbar(L"ovrin.lnk").value()));
  EXPECT_TRUE(base::PathExists(Taskbar(L"ovrin.lnk")));
}

// Runs `function` on a new thread and gives its result.
template <typename Function>
HRESULT OnNewThread(Function function) {
  HRESULT result = E_UNEXPECTED;
  std::thread thread([&] { result = function(); });
  thread.join();
  return result;
}

TEST_F(PinnedShortcutsTest, UnpinGivesTheLastResultAndLeavesTheThreadAsItWas) {
  ScopedPinnedListServer server;
  ASSERT_TRUE(server.registered());
  const std::wstring pinned = Taskbar(L"ovrin.lnk").value();

  // On a thread without COM: the call sets up its own apartment and takes it down again.
  EXPECT_EQ(S_OK, OnNewThread([&] {
              const HRESULT unpinned = UnpinFromStartAndTaskbar(pinned);
              const HRESULT again = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
              if (SUCCEEDED(again)) ::CoUninitialize();
              return unpinned == S_OK && again == S_OK ? S_OK : E_FAIL;
            }));
  // A thread in the multithreaded apartment cannot have a single-threaded one.
  EXPECT_EQ(RPC_E_CHANGED_MODE, OnNewThread([&] {
              base::win::ScopedComInitializer multithreaded(COINIT_MULTITHREADED);
              return UnpinFromStartAndTaskbar(pinned);
            }));
  // The item cannot be made for a missing file; the service is not asked.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            UnpinFromStartAndTaskbar(Taskbar(L"missing.lnk").value()));

  EXPECT_EQ(std::vector<std::wstring>{pinned}, ReadUnpinned(log_));
}

}  // namespace
}  // namespace uninstall
