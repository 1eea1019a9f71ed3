#ifndef TESTS_SUPPORT_PRODUCT_REGISTRY_H_
#define TESTS_SUPPORT_PRODUCT_REGISTRY_H_

#include "base/win/windows_include.h"

#include <string>

namespace test_support {

// Root-relative registry calls in the view the product opens its keys in (the 32-bit
// view, which a 64-bit test binary must name). Windows error codes, as the calls give.
LONG DeleteTree(HKEY root, const std::wstring& path);
LONG GetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD flags,
              DWORD* type, void* data, DWORD* size);
LONG SetKeyValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                 const void* data, DWORD size);
LONG DeleteKeyValue(HKEY root, const std::wstring& path, const wchar_t* name);

}  // namespace test_support

#endif  // TESTS_SUPPORT_PRODUCT_REGISTRY_H_
