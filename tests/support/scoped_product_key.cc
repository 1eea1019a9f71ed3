/*
 * Gives one test process at a time the product key and its uninstall entry, both under
 * HKEY_LOCAL_MACHINE in the product's registry view. A machine-wide mutex serialises the test
 * processes. The constructor copies the existing keys to per-process saved keys and then deletes
 * them. The destructor clears what the test wrote, copies the saved keys back and deletes the
 * copies. SetText and SetDword create the product key when it is missing.
 */
#include "tests/support/scoped_product_key.h"

#include <shlwapi.h>
#include "tests/support/product_registry.h"
#include "base/win/registry.h"

namespace test_support {

namespace {

constexpr wchar_t kMutexName[] = L"Global\\OvrinTests.ProductKey";
constexpr wchar_t kMakerKey[] = L"Software\\Kelvane";
constexpr wchar_t kSavedParent[] = L"Software\\OvrinTests";
// A test waits this long for another process to give the key back.
constexpr DWORD kLockTimeoutMs = 60 * 1000;

bool KeyExists(const wchar_t* path) {
  base::win::ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, base::win::WithProductView(KEY_READ), key.receive()) == ERROR_SUCCESS;
}

// Copies `from` with all its values and sub-keys to a new key `to`.
bool CopyKey(const wchar_t* from, const wchar_t* to) {
  base::win::ScopedRegKey source;
  base::win::ScopedRegKey target;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, from, 0, base::win::WithProductView(KEY_READ), source.receive()) != ERROR_SUCCESS)
    return false;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, to, 0, nullptr, 0, base::win::WithProductView(KEY_ALL_ACCESS), nullptr,
                        target.receive(), nullptr) != ERROR_SUCCESS)
    return false;
  // A null sub-key copies every value and sub-key under source into target.
  return ::RegCopyTreeW(source.get(), nullptr, target.get()) == ERROR_SUCCESS;
}

}  // namespace

ScopedProductKey::ScopedProductKey()
    : mutex_(::CreateMutexW(nullptr, FALSE, kMutexName)),
      saved_path_(std::wstring(kSavedParent) + L"\\SavedProductKey_" +
                  std::to_wstring(::GetCurrentProcessId())) {
  // With no mutex handle nothing is touched, ok() stays false and the destructor returns at once.
  if (!mutex_) return;
  // An abandoned mutex is still ours: its holder ended without giving it back.
  const DWORD wait = ::WaitForSingleObject(mutex_.get(), kLockTimeoutMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    // Dropping the handle on a timeout makes the destructor skip restoring and ReleaseMutex, since
    // this thread holds no lock.
    mutex_.reset();
    return;
  }
  had_maker_key_ = KeyExists(kMakerKey);
  if (KeyExists(kPath)) {
    // On a failed copy taken_ stays false, so the original is never cleared and ok() stays false.
    if (!CopyKey(kPath, saved_path_.c_str())) return;
    saved_ = true;
  }
  if (KeyExists(kEntryPath)) {
    if (!CopyKey(kEntryPath, (saved_path_ + L"_Entry").c_str())) return;
    saved_entry_ = true;
  }
  taken_ = true;
  Clear();
  // True only when both keys are really gone.
  ok_ = !KeyExists(kPath) && !KeyExists(kEntryPath);
}

ScopedProductKey::~ScopedProductKey() {
  if (!mutex_) return;
  // Clearing first makes the restore land in fresh keys rather than merge with the test's values.
  if (taken_) Clear();
  // The saved copy is deleted only after the restore copy succeeded.
  if (saved_ && CopyKey(saved_path_.c_str(), kPath)) {
    DeleteTree(HKEY_LOCAL_MACHINE, saved_path_);
  }
  const std::wstring saved_entry = saved_path_ + L"_Entry";
  if (saved_entry_ && CopyKey(saved_entry.c_str(), kEntryPath)) {
    DeleteTree(HKEY_LOCAL_MACHINE, saved_entry);
  }
  // Both fail, as they should, while they still hold sub-keys of others.
  static_cast<void>(base::win::DeleteEmptyKey(HKEY_LOCAL_MACHINE, kSavedParent));
  // The maker key is removed only if this guard found it absent at the start, and only while it is
  // empty.
  if (!had_maker_key_) static_cast<void>(base::win::DeleteEmptyKey(HKEY_LOCAL_MACHINE, kMakerKey));
  ::ReleaseMutex(mutex_.get());
}

void ScopedProductKey::Clear() {
  DeleteTree(HKEY_LOCAL_MACHINE, kPath);
  DeleteTree(HKEY_LOCAL_MACHINE, kEntryPath);
}

LONG ScopedProductKey::SetText(const wchar_t* name, const std::wstring& value) {
  base::win::ScopedRegKey key;
  LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPath, 0, nullptr, 0, base::win::WithProductView(KEY_SET_VALUE), nullptr,
                                  key.receive(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  // The size counts the terminator.
  return ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG ScopedProductKey::SetDword(const wchar_t* name, DWORD value) {
  base::win::ScopedRegKey key;
  LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPath, 0, nullptr, 0, base::win::WithProductView(KEY_SET_VALUE), nullptr,
                                  key.receive(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  // REG_DWORD takes exactly the 4 bytes of the DWORD.
  return ::RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value));
}

}  // namespace test_support
