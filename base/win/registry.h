#ifndef BASE_WIN_REGISTRY_H_
#define BASE_WIN_REGISTRY_H_

#include "base/win/windows_include.h"

#include <string>
#include <string_view>

#include "base/win/scoped_handle.h"

namespace base::win {

// The registry view that holds the product's keys: the 32-bit view, where its 32-bit
// installer put them. The 32-bit program is in it by itself; a 64-bit build must ask.
#if defined(_WIN64)
inline constexpr REGSAM kProductRegistryView = KEY_WOW64_32KEY;
#else
inline constexpr REGSAM kProductRegistryView = 0;
#endif

// `access` with the product's view, unless it names a view itself.
constexpr REGSAM WithProductView(REGSAM access) {
  return (access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)) ? access : access | kProductRegistryView;
}

// Deletes an empty key below `root` in the product's view; a Windows error code.
[[nodiscard]] LONG DeleteEmptyKey(HKEY root, const wchar_t* sub_key);

// Owns one open registry key. Results are Windows error codes (ERROR_SUCCESS on
// success); nothing is logged. Opening or creating closes the key held before. Keys are
// opened in the product's view unless the access names another.
class RegistryKey {
 public:
  // Values longer than this many bytes are refused with ERROR_MORE_DATA.
  static constexpr DWORD kMaxValueBytes = 2048;
  static constexpr DWORD kMaxValueChars = kMaxValueBytes / sizeof(wchar_t);

  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  [[nodiscard]] LONG Open(HKEY root, const wchar_t* sub_key, REGSAM access);
  // `disposition` (may be null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
  [[nodiscard]] LONG Create(HKEY root, const wchar_t* sub_key, REGSAM access, DWORD* disposition);

  // REG_SZ gives the text up to its first NUL; REG_EXPAND_SZ the text with environment
  // variables expanded (at most kMaxValueChars); any other type ERROR_CANTREAD. The
  // output changes only on success.
  [[nodiscard]] LONG ReadValue(const wchar_t* name, std::wstring* value) const;
  // A REG_MULTI_SZ value's data exactly as stored, NULs and all, of any length (lists that
  // other programs share, whose every unit must survive a rewrite); ERROR_CANTREAD for
  // any other type, ERROR_INVALID_DATA for an odd number of bytes. The output changes only
  // on success.
  [[nodiscard]] LONG ReadMultiStringData(const wchar_t* name, std::wstring* data) const;
  // Stores `data` as a REG_MULTI_SZ value, unit for unit: the caller gives the NULs.
  [[nodiscard]] LONG WriteMultiStringData(const wchar_t* name, std::wstring_view data);
  [[nodiscard]] LONG DeleteValue(const wchar_t* name);
  // Removes the sub-key with everything below it; the outcome is not reported.
  void DeleteKey(const wchar_t* sub_key);
  // Removes the sub-key only when it holds no values and no sub-keys: ERROR_DIR_NOT_EMPTY
  // when it holds anything, ERROR_FILE_NOT_FOUND when there is none. The sub-key is opened
  // the way Open opens keys, so both name the same key.
  [[nodiscard]] LONG DeleteKeyIfEmpty(const wchar_t* sub_key);
  // Returns the close result; ERROR_SUCCESS when nothing was open.
  [[nodiscard]] LONG Close();

  HKEY Handle() const { return key_.get(); }
  bool Valid() const { return key_.is_valid(); }

 private:
  ScopedRegKey key_;
};

}  // namespace base::win

#endif  // BASE_WIN_REGISTRY_H_
