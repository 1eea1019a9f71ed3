/*
 * Replaces a folder's access list from its SDDL text form.
 */
#include "tests/support/access_list.h"

#include "base/win/windows_include.h"

#include <sddl.h>

#include "base/win/scoped_handle.h"

namespace test_support {

bool SetAccessList(const base::FilePath& folder, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // FALSE on failure.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return false;
  }
  // Frees the descriptor when the function returns, after SetFileSecurityW has used it.
  const base::win::ScopedLocalMemory owned(descriptor);
  // Only the DACL is written; owner and group stay as they were.
  return ::SetFileSecurityW(folder.value().c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
}

}  // namespace test_support
