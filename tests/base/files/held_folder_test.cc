#include "base/files/held_folder.h"

#include <winternl.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/win/registry.h"
#include "gtest/gtest.h"
#include "tests/support/access_list.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/unix_link.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Every entry below a folder with its content, without following links.
std::vector<std::string> Snapshot(const FilePath& folder) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder.value());
       it != fs::recursive_directory_iterator(); ++it) {
    std::string line = it->path().lexically_relative(folder.value()).string();
    if (it->is_symlink()) {
      line += " link";
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class HeldFolderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }

  FilePath MakeFile(const std::wstring& relative, const std::string& content = "x") {
    const FilePath path = temp_.path().Append(relative);
    fs::create_directories(fs::path(path.value()).parent_path());
    std::ofstream(fs::path(path.value()), std::ios::binary) << content;
    return path;
  }
  FilePath MakeDir(const std::wstring& relative) {
    const FilePath path = temp_.path().Append(relative);
    fs::create_directories(path.value());
    return path;
  }
  bool Exists(const std::wstring& relative) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(temp_.path().Append(relative).value(), ignored));
  }
  const FilePath& dir() const { return temp_.path(); }

  test_support::ScopedTempFolder temp_{L"held_folder_test"};
};

TEST_F(HeldFolderTest, ActsOnlyBelowTheHeldFolder) {
  MakeFile(L"root\\a\\b\\file.txt");
  MakeFile(L"root\\a\\b\\read_only.txt");
  ::SetFileAttributesW(dir().Append(L"root\\a\\b\\read_only.txt").value().c_str(),
                       FILE_ATTRIBUTE_READONLY);
  MakeFile(L"root\\a\\b\\tree\\x\\y\\deep.txt");
  MakeDir(L"root\\a\\b\\empty");
  MakeFile(L"root\\a\\b\\full\\keep.txt");
  MakeFile(L"root\\a\\b\\moved.txt", "M");
  MakeDir(L"root\\a\\elsewhere");

  HeldFolder folder;
  FilePath refused;
  ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"a\\B", &folder, &refused));
  EXPECT_EQ(dir().Append(L"root\\a\\b").value(), folder.path().value());
  EXPECT_EQ(EntryKind::kFile, folder.KindOf(L"FILE.txt"));
  EXPECT_EQ(EntryKind::kFolder, folder.KindOf(L"tree"));
  EXPECT_EQ(EntryKind::kMissing, folder.KindOf(L"none"));
  std::vector<HeldEntry> entries;
  ASSERT_TRUE(folder.List(&entries));
  EXPECT_EQ(6u, entries.size());

  EXPECT_EQ(ERROR_SUCCESS, folder.RemoveFile(L"file.txt"));
  EXPECT_EQ(ERROR_SUCCESS, folder.RemoveFile(L"read_only.txt"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, folder.RemoveFile(L"file.txt"));
  EXPECT_EQ(ERROR_SUCCESS, folder.DeleteTree(L"tree"));
  EXPECT_EQ(ERROR_SUCCESS, folder.DeleteTree(L"tree"));  // already gone
  EXPECT_EQ(ERROR_SUCCESS, folder.RemoveEmptyFolder(L"empty"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), folder.RemoveEmptyFolder(L"full"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), folder.RemoveFile(L"..\\elsewhere"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), folder.DeleteTree(L".."));

  HeldFolder destination;
  ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"a\\elsewhere", &destination));
  EXPECT_EQ(ERROR_SUCCESS, folder.MoveInto(L"moved.txt", destination, L"~moved_1.txt"));

  folder = HeldFolder();
  destination = HeldFolder();
  EXPECT_FALSE(Exists(L"root\\a\\b\\file.txt"));
  EXPECT_FALSE(Exists(L"root\\a\\b\\read_only.txt"));
  EXPECT_FALSE(Exists(L"root\\a\\b\\tree"));
  EXPECT_FALSE(Exists(L"root\\a\\b\\empty"));
  EXPECT_TRUE(Exists(L"root\\a\\b\\full\\keep.txt"));
  EXPECT_FALSE(Exists(L"root\\a\\b\\moved.txt"));
  EXPECT_TRUE(Exists(L"root\\a\\elsewhere\\~moved_1.txt"));

  // Removing the folders of the way from the bottom up, each through the one above it.
  ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"a\\b", &folder));
  EXPECT_EQ(ERROR_SUCCESS, folder.DeleteTree(L"full"));
  folder.Ascend();
  EXPECT_EQ(ERROR_SUCCESS, folder.RemoveEmptyFolder(L"b"));
  EXPECT_FALSE(Exists(L"root\\a\\b"));

  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            HeldFolder::Open(dir().Append(L"root"), L"a\\none\\c", &folder, &refused));
  EXPECT_EQ(dir().Append(L"root\\a\\none").value(), refused.value());
  EXPECT_FALSE(folder.is_held());
}

// A user's program puts a link where a folder of the way, or the place itself, should be,
// leading to a folder that holds the same names: nothing there is touched.
TEST_F(HeldFolderTest, ALinkOnTheWayRefusesThePlace) {
  struct Case {
    const char* name;
    const wchar_t* link;  // below "root", made a link to the canary's copy of itself
    const wchar_t* walk;  // what is held below "root"
    const wchar_t* acted_on;  // then deleted whole, below the held folder
  };
  const Case cases[] = {
      {"the root itself", L"", L"a\\b", L"c"},
      {"a folder of the way", L"a", L"a\\b", L"c"},
      {"the last folder", L"a\\b", L"a\\b", L"c"},
      {"the place acted on", L"a\\b\\c", L"a\\b", L"c"},
      {"a file acted on", L"a\\b\\c\\f.txt", L"a\\b\\c", L"f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The canary holds what the real place would: root\a\b\c\f.txt.
    const FilePath canary = dir().Append(L"canary");
    fs::remove_all(canary.value());
    fs::remove_all(dir().Append(L"root").value());
    MakeFile(L"canary\\root\\a\\b\\c\\f.txt", "canary");
    const std::vector<std::string> before = Snapshot(canary);
    const std::wstring link_name = std::wstring(L"root") + (*c.link ? L"\\" : L"") + c.link;
    MakeDir(FilePath(link_name).DirName().value());
    test_support::ScopedUnixLink link(dir().Append(link_name), canary.Append(link_name));
    if (!link.ok()) GTEST_SKIP() << "no Linux side to make a link from";
    // Wine shows a symbolic link to a file as the file itself: nothing can tell it there.
    if (!(::GetFileAttributesW(link.path().value().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }

    HeldFolder folder;
    FilePath refused;
    const DWORD opened = HeldFolder::Open(dir().Append(L"root"), c.walk, &folder, &refused);
    if (opened == ERROR_SUCCESS) {
      EXPECT_EQ(kErrorLinkInTheWay, folder.DeleteTree(c.acted_on));
      EXPECT_EQ(kErrorLinkInTheWay, folder.RemoveFile(c.acted_on));
      EXPECT_EQ(kErrorLinkInTheWay, folder.RemoveEmptyFolder(c.acted_on));
      EXPECT_EQ(kErrorLinkInTheWay, folder.MoveInto(c.acted_on, folder, L"moved"));
      EXPECT_EQ(EntryKind::kLink, folder.KindOf(c.acted_on));
    } else {
      EXPECT_EQ(kErrorLinkInTheWay, opened);
      EXPECT_EQ(link.path().value(), refused.value());
      EXPECT_FALSE(folder.is_held());
    }
    folder = HeldFolder();
    EXPECT_EQ(before, Snapshot(canary));
  }
}

// Links below the place are removed as links, or kept where the system cannot remove a
// link without reaching its target; what they lead to stays whole.
TEST_F(HeldFolderTest, ADeleteBelowRemovesLinksWithoutEnteringThem) {
  MakeFile(L"canary\\sub\\a.txt", "A");
  const FilePath canary = dir().Append(L"canary");
  const std::vector<std::string> before = Snapshot(canary);
  MakeFile(L"root\\tree\\x\\f.txt");
  MakeFile(L"root\\tree\\g.txt");
  test_support::ScopedUnixLink link(dir().Append(L"root\\tree\\x\\link"), canary);
  if (!link.ok()) GTEST_SKIP() << "no Linux side to make a link from";

  HeldFolder folder;
  ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"", &folder));
  const DWORD result = folder.DeleteTree(L"tree");
  folder = HeldFolder();
  EXPECT_EQ(before, Snapshot(canary));
  EXPECT_FALSE(Exists(L"root\\tree\\x\\f.txt"));
  EXPECT_FALSE(Exists(L"root\\tree\\g.txt"));
  // Gone with the link, or kept with only the link in it.
  EXPECT_EQ(result == ERROR_SUCCESS, !Exists(L"root\\tree"));
}

DWORD AttributesOf(const FilePath& path) { return ::GetFileAttributesW(path.value().c_str()); }

// A read-only file outside the tree, hard-linked into it: every way of deleting the tree, or
// the linked name alone, leaves the outside file read-only (the attribute is the file's, not
// the name's); the tree's own read-only files still go. Whether the linked name goes too is
// the system's to say: it does where the delete can ignore the attribute.
TEST_F(HeldFolderTest, AHardLinkedReadOnlyFileOutsideKeepsItsAttribute) {
  struct Case {
    const char* name;
    // Deletes `target` ("tree" or "tree\link.txt") below `root`.
    DWORD (*remove)(const FilePath& root, const std::wstring& target);
    bool whole_tree;
  };
  const Case cases[] = {
      {"a held tree",
       [](const FilePath& root, const std::wstring& target) {
         HeldFolder folder;
         const DWORD opened = HeldFolder::Open(root, L"", &folder);
         return opened != ERROR_SUCCESS ? opened : folder.DeleteTree(target);
       },
       true},
      {"a tree by its path",
       [](const FilePath& root, const std::wstring& target) {
         return DeleteTreeAt(root.Append(target));
       },
       true},
      {"the linked name in a held folder",
       [](const FilePath& root, const std::wstring&) {
         HeldFolder folder;
         const DWORD opened = HeldFolder::Open(root, L"tree", &folder);
         return opened != ERROR_SUCCESS ? opened : folder.RemoveFile(L"link.txt");
       },
       false},
      {"the linked name by its path",
       [](const FilePath& root, const std::wstring&) {
         return DeleteFileAt(root.Append(L"tree\\link.txt"));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePath outside = MakeFile(L"outside.txt", "kept");
    const FilePath root = MakeDir(L"root");
    const FilePath own = MakeFile(L"root\\tree\\sub\\own.txt");
    const FilePath link = root.Append(L"tree\\link.txt");
    ASSERT_TRUE(::SetFileAttributesW(outside.value().c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW(own.value().c_str(), FILE_ATTRIBUTE_READONLY));
    // Nonzero on success.
    ASSERT_TRUE(::CreateHardLinkW(link.value().c_str(), outside.value().c_str(), nullptr));

    const DWORD result = c.remove(root, c.whole_tree ? L"tree" : L"tree\\link.txt");

    EXPECT_NE(INVALID_FILE_ATTRIBUTES, AttributesOf(outside));
    EXPECT_TRUE(AttributesOf(outside) & FILE_ATTRIBUTE_READONLY) << "the outside file was made writable";
    {
      std::ifstream content(fs::path(outside.value()), std::ios::binary);
      EXPECT_EQ("kept", std::string(std::istreambuf_iterator<char>(content), {}));
    }
    if (c.whole_tree) {
      EXPECT_FALSE(Exists(L"root\\tree\\sub")) << "the tree's own read-only file stayed";
      EXPECT_EQ(result == ERROR_SUCCESS, !Exists(L"root\\tree"));
    } else {
      EXPECT_EQ(result == ERROR_SUCCESS, !Exists(L"root\\tree\\link.txt"));
    }
    if (result != ERROR_SUCCESS) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), result);
      EXPECT_TRUE(AttributesOf(link) & FILE_ATTRIBUTE_READONLY);
    }

    ::SetFileAttributesW(outside.value().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    fs::remove_all(root.value(), ignored);
    fs::remove(outside.value(), ignored);
  }
}

// Through the "\\?\" form, which has no length limit.
std::wstring Unlimited(const FilePath& path) { return L"\\\\?\\" + path.value(); }

// `depth` folders "d", each in the one before, below `root`, and a file at the bottom. Each
// is made relative to the handle of the one above: a full path would be looked up again at
// every level.
bool MakeDeepTree(const FilePath& root, int depth) {
  using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                                PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG,
                                                ULONG, ULONG, PVOID, ULONG);
  const auto nt_create_file = reinterpret_cast<NtCreateFileFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  if (!nt_create_file) return false;
  win::ScopedFileHandle parent(::CreateFileW(root.value().c_str(), FILE_TRAVERSE | FILE_LIST_DIRECTORY,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  for (int level = 0; level <= depth && parent.is_valid(); ++level) {
    const bool file = level == depth;
    wchar_t name[] = L"d";
    if (file) name[0] = L'f';
    UNICODE_STRING unicode_name = {sizeof(wchar_t), sizeof(wchar_t), name};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode_name, OBJ_CASE_INSENSITIVE, parent.get(),
                               nullptr);
    IO_STATUS_BLOCK status_block = {};
    HANDLE child = INVALID_HANDLE_VALUE;
    // An NTSTATUS: negative on failure.
    const NTSTATUS status = nt_create_file(
        &child, (file ? GENERIC_WRITE : FILE_TRAVERSE | FILE_LIST_DIRECTORY) | SYNCHRONIZE,
        &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
        (file ? FILE_NON_DIRECTORY_FILE : FILE_DIRECTORY_FILE) | FILE_SYNCHRONOUS_IO_NONALERT,
        nullptr, 0);
    if (status < 0) return false;
    parent.reset(child);
  }
  return parent.is_valid();
}

// Work for a thread of its own, whose stack is small: a delete that recursed would overflow it.
struct ThreadWork {
  std::function<DWORD()> run;
  DWORD result = ERROR_GEN_FAILURE;
};

DWORD WINAPI RunThreadWork(void* parameter) {
  auto* work = static_cast<ThreadWork*>(parameter);
  work->result = work->run();
  return 0;
}

// A tree deeper than a walk that recursed could go on a small stack: every way of deleting
// it takes it whole, on a thread with a stack of 64 KB. Wine looks each name up through its
// full Linux path (which cannot pass 4,096 bytes), one folder at a time, so a deeper tree
// costs it minutes; the depth stays where the stack alone tells.
TEST_F(HeldFolderTest, AVeryDeepTreeIsDeletedWhole) {
  constexpr int kDepth = 500;
  struct Case {
    const char* name;
    DWORD (*remove)(const FilePath& root);
  };
  const Case cases[] = {
      {"a held tree",
       [](const FilePath& root) {
         HeldFolder folder;
         const DWORD opened = HeldFolder::Open(root, L"", &folder);
         return opened != ERROR_SUCCESS ? opened : folder.DeleteTree(L"d");
       }},
      {"a tree by its path",
       [](const FilePath& root) { return DeleteTreeAt(FilePath(Unlimited(root.Append(L"d")))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePath root = MakeDir(L"deep");
    ASSERT_TRUE(MakeDeepTree(root, kDepth));

    ThreadWork work{[&] { return c.remove(root); }};
    win::ScopedHandle thread(::CreateThread(nullptr, 64 * 1024, &RunThreadWork, &work,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    ASSERT_TRUE(thread.is_valid());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), INFINITE));
    DWORD exit_code = STILL_ACTIVE;
    ASSERT_TRUE(::GetExitCodeThread(thread.get(), &exit_code));
    EXPECT_EQ(0u, exit_code);

    EXPECT_EQ(ERROR_SUCCESS, work.result);
    EXPECT_FALSE(Exists(L"deep\\d"));
    std::error_code ignored;
    fs::remove_all(Unlimited(root), ignored);
  }
}

// A folder whose listing is refused is neither missing nor empty: a tree delete that meets
// it says why and leaves it, with all it holds.
TEST_F(HeldFolderTest, AFolderWhoseListingIsRefusedStays) {
  MakeFile(L"root\\tree\\refused\\keep.txt");
  MakeFile(L"root\\tree\\other.txt");
  const FilePath refused = dir().Append(L"root\\tree\\refused");
  // Everyone may do anything but list it.
  ASSERT_TRUE(test_support::SetAccessList(refused, L"D:P(D;;0x1;;;WD)(A;OICI;FA;;;WD)"));
  WIN32_FIND_DATAW data;
  if (win::ScopedFindHandle(::FindFirstFileW(refused.Append(L"*").value().c_str(), &data))
          .is_valid()) {
    // Wine keeps no access lists on files: nothing to show here.
    EXPECT_TRUE(test_support::SetAccessList(refused, L"D:P(A;OICI;FA;;;WD)"));
    GTEST_SKIP() << "the system lists a folder whose access list refuses it";
  }

  HeldFolder folder;
  ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"", &folder));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), folder.DeleteTree(L"tree"));
  folder = HeldFolder();
  EXPECT_TRUE(test_support::SetAccessList(refused, L"D:P(A;OICI;FA;;;WD)"));
  EXPECT_TRUE(Exists(L"root\\tree\\refused\\keep.txt"));
  EXPECT_FALSE(Exists(L"root\\tree\\other.txt"));
}

// argv: folders to rename away and replace, each in turn. The exit code counts the tries
// that changed anything.
CHILD_ROLE(replace_held_folders) {
  int changed = 0;
  for (int i = 0; i < argc; ++i) {
    const std::wstring folder = argv[i];
    const std::wstring aside = folder + L"_aside";
    // Nonzero on success.
    if (::MoveFileExW(folder.c_str(), aside.c_str(), 0)) {
      ++changed;
      ::CreateDirectoryW(folder.c_str(), nullptr);  // what a link would take the place of
      continue;
    }
    if (::RemoveDirectoryW(folder.c_str())) ++changed;
    const std::wstring other = folder + L"_other";
    ::CreateDirectoryW(other.c_str(), nullptr);
    if (::MoveFileExW(other.c_str(), folder.c_str(), MOVEFILE_REPLACE_EXISTING)) ++changed;
    ::RemoveDirectoryW(other.c_str());
  }
  return changed;
}

// Another program of the user tries to rename away or replace every folder of the way while
// it is held: every try fails, and what is then done below still lands in the real place.
TEST_F(HeldFolderTest, HeldFoldersCannotBeRenamedOrReplaced) {
  MakeFile(L"root\\a\\b\\c\\f.txt");
  HeldFolder folder;
  ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"a\\b", &folder));
  const std::vector<std::wstring> held = {dir().Append(L"root").value(),
                                          dir().Append(L"root\\a").value(),
                                          dir().Append(L"root\\a\\b").value()};
  EXPECT_EQ(0u, test_support::RunChildRole("replace_held_folders", held));
  EXPECT_EQ(ERROR_SUCCESS, folder.DeleteTree(L"c"));
  folder = HeldFolder();
  EXPECT_FALSE(Exists(L"root\\a\\b\\c"));
  EXPECT_TRUE(Exists(L"root\\a\\b"));
  for (const wchar_t* aside : {L"root_aside", L"root\\a_aside", L"root\\a\\b_aside"}) {
    EXPECT_FALSE(Exists(aside)) << aside;
  }

  // Once let go, the same tries succeed: the test does try.
  EXPECT_EQ(1u, test_support::RunChildRole("replace_held_folders", {held.back()}));
}

std::string ReadAll(const FilePath& path) {
  std::ifstream in(fs::path(path.value()), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What stands where a folder or a file is to be made or written: only a missing name is
// made and only a plain entry of the right kind is taken; anything else stays as it is.
TEST_F(HeldFolderTest, CreateFolderAndOpenFileForAppendTakeOnlyPlainEntries) {
  enum class Standing { kNothing, kFolder, kFile, kLinkToFolder, kHardLinkedFile };
  struct Case {
    const char* name;
    Standing standing;  // under each name: "made", "held" and "written.log"
    DWORD create_folder;
    DWORD open_file;
    const char* written_content;  // the file's content after "new\n" was written through it
  };
  const Case cases[] = {
      {"missing: made", Standing::kNothing, ERROR_SUCCESS, ERROR_SUCCESS, "new\n"},
      {"a plain folder: taken as it is", Standing::kFolder, ERROR_SUCCESS, ERROR_ACCESS_DENIED,
       nullptr},
      {"a plain file: kept, appended to", Standing::kFile, ERROR_DIRECTORY, ERROR_SUCCESS,
       "old\nnew\n"},
      {"a link: refused, its target untouched", Standing::kLinkToFolder, kErrorLinkInTheWay,
       kErrorLinkInTheWay, nullptr},
      {"a file with another hard link: refused", Standing::kHardLinkedFile, ERROR_DIRECTORY,
       ERROR_TOO_MANY_LINKS, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir().Append(L"root").value());
    fs::remove_all(dir().Append(L"canary").value());
    MakeFile(L"canary\\kept.txt", "canary");
    MakeDir(L"root");
    std::vector<std::unique_ptr<test_support::ScopedUnixLink>> links;
    for (const wchar_t* name : {L"made", L"held", L"written.log"}) {
      const FilePath place = dir().Append(L"root").Append(name);
      switch (c.standing) {
        case Standing::kNothing:
          break;
        case Standing::kFolder:
          MakeFile(std::wstring(L"root\\") + name + L"\\kept.txt", "folder");
          break;
        case Standing::kFile:
          MakeFile(std::wstring(L"root\\") + name, "old\n");
          break;
        case Standing::kLinkToFolder:
          links.push_back(
              std::make_unique<test_support::ScopedUnixLink>(place, dir().Append(L"canary")));
          if (!links.back()->ok()) GTEST_SKIP() << "no Linux side to make a link from";
          break;
        case Standing::kHardLinkedFile: {
          const FilePath other = MakeFile(std::wstring(L"canary\\") + name, "old\n");
          // FALSE on failure.
          ASSERT_TRUE(::CreateHardLinkW(place.value().c_str(), other.value().c_str(), nullptr));
          break;
        }
      }
    }
    const std::vector<std::string> canary_before = Snapshot(dir().Append(L"canary"));
    const std::vector<std::string> root_before = Snapshot(dir().Append(L"root"));

    HeldFolder folder;
    ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"", &folder));
    EXPECT_EQ(c.create_folder, folder.CreateFolder(L"made"));
    {
      HeldFolder below;
      ASSERT_EQ(ERROR_SUCCESS, HeldFolder::Open(dir().Append(L"root"), L"", &below));
      EXPECT_EQ(c.create_folder, below.DescendMaking(L"held"));
      if (c.create_folder == ERROR_SUCCESS) {
        // What is then done in the folder held lands in it.
        EXPECT_EQ(dir().Append(L"root\\held").value(), below.path().value());
        win::ScopedFileHandle inner;
        EXPECT_EQ(ERROR_SUCCESS, below.OpenFileForAppend(L"inner.log", &inner));
        inner.reset();
        const fs::path inner_path(dir().Append(L"root\\held\\inner.log").value());
        EXPECT_TRUE(fs::is_regular_file(inner_path));
        fs::remove(inner_path);
      } else {
        EXPECT_EQ(dir().Append(L"root").value(), below.path().value());
      }
    }
    win::ScopedFileHandle file;
    EXPECT_EQ(c.open_file, folder.OpenFileForAppend(L"written.log", &file));
    EXPECT_EQ(c.open_file == ERROR_SUCCESS, file.is_valid());
    if (file) {
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(file.get(), "new\n", 4, &written, nullptr));
      // Shared for reading and writing, never for deletion while it is written.
      const FilePath path = dir().Append(L"root\\written.log");
      win::ScopedFileHandle reader(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(reader.is_valid());
      EXPECT_FALSE(::DeleteFileW(path.value().c_str()));
    }
    file.reset();
    folder = HeldFolder();

    EXPECT_EQ(canary_before, Snapshot(dir().Append(L"canary")));
    if (c.standing == Standing::kNothing) {
      EXPECT_TRUE(fs::is_directory(dir().Append(L"root\\made").value()));
      EXPECT_TRUE(fs::is_directory(dir().Append(L"root\\held").value()));
    } else if (c.standing == Standing::kLinkToFolder) {
      for (const wchar_t* name : {L"made", L"held", L"written.log"}) {
        const DWORD attributes = ::GetFileAttributesW(dir().Append(L"root").Append(name).value().c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            << "the link became something else";
      }
    }
    if (c.written_content) {
      EXPECT_EQ(c.written_content, ReadAll(dir().Append(L"root\\written.log")));
    } else {
      EXPECT_EQ(root_before, Snapshot(dir().Append(L"root")));
    }
  }
}

TEST_F(HeldFolderTest, ScheduleDeleteAtRestartRecordsThePath) {
  const FilePath file = MakeFile(L"locked.dll");
  ASSERT_TRUE(ScheduleDeleteAtRestart(file));

  ASSERT_TRUE(test_support::TakeScheduledDeletion(file));
  EXPECT_FALSE(test_support::HasScheduledDeletion(file));

  const FilePath too_long(dir().value() + L"\\" + std::wstring(259 - dir().value().size(), L'a'));
  ASSERT_EQ(260u, too_long.value().size());
  EXPECT_FALSE(ScheduleDeleteAtRestart(too_long));
  EXPECT_FALSE(test_support::HasScheduledDeletion(too_long));
}

// The restart list as the system stores it: each string with its terminator, then the
// empty string that ends the list.
std::wstring List(std::initializer_list<std::wstring_view> strings) {
  std::wstring list;
  for (std::wstring_view string : strings) {
    list.append(string);
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  return list;
}

std::wstring WithoutEnd(std::wstring list) {
  list.pop_back();
  return list;
}

RestartRequest Delete(const wchar_t* path) { return {FilePath(path), FilePath()}; }
RestartRequest Move(const wchar_t* source, const wchar_t* destination) {
  return {FilePath(source), FilePath(destination)};
}

struct WithdrawCase {
  const char* name;
  std::wstring list;
  std::vector<RestartRequest> requests;
  std::wstring expected;
  std::vector<bool> withdrawn;
};

TEST(RestartListTest, OnlyTheRequestsGivenAreTakenOut) {
  const std::wstring other_pairs = List({L"\\??\\C:\\other\\a.dll", L"", L"\\??\\C:\\other\\b.tmp",
                                         L"!\\??\\C:\\other\\b.dll"});
  const WithdrawCase cases[] = {
      {"the run's pair goes, every other stays as it was and in its order",
       List({L"\\??\\C:\\other\\a.dll", L"", L"\\??\\C:\\run\\Uninstall.exe", L"",
             L"\\??\\C:\\other\\b.tmp", L"!\\??\\C:\\other\\b.dll"}),
       {Delete(L"C:\\run\\Uninstall.exe")},
       other_pairs,
       {true}},
      {"names compare as the system compares them; nothing left, nothing kept",
       List({L"\\??\\c:\\RUN\\UNINSTALL.EXE", L"", L"\\??\\UNC\\server\\share\\f.dll", L"",
             L"\\??\\C:\\run\\folder\\", L""}),
       {Delete(L"C:\\run\\Uninstall.exe"), Delete(L"\\\\server\\share\\f.dll"),
        Delete(L"C:\\run\\folder")},
       L"",
       {true, true, true}},
      {"a move is matched with its destination, the replacing mark aside",
       List({L"\\??\\C:\\run\\m.dll", L"", L"\\??\\C:\\run\\m.dll", L"\\??\\C:\\run\\m1.dll",
             L"\\??\\C:\\run\\n.dll", L"!\\??\\C:\\run\\n1.dll"}),
       {Move(L"C:\\run\\m.dll", L"C:\\run\\m1.dll"), Move(L"C:\\run\\n.dll", L"C:\\run\\n1.dll"),
        Move(L"C:\\run\\m.dll", L"C:\\run\\m2.dll")},
       List({L"\\??\\C:\\run\\m.dll", L""}),
       {true, true, false}},
      {"a deletion does not take a move of the same entry",
       List({L"\\??\\C:\\run\\m.dll", L"\\??\\C:\\run\\m1.dll"}),
       {Delete(L"C:\\run\\m.dll")},
       List({L"\\??\\C:\\run\\m.dll", L"\\??\\C:\\run\\m1.dll"}),
       {false}},
      {"equal pairs all go, an earlier run's too",
       List({L"\\??\\C:\\run\\A.dll", L"", L"\\??\\C:\\other\\a.dll", L"", L"\\??\\c:\\run\\a.dll",
             L""}),
       {Delete(L"C:\\run\\a.dll")},
       List({L"\\??\\C:\\other\\a.dll", L""}),
       {true}},
      {"what follows the list's end stays",
       List({L"\\??\\C:\\other\\a.dll", L"", L"\\??\\C:\\run\\a.dll", L""}) + L"junk",
       {Delete(L"C:\\run\\a.dll")},
       List({L"\\??\\C:\\other\\a.dll", L""}) + L"junk",
       {true}},
      {"what follows the list's end stays when every pair goes",
       List({L"\\??\\C:\\run\\a.dll", L""}) + L"junk",
       {Delete(L"C:\\run\\a.dll")},
       std::wstring(1, L'\0') + L"junk",
       {true}},
      {"a list without its end",
       WithoutEnd(List({L"\\??\\C:\\other\\a.dll", L"", L"\\??\\C:\\run\\a.dll", L""})),
       {Delete(L"C:\\run\\a.dll")},
       WithoutEnd(List({L"\\??\\C:\\other\\a.dll", L""})),
       {true}},
  };
  for (const WithdrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> withdrawn;
    EXPECT_EQ(c.expected, internal::WithoutRestartRequests(c.list, c.requests, &withdrawn));
    EXPECT_EQ(c.withdrawn, withdrawn);
  }
}

// The list in a value of a scratch key of the test's own, as the system keeps it.
class RestartListValueTest : public testing::Test {
 protected:
  void SetUp() override {
    key_name_ = L"Software\\OvrinTests\\restart_list_" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_EQ(ERROR_SUCCESS, key_.Create(HKEY_CURRENT_USER, key_name_.c_str(),
                                         KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr));
  }
  void TearDown() override {
    static_cast<void>(key_.Close());
    static_cast<void>(win::DeleteEmptyKey(HKEY_CURRENT_USER, key_name_.c_str()));
  }
  DWORD Withdraw(const std::vector<RestartRequest>& requests, std::vector<bool>* withdrawn) {
    return internal::WithdrawRestartRequestsIn(HKEY_CURRENT_USER, key_name_.c_str(), kValue,
                                               requests, withdrawn);
  }

  static constexpr wchar_t kValue[] = L"PendingFileRenameOperations";
  std::wstring key_name_;
  win::RegistryKey key_;
};

TEST_F(RestartListValueTest, TheValueIsRewrittenOrDeletedOnlyWhenAPairGoes) {
  const std::wstring other = List({L"\\??\\C:\\other\\a.dll", L""});
  std::vector<bool> withdrawn;

  // No list at all, or none of the requests in it: nothing to do, nothing made.
  EXPECT_EQ(ERROR_SUCCESS, Withdraw({Delete(L"C:\\run\\a.dll")}, &withdrawn));
  EXPECT_EQ(std::vector<bool>{false}, withdrawn);
  std::wstring stored;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.ReadMultiStringData(kValue, &stored));

  ASSERT_EQ(ERROR_SUCCESS,
            key_.WriteMultiStringData(kValue, List({L"\\??\\C:\\run\\a.dll", L"",
                                                        L"\\??\\C:\\other\\a.dll", L""})));
  EXPECT_EQ(ERROR_SUCCESS, Withdraw({Delete(L"C:\\run\\a.dll"), Delete(L"C:\\run\\b.dll")},
                                    &withdrawn));
  EXPECT_EQ((std::vector<bool>{true, false}), withdrawn);
  ASSERT_EQ(ERROR_SUCCESS, key_.ReadMultiStringData(kValue, &stored));
  EXPECT_EQ(other, stored);

  EXPECT_EQ(ERROR_SUCCESS, Withdraw({Delete(L"C:\\other\\a.dll")}, &withdrawn));
  EXPECT_EQ(std::vector<bool>{true}, withdrawn);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key_.ReadMultiStringData(kValue, &stored));

  // A value of another type is no list to edit: left as it is.
  const std::wstring text = L"\\??\\C:\\run\\a.dll";
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key_.Handle(), kValue, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
  EXPECT_EQ(static_cast<DWORD>(ERROR_CANTREAD), Withdraw({Delete(L"C:\\run\\a.dll")}, &withdrawn));
  EXPECT_EQ(std::vector<bool>{false}, withdrawn);
  EXPECT_EQ(ERROR_SUCCESS, key_.DeleteValue(kValue));
}

}  // namespace
}  // namespace base
