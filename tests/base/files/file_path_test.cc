/*
 * Table-driven tests of FilePath's splitting, joining, extension handling and trimming, plus tests
 * of AddSuffixBeforeExtension, equality and IsAbsolute. Apply maps each Operation to one FilePath
 * call and turns its result into a wstring, so a single table can mix operations. Each table row
 * carries a name that SCOPED_TRACE reports when its expectation fails.
 */
#include "base/files/file_path.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// kAppendB always appends the fixed component "b".
enum class Operation { kDirName, kBaseName, kAppendB, kExtension, kRemoveExtension, kTrim };

struct PathCase {
  const char* name;
  Operation operation;
  const wchar_t* input;
  const wchar_t* expected;
};

std::wstring Apply(Operation operation, const FilePath& path) {
  switch (operation) {
    case Operation::kDirName:
      return path.DirName().value();
    case Operation::kBaseName:
      return path.BaseName().value();
    case Operation::kAppendB:
      return path.Append(L"b").value();
    case Operation::kExtension:
      return path.Extension();
    case Operation::kRemoveExtension:
      return path.RemoveExtension().value();
    case Operation::kTrim:
      return path.TrimTrailingSeparators().value();
  }
  // Reached only for a value outside the enum; "?" matches no expectation.
  return L"?";
}

TEST(FilePathTest, SplitsJoinsAndTrims) {
  using enum Operation;
  // Rows show that DirName of a bare name is ".", that a root keeps its separator, and that
  // "\\server" goes to "\\". A double extension is taken only when its first part is short, such
  // as "tar" (not "toolong" or empty), and its second part is gz, BZ2 or Z. Trimming keeps exactly
  // two leading separators but shrinks three to one.
  const PathCase cases[] = {
      {"dirname of nested", kDirName, L"C:\\a\\b", L"C:\\a"},
      {"dirname keeps the root separator", kDirName, L"C:\\a", L"C:\\"},
      {"dirname of a bare name", kDirName, L"a", L"."},
      {"dirname of a server name", kDirName, L"\\\\server", L"\\\\"},
      {"dirname of a share", kDirName, L"\\\\server\\share", L"\\\\server"},
      {"dirname after a lone leading separator", kDirName, L"\\a", L"\\"},
      {"dirname of a bare drive", kDirName, L"C:", L"C:"},
      {"dirname of a drive-relative name", kDirName, L"C:a", L"C:"},
      {"dirname ignores trailing separators", kDirName, L"C:\\a\\b\\\\", L"C:\\a"},
      {"dirname with forward slashes", kDirName, L"C:/a/b", L"C:/a"},
      {"dirname of the root", kDirName, L"C:\\", L"C:\\"},

      {"basename with trailing separator", kBaseName, L"C:\\a\\b\\", L"b"},
      {"basename of a bare drive", kBaseName, L"C:", L""},
      {"basename of a drive-relative name", kBaseName, L"C:a", L"a"},
      {"basename of the root", kBaseName, L"C:\\", L"\\"},
      {"basename of a bare name", kBaseName, L"name.txt", L"name.txt"},

      {"append to a bare drive", kAppendB, L"C:", L"C:b"},
      {"append to the current folder", kAppendB, L".", L"b"},
      {"append to the root", kAppendB, L"C:\\", L"C:\\b"},
      {"append strips trailing separators", kAppendB, L"C:\\a\\\\", L"C:\\a\\b"},
      {"append to an empty path", kAppendB, L"", L"b"},
      {"append to a server root", kAppendB, L"\\\\", L"\\\\b"},

      {"double extension", kExtension, L"a.tar.gz", L".tar.gz"},
      {"double extension ignores case", kExtension, L"C:\\x\\a.TAR.BZ2", L".TAR.BZ2"},
      {"z counts as double", kExtension, L"a.tar.Z", L".tar.Z"},
      {"first part too long", kExtension, L"a.toolong.gz", L".gz"},
      {"first part too short", kExtension, L"a..gz", L".gz"},
      {"not a double extension", kExtension, L"a.tar.zip", L".zip"},
      {"leading dot is the extension", kExtension, L".profile", L".profile"},
      {"trailing dot", kExtension, L"a.", L"."},
      {"no dot", kExtension, L"C:\\dir.d\\file", L""},
      {"parent folder", kExtension, L"..", L""},
      {"dot in a folder name only", kExtension, L"C:\\a.b\\c", L""},

      {"remove extension", kRemoveExtension, L"C:\\a\\b.txt", L"C:\\a\\b"},
      {"remove double extension", kRemoveExtension, L"C:\\a\\b.tar.gz", L"C:\\a\\b"},
      {"dotted folder, plain file", kRemoveExtension, L"C:\\dir.d\\file", L"C:\\dir.d\\file"},
      {"dot of a folder never starts a double extension", kRemoveExtension, L"C:\\a.b\\c.gz",
       L"C:\\a.b\\c"},

      {"trim keeps the drive root", kTrim, L"C:\\", L"C:\\"},
      {"trim keeps a lone separator", kTrim, L"\\", L"\\"},
      {"trim keeps exactly two leading separators", kTrim, L"\\\\", L"\\\\"},
      {"trim shrinks more than two leading separators", kTrim, L"\\\\\\", L"\\"},
      {"trim keeps a server name", kTrim, L"\\\\server", L"\\\\server"},
      {"trim after a server name", kTrim, L"\\\\server\\", L"\\\\server"},
      {"trim after the drive root", kTrim, L"C:\\\\\\", L"C:\\"},
      {"trim a folder", kTrim, L"C:\\a\\/", L"C:\\a"},
      {"trim a bare drive", kTrim, L"C:", L"C:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::wstring(c.expected), Apply(c.operation, FilePath(c.input)));
  }
}

TEST(FilePathTest, AddSuffixBeforeExtension) {
  struct SuffixCase {
    const char* name;
    const wchar_t* input;
    const wchar_t* suffix;
    const wchar_t* expected;
  };
  // The suffix goes before a whole double extension, and an empty path, "." or ".." gives an empty
  // result.
  const SuffixCase cases[] = {
      {"plain extension", L"C:\\a\\foo.txt", L"_1", L"C:\\a\\foo_1.txt"},
      {"double extension", L"C:\\a\\foo.tar.gz", L"_1", L"C:\\a\\foo_1.tar.gz"},
      {"no extension", L"C:\\a.d\\foo", L"_1", L"C:\\a.d\\foo_1"},
      {"empty suffix", L"C:\\a\\foo.txt", L"", L"C:\\a\\foo.txt"},
      {"empty path", L"", L"_1", L""},
      {"current folder", L".", L"_1", L""},
      {"parent folder", L"C:\\a\\..", L"_1", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::wstring(c.expected), FilePath(c.input).AddSuffixBeforeExtension(c.suffix).value());
  }
}

TEST(FilePathTest, EqualityIgnoresOnlyDriveLetterCase) {
  // Only the case of the drive letter is ignored; folder names and server names compare with their
  // case.
  EXPECT_EQ(FilePath(L"c:\\Dir"), FilePath(L"C:\\Dir"));
  EXPECT_NE(FilePath(L"C:\\dir"), FilePath(L"C:\\Dir"));
  EXPECT_NE(FilePath(L"\\\\server"), FilePath(L"\\\\SERVER"));
  // A bare drive and that drive's root are different paths.
  EXPECT_NE(FilePath(L"c:"), FilePath(L"C:\\"));
  // After UseBackslashes, forward slashes compare equal to backslashes.
  EXPECT_EQ(FilePath(L"C:\\a\\b"), FilePath(L"C:/a/b").UseBackslashes());
}

// Callers refuse to delete below a path that is not absolute: it would name something in
// the current folder, or on the current drive.
TEST(FilePathTest, IsAbsolute) {
  struct AbsoluteCase {
    const char* name;
    const wchar_t* input;
    bool expected;
  };
  // A path counts as absolute only with a drive followed by a separator, or two leading separators
  // followed by a name; three separators do not count.
  const AbsoluteCase cases[] = {
      {"drive root", L"C:\\", true},
      {"drive path with slashes", L"c:/a/b", true},
      {"server path", L"\\\\server\\share", true},
      {"empty", L"", false},
      {"bare name", L"versions", false},
      {"relative to the current drive", L"\\Kelvane Files\\Ovrin", false},
      {"relative to a drive's folder", L"C:a", false},
      {"bare drive", L"C:", false},
      {"three separators", L"\\\\\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, FilePath(c.input).IsAbsolute());
  }
}

}  // namespace
}  // namespace base
