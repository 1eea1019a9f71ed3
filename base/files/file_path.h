#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <ostream>
#include <string>
#include <string_view>

namespace base {

// A path in Windows form, kept exactly as given: nothing is normalised unless an
// operation says so. Backslash is the separator that is written; forward slash is
// recognised as well.
class FilePath {
 public:
  using StringType = std::wstring;
  using CharType = wchar_t;

  static constexpr wchar_t kSeparators[] = L"\\/";
  static constexpr wchar_t kCurrentDirectory[] = L".";
  static constexpr wchar_t kParentDirectory[] = L"..";
  static constexpr wchar_t kExtensionSeparator = L'.';

  FilePath() = default;
  explicit FilePath(std::wstring_view path) : path_(path) {}

  const std::wstring& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  void clear() { path_.clear(); }

  static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
  // A drive letter with a separator after its colon ("C:\a") or a server path ("\\s\x").
  // "C:a" and "\a" are not: they depend on the current folder of a drive.
  bool IsAbsolute() const;
  bool EndsWithSeparator() const { return !path_.empty() && IsSeparator(path_.back()); }

  // Joins a relative component; "." joined with x is x, and "C:" joined with x is "C:x".
  FilePath Append(std::wstring_view component) const;
  FilePath Append(const FilePath& component) const { return Append(component.value()); }

  // The containing folder; a root keeps its separator, "\\server" gives "\\", and a
  // bare name gives ".".
  FilePath DirName() const;
  // The last component, without trailing separators or a drive letter.
  FilePath BaseName() const;

  // The extension of the base name with its dot ("a.tar.gz" gives ".tar.gz"); empty
  // when there is none.
  std::wstring Extension() const;
  FilePath RemoveExtension() const;
  // "C:\a\foo.txt" with "_1" gives "C:\a\foo_1.txt".
  FilePath AddSuffixBeforeExtension(std::wstring_view suffix) const;

  // Removes separators from the end but keeps a root: "C:\", "\" and "\\" stay as they are.
  FilePath TrimTrailingSeparators() const;
  FilePath UseBackslashes() const;

  // Drive letters compare ignoring case; everything else exactly.
  bool operator==(const FilePath& other) const;
  bool operator!=(const FilePath& other) const { return !(*this == other); }

 private:
  void StripTrailingSeparatorsInternal();

  std::wstring path_;
};

// Writes the path as UTF-8 (log statements, test failure messages).
std::ostream& operator<<(std::ostream& out, const FilePath& path);

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_H_
