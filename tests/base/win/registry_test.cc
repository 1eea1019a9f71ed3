/*
 * Exercises RegistryKey and DeleteEmptyKey against the real registry. Most tests derive from
 * RegistryKeyTest, whose SetUp creates a uniquely named key under HKEY_CURRENT_USER and keeps the
 * handle root_ for storing raw values, while a separate RegistryKey opened on the same path reads
 * them back. Table cases pin how ReadValue and ReadMultiStringData treat terminators, sizes,
 * variable expansion and wrong types; a failed read shows itself by the output still holding
 * kUntouched. TearDown removes the whole tree. The view test works under HKEY_LOCAL_MACHINE on its
 * own and removes what it made.
 */
#include "base/win/registry.h"

#include "base/win/windows_include.h"

#include <shlwapi.h>

#include <string>

#include "gtest/gtest.h"

namespace base::win {
namespace {

// Preset into every output before a read, so a read that must leave the output alone can be
// checked.
constexpr wchar_t kUntouched[] = L"untouched";

// Every test works under its own key below HKCU\Software\OvrinTests and removes it.
class RegistryKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // Process id, tick count and a per-process counter make each test's key distinct from other
    // tests and from concurrent runs.
    path_ = L"Software\\OvrinTests\\registry_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
            std::to_wstring(::GetTickCount()) + L"_" + std::to_wstring(++counter);
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, root_.receive(), nullptr));
  }
  void TearDown() override {
    // The test's handle is released before SHDeleteKeyW removes the key together with all its
    // sub-keys.
    root_.reset();
    ::SHDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }

  void SetValue(const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(root_.get(), name, 0, type, static_cast<const BYTE*>(data),
                                              static_cast<DWORD>(bytes)));
  }
  // Stores the units as given, so a terminator is part of `text` only when written there.
  void SetText(const wchar_t* name, DWORD type, const std::wstring& text) {
    // Byte count is units times two: L"abc" plus one NUL is 4 units, 8 bytes.
    SetValue(name, type, text.data(), text.size() * sizeof(wchar_t));
  }
  std::wstring SubPath(const wchar_t* sub) const { return path_ + L"\\" + sub; }

  std::wstring path_;
  // Opened with KEY_ALL_ACCESS; SetValue and SetText write through it, independently of the
  // RegistryKey under test.
  ScopedRegKey root_;
};

// One stored value and what reading it must give; an expected kUntouched means the output must not
// change.
struct ReadCase {
  const char* name;
  DWORD type;
  std::wstring stored;  // raw units
  LONG result;
  std::wstring expected;
};

TEST_F(RegistryKeyTest, ReadValue) {
  // 600 units, used to build expansions just under and just over the 1024-character limit.
  const std::wstring long_part(600, L'p');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"OVRIN_TEST_DIR", L"C:\\Ovrin Test"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"OVRIN_TEST_LONG", long_part.c_str()));
  const std::wstring nul(1, L'\0');
  // Sizes traced: 1023 units plus NUL is 2048 bytes and reads, 1101 units is 2202 bytes and fails;
  // 600 plus 423 expands to 1023 characters and reads, two 600s give 1200 and fail.
  const ReadCase cases[] = {
      {"text", REG_SZ, L"abc" + nul, ERROR_SUCCESS, L"abc"},
      {"text ends at first NUL", REG_SZ, L"ab" + nul + L"cd" + nul, ERROR_SUCCESS, L"ab"},
      {"text without terminator", REG_SZ, L"xyz", ERROR_SUCCESS, L"xyz"},
      {"empty text", REG_SZ, nul, ERROR_SUCCESS, L""},
      {"2048 bytes with terminator", REG_SZ, std::wstring(1023, L'q') + nul, ERROR_SUCCESS,
       std::wstring(1023, L'q')},
      {"over 2048 bytes", REG_SZ, std::wstring(1100, L'q') + nul, ERROR_MORE_DATA, kUntouched},
      {"expands variable", REG_EXPAND_SZ, L"%OVRIN_TEST_DIR%\\bin" + nul, ERROR_SUCCESS,
       L"C:\\Ovrin Test\\bin"},
      {"unknown variable kept", REG_EXPAND_SZ, L"%OVRIN_TEST_UNSET%" + nul, ERROR_SUCCESS,
       L"%OVRIN_TEST_UNSET%"},
      {"expansion over 1024 characters", REG_EXPAND_SZ, L"%OVRIN_TEST_LONG%%OVRIN_TEST_LONG%" + nul,
       ERROR_MORE_DATA, kUntouched},
      {"expansion of exactly 1023 characters", REG_EXPAND_SZ,
       L"%OVRIN_TEST_LONG%" + std::wstring(423, L'r') + nul, ERROR_SUCCESS,
       long_part + std::wstring(423, L'r')},
      {"multi-string", REG_MULTI_SZ, L"a" + nul + L"b" + nul + nul, ERROR_CANTREAD, kUntouched},
      {"binary", REG_BINARY, L"ab", ERROR_CANTREAD, kUntouched},
  };
  // A second handle, read-only, so reads go through the class while writes go through root_.
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(L"value", c.type, c.stored);
    // Reset each case, since a successful case leaves its text in value.
    std::wstring value = kUntouched;
    EXPECT_EQ(c.result, key.ReadValue(L"value", &value));
    EXPECT_EQ(c.expected, value);
  }
  ::SetEnvironmentVariableW(L"OVRIN_TEST_DIR", nullptr);
  ::SetEnvironmentVariableW(L"OVRIN_TEST_LONG", nullptr);
}

TEST_F(RegistryKeyTest, ReadValueOfOtherTypesAndMissingValues) {
  const DWORD number = 5;
  SetValue(L"number", REG_DWORD, &number, sizeof(number));
  SetText(nullptr, REG_SZ, std::wstring(L"default") + L'\0');
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ));

  std::wstring value = kUntouched;
  // A REG_DWORD is refused rather than converted.
  EXPECT_EQ(ERROR_CANTREAD, key.ReadValue(L"number", &value));
  EXPECT_EQ(1012, ERROR_CANTREAD);
  EXPECT_EQ(kUntouched, value);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.ReadValue(L"missing", &value));
  EXPECT_EQ(kUntouched, value);
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(L"", &value));
  EXPECT_EQ(L"default", value);
}

// Whether the handle value is reused or not, the first key must be closed: a reused
// value proves it, otherwise the old handle must no longer work.
void ExpectClosed(HKEY old_handle, HKEY new_handle) {
  // An equal handle value means the system reused it, which it can do only after the first was
  // closed.
  if (old_handle == new_handle) return;
  DWORD values = 0;
  // A closed handle can no longer be queried.
  EXPECT_EQ(ERROR_INVALID_HANDLE, ::RegQueryInfoKeyW(old_handle, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, &values, nullptr, nullptr, nullptr, nullptr));
}

// One RegistryKey is reused across Create and Open, and each call must release the handle it held
// before.
TEST_F(RegistryKeyTest, OpeningAgainClosesTheFirstKey) {
  RegistryKey key;
  std::wstring value;
  for (const wchar_t* sub : {L"a", L"b", L"c"}) {
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, SubPath(sub).c_str(), KEY_ALL_ACCESS, &disposition));
    // Each sub-key is new, since the test's key was created empty in SetUp.
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    // 4 bytes is the one letter plus its NUL terminator.
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Handle(), L"name", 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(sub), 4));
  }

  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, SubPath(L"a").c_str(), KEY_READ));
  const HKEY first = key.Handle();
  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, SubPath(L"b").c_str(), KEY_READ));
  ExpectClosed(first, key.Handle());
  ASSERT_EQ(ERROR_SUCCESS, key.ReadValue(L"name", &value));
  EXPECT_EQ(L"b", value);

  const HKEY second = key.Handle();
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, SubPath(L"c").c_str(), KEY_READ, &disposition));
  // c already exists from the loop above, so Create opens it.
  EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
  ExpectClosed(second, key.Handle());
  ASSERT_EQ(ERROR_SUCCESS, key.ReadValue(L"name", &value));
  EXPECT_EQ(L"c", value);

  // A failed open leaves no key behind.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_CURRENT_USER, SubPath(L"missing").c_str(), KEY_READ));
  // The failed open also closed the key it held for c.
  EXPECT_FALSE(key.Valid());
}

TEST_F(RegistryKeyTest, DeleteValueDeleteKeyAndClose) {
  RegistryKey key;
  // Create makes all three missing levels in one call.
  ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, SubPath(L"Kelvane\\deep\\deeper").c_str(),
                                      KEY_READ | KEY_WRITE, nullptr));
  // Opening the test's own key closes the deep one, which DeleteKey below needs gone from this
  // object.
  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ | KEY_WRITE));
  SetText(L"gone", REG_SZ, std::wstring(L"x") + L'\0');
  EXPECT_EQ(ERROR_SUCCESS, key.DeleteValue(L"gone"));
  // A second delete of the same value reports it missing.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.DeleteValue(L"gone"));

  // The named sub-key goes even though it still holds two levels below it.
  key.DeleteKey(L"Kelvane");
  RegistryKey check;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, check.Open(HKEY_CURRENT_USER, SubPath(L"Kelvane").c_str(), KEY_READ));
  // Only the sub-key goes; the key it was deleted from remains.
  EXPECT_EQ(ERROR_SUCCESS, check.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ));

  EXPECT_EQ(ERROR_SUCCESS, key.Close());
  EXPECT_FALSE(key.Valid());
  // Closing an already closed key still reports success.
  EXPECT_EQ(ERROR_SUCCESS, key.Close());
}

// Lists that other programs share: what is read is every unit stored, empty strings and
// all, and what is written is exactly what was given.
TEST_F(RegistryKeyTest, MultiStringDataUnitForUnit) {
  const std::wstring nul(1, L'\0');
  // 9 units holding "a", an empty string, "b" and "!c", plus the final terminator.
  const std::wstring list = L"a" + nul + nul + L"b" + nul + L"!c" + nul + nul;
  const ReadCase cases[] = {
      {"empty strings inside", REG_MULTI_SZ, list, ERROR_SUCCESS, list},
      {"far over 2048 bytes", REG_MULTI_SZ, std::wstring(5000, L'q') + nul + nul, ERROR_SUCCESS,
       std::wstring(5000, L'q') + nul + nul},
      {"nothing", REG_MULTI_SZ, L"", ERROR_SUCCESS, L""},
      {"text", REG_SZ, L"abc" + nul, ERROR_CANTREAD, kUntouched},
  };
  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ | KEY_WRITE));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(L"value", c.type, c.stored);
    std::wstring value = kUntouched;
    EXPECT_EQ(c.result, key.ReadMultiStringData(L"value", &value));
    EXPECT_EQ(c.expected, value);
    // Only a readable list is written back and read again.
    if (c.result != ERROR_SUCCESS) continue;
    // The stored units, not the read result, are written, so the round trip must reproduce them
    // unit for unit.
    ASSERT_EQ(ERROR_SUCCESS, key.WriteMultiStringData(L"copy", c.stored));
    EXPECT_EQ(ERROR_SUCCESS, key.ReadMultiStringData(L"copy", &value));
    EXPECT_EQ(c.stored, value);
  }

  // Stored without its end (what follows in memory is no terminator a setter could take).
  const wchar_t open_list[] = {L'a', L'\0', L'b', L'x'};
  // Three units, 6 bytes: "a", NUL, "b", with no final terminator.
  SetValue(L"open", REG_MULTI_SZ, open_list, 3 * sizeof(wchar_t));
  std::wstring value = kUntouched;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadMultiStringData(L"open", &value));
  // Read returns exactly the stored units and adds no terminator.
  EXPECT_EQ(L"a" + nul + L"b", value);

  // 3 bytes are not a whole number of two-byte units.
  SetValue(L"odd", REG_MULTI_SZ, "abc", 3);
  value = kUntouched;
  EXPECT_EQ(ERROR_INVALID_DATA, key.ReadMultiStringData(L"odd", &value));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.ReadMultiStringData(L"missing", &value));
  // Neither failed read touched the output.
  EXPECT_EQ(kUntouched, value);
}

// The product's keys are where its 32-bit installer wrote them, whatever this build's
// bitness; a view that the caller names is kept.
TEST(RegistryViewTest, KeysOpenInThe32BitViewUnlessTheCallerNamesOne) {
  // Per process id, so concurrent runs use separate keys.
  const std::wstring path =
      L"Software\\OvrinTests\\view_" + std::to_wstring(::GetCurrentProcessId());
  RegistryKey key;
  // No view flag is given, so the view is the one RegistryKey picks itself.
  ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, key.Close());

  ScopedRegKey raw;
  EXPECT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0,
                                           KEY_READ | KEY_WOW64_32KEY, raw.receive()));
  raw.reset();
  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  // Only a 64-bit system has a separate 64-bit view in which the key must be absent.
  if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | KEY_WOW64_64KEY));
  }

  EXPECT_EQ(ERROR_SUCCESS, DeleteEmptyKey(HKEY_LOCAL_MACHINE, path.c_str()));
  // Opening without a view flag also goes to the 32-bit view, where the key is now gone.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ));
  // The result is discarded, so a parent that cannot be removed does not fail the test.
  static_cast<void>(DeleteEmptyKey(HKEY_LOCAL_MACHINE, L"Software\\OvrinTests"));
}

TEST_F(RegistryKeyTest, DeleteKeyIfEmpty) {
  // Each case lays its key below the test's key, then asks for it to go.
  struct Case {
    const char* name;
    bool make;
    const wchar_t* value;     // set on the key when not null ("" is the default value)
    const wchar_t* sub_key;   // made below the key when not null
    LONG result;
    bool stays;
  } cases[] = {
      {"empty", true, nullptr, nullptr, ERROR_SUCCESS, false},
      {"a value", true, L"Keep", nullptr, ERROR_DIR_NOT_EMPTY, true},
      {"only the default value", true, L"", nullptr, ERROR_DIR_NOT_EMPTY, true},
      {"an empty sub-key", true, nullptr, L"Sub", ERROR_DIR_NOT_EMPTY, true},
      {"missing", false, nullptr, nullptr, ERROR_FILE_NOT_FOUND, false},
  };
  // KEY_READ on the parent is enough for these deletions.
  RegistryKey parent;
  ASSERT_EQ(ERROR_SUCCESS, parent.Open(HKEY_CURRENT_USER, path_.c_str(), KEY_READ));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same path, cleared again at the end of the loop.
    const std::wstring key_path = SubPath(L"Product");
    if (c.make) {
      RegistryKey key;
      ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, key_path.c_str(), KEY_ALL_ACCESS, nullptr));
      if (c.value) {
        const wchar_t data[] = L"x";
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Handle(), c.value, 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(data), sizeof(data)));
      }
      if (c.sub_key) {
        RegistryKey sub;
        ASSERT_EQ(ERROR_SUCCESS, sub.Create(key.Handle(), c.sub_key, KEY_READ, nullptr));
      }
    }
    // A missing key gives ERROR_FILE_NOT_FOUND, and a key holding a value or sub-key gives
    // ERROR_DIR_NOT_EMPTY and stays.
    EXPECT_EQ(c.result, parent.DeleteKeyIfEmpty(L"Product"));
    RegistryKey check;
    EXPECT_EQ(c.stays, check.Open(HKEY_CURRENT_USER, key_path.c_str(), KEY_READ) == ERROR_SUCCESS);
    // Closed before SHDeleteKeyW clears whatever the case left, so the next case starts with no
    // key.
    static_cast<void>(check.Close());
    ::SHDeleteKeyW(HKEY_CURRENT_USER, key_path.c_str());
  }
}

}  // namespace
}  // namespace base::win
