/*
 * Checks which registry values and files FinishingEntries holds back for last. The static
 * IsFinishingValue judges a value by root, key and name, while an instance built from an install
 * folder and a file name judges paths through IsFinishingFile. Each table row is traced by its
 * name, so a failure points to its case.
 */
#include "TamberSetup/uninstall/finishing_entries.h"

#include "base/win/windows_include.h"

#include "gtest/gtest.h"

namespace uninstall {
namespace {

TEST(FinishingEntriesTest, OnlyWhatALaterRunNeedsIsLeftForLast) {
  // The product's uninstall entry: its own values count, but a key below it or per-user copies do
  // not.
  const wchar_t kEntry[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ovrin";
  struct Value {
    const char* name;
    HKEY root;
    const wchar_t* sub_key;
    const wchar_t* value;
    bool finishing;
  } values[] = {
      {"install folder", HKEY_LOCAL_MACHINE, L"Software\\Kelvane\\OvrinNX", L"Install", true},
      {"version, any case", HKEY_LOCAL_MACHINE, L"SOFTWARE\\kelvane\\ovrinnx", L"Version", true},
      {"report version", HKEY_LOCAL_MACHINE, L"Software\\Kelvane\\OvrinNX", L"rversion", false},
      {"another product key", HKEY_LOCAL_MACHINE, L"Software\\Kelvane\\Ovrin", L"Install", false},
      {"per-user key", HKEY_CURRENT_USER, L"Software\\Kelvane\\OvrinNX", L"Install", false},
      {"entry's command", HKEY_LOCAL_MACHINE, kEntry, L"UninstallString", true},
      {"entry's default value", HKEY_LOCAL_MACHINE, kEntry, L"", true},
      {"key below an entry", HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ovrin\\Sub", L"X", false},
      {"the list itself", HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", L"X", false},
      {"per-user entry", HKEY_CURRENT_USER, kEntry, L"UninstallString", false},
  };
  // Key names match in any letter case, but value names and the HKEY_LOCAL_MACHINE root must match
  // exactly.
  for (const Value& c : values) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.finishing, FinishingEntries::IsFinishingValue(c.root, c.sub_key, c.value));
  }

  // A folder with a trailing separator still yields C:\P\Ovrin\Uninstall.exe, so only that exact
  // file, in any case or separator style, matches.
  const FinishingEntries finishing(base::FilePath(L"C:\\P\\Ovrin\\"), L"Uninstall.exe");
  struct File {
    const char* name;
    const wchar_t* path;
    bool finishing;
  } files[] = {
      {"own file", L"C:\\P\\Ovrin\\Uninstall.exe", true},
      {"other case and separators", L"c:/p/ovrin/UNINSTALL.EXE", true},
      {"same name deeper", L"C:\\P\\Ovrin\\Bin\\Uninstall.exe", false},
      {"another file", L"C:\\P\\Ovrin\\Ovrin.exe", false},
      {"beside the install folder", L"C:\\P\\Uninstall.exe", false},
      {"relative", L"Uninstall.exe", false},
  };
  for (const File& c : files) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.finishing, finishing.IsFinishingFile(base::FilePath(c.path)));
  }
}

}  // namespace
}  // namespace uninstall
