/*
 * Tests FolderLister, which returns one full path per Next() call until it returns an empty path,
 * filtered by type flags and an optional name pattern. The fixture builds a small tree in a temp
 * folder named for the process. List then strips the root from each path so expectations can be
 * literal. The tests cover recursive order, the pattern filtering only the root, and a refused
 * folder being recorded in unlisted() while the rest is still listed.
 */
#include "base/files/folder_lister.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/access_list.h"

namespace base {
namespace {

// root: a.txt b.dll sub\ (c.txt deeper\ (d.txt)) sub2\ (empty)
class FolderListerTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    root_ = FilePath(std::wstring(temp) + L"folder_lister_test_" +
                     std::to_wstring(::GetCurrentProcessId()));
    // Clears anything left by an earlier run that had the same process id, so the tree starts
    // exactly as described above.
    std::filesystem::remove_all(root_.value());
    std::filesystem::create_directories(root_.Append(L"sub\\deeper").value());
    std::filesystem::create_directories(root_.Append(L"sub2").value());
    for (const wchar_t* file : {L"a.txt", L"b.dll", L"sub\\c.txt", L"sub\\deeper\\d.txt"}) {
      // One byte each. The unnamed stream closes, and flushes, at the end of the statement.
      std::ofstream(std::filesystem::path(root_.Append(file).value())) << "x";
    }
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(root_.value(), ignored);
  }

  // Every entry, relative to the root, in the order listed.
  std::vector<std::wstring> List(FolderLister& lister) {
    std::vector<std::wstring> names;
    for (FilePath path = lister.Next(); !path.empty(); path = lister.Next()) {
      // find returns 0 only when the path starts with the root and a separator, e.g. root +
      // L"\\sub\\c.txt". The next line then keeps L"sub\\c.txt".
      EXPECT_EQ(0u, path.value().find(root_.value() + L"\\")) << path.value();
      names.push_back(path.value().substr(root_.value().size() + 1));
      // A cap of 101 names turns a lister that never ends into a failed comparison instead of a
      // hang.
      if (names.size() > 100) break;
    }
    return names;
  }
  static std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  static size_t IndexOf(const std::vector<std::wstring>& names, const std::wstring& name) {
    // Returns names.size() for a name that was not listed. The sorted comparison before each use
    // already catches missing names.
    return std::find(names.begin(), names.end(), name) - names.begin();
  }

  FilePath root_;
};

TEST_F(FolderListerTest, ListsOneLevelByType) {
  FolderLister files(root_, false, FolderLister::FILES);
  EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.dll"}), Sorted(List(files)));

  FolderLister folders(root_, false, FolderLister::DIRECTORIES);
  EXPECT_EQ((std::vector<std::wstring>{L"sub", L"sub2"}), Sorted(List(folders)));

  FolderLister with_parent(root_.Append(L"sub2"), false,
                           FolderLister::DIRECTORIES | FolderLister::INCLUDE_DOT_DOT);
  // An empty folder with INCLUDE_DOT_DOT yields only its ".." entry, never ".".
  EXPECT_EQ((std::vector<std::wstring>{L"sub2\\.."}), List(with_parent));
}

TEST_F(FolderListerTest, RecursiveListsSubfoldersAfterTheirParent) {
  FolderLister lister(root_, true, FolderLister::FILES | FolderLister::DIRECTORIES);
  const std::vector<std::wstring> names = List(lister);
  EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.dll", L"sub", L"sub2", L"sub\\c.txt",
                                       L"sub\\deeper", L"sub\\deeper\\d.txt"}),
            Sorted(names));
  // Everything in the root comes first, and a folder's entries after the folder's own.
  for (const wchar_t* top : {L"a.txt", L"b.dll", L"sub", L"sub2"}) {
    EXPECT_LT(IndexOf(names, top), IndexOf(names, L"sub\\c.txt"));
  }
  EXPECT_LT(IndexOf(names, L"sub\\deeper"), IndexOf(names, L"sub\\deeper\\d.txt"));
  EXPECT_TRUE(lister.Next().empty());
}

TEST_F(FolderListerTest, PatternAppliesToTheRootOnly) {
  FolderLister lister(root_, true, FolderLister::FILES | FolderLister::DIRECTORIES, L"s*");
  // "deeper" and "c.txt" do not match "s*", yet they are listed because they lie below the root.
  EXPECT_EQ((std::vector<std::wstring>{L"sub", L"sub2", L"sub\\c.txt", L"sub\\deeper",
                                       L"sub\\deeper\\d.txt"}),
            Sorted(List(lister)));
}

TEST_F(FolderListerTest, RecursiveWithParentEntriesEnds) {
  FolderLister lister(root_.Append(L"sub"), true,
                      FolderLister::FILES | FolderLister::DIRECTORIES | FolderLister::INCLUDE_DOT_DOT);
  // Each folder visited yields its ".." once, and the walk still ends, so these entries are not
  // followed.
  EXPECT_EQ((std::vector<std::wstring>{L"sub\\..", L"sub\\c.txt", L"sub\\deeper",
                                       L"sub\\deeper\\..", L"sub\\deeper\\d.txt"}),
            Sorted(List(lister)));
}

TEST_F(FolderListerTest, MissingFolderListsNothing) {
  FolderLister lister(root_.Append(L"missing"), true, FolderLister::FILES);
  EXPECT_TRUE(lister.Next().empty());
}

// A folder that is there but whose listing is refused is never taken for empty or missing:
// the lister names it, with the system's answer, and lists everything else. A missing
// folder is not named.
TEST_F(FolderListerTest, AFolderThatCannotBeListedIsNamed) {
  const FilePath refused = root_.Append(L"sub");
  // Everyone may do anything but list it.
  ASSERT_TRUE(test_support::SetAccessList(refused, L"D:P(D;;0x1;;;WD)(A;OICI;FA;;;WD)"));
  WIN32_FIND_DATAW data;
  const win::ScopedFindHandle probe(::FindFirstFileW(refused.Append(L"*").value().c_str(), &data));
  // Checks whether the system honours the deny entry. Where it lists the folder anyway, the full
  // access list is put back so TearDown can remove the tree, and the test is skipped.
  const bool listable = probe.is_valid();
  if (listable) {
    // Wine keeps no access lists on files: put back, and nothing to show here.
    EXPECT_TRUE(test_support::SetAccessList(refused, L"D:P(A;OICI;FA;;;WD)"));
    GTEST_SKIP() << "the system lists a folder whose access list refuses it";
  }

  FolderLister lister(root_, true, FolderLister::FILES | FolderLister::DIRECTORIES);
  const std::vector<std::wstring> listed = Sorted(List(lister));
  // Restored before any ASSERT below can end the test, so the tree is back to full access either
  // way.
  EXPECT_TRUE(test_support::SetAccessList(refused, L"D:P(A;OICI;FA;;;WD)"));
  // "sub" itself is listed; only what it holds is missing.
  EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"b.dll", L"sub", L"sub2"}), listed);
  ASSERT_EQ(1u, lister.unlisted().size());
  EXPECT_EQ(refused.value(), lister.unlisted()[0].folder.value());
  // The record holds the folder's full path and the system's error for it.
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), lister.unlisted()[0].error);

  FolderLister missing(root_.Append(L"missing"), true, FolderLister::FILES);
  EXPECT_TRUE(missing.Next().empty());
  EXPECT_TRUE(missing.unlisted().empty());
}

}  // namespace
}  // namespace base
