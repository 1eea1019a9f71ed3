#ifndef TESTS_SUPPORT_SCOPED_PRODUCT_KEY_H_
#define TESTS_SUPPORT_SCOPED_PRODUCT_KEY_H_

#include "base/win/windows_include.h"

#include <string>

#include "base/win/scoped_handle.h"

namespace test_support {

// The product's registry key HKEY_LOCAL_MACHINE\Software\Kelvane\OvrinNX, and its entry in
// the list of installed programs, are one for the whole prefix, so every test process that
// prepares them holds this guard: a system-wide mutex lends both keys to one test at a
// time. The guard starts with the keys absent (what was there is moved aside) and at the
// end removes what the test made and puts the originals back.
class ScopedProductKey {
 public:
  static constexpr wchar_t kPath[] = L"Software\\Kelvane\\OvrinNX";
  static constexpr wchar_t kEntryPath[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ovrin";

  ScopedProductKey();
  ~ScopedProductKey();
  ScopedProductKey(const ScopedProductKey&) = delete;
  ScopedProductKey& operator=(const ScopedProductKey&) = delete;

  // Whether the key is this test's now; check it before anything else.
  bool ok() const { return ok_; }

  // Removes both keys with everything in them.
  void Clear();
  // Set values, creating the key when needed; return Windows error codes.
  LONG SetText(const wchar_t* name, const std::wstring& value);
  LONG SetDword(const wchar_t* name, DWORD value);

 private:
  base::win::ScopedHandle mutex_;
  bool ok_ = false;
  // Set once the original is safe and the key may be removed.
  bool taken_ = false;
  bool had_maker_key_ = false;
  bool saved_ = false;
  bool saved_entry_ = false;
  std::wstring saved_path_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_PRODUCT_KEY_H_
