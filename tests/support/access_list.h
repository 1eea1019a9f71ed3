#ifndef TESTS_SUPPORT_ACCESS_LIST_H_
#define TESTS_SUPPORT_ACCESS_LIST_H_

#include "base/files/file_path.h"

namespace test_support {

// Sets the folder's access list from its text form ("D:P(...)"). False when that cannot be
// done. Wine takes the call but keeps no access lists.
bool SetAccessList(const base::FilePath& folder, const wchar_t* sddl);

}  // namespace test_support

#endif  // TESTS_SUPPORT_ACCESS_LIST_H_
