#include "TamberSetup/uninstall/move_aside_names.h"

#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/uninstall/working_folders.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"
#include "tests/support/scoped_working_folder_base.h"
#include "tests/support/scratch_volumes.h"

namespace setup {
namespace {

using base::FilePath;

class MoveAsideNamesTest : public test_support::ScratchVolumesTest {};

using test_support::NumberAfter;
using test_support::ScopedWorkingFolderBase;

TEST_F(MoveAsideNamesTest, RemoveFileTempNameInTheTemporaryFolder) {
  const FilePath source = MakeFile(MakeDir(dir_.Append(L"P")).Append(L"a.dll"));
  const FilePath temp = MakeDir(dir_.Append(L"T\\ovrin_setup_5"));

  FilePath des;
  bool is_dir = true;
  ASSERT_TRUE(GetRemoveFileTempName(source, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~a_1.dll"), des);
  EXPECT_FALSE(is_dir);

  // The numbers in use run from 1: the next one follows them. A trailing separator on
  // the temporary folder changes nothing.
  MakeFile(temp.Append(L"~a_1.dll"));
  MakeFile(temp.Append(L"~a_2.dll"));
  ASSERT_TRUE(GetRemoveFileTempName(source, FilePath(temp.value() + L"\\"), &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~a_3.dll"), des);

  // Whatever the length of the unbroken run, the number after it is chosen; the runs
  // around powers of two are where a doubling search could overshoot or stop short.
  const FilePath runs = MakeDir(dir_.Append(L"runs"));
  int made = 0;
  for (int run : {3, 4, 5, 7, 8, 9, 16, 17}) {
    SCOPED_TRACE(run);
    for (; made < run; ++made) MakeFile(runs.Append(L"~a_" + std::to_wstring(made + 1) + L".dll"));
    ASSERT_TRUE(GetRemoveFileTempName(source, runs, &des, &is_dir));
    EXPECT_EQ(runs.Append(L"~a_" + std::to_wstring(run + 1) + L".dll"), des);
  }

  // A folder keeps its whole name, dots included.
  const FilePath folder = MakeDir(dir_.Append(L"P\\Data.v2"));
  ASSERT_TRUE(GetRemoveFileTempName(folder, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~Data.v2_1"), des);
  EXPECT_TRUE(is_dir);

  const FilePath archive = MakeFile(dir_.Append(L"P\\b.tar.gz"));
  ASSERT_TRUE(GetRemoveFileTempName(archive, temp, &des, &is_dir));
  EXPECT_EQ(temp.Append(L"~b_1.tar.gz"), des);
}

TEST_F(MoveAsideNamesTest, RemoveFileTempNameBesideTheSourceWhenRootsDiffer) {
  const FilePath source = MakeFile(MakeDir(dir_.Append(L"P")).Append(L"a.dll"));
  const FilePath beside = dir_.Append(L"P\\~a_1.dll");
  FilePath des;
  bool is_dir = true;

  struct RootCase {
    const char* name;
    FilePath source;
    FilePath temp;
  };
  std::wstring lower_drive = source.value();
  lower_drive[0] = towlower(lower_drive[0]);
  std::wstring upper_temp = dir_.Append(L"T").value();
  upper_temp[0] = towupper(upper_temp[0]);
  const RootCase cases[] = {
      {"other volume", source, MakeDir(other_volume_dir_.Append(L"ovrin_setup_5"))},
      {"drive letter case", FilePath(lower_drive), MakeDir(FilePath(upper_temp))},
      {"no temporary folder", source, FilePath()},
      {"temporary folder too long to examine", source,
       FilePath(L"C:\\" + std::wstring(300, L't'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(GetRemoveFileTempName(c.source, c.temp, &des, &is_dir));
    EXPECT_EQ(c.source.DirName().Append(L"~a_1.dll"), des);
    EXPECT_TRUE(base::EqualsIgnoreCase(beside.value(), des.value())) << des.value();
  }
}

TEST_F(MoveAsideNamesTest, RemoveFileTempNameOfAMissingSource) {
  FilePath des(L"unchanged");
  bool is_dir = true;
  EXPECT_FALSE(GetRemoveFileTempName(dir_.Append(L"missing.dll"), dir_, &des, &is_dir));
  EXPECT_EQ(L"unchanged", des.value());
  EXPECT_TRUE(is_dir);
}

TEST_F(MoveAsideNamesTest, RemoveFileTempDirPrefersTheWorkingFoldersOnTheSameRoot) {
  const FilePath temp = MakeDir(dir_.Append(L"windows temp"));
  ScopedWorkingFolderBase working(temp);
  ASSERT_EQ(L'C', towupper(temp.value()[0]));

  // Path equality: a lower-case drive letter names the same root.
  FilePath folder;
  ASSERT_TRUE(GetRemoveFileTempDir(FilePath(L"c:\\Program Files\\Ovrin"), &folder));
  EXPECT_EQ(temp, folder.DirName());
  EXPECT_TRUE(NumberAfter(folder, L"ovrin_setup_").has_value()) << folder.value();
  EXPECT_FALSE(FindPathExists(folder));  // named, not created

  // Another volume: its root, where no user may rename what an administrator made, as a
  // user may in any folder of the user's own; a volume without access lists gets nothing.
  wchar_t root[MAX_PATH] = {};
  other_volume_dir_.value().copy(root, 3);
  DWORD flags = 0;
  ASSERT_TRUE(::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  if (flags & FILE_PERSISTENT_ACLS) {
    ASSERT_TRUE(GetRemoveFileTempDir(other_volume_dir_, &folder));
    EXPECT_EQ(FilePath(root), folder.DirName());
    EXPECT_TRUE(NumberAfter(folder, L"ovrin_setup_").has_value()) << folder.value();
  } else {
    EXPECT_FALSE(GetRemoveFileTempDir(other_volume_dir_, &folder));
  }

  FilePath unchanged(L"unchanged");
  EXPECT_FALSE(GetRemoveFileTempDir(FilePath(L"relative\\path"), &unchanged));
  EXPECT_FALSE(GetRemoveFileTempDir(FilePath(L"C:\\" + std::wstring(300, L'p')), &unchanged));
  EXPECT_EQ(L"unchanged", unchanged.value());
}

}  // namespace
}  // namespace setup
