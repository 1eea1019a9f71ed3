/*
 * Registry helpers for tests that open each key through WithProductView, so their reads, writes
 * and deletions use the same registry view as the product. Each helper opens a key for the one
 * call, returns the Win32 status of the first step that fails, and closes the key on return.
 */
#include "tests/support/product_registry.h"

#include "base/win/registry.h"
#include "base/win/scoped_handle.h"

namespace test_support {

using base::win::WithProductView;

LONG DeleteTree(HKEY root, const std::wstring& path) {
  base::win::ScopedRegKey key;
  const LONG result = ::RegOpenKeyExW(root, path.c_str(), 0,
                                      WithProductView(KEY_ALL_ACCESS), key.receive());
  if (result != ERROR_SUCCESS) return result;
  // A null subkey empties the opened key; the key itself is then removed by DeleteEmptyKey.
  const LONG emptied = ::RegDeleteTreeW(key.get(), nullptr);
  if (emptied != ERROR_SUCCESS) return emptied;
  // The handle is closed before the key is deleted by its path.
  key.reset();
  return base::win::DeleteEmptyKey(root, path.c_str());
}

LONG GetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD flags,
              DWORD* type, void* data, DWORD* size) {
  base::win::ScopedRegKey key;
  const LONG result =
      ::RegOpenKeyExW(root, path.c_str(), 0, WithProductView(KEY_READ), key.receive());
  if (result != ERROR_SUCCESS) return result;
  // flags decide which value types are accepted; size is in bytes and comes back as what was read
  // or what is needed.
  return ::RegGetValueW(key.get(), nullptr, name, flags, type, data, size);
}

LONG SetKeyValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                 const void* data, DWORD size) {
  base::win::ScopedRegKey key;
  // Creates any missing keys along the path, so a value can be written under a fresh key.
  const LONG result = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0,
                                        WithProductView(KEY_SET_VALUE), nullptr, key.receive(),
                                        nullptr);
  if (result != ERROR_SUCCESS) return result;
  return ::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

LONG DeleteKeyValue(HKEY root, const std::wstring& path, const wchar_t* name) {
  base::win::ScopedRegKey key;
  const LONG result =
      ::RegOpenKeyExW(root, path.c_str(), 0, WithProductView(KEY_SET_VALUE), key.receive());
  if (result != ERROR_SUCCESS) return result;
  return ::RegDeleteValueW(key.get(), name);
}

}  // namespace test_support
