#include "base/win/registry.h"

#include <shlwapi.h>

#include <utility>

#include "base/logging.h"

namespace base::win {

LONG DeleteEmptyKey(HKEY root, const wchar_t* sub_key) {
  return ::RegDeleteKeyExW(root, sub_key, kProductRegistryView, 0);
}

LONG RegistryKey::Open(HKEY root, const wchar_t* sub_key, REGSAM access) {
  // How the key held before closed does not matter to the new one.
  static_cast<void>(Close());
  return ::RegOpenKeyExW(root, sub_key, 0, WithProductView(access), key_.receive());
}

LONG RegistryKey::Create(HKEY root, const wchar_t* sub_key, REGSAM access, DWORD* disposition) {
  // How the key held before closed does not matter to the new one.
  static_cast<void>(Close());
  DWORD created = 0;
  const LONG result = ::RegCreateKeyExW(root, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        WithProductView(access),
                                        nullptr, key_.receive(), &created);
  if (disposition) *disposition = created;
  return result;
}

LONG RegistryKey::ReadValue(const wchar_t* name, std::wstring* value) const {
  ASSERT_DEBUG(key_);
  // One spare unit keeps a value stored without its terminator NUL-terminated.
  wchar_t data[kMaxValueChars + 1] = {};
  DWORD type = REG_NONE;
  DWORD size = kMaxValueBytes;  // in bytes; on return the stored size, terminator included
  const LONG result =
      ::RegQueryValueExW(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  if (result != ERROR_SUCCESS) return result;

  if (type == REG_SZ) {
    const std::wstring_view text(data, size / sizeof(wchar_t));
    *value = std::wstring(text.substr(0, text.find(L'\0')));
    return ERROR_SUCCESS;
  }
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[kMaxValueChars];
    // Returns the characters needed including the terminator; 0 on failure.
    const DWORD length = ::ExpandEnvironmentStringsW(data, expanded, kMaxValueChars);
    if (length == 0 || length > kMaxValueChars) return ERROR_MORE_DATA;
    value->assign(expanded, length - 1);
    return ERROR_SUCCESS;
  }
  return ERROR_CANTREAD;
}

LONG RegistryKey::ReadMultiStringData(const wchar_t* name, std::wstring* data) const {
  ASSERT_DEBUG(key_);
  // Another program may grow the value between the question of its size and the read,
  // which then answers ERROR_MORE_DATA: asked again.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;  // in bytes
    LONG result = ::RegQueryValueExW(key_.get(), name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_MULTI_SZ) return ERROR_CANTREAD;
    // Room for the stored bytes alone: a system that would add a terminator of its own
    // where there is room does not change the data then.
    std::wstring read((size + 1) / sizeof(wchar_t), L'\0');
    result = ::RegQueryValueExW(key_.get(), name, nullptr, &type,
                                reinterpret_cast<BYTE*>(read.data()), &size);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_MULTI_SZ) return ERROR_CANTREAD;
    if (size % sizeof(wchar_t) != 0) return ERROR_INVALID_DATA;
    read.resize(size / sizeof(wchar_t));
    *data = std::move(read);
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

LONG RegistryKey::WriteMultiStringData(const wchar_t* name, std::wstring_view data) {
  ASSERT_DEBUG(key_);
  return ::RegSetValueExW(key_.get(), name, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

LONG RegistryKey::DeleteValue(const wchar_t* name) {
  ASSERT_DEBUG(key_);
  return ::RegDeleteValueW(key_.get(), name);
}

void RegistryKey::DeleteKey(const wchar_t* sub_key) {
  ASSERT_DEBUG(key_);
  ::SHDeleteKeyW(key_.get(), sub_key);
}

LONG RegistryKey::DeleteKeyIfEmpty(const wchar_t* sub_key) {
  ASSERT_DEBUG(key_);
  RegistryKey child;
  LONG result = child.Open(key_.get(), sub_key, KEY_QUERY_VALUE);
  if (result != ERROR_SUCCESS) return result;
  DWORD sub_keys = 0;
  DWORD values = 0;
  result = ::RegQueryInfoKeyW(child.Handle(), nullptr, nullptr, nullptr, &sub_keys, nullptr,
                              nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return result;
  if (sub_keys != 0 || values != 0) return ERROR_DIR_NOT_EMPTY;
  static_cast<void>(child.Close());
  // Relative to this key's handle, so the key is looked for where Open found it. Refuses a
  // key that has gained a sub-key meanwhile.
  return ::RegDeleteKeyW(key_.get(), sub_key);
}

LONG RegistryKey::Close() {
  if (!key_) return ERROR_SUCCESS;
  return ::RegCloseKey(key_.release());
}

}  // namespace base::win
