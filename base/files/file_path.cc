#include "base/files/file_path.h"

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

constexpr size_t kNone = std::wstring::npos;

// The position of the colon after a leading ASCII drive letter, or kNone. The folder
// arithmetic below counts from the colon, so "C:" behaves like a one-character prefix
// that ends before any separator.
size_t FindDriveLetter(std::wstring_view path) {
  if (path.size() >= 2 && path[1] == L':' &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'))) {
    return 1;
  }
  return kNone;
}

size_t FindLastSeparator(std::wstring_view path) {
  return path.find_last_of(FilePath::kSeparators);
}

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Second parts of the names that carry two extensions, like "a.tar.gz".
bool IsDoubleExtension(std::wstring_view extension) {
  static constexpr std::wstring_view kDoubleExtensions[] = {L"gz", L"z", L"bz2"};
  for (std::wstring_view known : kDoubleExtensions) {
    if (EqualsIgnoringAsciiCase(extension, known)) return true;
  }
  return false;
}

// Where the extension of a text begins, or kNone.
size_t ExtensionPosition(std::wstring_view text) {
  if (text == FilePath::kCurrentDirectory || text == FilePath::kParentDirectory) return kNone;
  const size_t last_dot = text.rfind(FilePath::kExtensionSeparator);
  if (last_dot == kNone || last_dot == 0) return last_dot;

  if (IsDoubleExtension(text.substr(last_dot + 1))) {
    const size_t penultimate_dot = text.rfind(FilePath::kExtensionSeparator, last_dot - 1);
    const size_t last_separator = FindLastSeparator(text);
    if (penultimate_dot != kNone &&
        (last_separator == kNone || penultimate_dot > last_separator) &&
        last_dot - penultimate_dot >= 2 && last_dot - penultimate_dot <= 5) {
      return penultimate_dot;
    }
  }
  return last_dot;
}

bool IsAbsoluteComponent(std::wstring_view component) {
  return FindDriveLetter(component) != kNone ||
         (!component.empty() && FilePath::IsSeparator(component[0]));
}

}  // namespace

void FilePath::StripTrailingSeparatorsInternal() {
  // What may never go: the drive letter with its colon.
  const size_t prefix = FindDriveLetter(path_) == kNone ? 0 : 2;
  size_t end = path_.size();
  while (end > prefix && IsSeparator(path_[end - 1])) --end;
  if (end > prefix) {
    path_.resize(end);
    return;
  }
  // Only separators follow the prefix. One or exactly two of them make a root ("\",
  // "C:\", the "\\" of a server path) and stay; more than two shrink to one.
  const size_t separators = path_.size() - prefix;
  if (separators > 2) path_.resize(prefix + 1);
}

bool FilePath::IsAbsolute() const {
  if (FindDriveLetter(path_) != kNone) return path_.size() >= 3 && IsSeparator(path_[2]);
  return path_.size() >= 3 && IsSeparator(path_[0]) && IsSeparator(path_[1]) &&
         !IsSeparator(path_[2]);
}

FilePath FilePath::TrimTrailingSeparators() const {
  FilePath result(*this);
  result.StripTrailingSeparatorsInternal();
  return result;
}

FilePath FilePath::Append(std::wstring_view component) const {
  ASSERT_DEBUG(!IsAbsoluteComponent(component));
  if (path_ == kCurrentDirectory) return FilePath(component);

  FilePath result = TrimTrailingSeparators();
  const bool bare_drive = result.path_.size() == 2 && FindDriveLetter(result.path_) != kNone;
  if (!component.empty() && !result.path_.empty() && !result.EndsWithSeparator() && !bare_drive) {
    result.path_.push_back(L'\\');
  }
  result.path_.append(component);
  return result;
}

FilePath FilePath::DirName() const {
  FilePath result = TrimTrailingSeparators();
  std::wstring& path = result.path_;
  const size_t last_separator = FindLastSeparator(path);
  // Signed arithmetic: "no drive letter" counts as -1, so the root cases below read the
  // same with and without one.
  const long long drive = FindDriveLetter(path) == kNone ? -1 : 1;
  const long long last = last_separator == kNone ? -2 : static_cast<long long>(last_separator);

  if (last_separator == kNone) {
    path.resize(static_cast<size_t>(drive + 1));  // "C:" or nothing
  } else if (last == drive + 1) {
    path.resize(static_cast<size_t>(drive + 2));  // the root keeps its separator
  } else if (last == drive + 2 && IsSeparator(path[static_cast<size_t>(drive + 1)])) {
    path.resize(static_cast<size_t>(drive + 3));  // "\\" of "\\server"
  } else if (last != 0) {
    path.resize(last_separator);
  }

  result.StripTrailingSeparatorsInternal();
  if (path.empty()) path = kCurrentDirectory;
  return result;
}

FilePath FilePath::BaseName() const {
  FilePath result = TrimTrailingSeparators();
  std::wstring& path = result.path_;
  if (FindDriveLetter(path) != kNone) path.erase(0, 2);
  const size_t last_separator = FindLastSeparator(path);
  if (last_separator != kNone && last_separator + 1 < path.size()) {
    path.erase(0, last_separator + 1);
  }
  return result;
}

std::wstring FilePath::Extension() const {
  const std::wstring base = BaseName().value();
  const size_t position = ExtensionPosition(base);
  if (position == kNone) return std::wstring();
  return base.substr(position);
}

FilePath FilePath::RemoveExtension() const {
  if (Extension().empty()) return *this;
  const size_t position = ExtensionPosition(path_);
  if (position == kNone) return *this;
  return FilePath(std::wstring_view(path_).substr(0, position));
}

FilePath FilePath::AddSuffixBeforeExtension(std::wstring_view suffix) const {
  if (suffix.empty()) return *this;
  const std::wstring base = BaseName().value();
  if (base.empty() || base == kCurrentDirectory || base == kParentDirectory) return FilePath();

  std::wstring result = RemoveExtension().value();
  result.append(suffix);
  result.append(Extension());
  return FilePath(result);
}

FilePath FilePath::UseBackslashes() const {
  FilePath result(*this);
  for (wchar_t& c : result.path_) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

bool FilePath::operator==(const FilePath& other) const {
  if (FindDriveLetter(path_) == kNone || FindDriveLetter(other.path_) == kNone) {
    return path_ == other.path_;
  }
  return AsciiLower(path_[0]) == AsciiLower(other.path_[0]) &&
         std::wstring_view(path_).substr(1) == std::wstring_view(other.path_).substr(1);
}

std::ostream& operator<<(std::ostream& out, const FilePath& path) {
  return out << WideToUTF8(path.value());
}

}  // namespace base
