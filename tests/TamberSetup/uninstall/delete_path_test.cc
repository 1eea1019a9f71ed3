#include "TamberSetup/uninstall/delete_path.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/folder_lister.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/guarded_places.h"
#include "tests/support/fixture_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"
#include "tests/support/unix_link.h"

namespace uninstall {
namespace {

using base::FilePath;
using Strings = std::vector<std::string>;
using test_support::LogCapture;

bool Exists(const FilePath& path) { return base::PathExists(path); }

// Long paths are made through the "\\?\" form, which has no length limit.
std::wstring Unlimited(const FilePath& path) { return L"\\\\?\\" + path.value(); }

bool MakeFile(const FilePath& path) {
  return base::win::ScopedFileHandle(::CreateFileW(Unlimited(path).c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr))
      .is_valid();
}

bool MakeDir(const FilePath& path) {
  return ::CreateDirectoryW(Unlimited(path).c_str(), nullptr) != FALSE;
}

bool IsEmptyDir(const FilePath& path) {
  return base::IsDirectoryKnownEmpty(path);
}

// `base` extended with a last component of 'd's to exactly `length` characters.
FilePath PathOfLength(const FilePath& base, size_t length) {
  const std::wstring prefix = base.value() + L"\\";
  return FilePath(prefix + std::wstring(length - prefix.size(), L'd'));
}

// Log lines compared as "LEVEL text"; an expected line ending in '*' needs only its
// beginning to match (error codes that are the system's own).
void ExpectLog(const Strings& expected, const Strings& actual) {
  bool same = expected.size() == actual.size();
  for (size_t i = 0; same && i < expected.size(); ++i) {
    const std::string& want = expected[i];
    same = want.ends_with('*') ? actual[i].starts_with(want.substr(0, want.size() - 1))
                               : actual[i] == want;
  }
  EXPECT_TRUE(same) << "expected:\n" << testing::PrintToString(expected) << "\nlogged:\n"
                    << testing::PrintToString(actual);
}

std::string Utf8(const FilePath& path) {
  std::ostringstream text;
  text << path;
  return text.str();
}

// A copy of the test DLL at `path`, kept loaded by another process (outside the folders
// the test deletes in) until the object goes.
class HeldDll {
 public:
  bool Start(const FilePath& path) {
    static int counter = 0;
    const std::wstring holder = test_support::FixtureFile(L"dll_holder", L"dll_holder.exe");
    if (!::CopyFileW(test_support::FixtureFile(L"dll_holder", L"held.dll").c_str(),
                     path.value().c_str(), TRUE)) {
      return false;
    }
    const std::wstring event_name = L"ovrin_dll_held_" + std::to_wstring(::GetCurrentProcessId()) +
                                    L"_" + std::to_wstring(++counter);
    ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
    base::CommandLine command_line(holder);
    command_line.AddArgumentWide(path.value());
    command_line.AddArgumentWide(event_name);
    if (!ready_.is_valid() || !process_.Start(holder, command_line.ToCommandString())) return false;
    // Ready, or ended because it could not load the DLL.
    const HANDLE handles[] = {ready_.get(), process_.handle()};
    return ::WaitForMultipleObjects(2, handles, FALSE, test_support::FixtureWaitMs()) ==
           WAIT_OBJECT_0;
  }

 private:
  base::win::ScopedHandle ready_;
  test_support::ChildProcess process_;
};

// Scratch folders on C:: `P` holds what is removed, `T` plays the removal temporary folder.
// The process's current folder is a scratch folder of its own for as long as the others
// exist: a relative path reaches nothing else, and neither does Wine's recursive shell
// delete, which on a name beyond the path limit goes on in the current folder.
class DeletePathTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(current_.ok());
    ASSERT_TRUE(folder_.ok());
    ASSERT_TRUE(MakeDir(source_dir_));
    ASSERT_TRUE(MakeDir(temp_dir_));
  }
  // Long names go first, without the shell.
  void TearDown() override {
    if (!folder_.ok()) return;
    std::error_code ignored;
    std::filesystem::remove_all(Unlimited(source_dir_), ignored);
    std::filesystem::remove_all(Unlimited(temp_dir_), ignored);
  }

  // Destroyed in reverse order: the work folder while the current folder is still the
  // empty scratch one.
  test_support::ScopedTempFolder current_folder_{L"delete_path_test_cwd"};
  test_support::ScopedCurrentFolder current_{current_folder_.path()};
  test_support::ScopedTempFolder folder_{L"delete_path_test"};
  const FilePath source_dir_ = folder_.path().Append(L"P");
  const FilePath temp_dir_ = folder_.path().Append(L"T");
  // Both stand for places that only administrators can change (an install folder in
  // "Program Files", the removal folder), unless a test says otherwise.
  std::optional<test_support::ScopedGuardedPlaces> guarded_{std::in_place,
                                                            std::vector<FilePath>{folder_.path()}};
};

TEST_F(DeletePathTest, DeletesNowOrSaysWhyNot) {
  const FilePath missing = source_dir_.Append(L"missing.txt");
  struct Case {
    const char* name;
    FilePath path;
    bool make_file;
    bool make_dir;
    bool make_content;
    bool recursive;
    bool deleted;
    Strings log;
  };
  const Case cases[] = {
      {"file", source_dir_.Append(L"a.txt"), true, false, false, false, true, {}},
      {"empty folder", source_dir_.Append(L"E"), false, true, false, false, true, {}},
      // Removed as a folder, so the shell, which would delete the content, is not asked.
      {"folder with content", source_dir_.Append(L"F"), false, true, true, false, false, {}},
      {"folder with content, recursive", source_dir_.Append(L"G"), false, true, true, true, true,
       {}},
      {"missing, recursive", missing, false, false, false, true, true, {}},
      // The shell answers "not found" for it, which counts as deleted.
      {"missing", missing, false, false, false, false, true,
       {"WARNING DeleteFile( " + Utf8(missing) + " ) failed with error : 2"}},
      {"259 characters", PathOfLength(source_dir_, 259), true, false, false, false, true, {}},
      {"260 characters", PathOfLength(source_dir_, 260), true, false, false, false, false, {}},
      {"260 characters, recursive", PathOfLength(source_dir_, 260), true, false, false, true,
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.make_file) {
      ASSERT_TRUE(Exists(c.path) || MakeFile(c.path));
    }
    if (c.make_dir) {
      ASSERT_TRUE(MakeDir(c.path));
    }
    if (c.make_content) {
      ASSERT_TRUE(MakeFile(c.path.Append(L"inside.txt")));
    }

    LogCapture log(LogCapture::kAllLevels);
    EXPECT_EQ(c.deleted, DeletePath(c.path, c.recursive));
    EXPECT_EQ(!c.deleted, ::GetFileAttributesW(Unlimited(c.path).c_str()) !=
                              INVALID_FILE_ATTRIBUTES);
    ExpectLog(c.log, log.Messages());
  }
  ::DeleteFileW(Unlimited(PathOfLength(source_dir_, 260)).c_str());
}

TEST_F(DeletePathTest, FileEntries) {
  const FilePath not_created = folder_.path().Append(L"NotCreated");
  enum Kind { kMissing, kFile, kReadOnlyFile, kFolder, kEmptyFolder };
  struct Case {
    const char* name;
    Kind kind;
    FilePath temp_dir;
    Strings log;
  };
  const FilePath file = source_dir_.Append(L"a.txt");
  const FilePath folder = source_dir_.Append(L"Data");
  const Case cases[] = {
      {"missing", kMissing, temp_dir_, {}},
      {"file", kFile, temp_dir_, {}},
      {"file, no temporary folder", kFile, FilePath(), {}},
      // Installers mark data files read-only; the system refuses to delete them as they are.
      {"read-only file", kReadOnlyFile, temp_dir_, {}},
      // A file that nothing holds is deleted where it is; no move is tried.
      {"file, temporary folder not created", kFile, not_created, {}},
      // Not the product's file, empty or not: it stays where it is.
      {"a folder", kFolder, temp_dir_,
       {"WARNING exist dir to delete a file, kept: " + Utf8(folder)}},
      {"an empty folder", kEmptyFolder, temp_dir_,
       {"WARNING exist dir to delete a file, kept: " + Utf8(folder)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePath source = c.kind == kFolder || c.kind == kEmptyFolder ? folder : file;
    if (c.kind == kFile || c.kind == kReadOnlyFile) {
      ASSERT_TRUE(MakeFile(source));
    }
    if (c.kind == kReadOnlyFile) {
      ASSERT_TRUE(::SetFileAttributesW(source.value().c_str(), FILE_ATTRIBUTE_READONLY));
    }
    if (c.kind == kFolder || c.kind == kEmptyFolder) {
      ASSERT_TRUE(MakeDir(source));
    }
    if (c.kind == kFolder) {
      ASSERT_TRUE(MakeFile(source.Append(L"inside.txt")));
    }

    LogCapture log(LogCapture::kAllLevels);
    RemoveFileEntry(source, c.temp_dir);
    if (c.kind == kFolder) {
      EXPECT_TRUE(Exists(source.Append(L"inside.txt")));
    }
    if (c.kind == kFolder || c.kind == kEmptyFolder) {
      EXPECT_TRUE(Exists(source));
      EXPECT_TRUE(DeletePath(source, true));
    }
    EXPECT_FALSE(Exists(source));
    EXPECT_TRUE(IsEmptyDir(temp_dir_));
    EXPECT_TRUE(IsEmptyDir(source_dir_)) << "nothing left beside the source";
    EXPECT_FALSE(Exists(not_created));
    ExpectLog(c.log, log.Messages());
  }
}

// A file entry that stays, neither deleted nor scheduled for the restart, is counted in the
// removal's outcome; a file that went, or was never there, is not.
TEST_F(DeletePathTest, AFileEntryThatStaysIsCounted) {
  const FilePath long_file = PathOfLength(source_dir_, base::kMaxPathLength);
  struct Case {
    const char* name;
    FilePath source;
    bool create;
    int left;
    Strings log;
  } cases[] = {
      {"a file", source_dir_.Append(L"a.txt"), true, 0, {}},
      // Windows refuses such a path to every step, the restart list included.
      {"a path of 260 characters", long_file, true, 1,
       {"ERROR path too long to delete: " + Utf8(long_file)}},
      {"a path of 260 characters that is not there", long_file, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.create) {
      ASSERT_TRUE(MakeFile(c.source));
    }
    setup::ResetRemovalOutcomeForTesting();

    LogCapture log(LogCapture::kAllLevels);
    RemoveFileEntry(c.source, temp_dir_);
    setup::RecordRemovalFinished();

    const setup::RemovalOutcome outcome = setup::GetRemovalOutcome();
    EXPECT_EQ(c.left, outcome.entries_left);
    EXPECT_EQ(c.left > 0, outcome.kind == setup::RemovalOutcomeKind::kPartlyRemoved);
    EXPECT_EQ(c.left > 0, ::GetFileAttributesW(Unlimited(c.source).c_str()) != INVALID_FILE_ATTRIBUTES);
    ExpectLog(c.log, log.Messages());
    std::error_code ignored;
    std::filesystem::remove(Unlimited(c.source), ignored);
  }
  setup::ResetRemovalOutcomeForTesting();
}

// Another process may hold a file open while allowing its deletion (log readers do). Deleted
// where it is, the file would keep its name until that process lets go, and so keep its
// folder from going; moved aside first, its path is free at once. A handle of the test's own
// stands in for that process.
TEST_F(DeletePathTest, AFileHeldWithDeleteSharingLeavesItsPathAtOnce) {
  const FilePath source = source_dir_.Append(L"shared.log");
  ASSERT_TRUE(MakeFile(source));
  std::optional<base::win::ScopedFileHandle> reader;
  reader.emplace(::CreateFileW(source.value().c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(reader->is_valid());

  LogCapture log(LogCapture::kAllLevels);
  RemoveFileEntry(source, temp_dir_);

  EXPECT_FALSE(Exists(source));
  EXPECT_TRUE(MakeFile(source)) << "its name is still taken";
  EXPECT_TRUE(::DeleteFileW(source.value().c_str()));
  RemoveDirEntry(source_dir_, temp_dir_);
  EXPECT_FALSE(Exists(source_dir_)) << "its folder stayed";
  ExpectLog({}, log.Messages());
  // The moved copy goes when the reader lets go.
  reader.reset();
  EXPECT_TRUE(IsEmptyDir(temp_dir_));
}

TEST_F(DeletePathTest, ALoadedDllIsMovedAsideAndItsCopyScheduled) {
  const FilePath source = source_dir_.Append(L"a.dll");
  HeldDll held;
  ASSERT_TRUE(held.Start(source));
  ASSERT_FALSE(::DeleteFileW(source.value().c_str())) << "the DLL is not in use";

  LogCapture log(LogCapture::kAllLevels);
  RemoveFileEntry(source, temp_dir_);

  const FilePath copy = temp_dir_.Append(L"~a_1.dll");
  EXPECT_TRUE(Exists(copy));
  EXPECT_TRUE(test_support::TakeScheduledDeletion(copy));
  // Its path is free at once: a new file can take it.
  EXPECT_FALSE(Exists(source));
  EXPECT_TRUE(MakeFile(source));
  ExpectLog({"WARNING DeleteFile( " + Utf8(copy) + " ) failed with error : 5",
             "WARNING SHFileOperation( " + Utf8(copy) + " ) failed with error : *",
             "WARNING delete file:" + Utf8(copy) + " failed."},
            log.Messages());
}

TEST_F(DeletePathTest, AFileHeldWithoutSharingIsScheduledWhereItIs) {
  const FilePath source = source_dir_.Append(L"held.txt");
  base::win::ScopedFileHandle holder(::CreateFileW(source.value().c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
  ASSERT_TRUE(holder.is_valid());

  LogCapture log(LogCapture::kAllLevels);
  RemoveFileEntry(source, temp_dir_);

  EXPECT_TRUE(Exists(source));
  EXPECT_TRUE(IsEmptyDir(temp_dir_));
  EXPECT_TRUE(test_support::TakeScheduledDeletion(source));
  ExpectLog({"WARNING rename " + Utf8(source) + " to " + Utf8(temp_dir_.Append(L"~held_1.txt")) +
                 " failed.",
             "WARNING DeleteFile( " + Utf8(source) + " ) failed with error : 32",
             "WARNING SHFileOperation( " + Utf8(source) + " ) failed with error : *",
             "WARNING delete file:" + Utf8(source) + " failed."},
            log.Messages());
}

// In a place that others can change, whatever stands at the path by the restart would be
// struck: a file that can be neither deleted nor moved into the removal folder stays, and
// the outcome counts it.
TEST_F(DeletePathTest, AFileThatCannotLeaveAnOpenPlaceStaysAndIsCounted) {
  guarded_.emplace(std::vector<FilePath>{temp_dir_});
  const FilePath held_file = source_dir_.Append(L"held.txt");
  base::win::ScopedFileHandle holder(::CreateFileW(held_file.value().c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
  ASSERT_TRUE(holder.is_valid());
  const FilePath dll = source_dir_.Append(L"a.dll");
  HeldDll held;
  ASSERT_TRUE(held.Start(dll));
  setup::ResetRemovalOutcomeForTesting();
  setup::RecordRemovalFinished();

  LogCapture log(LogCapture::kAllLevels);
  RemoveFileEntry(held_file, temp_dir_);
  // A loaded module can still be moved into the removal folder, and only its copy is asked for.
  RemoveFileEntry(dll, temp_dir_);

  EXPECT_TRUE(Exists(held_file));
  EXPECT_FALSE(test_support::TakeScheduledDeletion(held_file));
  EXPECT_TRUE(test_support::TakeScheduledDeletion(temp_dir_.Append(L"~a_1.dll")));
  EXPECT_EQ(std::vector<FilePath>{}, test_support::TakeScheduledDeletionsBelow(source_dir_));
  EXPECT_TRUE(log.HasLine("ERROR", "not asked of the restart, others can change its place: " +
                                       Utf8(held_file)));
  const setup::RemovalOutcome outcome = setup::GetRemovalOutcome();
  EXPECT_EQ(setup::RemovalOutcomeKind::kPartlyRemoved, outcome.kind);
  EXPECT_EQ(1, outcome.entries_left);
  setup::ResetRemovalOutcomeForTesting();
}

TEST_F(DeletePathTest, ATemporaryFolderOnAnotherVolumeTakesNothing) {
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(L"D:\\"))
      << "the test prefix has no drive D: (run through build/wine-run)";
  std::optional<test_support::ScopedTempFolder> other_volume;
  {
    test_support::ScopedEnvironment tmp(L"TMP", L"D:\\");
    other_volume.emplace(L"delete_path_test");
  }
  ASSERT_TRUE(other_volume->ok());
  ASSERT_EQ(L'D', other_volume->path().value()[0]);

  // A copy that stays shows where it went: beside the source, not across the volumes.
  const FilePath source = source_dir_.Append(L"a.dll");
  HeldDll held;
  ASSERT_TRUE(held.Start(source));

  LogCapture log(LogCapture::kAllLevels);
  RemoveFileEntry(source, other_volume->path());

  const FilePath copy = source_dir_.Append(L"~a_1.dll");
  EXPECT_FALSE(Exists(source));
  EXPECT_TRUE(Exists(copy));
  EXPECT_TRUE(IsEmptyDir(other_volume->path()));
  EXPECT_TRUE(test_support::TakeScheduledDeletion(copy));
  ExpectLog({"WARNING DeleteFile( " + Utf8(copy) + " ) failed with error : 5",
             "WARNING SHFileOperation( " + Utf8(copy) + " ) failed with error : *",
             "WARNING delete file:" + Utf8(copy) + " failed."},
            log.Messages());
}

TEST_F(DeletePathTest, DirEntriesGoOnlyWhenSurelyEmpty) {
  const FilePath x = source_dir_.Append(L"X");
  const FilePath sub = x.Append(L"Sub");
  ASSERT_TRUE(MakeDir(x));
  ASSERT_TRUE(MakeDir(sub));
  ASSERT_TRUE(MakeFile(x.Append(L"kept.txt")));

  {
    SCOPED_TRACE("folder with a file stays, silently");
    LogCapture log(LogCapture::kAllLevels);
    RemoveDirEntry(x, temp_dir_);
    EXPECT_TRUE(Exists(x.Append(L"kept.txt")));
    EXPECT_TRUE(IsEmptyDir(temp_dir_));
    EXPECT_TRUE(log.Messages().empty());
  }
  {
    SCOPED_TRACE("the subfolder first, then the folder it emptied");
    ASSERT_TRUE(::DeleteFileW(x.Append(L"kept.txt").value().c_str()));
    LogCapture log(LogCapture::kAllLevels);
    RemoveDirEntry(sub, temp_dir_);
    RemoveDirEntry(x, temp_dir_);
    EXPECT_FALSE(Exists(x));
    EXPECT_TRUE(IsEmptyDir(temp_dir_));
    EXPECT_TRUE(log.Messages().empty());
  }
  {
    SCOPED_TRACE("missing");
    LogCapture log(LogCapture::kAllLevels);
    RemoveDirEntry(x, temp_dir_);
    EXPECT_TRUE(log.Messages().empty());
  }
  {
    SCOPED_TRACE("a file is only moved aside");
    const FilePath file = source_dir_.Append(L"f.dat");
    ASSERT_TRUE(MakeFile(file));
    LogCapture log(LogCapture::kAllLevels);
    RemoveDirEntry(file, temp_dir_);
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(Exists(temp_dir_.Append(L"~f_1.dat")));
    ExpectLog({"WARNING exist file to delete a dir : " + Utf8(file)}, log.Messages());
  }
}

// A folder is never moved into the removal folder, where it would keep its own access list
// in a place only administrators reach. Held by a window that shows it (allowing its
// deletion), an empty folder is removed where it is and its name goes when the window lets
// go; one with content stays without a message, anything else where it is, named. A handle
// of the test's own stands in for the window.
TEST_F(DeletePathTest, AFolderIsRemovedOnlyWhereItIs) {
  const FilePath x = source_dir_.Append(L"X");
  struct Case {
    const char* name;
    DWORD sharing;  // of the window's handle
    bool content;
    bool removed;
    Strings log;
  };
  const Case cases[] = {
      {"empty, held allowing its deletion", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       false, true, {}},
      {"with a file, held allowing its deletion",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, false, {}},
      {"empty, held without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, false, false,
       {"WARNING folder kept, cannot be removed (error 32): " + Utf8(x)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeDir(x));
    if (c.content) {
      ASSERT_TRUE(MakeFile(x.Append(L"late.txt")));
    }
    std::optional<base::win::ScopedFileHandle> window;
    window.emplace(::CreateFileW(x.value().c_str(), FILE_LIST_DIRECTORY, c.sharing, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(window->is_valid());

    LogCapture log(LogCapture::kAllLevels);
    RemoveDirEntry(x, temp_dir_);
    EXPECT_TRUE(IsEmptyDir(temp_dir_)) << "something was moved aside";
    window.reset();

    EXPECT_EQ(!c.removed, Exists(x));
    EXPECT_EQ(c.content, Exists(x.Append(L"late.txt")));
    ExpectLog(c.log, log.Messages());
    ::DeleteFileW(x.Append(L"late.txt").value().c_str());
    ::RemoveDirectoryW(x.value().c_str());
  }
  ClearRemovalFolder(temp_dir_);
  EXPECT_FALSE(Exists(temp_dir_)) << "the removal folder kept something";
}

// The clear-up erases what the entries moved there, one at a time, and nothing that came
// there otherwise; a folder that keeps something goes at the restart by itself, never as a
// tree.
TEST_F(DeletePathTest, TheRemovalFolderLosesOnlyWhatTheRunMovedThere) {
  ClearRemovalFolder(FilePath());  // what earlier tests moved
  const FilePath moved_file = source_dir_.Append(L"moved.dat");  // a Dir entry naming a file
  ASSERT_TRUE(MakeFile(moved_file));
  ASSERT_TRUE(MakeDir(temp_dir_.Append(L"other")));
  ASSERT_TRUE(MakeFile(temp_dir_.Append(L"other\\kept.txt")));

  RemoveDirEntry(moved_file, temp_dir_);
  ASSERT_TRUE(Exists(temp_dir_.Append(L"~moved_1.dat")));
  ClearRemovalFolder(temp_dir_);

  EXPECT_FALSE(Exists(temp_dir_.Append(L"~moved_1.dat")));
  EXPECT_TRUE(Exists(temp_dir_.Append(L"other\\kept.txt")));
  EXPECT_EQ(std::vector<FilePath>({temp_dir_}),
            test_support::TakeScheduledDeletionsBelow(temp_dir_));
}

TEST_F(DeletePathTest, AFolderThatCannotBeListedStays) {
  // "<folder>\*" no longer fits the system's path limit from 258 characters on, so the
  // listing cannot start, whether the folder holds anything or not.
  struct Case {
    const char* name;
    size_t length;
    bool content;
    bool stays;
  };
  const Case cases[] = {
      {"258 characters with a file", 258, true, true},
      {"259 characters with a file", 259, true, true},
      {"259 characters, empty", 259, false, true},
      {"257 characters, empty", 257, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePath dir = PathOfLength(source_dir_, c.length);
    ASSERT_TRUE(MakeDir(dir));
    const FilePath inside = FilePath(dir.value() + L"\\f.txt");
    if (c.content) {
      ASSERT_TRUE(MakeFile(inside));
    }

    LogCapture log(LogCapture::kAllLevels);
    RemoveDirEntry(dir, temp_dir_);
    EXPECT_EQ(c.stays, ::GetFileAttributesW(Unlimited(dir).c_str()) != INVALID_FILE_ATTRIBUTES);
    if (c.content) {
      EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(Unlimited(inside).c_str()));
    }
    // Not taken for empty, nor for missing: named, with the answer.
    ExpectLog(c.stays ? Strings{"WARNING folder kept, cannot be listed (error 206): " + Utf8(dir)}
                      : Strings{},
              log.Messages());

    // An empty folder goes where it is: moved aside, its name would be too long to delete
    // there, and it would keep the temporary folder from going.
    EXPECT_TRUE(IsEmptyDir(temp_dir_));
    ::DeleteFileW(Unlimited(inside).c_str());
    ::RemoveDirectoryW(Unlimited(dir).c_str());
  }
}

// What a folder holds, with every file's content, listed without following links.
Strings Snapshot(const FilePath& folder) {
  Strings entries;
  base::FolderLister lister(folder, true,
                            base::FolderLister::FILES | base::FolderLister::DIRECTORIES);
  for (FilePath path = lister.Next(); !path.empty(); path = lister.Next()) {
    std::string entry = Utf8(path).substr(Utf8(folder).size());
    if (!base::DirectoryExists(path)) entry += "=" + test_support::ReadWholeFile(path.value());
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A link where the deletion procedures go, pointing at a folder that is not the product's:
// removed as a link, or left as one where the system cannot remove a link by itself; never
// moved aside, never entered. The canary stays byte for byte.
TEST_F(DeletePathTest, LinksAreNeverFollowed) {
  const FilePath canary = folder_.path().Append(L"canary");
  ASSERT_TRUE(MakeDir(canary) && MakeDir(canary.Append(L"sub")));
  ASSERT_TRUE(MakeFile(canary.Append(L"sub\\a.txt")));
  const Strings before = Snapshot(canary);
  const FilePath link = source_dir_.Append(L"link");
  const FilePath tree = source_dir_.Append(L"tree");

  struct Case {
    const char* name;
    FilePath link;
    void (*remove)(const FilePath& path, const FilePath& temp_dir);
    FilePath removed;
  };
  const Case cases[] = {
      {"a listed File", link, &RemoveFileEntry, link},
      {"a listed Dir", link, &RemoveDirEntry, link},
      {"a recursive delete of the link",
       link, [](const FilePath& path, const FilePath&) { static_cast<void>(DeletePath(path, true)); },
       link},
      {"a delete of the link",
       link, [](const FilePath& path, const FilePath&) { static_cast<void>(DeletePath(path, false)); },
       link},
      {"a recursive delete of a tree holding it",
       tree.Append(L"sub\\link"),
       [](const FilePath& path, const FilePath&) { static_cast<void>(DeletePath(path, true)); },
       tree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exists(tree) || (MakeDir(tree) && MakeDir(tree.Append(L"sub"))));
    ASSERT_TRUE(Exists(tree.Append(L"f.txt")) || MakeFile(tree.Append(L"f.txt")));
    test_support::ScopedUnixLink planted(c.link, canary);
    if (!planted.ok()) GTEST_SKIP() << "no Linux side to make a link from";

    c.remove(c.removed, temp_dir_);

    EXPECT_EQ(before, Snapshot(canary));
    EXPECT_TRUE(!Exists(c.link) || base::IsLink(c.link)) << "the link was replaced";
    EXPECT_TRUE(IsEmptyDir(temp_dir_)) << "something was moved aside";
  }
}

// For the restart scenario (tests/scenarios/in_use_restart_test.sh): in `folder`, a DLL that
// another process keeps loaded and a file that this process holds without sharing go through
// RemoveFileEntry. The holders end with the role; the restart is the script's.
// argv: folder. 0 when the copy of the DLL and the held file are both scheduled.
CHILD_ROLE(schedule_in_use) {
  if (argc != 1) return 90;
  logging::g_log_target = logging::LOG_NONE;
  test_support::LogCapture quiet;
  const FilePath folder(argv[0]);
  // As an install folder in "Program Files" is on Windows.
  const test_support::ScopedGuardedPlaces guarded({folder});
  const FilePath source_dir = folder.Append(L"P");
  const FilePath temp_dir = folder.Append(L"T");
  if (!MakeDir(source_dir) || !MakeDir(temp_dir)) return 91;

  const FilePath dll = source_dir.Append(L"a.dll");
  HeldDll held;
  if (!held.Start(dll)) return 92;
  const FilePath held_file = source_dir.Append(L"held.txt");
  base::win::ScopedFileHandle holder(::CreateFileW(held_file.value().c_str(), GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
  if (!holder.is_valid()) return 93;

  RemoveFileEntry(dll, temp_dir);
  RemoveFileEntry(held_file, temp_dir);
  if (Exists(dll)) return 94;
  if (!test_support::HasScheduledDeletion(temp_dir.Append(L"~a_1.dll"))) return 95;
  if (!test_support::HasScheduledDeletion(held_file)) return 96;
  return 0;
}

}  // namespace
}  // namespace uninstall
