#ifndef TESTS_SUPPORT_LOG_FILE_H_
#define TESTS_SUPPORT_LOG_FILE_H_

#include <string>

namespace test_support {

// For a child role: its log goes to `path` only, each line without the process, thread,
// time and tick items, so that the test reads just "[LEVEL:file(line)] text". False when
// the file cannot be opened.
bool LogOnlyToFile(const std::wstring& path);

}  // namespace test_support

#endif  // TESTS_SUPPORT_LOG_FILE_H_
