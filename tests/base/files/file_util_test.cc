#include "base/files/file_util.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/folder_lister.h"
#include "base/logging.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/text_file.h"
#include "tests/support/unix_link.h"

namespace base {
namespace {

// A fresh folder in the temporary folder for each test, removed with all it holds.
class FileUtilTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    static int counter = 0;
    dir_ = FilePath(std::wstring(temp) + L"file_util_test_" +
                    std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter));
    std::filesystem::remove_all(dir_.value());
    ASSERT_TRUE(std::filesystem::create_directories(dir_.value()));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_.value(), ignored);
  }

  FilePath MakeFile(const wchar_t* relative, const std::string& content = "x") {
    FilePath path = dir_.Append(relative);
    std::ofstream(std::filesystem::path(path.value()), std::ios::binary) << content;
    return path;
  }
  FilePath MakeDir(const wchar_t* relative) {
    FilePath path = dir_.Append(relative);
    std::filesystem::create_directories(path.value());
    return path;
  }
  static bool IsDir(const FilePath& path) { return std::filesystem::is_directory(path.value()); }
  static bool Exists(const FilePath& path) { return std::filesystem::exists(path.value()); }

  FilePath dir_;
};

// argv: log file, path to delete. Exit code 0 when DeleteFile returned true.
CHILD_ROLE(delete_file_logged) {
  if (argc != 2) return 90;
  if (!logging::InitLogFile(argv[0], false)) return 91;
  return DeleteFile(FilePath(argv[1]), false) ? 0 : 1;
}

TEST_F(FileUtilTest, DeleteMissingFileLogsOnceAndSucceeds) {
  const FilePath log = dir_.Append(L"child.log");
  ASSERT_EQ(0u, test_support::RunChildRole("delete_file_logged",
                                           {log.value(), dir_.Append(L"missing.txt").value()}));
  const std::vector<std::string> lines = test_support::ReadLines(log.value());
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(":ERROR:file_util.cc(")) << lines[0];
  const std::string tail = "] DeleteFile failed with 2";
  ASSERT_GE(lines[0].size(), tail.size());
  EXPECT_EQ(tail, lines[0].substr(lines[0].size() - tail.size()));
}

TEST_F(FileUtilTest, DeleteFile) {
  const FilePath file = MakeFile(L"a.txt");
  EXPECT_TRUE(DeleteFile(file, false));
  EXPECT_FALSE(Exists(file));

  const FilePath empty = MakeDir(L"empty");
  EXPECT_TRUE(DeleteFile(empty, false));
  EXPECT_FALSE(Exists(empty));

  // The shell would remove the whole folder; without recursion it must not be asked.
  const FilePath full = MakeDir(L"full");
  const FilePath inside = MakeFile(L"full\\b.txt");
  EXPECT_FALSE(DeleteFile(full, false));
  EXPECT_TRUE(Exists(inside));

  const FilePath tree = MakeDir(L"tree\\sub\\deeper");
  MakeFile(L"tree\\sub\\deeper\\c.txt");
  MakeFile(L"tree\\d.txt");
  EXPECT_TRUE(DeleteFile(dir_.Append(L"tree"), true));
  EXPECT_FALSE(Exists(dir_.Append(L"tree")));

  // Too long for the shell's buffer: refused before anything is touched.
  const FilePath too_long(dir_.value() + L"\\" + std::wstring(260, L'a'));
  EXPECT_FALSE(DeleteFile(too_long, false));
  EXPECT_FALSE(DeleteFile(too_long, true));
}

// What a folder holds, with every file's content, listed without following links.
std::vector<std::string> Snapshot(const FilePath& folder) {
  std::vector<std::string> entries;
  FolderLister lister(folder, true, FolderLister::FILES | FolderLister::DIRECTORIES);
  for (FilePath path = lister.Next(); !path.empty(); path = lister.Next()) {
    std::string entry(path.value().begin() + folder.value().size(), path.value().end());
    if (!DirectoryExists(path)) entry += "=" + test_support::ReadWholeFile(path.value());
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A link planted where a delete goes, pointing at a folder that is not the product's: the
// link is removed as a link, or stays as one where the system cannot remove it so; its
// target stays byte for byte, and the rest goes as without the link.
TEST_F(FileUtilTest, DeleteNeverGoesThroughALink) {
  MakeDir(L"canary\\sub\\empty");
  MakeFile(L"canary\\a.txt", "A");
  MakeFile(L"canary\\empty.txt", "");
  MakeFile(L"canary\\sub\\b.txt", "B");
  const FilePath canary = dir_.Append(L"canary");
  const std::vector<std::string> before = Snapshot(canary);
  ASSERT_EQ(5u, before.size());

  struct Case {
    const char* name;
    const wchar_t* link;
    const wchar_t* deleted;
    bool recursive;
  };
  const Case cases[] = {
      {"in the tree", L"tree\\link", L"tree", true},
      {"deep in the tree", L"tree\\x\\y\\link", L"tree", true},
      {"the path itself, recursive", L"tree\\link", L"tree\\link", true},
      {"the path itself", L"tree\\link", L"tree\\link", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDir(L"tree\\x\\y");
    const FilePath files[] = {MakeFile(L"tree\\f.txt"), MakeFile(L"tree\\x\\y\\g.txt")};
    test_support::ScopedUnixLink link(dir_.Append(c.link), canary);
    if (!link.ok()) GTEST_SKIP() << "no Linux side to make a link from";
    ASSERT_TRUE(IsLink(link.path()));

    const bool deleted = DeleteFile(dir_.Append(c.deleted), c.recursive);
    EXPECT_EQ(before, Snapshot(canary));
    EXPECT_TRUE(!Exists(link.path()) || IsLink(link.path()));
    EXPECT_EQ(deleted, !PathExists(link.path()));
    if (c.recursive && std::wstring_view(c.deleted) == L"tree") {
      for (const FilePath& file : files) EXPECT_FALSE(PathExists(file)) << file;
    }
  }
}

// A delete told not to recurse removes a file or an empty folder and nothing more, whatever
// asks it: the system's shell deletes a folder with content even when told not to recurse.
TEST_F(FileUtilTest, ANonRecursiveDeleteNeverTakesATree) {
  const FilePath full = MakeDir(L"full\\sub");
  MakeFile(L"full\\a.txt");
  const EntryDeleteResult result = DeleteEntryOrTree(dir_.Append(L"full"), false);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, result.code);
  EXPECT_TRUE(Exists(dir_.Append(L"full\\a.txt")));
  EXPECT_TRUE(IsDir(full));

  EXPECT_TRUE(DeleteEntryOrTree(full, false).succeeded());
  EXPECT_FALSE(Exists(full));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteEntryOrTree(dir_.Append(L"missing\\a.txt"), true).code);
}

// A folder that another process holds (its current folder here) cannot go; everything
// else in the tree still does.
TEST_F(FileUtilTest, AFolderInUseKeepsOnlyItself) {
  const FilePath held = MakeDir(L"tree\\held");
  MakeFile(L"tree\\held\\a.txt");
  MakeFile(L"tree\\b.txt");
  MakeDir(L"tree\\other");
  MakeFile(L"tree\\other\\c.txt");
  {
    test_support::ScopedCurrentFolder current(held);
    ASSERT_TRUE(current.ok());
    EXPECT_FALSE(DeleteFile(dir_.Append(L"tree"), true));
    EXPECT_TRUE(IsDir(held));
    EXPECT_FALSE(Exists(held.Append(L"a.txt")));
    EXPECT_FALSE(Exists(dir_.Append(L"tree\\b.txt")));
    EXPECT_FALSE(Exists(dir_.Append(L"tree\\other")));
  }
  EXPECT_TRUE(DeleteFile(dir_.Append(L"tree"), true));
  EXPECT_FALSE(Exists(dir_.Append(L"tree")));
}

// Installers mark data files read-only; the system refuses to delete them, and would not
// delete them at the restart either, so the delete clears the attribute itself.
TEST_F(FileUtilTest, DeleteRemovesReadOnlyFiles) {
  auto make_read_only = [&](const wchar_t* relative) {
    const FilePath path = MakeFile(relative);
    EXPECT_TRUE(::SetFileAttributesW(path.value().c_str(), FILE_ATTRIBUTE_READONLY));
    return path;
  };
  const FilePath file = make_read_only(L"licence.txt");
  EXPECT_TRUE(DeleteFile(file, false));
  EXPECT_FALSE(Exists(file));

  MakeDir(L"data\\sub");
  make_read_only(L"data\\sub\\a.dat");
  make_read_only(L"data\\b.dat");
  MakeFile(L"data\\c.dat");
  EXPECT_TRUE(DeleteFile(dir_.Append(L"data"), true));
  EXPECT_FALSE(Exists(dir_.Append(L"data")));

  // Only files lose the attribute, and only it.
  const FilePath kept = MakeFile(L"kept.txt");
  ASSERT_TRUE(::SetFileAttributesW(kept.value().c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  const DWORD before = ::GetFileAttributesW(kept.value().c_str());
  EXPECT_TRUE(ClearReadOnly(kept));
  EXPECT_EQ(before & ~FILE_ATTRIBUTE_READONLY, ::GetFileAttributesW(kept.value().c_str()));
  EXPECT_FALSE(ClearReadOnly(kept));
  EXPECT_FALSE(ClearReadOnly(MakeDir(L"folder")));
  EXPECT_FALSE(ClearReadOnly(dir_.Append(L"missing.txt")));
  // A file with another name elsewhere keeps it under both.
  const FilePath outside = make_read_only(L"outside.txt");
  const FilePath linked = dir_.Append(L"linked.txt");
  // Nonzero on success.
  ASSERT_TRUE(::CreateHardLinkW(linked.value().c_str(), outside.value().c_str(), nullptr));
  EXPECT_FALSE(ClearReadOnly(linked));
  EXPECT_TRUE(::GetFileAttributesW(outside.value().c_str()) & FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW(outside.value().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A tree that holds a name past the path limit is refused whole: the shell cannot name it,
// and one implementation was seen to go on deleting in the current folder instead. Run in
// a child whose current folder holds a canary, so that a fault costs nothing.
CHILD_ROLE(delete_tree_with_long_name) {
  if (argc != 1) return 90;
  return DeleteFile(FilePath(argv[0]), true) ? 1 : 0;
}

TEST_F(FileUtilTest, DeleteRefusesATreeWithANameTooLong) {
  const FilePath current = MakeDir(L"current");
  const FilePath canary = MakeFile(L"current\\canary.txt");
  const FilePath tree = MakeDir(L"tree");
  MakeFile(L"tree\\short.txt");
  // An empty folder whose path is exactly at the limit, made through the \\?\ form, which
  // has none.
  const size_t name_length = kMaxPathLength - tree.value().size() - 1;
  const std::wstring long_name = L"\\\\?\\" + tree.value() + L"\\" + std::wstring(name_length, L'n');
  ASSERT_EQ(kMaxPathLength, long_name.size() - 4);
  ASSERT_TRUE(::CreateDirectoryW(long_name.c_str(), nullptr));

  EXPECT_EQ(0u, test_support::RunChildRole("delete_tree_with_long_name", {tree.value()},
                                           test_support::kChildWaitMs, current.value().c_str()));
  EXPECT_TRUE(Exists(canary));
  EXPECT_TRUE(Exists(tree.Append(L"short.txt")));
  EXPECT_TRUE(::RemoveDirectoryW(long_name.c_str()));
}

TEST_F(FileUtilTest, CreateDirectoryMakesTheChain) {
  MakeDir(L"x");
  EXPECT_TRUE(CreateDirectory(dir_.Append(L"x\\y\\z")));
  EXPECT_TRUE(IsDir(dir_.Append(L"x\\y")));
  EXPECT_TRUE(IsDir(dir_.Append(L"x\\y\\z")));
  EXPECT_TRUE(CreateDirectory(dir_.Append(L"x\\y\\z")));  // exists already

  MakeDir(L"p");
  MakeFile(L"p\\file");
  EXPECT_FALSE(CreateDirectory(dir_.Append(L"p\\file")));
  EXPECT_FALSE(CreateDirectory(dir_.Append(L"p\\file\\q")));
  EXPECT_FALSE(Exists(dir_.Append(L"p\\file\\q")));
}

TEST_F(FileUtilTest, PathExistsAndFileInfo) {
  const FilePath file = MakeFile(L"five.bin", "12345");
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(file, &info));
  EXPECT_EQ(5, info.size);
  EXPECT_FALSE(info.is_directory);
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(DirectoryExists(dir_));
  EXPECT_FALSE(DirectoryExists(dir_.Append(L"missing")));
  FILETIME now_time;
  ::GetSystemTimeAsFileTime(&now_time);
  const int64_t now =
      static_cast<int64_t>((static_cast<uint64_t>(now_time.dwHighDateTime) << 32 |
                            now_time.dwLowDateTime) / 10);
  EXPECT_LT(now - info.last_modified, 60 * 1000 * 1000LL);
  EXPECT_GE(now - info.last_modified, -2 * 1000 * 1000LL);
  EXPECT_LT(now - info.creation_time, 60 * 1000 * 1000LL);

  ASSERT_TRUE(GetFileInfo(dir_, &info));
  EXPECT_TRUE(info.is_directory);

  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(PathExists(dir_));
  EXPECT_FALSE(PathExists(dir_.Append(L"missing")));
  EXPECT_FALSE(GetFileInfo(dir_.Append(L"missing"), &info));
}

using test_support::ScopedEnvironment;

TEST(FileUtilTempDirTest, GetTempDirDropsTheSeparatorAndRefusesLongPaths) {
  FilePath temp;
  ASSERT_TRUE(GetTempDir(&temp));
  wchar_t raw[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH, raw);
  ASSERT_EQ(L'\\', raw[length - 1]);
  EXPECT_EQ(std::wstring(raw, length - 1), temp.value());

  // The system adds a separator: 258 characters give 259, the longest accepted.
  const std::wstring fits = L"C:\\" + std::wstring(255, L'f');
  {
    ScopedEnvironment tmp(L"TMP", fits);
    ASSERT_TRUE(GetTempDir(&temp));
    EXPECT_EQ(fits, temp.value());
  }
  {
    ScopedEnvironment tmp(L"TMP", fits + L"g");
    EXPECT_FALSE(GetTempDir(&temp));
  }
}

TEST(FileUtilPathTest, AbsoluteAndContainedPaths) {
  FilePath path(L"C:/a/b/../c");
  ASSERT_TRUE(AbsolutePath(&path));
  EXPECT_EQ(L"C:\\a\\c", path.value());

  struct ContainsCase {
    const char* name;
    const wchar_t* parent;
    const wchar_t* child;
    bool expected;
  };
  const ContainsCase cases[] = {
      {"case differs", L"C:\\A", L"c:\\a\\b", true},
      {"name only shares a prefix", L"C:\\a", L"C:\\ab", false},
      {"same path", L"C:\\a", L"C:\\a", false},
      {"dot-dot leaves the parent", L"C:\\a", L"C:\\a\\..\\b", false},
      {"forward slashes", L"C:/a", L"C:/a/b/c", true},
      {"child above parent", L"C:\\a\\b", L"C:\\a", false},
      {"same path with a trailing separator", L"C:\\a", L"C:\\a\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ContainsPath(FilePath(c.parent), FilePath(c.child)));
  }
}

// A folder that cannot be listed is not known to be empty.
TEST_F(FileUtilTest, IsDirectoryKnownEmpty) {
  MakeDir(L"empty");
  MakeDir(L"with_folder\\sub");
  MakeDir(L"with_file");
  MakeFile(L"with_file\\f.txt");
  MakeFile(L"file.txt");
  const struct {
    const char* name;
    const wchar_t* relative;
    bool known_empty;
  } cases[] = {
      {"empty", L"empty", true},
      {"with a folder", L"with_folder", false},
      {"with a file", L"with_file", false},
      {"missing", L"missing", false},
      {"a file", L"file.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.known_empty, IsDirectoryKnownEmpty(dir_.Append(c.relative)));
  }
}

TEST_F(FileUtilTest, ResolveShortcut) {
  win::ScopedComInitializer com;
  ASSERT_TRUE(com.Succeeded());
  const FilePath target = MakeFile(L"target.exe");
  const FilePath shortcut = dir_.Append(L"target.lnk");
  {
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    IPersistFile* file = nullptr;
    link->SetPath(target.value().c_str());
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    const HRESULT saved = file->Save(shortcut.value().c_str(), TRUE);
    file->Release();
    link->Release();
    ASSERT_TRUE(SUCCEEDED(saved));
  }

  FilePath resolved = shortcut;
  EXPECT_TRUE(ResolveShortcut(&resolved));
  EXPECT_EQ(target, resolved);

  FilePath missing = dir_.Append(L"missing.lnk");
  EXPECT_FALSE(ResolveShortcut(&missing));
  EXPECT_EQ(dir_.Append(L"missing.lnk"), missing);
}

}  // namespace
}  // namespace base
