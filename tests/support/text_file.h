#ifndef TESTS_SUPPORT_TEXT_FILE_H_
#define TESTS_SUPPORT_TEXT_FILE_H_

#include <string>
#include <vector>

namespace test_support {

// The bytes of a file that other processes may still hold open for writing (a log, a
// child's report); empty when it cannot be opened.
std::string ReadWholeFile(const std::wstring& path);

// The lines of `text` without their line feeds; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& text);

// SplitLines(ReadWholeFile(path)).
std::vector<std::string> ReadLines(const std::wstring& path);

}  // namespace test_support

#endif  // TESTS_SUPPORT_TEXT_FILE_H_
