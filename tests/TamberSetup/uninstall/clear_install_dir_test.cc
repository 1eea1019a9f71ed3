#include "TamberSetup/uninstall/clear_install_dir.h"

#include "base/win/windows_include.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/folder_lister.h"
#include "base/path_service.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/guarded_places.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_file.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_product_key.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"

namespace uninstall {
namespace {

using base::FilePath;

bool Exists(const FilePath& path) { return base::PathExists(path); }

bool MakeFile(const FilePath& path) {
  if (!base::CreateDirectory(path.DirName())) return false;
  base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.is_valid();
}

// Maps a file as an executable image, as the loader does for a DLL: the file can then be
// renamed but not deleted while the process lives. The handles stay open on purpose.
bool HoldAsLoadedImage(const FilePath& path) {
  base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ | GENERIC_EXECUTE,
                                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return false;
  // Null on failure; the section keeps the file in use after the file handle is gone.
  HANDLE section = ::CreateFileMappingW(file.get(), nullptr, PAGE_EXECUTE_READ | SEC_IMAGE, 0, 0,
                                        nullptr);
  if (!section) return false;
  return ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) != nullptr;
}

// The folders a run sees, all inside one scratch folder of the test.
struct Folders {
  FilePath install;
  FilePath new_install;
  FilePath app_data;
  FilePath local_app_data;
  FilePath common_files;
};

Folders FoldersIn(const FilePath& root) {
  return {root.Append(L"install"), root.Append(L"new install"), root.Append(L"appdata"),
          root.Append(L"local"), root.Append(L"common")};
}

// Runs the task in a process of its own, with the well-known folders in the scratch
// folder and only the task's lines in the log file. Exits with the number of product
// paths the task left for the restart, plus ten for each entry it left where it was, or
// 90 and above when it could not be set up.
// argv: log file, scratch folder, how: "moved" (a new install folder elsewhere), "same"
// (the new install folder is the old one, written another way), "in use" (as "same", with
// Bin\msimg32.dll and Chrome's zavuroda.dll loaded), "in use elsewhere" (as "in use",
// with the removal folder on another volume), "unknown" (no InstallPath, and no
// application-data or Common Files folder), "no new" (no InstallPath).
CHILD_ROLE(clear_install_dir) {
  if (argc != 3) return 90;
  base::AtExitManager at_exit;
  if (!test_support::LogOnlyToFile(argv[0])) return 91;

  const Folders folders = FoldersIn(FilePath(argv[1]));
  const std::wstring how = argv[2];
  // The scratch folder stands for the system's guarded places ("Program Files").
  const test_support::ScopedGuardedPlaces guarded({FilePath(argv[1])});
  const bool unknown = how == L"unknown";
  base::PathService::Override(base::DIR_APP_DATA, unknown ? FilePath() : folders.app_data);
  base::PathService::Override(base::DIR_LOCAL_APP_DATA,
                              unknown ? FilePath() : folders.local_app_data);
  base::PathService::Override(base::DIR_PROGRAM_FILES_COMMON,
                              unknown ? FilePath() : folders.common_files);
  // Stored as the installer wrote it: with a trailing separator.
  setup::SetupContext::SetFilePath("PreviousInstallPath",
                                   FilePath(folders.install.value() + L"\\"));
  if (how == L"moved") setup::SetupContext::SetFilePath("InstallPath", folders.new_install);
  const bool in_use = how == L"in use" || how == L"in use elsewhere";
  if (how == L"same" || in_use) {
    setup::SetupContext::SetFilePath("InstallPath", folders.install.UseBackslashes());
  }
  if (in_use) {
    const FilePath removal = how == L"in use"
                                 ? FilePath(argv[1]).Append(L"removal")
                                 : FilePath(L"D:\\").Append(FilePath(argv[1]).BaseName().value());
    if (!base::CreateDirectory(removal)) return 95;
    setup::SetupContext::SetFilePath("DeleteFileTempPath", removal);
    if (!HoldAsLoadedImage(folders.install.Append(L"Bin\\msimg32.dll"))) return 93;
    if (!HoldAsLoadedImage(folders.local_app_data.Append(
            L"Google\\Chrome\\Application\\plugins\\zavuroda.dll"))) {
      return 94;
    }
  }

  ClearInstallDir().Run(nullptr);
  setup::RecordRemovalFinished();
  return setup::ProductRequestsAtRestart() + 10 * setup::GetRemovalOutcome().entries_left;
}

class ClearInstallDirTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(product_key_.ok());
    folders_ = FoldersIn(scratch_.path());
    ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"oversion", L"1.0"));
    ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"version", L"2.0"));
  }

  // Real modules at these paths, for the run to load ("in use").
  static void PlaceModules(std::initializer_list<FilePath> paths) {
    const FilePath image(test_support::BinDir() + L"\\pinned_list_server.dll");
    for (const FilePath& path : paths) {
      ASSERT_TRUE(base::CreateDirectory(path.DirName()));
      ASSERT_TRUE(::CopyFileW(image.value().c_str(), path.value().c_str(), FALSE)) << path;
    }
  }

  static constexpr wchar_t kZavuroda[] = L"Google\\Chrome\\Application\\plugins\\zavuroda.dll";

  // The task's log lines without their prefixes.
  std::vector<std::string> Run(const wchar_t* how, const FilePath& current_folder) {
    const FilePath log = scratch_.path().Append(L"task.log");
    restart_requests_ = test_support::RunChildRole("clear_install_dir",
                                                   {log.value(), scratch_.path().value(), how},
                                                   test_support::kChildWaitMs,
                                                   current_folder.value().c_str());
    EXPECT_LT(restart_requests_, 90u) << "the task could not be set up";
    std::vector<std::string> lines;
    for (const std::string& line : test_support::ReadLines(log.value())) {
      if (!line.starts_with("[INFO:")) continue;  // the file utilities' own failures
      std::string text = line.substr(line.find("] ") + 2);
      // Which rights the clean-up got depends on the desktop the test runs on.
      if (text.starts_with("per-user clean-up with")) continue;
      lines.push_back(std::move(text));
    }
    return lines;
  }

  bool ValueExists(const wchar_t* name) {
    base::win::RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, test_support::ScopedProductKey::kPath, KEY_READ) !=
        ERROR_SUCCESS) {
      return false;
    }
    std::wstring value;
    return key.ReadValue(name, &value) == ERROR_SUCCESS;
  }

  test_support::ScopedTempFolder scratch_{L"clear_install_dir"};
  // The scratch folder stands for the system's guarded places ("Program Files").
  test_support::ScopedGuardedPlaces guarded_{{scratch_.path()}};
  test_support::ScopedProductKey product_key_;
  Folders folders_;
  DWORD restart_requests_ = 0;
};

TEST_F(ClearInstallDirTest, RemovesTheLeftoversAndKeepsWhatIsNotItsOwn) {
  const Folders& f = folders_;
  const FilePath gone[] = {
      f.app_data.Append(L"Kelvane\\Ovrin\\AUTemp\\a.tmp"),
      f.app_data.Append(L"Kelvane\\Ovrin\\PluginCommon\\b.dll"),
      f.app_data.Append(L"Kelvane\\Ovrin\\OvrinCloud\\c.dat"),
      f.install.Append(L"Bin\\OvrinCloud.dll"),
      f.install.Append(L"Bin\\RURUR\\r.dat"),
      f.install.Append(L"Plugin\\Com.Kelvane.RorAvad\\x.dll"),
      f.install.Append(L"Plugin\\Com.Kelvane.Vox\\y.dll"),
      f.install.Append(L"Plugin\\Com.Kelvane.AudioVideo\\z.dll"),
      f.new_install.Append(L"pubno"),
      f.new_install.Append(L"Bin\\msimg32.dll"),
      f.local_app_data.Append(L"Google\\Chrome\\Application\\plugins\\npactivex.dll"),
      f.local_app_data.Append(L"Google\\Chrome\\Application\\plugins\\zavuroda.dll"),
      f.common_files.Append(L"Kelvane\\Zavuroda\\zavuroda.dll"),
      f.common_files.Append(L"Kelvane\\npzscall\\npzscall.dll"),
  };
  const FilePath kept[] = {
      f.app_data.Append(L"Kelvane\\Ovrin\\keep.dat"),
      f.install.Append(L"Bin\\Ovrin.exe"),
      f.install.Append(L"pubno"),
      f.local_app_data.Append(L"Google\\Chrome\\Application\\plugins\\other.dll"),
  };
  for (const FilePath& path : gone) ASSERT_TRUE(MakeFile(path)) << path;
  for (const FilePath& path : kept) ASSERT_TRUE(MakeFile(path)) << path;

  const std::vector<std::string> expected_log = {
      "msimg32.dll Exists",        "npactivex.dll file Exists", "zavuroda.dll file Exists",
      "zavuroda.dll file Exists", "npzscall.dll file Exists",
  };
  EXPECT_EQ(expected_log, Run(L"moved", scratch_.path()));
  EXPECT_EQ(0u, restart_requests_);

  for (const FilePath& path : gone) EXPECT_FALSE(Exists(path)) << path;
  for (const FilePath& path : kept) EXPECT_TRUE(Exists(path)) << path;
  EXPECT_FALSE(Exists(f.app_data.Append(L"Kelvane\\Ovrin\\AUTemp")));
  EXPECT_FALSE(Exists(f.common_files.Append(L"Kelvane\\npzscall")));
  // Bin still holds a file; Plugin has become empty.
  EXPECT_TRUE(Exists(f.install.Append(L"Bin")));
  EXPECT_FALSE(Exists(f.install.Append(L"Plugin")));
  EXPECT_FALSE(ValueExists(L"oversion"));
  EXPECT_TRUE(ValueExists(L"version"));
}

TEST_F(ClearInstallDirTest, TheCloudComponentStaysWhenTheInstallFolderIsTheNewOne) {
  const FilePath cloud = folders_.app_data.Append(L"Kelvane\\Ovrin\\OvrinCloud\\c.dat");
  const FilePath cloud_dll = folders_.install.Append(L"Bin\\OvrinCloud.dll");
  ASSERT_TRUE(MakeFile(cloud));
  ASSERT_TRUE(MakeFile(cloud_dll));
  Run(L"same", scratch_.path());
  EXPECT_TRUE(Exists(cloud));
  EXPECT_TRUE(Exists(cloud_dll));
}

TEST_F(ClearInstallDirTest, LoadedFilesAreMovedAsideOrScheduled) {
  const FilePath msimg32 = folders_.install.Append(L"Bin\\msimg32.dll");
  const FilePath zavuroda = folders_.local_app_data.Append(kZavuroda);
  PlaceModules({msimg32, zavuroda});

  const std::vector<std::string> expected_log = {
      "msimg32.dll Exists",
      "delete msimg32.dll failed",
      "zavuroda.dll file Exists",
      "delete zavuroda.dll file failed, delete after reboot",
  };
  EXPECT_EQ(expected_log, Run(L"in use", scratch_.path()));
  // Only the plug-in waits for the restart, and it is the product's.
  EXPECT_EQ(1u, restart_requests_);

  // Renamed in its folder at once, and nothing left for the restart.
  EXPECT_FALSE(Exists(msimg32));
  std::vector<std::wstring> renamed;
  base::FolderLister lister(msimg32.DirName(), false, base::FolderLister::FILES, L"msimg32*.dll");
  for (FilePath path = lister.Next(); !path.empty(); path = lister.Next()) {
    renamed.push_back(path.BaseName().value());
  }
  ASSERT_EQ(1u, renamed.size());
  EXPECT_NE(L"msimg32.dll", renamed[0]);
  EXPECT_FALSE(test_support::TakeScheduledDeletion(msimg32));
  EXPECT_TRUE(Exists(folders_.install.Append(L"Bin")));

  // The plug-in lies in the user's folders: it waits for the restart in the removal folder,
  // never by a path the user could change meanwhile.
  EXPECT_FALSE(Exists(zavuroda));
  EXPECT_FALSE(test_support::TakeScheduledDeletion(zavuroda));
  const FilePath removal = scratch_.path().Append(L"removal");
  base::FolderLister moved(removal, false, base::FolderLister::FILES, L"~zavuroda_*.dll");
  const FilePath copy = moved.Next();
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(test_support::TakeScheduledDeletion(copy));
}

// A plug-in in the user's folders that cannot go now, and cannot reach the removal folder
// either (on another volume), is not asked for by its own path: it stays, and the run says so.
TEST_F(ClearInstallDirTest, AUserPlugInThatCannotReachTheRemovalFolderStaysAndIsCounted) {
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(L"D:\\"))
      << "the test prefix has no drive D: (run through build/wine-run)";
  const FilePath msimg32 = folders_.install.Append(L"Bin\\msimg32.dll");
  const FilePath zavuroda = folders_.local_app_data.Append(kZavuroda);
  PlaceModules({msimg32, zavuroda});
  const FilePath removal = FilePath(L"D:\\").Append(scratch_.path().BaseName().value());
  Run(L"in use elsewhere", scratch_.path());
  static_cast<void>(base::DeleteFile(removal, true));

  EXPECT_EQ(10u, restart_requests_) << "one entry left, nothing asked of the restart";
  EXPECT_TRUE(Exists(zavuroda));
  EXPECT_FALSE(test_support::TakeScheduledDeletion(zavuroda));
}

TEST_F(ClearInstallDirTest, UnknownFoldersLeaveTheCurrentFolderAlone) {
  // Without these folders the steps would act relative to the current folder.
  const FilePath current = scratch_.path().Append(L"current");
  const FilePath canaries[] = {
      current.Append(L"pubno"),
      current.Append(L"Bin\\msimg32.dll"),
      current.Append(L"Kelvane\\Ovrin\\AUTemp\\a.tmp"),
      current.Append(L"Google\\Chrome\\Application\\plugins\\npactivex.dll"),
      current.Append(L"Kelvane\\Zavuroda\\zavuroda.dll"),
  };
  struct Case {
    const char* name;
    const wchar_t* how;
  } cases[] = {{"no new install folder", L"no new"}, {"no well-known folders", L"unknown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const FilePath& path : canaries) ASSERT_TRUE(MakeFile(path)) << path;
    ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"oversion", L"1.0"));

    EXPECT_EQ(std::vector<std::string>(), Run(c.how, current));

    for (const FilePath& path : canaries) EXPECT_TRUE(Exists(path)) << path;
    // The version value does not depend on any folder.
    EXPECT_FALSE(ValueExists(L"oversion"));
  }
}

TEST_F(ClearInstallDirTest, AMissingProductKeyStaysMissing) {
  product_key_.Clear();
  Run(L"moved", scratch_.path());
  base::win::RegistryKey key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            key.Open(HKEY_LOCAL_MACHINE, test_support::ScopedProductKey::kPath, KEY_READ));
}

}  // namespace
}  // namespace uninstall
