/*
 * Tests the process helpers: mapping device paths to drive-letter paths, reading version-resource
 * strings, listing running processes by maker, and ending processes by image name or folder.
 * Fixture executables are copied into a temporary folder of the test's own and started, so each
 * check runs against the real process list. Version resources are built byte by byte with
 * VersionBlock and written into a copy of the fixture that has none, which reaches malformed and
 * boundary cases. Table-driven cases use SCOPED_TRACE so that a failure names its case.
 */
#include "TamberSetup/util/process/check_process.h"

#include "base/win/windows_include.h"

#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/fixture_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_temp_folder.h"

namespace setup {
namespace {

using test_support::FixtureFile;
using test_support::FixtureProcess;

// A folder of the test's own under the temporary folder, removed with its contents.
class ScopedTestFolder : public test_support::ScopedTempFolder {
 public:
  // A folder that could not be made is reported, but the test goes on.
  ScopedTestFolder() : ScopedTempFolder(L"check_process") { EXPECT_TRUE(ok()); }

  // Creates the subfolder (and its parents) and returns it.
  base::FilePath Subfolder(const std::wstring& name) const {
    base::FilePath sub = path().Append(name);
    // The check does not stop the test; a later StartCopy into the missing folder fails instead.
    EXPECT_TRUE(base::CreateDirectory(sub));
    return sub;
  }
};

bool Contains(const std::vector<DWORD>& ids, DWORD id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The drive root keeps its backslash and the rest of the path starts with one, so "C:\" plus
// "\Dir\File.exe" gives "C:\\Dir\File.exe". A device matches only when the path goes on with a
// backslash or ends there: HarddiskVolume1 is a prefix of HarddiskVolume10, but the next character
// is '0', so it does not match.
TEST(DevicePathToDosPathTest, MatchesTheFirstDriveWhoseDeviceIsAWholeComponent) {
  const std::vector<DriveDevice> volume_1_then_10 = {
      {L"C:\\", L"\\Device\\HarddiskVolume1"},
      {L"D:\\", L"\\Device\\HarddiskVolume10"},
  };
  // Long enough that the mapped path exceeds the path buffer, so the expected result is empty even
  // though the device matches.
  const std::wstring long_rest(300, L'x');
  struct Case {
    const char* name;
    std::wstring device_path;
    std::vector<DriveDevice> drives;
    std::wstring expected;
  } cases[] = {
      {"keeps the root's backslash before the rest", L"\\Device\\HarddiskVolume3\\Dir\\File.exe",
       {{L"C:\\", L"\\Device\\HarddiskVolume3"}}, L"C:\\\\Dir\\File.exe"},
      {"a longer device name is not claimed by its prefix",
       L"\\Device\\HarddiskVolume10\\x.exe", volume_1_then_10, L"D:\\\\x.exe"},
      {"the shorter device still matches its own paths", L"\\Device\\HarddiskVolume1\\x.exe",
       volume_1_then_10, L"C:\\\\x.exe"},
      {"a prefix alone is no match", L"\\Device\\HarddiskVolume10\\x.exe",
       {{L"C:\\", L"\\Device\\HarddiskVolume1"}}, L""},
      {"the device compares ignoring case", L"\\device\\HARDDISKVOLUME3\\a.exe",
       {{L"C:\\", L"\\Device\\HarddiskVolume3"}}, L"C:\\\\a.exe"},
      {"the first of two drives on one device wins", L"\\Device\\HarddiskVolume3\\a.exe",
       {{L"E:\\", L"\\Device\\HarddiskVolume2"},
        {L"F:\\", L"\\Device\\HarddiskVolume3"},
        {L"G:\\", L"\\Device\\HarddiskVolume3"}},
       L"F:\\\\a.exe"},
      {"the device itself maps to the root", L"\\Device\\HarddiskVolume3",
       {{L"C:\\", L"\\Device\\HarddiskVolume3"}}, L"C:\\"},
      {"no drive on the device", L"\\Device\\HarddiskVolume7\\a.exe", volume_1_then_10, L""},
      {"no drives at all", L"\\Device\\HarddiskVolume1\\a.exe", {}, L""},
      {"a device longer than the path", L"\\Device\\Harddisk",
       {{L"C:\\", L"\\Device\\HarddiskVolume1"}}, L""},
      {"a result longer than a path buffer", L"\\Device\\HarddiskVolume1\\" + long_rest,
       volume_1_then_10, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The drive list is passed in, so these cases do not depend on the volumes of the machine.
    EXPECT_EQ(c.expected, MatchDevicePathToDrive(c.device_path, c.drives));
  }
}

// Checks the mapping against the real drives, using a process started from a copy of the fixture.
TEST(DevicePathToDosPathTest, MapsARunningImageToItsFile) {
  ScopedTestFolder folder;
  FixtureProcess process;
  ASSERT_TRUE(process.StartCopy(L"kelvane", L"Ovrin.exe", folder.path()));

  std::wstring dos_path = DevicePathToDosPath(process.DevicePath());
  ASSERT_FALSE(dos_path.empty()) << base::WideToUTF8(process.DevicePath());
  // The root keeps its backslash, so the drive is followed by two.
  ASSERT_GE(dos_path.size(), 4u);
  EXPECT_EQ(L":\\\\", dos_path.substr(1, 3));
  // Removes the doubled backslash, so "C:\\dir\Ovrin.exe" becomes "C:\dir\Ovrin.exe", and compares
  // it case-insensitively with the path the copy was started from.
  dos_path.erase(2, 1);
  EXPECT_EQ(0, ::_wcsicmp(process.path().c_str(), dos_path.c_str()))
      << base::WideToUTF8(dos_path);

  // A device that no drive maps to gives an empty string, not an error.
  EXPECT_EQ(L"", DevicePathToDosPath(L"\\Device\\NoSuchVolume\\x.exe"));
}

TEST(GetVerInfoStringTest, ReadsStringsOfTheListedTranslation) {
  struct Case {
    const char* name;
    std::wstring file;
    const wchar_t* key;
    bool found;
    std::wstring value;
  } cases[] = {
      {"maker", FixtureFile(L"kelvane", L"Ovrin.exe"), L"CompanyName", true, L"Kelvane"},
      {"product", FixtureFile(L"kelvane", L"Ovrin.exe"), L"ProductName", true, L"Ovrin"},
      {"another maker", FixtureFile(L"other", L"Ovrin.exe"), L"CompanyName", true,
       L"Other Maker"},
      {"missing key", FixtureFile(L"kelvane", L"Ovrin.exe"), L"NoSuchKey", false, L""},
      {"no version resource", FixtureFile(L"noversion", L"Ovrin.exe"), L"CompanyName", false,
       L""},
      {"missing file", FixtureFile(L"kelvane", L"NoSuchFile.exe"), L"CompanyName", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer starts non-empty, so its content is only compared when the call reports success.
    // Refused cases only check the return value.
    wchar_t value[kProcessPathBufferSize] = L"untouched";
    EXPECT_EQ(c.found, GetVerInfoString(c.file, c.key, value));
    if (c.found) {
      EXPECT_EQ(c.value, value);
    }
  }
}

// Version resource blocks: length, value length, type, key with terminator, padding to
// four bytes, value, then the children, each aligned to four bytes.
class VersionBlock {
 public:
  // Leaves six header bytes: the total length (written by Bytes), the value length (zero until
  // Value is called) and the type. The key then follows as little-endian UTF-16 with its
  // terminator, padded to four bytes. For example, "Translation" has 6 + 24 = 30 bytes, which is
  // padded to 32.
  VersionBlock(std::wstring_view key, WORD type) {
    bytes_.resize(6);
    Put(2, 0);
    Put(4, type);
    for (wchar_t c : key) AppendWord(c);
    AppendWord(0);
    Align();
  }

  // Appends the raw bytes with no padding after them. The recorded length comes from the caller,
  // so tests can store a length that does not match the bytes. Call this before any Child, or the
  // value would follow the children.
  VersionBlock& Value(const std::vector<BYTE>& value, WORD value_length) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    Put(2, value_length);
    return *this;
  }
  // A string value written with its terminator; `length` is the value length recorded.
  VersionBlock& Text(std::wstring_view text, WORD length) {
    std::vector<BYTE> value;
    for (wchar_t c : text) {
      // Each character is written low byte first, as the resource format expects.
      value.push_back(static_cast<BYTE>(c & 0xff));
      value.push_back(static_cast<BYTE>(c >> 8));
    }
    value.push_back(0);
    value.push_back(0);
    return Value(value, length);
  }
  // Pads to four bytes first so that each child starts aligned. The child is copied with its
  // length already filled in, so later changes to `child` are not seen here.
  VersionBlock& Child(const VersionBlock& child) {
    Align();
    const std::vector<BYTE> child_bytes = child.Bytes();
    bytes_.insert(bytes_.end(), child_bytes.begin(), child_bytes.end());
    return *this;
  }

  // Writes the full size, padding between children included, into a copy. The builder stays usable
  // after this call.
  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> bytes = bytes_;
    bytes[0] = static_cast<BYTE>(bytes.size() & 0xff);
    bytes[1] = static_cast<BYTE>(bytes.size() >> 8);
    return bytes;
  }

 private:
  void Put(size_t at, WORD word) {
    bytes_[at] = static_cast<BYTE>(word & 0xff);
    bytes_[at + 1] = static_cast<BYTE>(word >> 8);
  }
  void AppendWord(WORD word) {
    bytes_.push_back(static_cast<BYTE>(word & 0xff));
    bytes_.push_back(static_cast<BYTE>(word >> 8));
  }
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }

  std::vector<BYTE> bytes_;
};

// The type field of a block header: 0 for binary values, 1 for text.
constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

// The root block, holding a zeroed VS_FIXEDFILEINFO with the signature and structure version that
// Windows checks, and no children yet.
VersionBlock VersionInfo() {
  VS_FIXEDFILEINFO fixed = {};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_APP;
  const BYTE* raw = reinterpret_cast<const BYTE*>(&fixed);
  VersionBlock info(L"VS_VERSION_INFO", kBinary);
  info.Value(std::vector<BYTE>(raw, raw + sizeof(fixed)), sizeof(fixed));
  return info;
}

// Nests a CompanyName string inside a table named by language and code page, inside
// StringFileInfo. The default name matches the chinese_unicode entry of the test below: the
// little-endian words 0x0804 and 0x04b0 spell "080404b0".
VersionBlock CompanyTable(std::wstring_view company, WORD recorded_length,
                          std::wstring_view table_name = L"080404b0") {
  VersionBlock table(table_name, kText);
  table.Child(VersionBlock(L"CompanyName", kText).Text(company, recorded_length));
  return VersionBlock(L"StringFileInfo", kText).Child(table);
}

// The value length of a binary block is counted in bytes, so a two-byte list records 2, half of
// one entry.
VersionBlock TranslationList(std::vector<BYTE> entries) {
  const WORD size = static_cast<WORD>(entries.size());
  return VersionBlock(L"VarFileInfo", kText)
      .Child(VersionBlock(L"Translation", kBinary).Value(entries, size));
}

// Gives a copy of the fixture without a version resource the given one.
bool WriteVersionResource(const std::wstring& file, const std::vector<BYTE>& resource) {
  // The last argument makes the copy fail if the target already exists, so each case needs a file
  // name of its own.
  if (!::CopyFileW(FixtureFile(L"noversion", L"Ovrin.exe").c_str(), file.c_str(), TRUE)) {
    return false;
  }
  HANDLE update = ::BeginUpdateResourceW(file.c_str(), FALSE);
  if (!update) return false;
  const bool updated =
      ::UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1),
                        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                        const_cast<BYTE*>(resource.data()), static_cast<DWORD>(resource.size()));
  // A failed update is thrown away instead of written. The result is true only when both the
  // update and the write succeed.
  return ::EndUpdateResourceW(update, !updated) && updated;
}

TEST(GetVerInfoStringTest, RefusesAMissingTranslationAndStringsThatDoNotFit) {
  ScopedTestFolder folder;
  const std::vector<BYTE> chinese_unicode = {0x04, 0x08, 0xb0, 0x04};
  // `fits` leaves exactly one slot for the terminator and `too_long` leaves none. Both are
  // recorded with and without the terminator in the length, so the result cannot depend on the
  // recorded length alone.
  const std::wstring fits(kProcessPathBufferSize - 1, L'k');
  const std::wstring too_long(kProcessPathBufferSize, L'k');
  struct Case {
    const char* name;
    std::vector<BYTE> resource;
    bool found;
    std::wstring value;
  } cases[] = {
      {"well formed",
       VersionInfo().Child(CompanyTable(L"Kelvane", 8)).Child(TranslationList(chinese_unicode))
           .Bytes(),
       true, L"Kelvane"},
      {"no translation list", VersionInfo().Child(CompanyTable(L"Kelvane", 8)).Bytes(), false,
       L""},
      // The padding after the short entry reads as code page 0000, which names this table.
      {"translation entry cut short",
       VersionInfo().Child(TranslationList({0x04, 0x08}))
           .Child(CompanyTable(L"Kelvane", 8, L"08040000")).Bytes(),
       false, L""},
      {"longest string that fits, length with terminator",
       VersionInfo().Child(CompanyTable(fits, static_cast<WORD>(fits.size() + 1)))
           .Child(TranslationList(chinese_unicode)).Bytes(),
       true, fits},
      {"longest string that fits, length without terminator",
       VersionInfo().Child(CompanyTable(fits, static_cast<WORD>(fits.size())))
           .Child(TranslationList(chinese_unicode)).Bytes(),
       true, fits},
      {"no room for the terminator, length with terminator",
       VersionInfo().Child(CompanyTable(too_long, static_cast<WORD>(too_long.size() + 1)))
           .Child(TranslationList(chinese_unicode)).Bytes(),
       false, L""},
      {"no room for the terminator, length without terminator",
       VersionInfo().Child(CompanyTable(too_long, static_cast<WORD>(too_long.size())))
           .Child(TranslationList(chinese_unicode)).Bytes(),
       false, L""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring file =
        folder.path().Append(L"version" + std::to_wstring(++index) + L".exe").value();
    ASSERT_TRUE(WriteVersionResource(file, c.resource));
    wchar_t value[kProcessPathBufferSize] = L"untouched";
    EXPECT_EQ(c.found, GetVerInfoString(file, L"CompanyName", value));
    if (c.found) {
      EXPECT_EQ(c.value, value);
    }
  }
}

// Four copies start from separate subfolders. One is passed as the process to leave out, and the
// makers' names in the fixtures decide which of the others are reported.
TEST(GetRunningOvrinProcessIdsTest, ReportsTheMakersProcessesButNotTheOneLeftOut) {
  ScopedTestFolder folder;
  FixtureProcess maker, other_maker, no_version, left_out;
  ASSERT_TRUE(maker.StartCopy(L"kelvane", L"Ovrin.exe", folder.Subfolder(L"maker")));
  ASSERT_TRUE(other_maker.StartCopy(L"other", L"Ovrin.exe", folder.Subfolder(L"other")));
  ASSERT_TRUE(no_version.StartCopy(L"noversion", L"Ovrin.exe", folder.Subfolder(L"noversion")));
  ASSERT_TRUE(left_out.StartCopy(L"kelvane", L"Ovrin.exe", folder.Subfolder(L"self")));

  // A value placed first in the list, to show that the call appends to the list instead of
  // clearing it.
  constexpr DWORD kEarlier = 0xFFFFFFF0;
  std::vector<DWORD> ids = {kEarlier};
  test_support::LogCapture log;
  std::vector<ListedProcess> listed;
  // The third argument receives every process that was read, independent of the ids that were
  // chosen.
  EXPECT_TRUE(GetRunningOvrinProcessIds(left_out.id(), &ids, &listed));
  // The whole list that was read, the process left out included, for the kills after it.
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const ListedProcess& process) {
    return process.id == left_out.id() && base::EqualsIgnoreCase(process.image_name, L"Ovrin.exe");
  }));

  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(kEarlier, ids[0]) << "appends to the list";
  EXPECT_TRUE(Contains(ids, maker.id()));
  EXPECT_FALSE(Contains(ids, other_maker.id()));
  EXPECT_TRUE(Contains(ids, no_version.id())) << "unreadable maker counts as the product";
  EXPECT_FALSE(Contains(ids, left_out.id()));

  // A process by another maker is logged with the name it read. One whose maker cannot be read is
  // logged by its device path, yet is still reported.
  EXPECT_TRUE(log.HasLine("ERROR", "CompanyName = Other Maker"));
  EXPECT_TRUE(log.HasLine("ERROR", "GetVerInfoCompanyName(" +
                                       base::WideToUTF8(no_version.DevicePath()) + ") failed."));
}

// Lets everyone open the process only to read its name, to end it and to wait for it, as
// a protected process or one of another user does.
bool GrantOnlyLimitedAccess(const FixtureProcess& process) {
  // Filled in by the conversion and released with LocalFree through ScopedLocalMemory below.
  PSECURITY_DESCRIPTOR made = nullptr;
  // SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION. FALSE on failure.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x101001;;;WD)",
                                                              SDDL_REVISION_1, &made, nullptr)) {
    return false;
  }
  base::win::ScopedLocalMemory descriptor(made);
  // "P" makes the DACL protected, so it replaces the process's entries instead of adding to them,
  // and only the three rights named above remain.
  return ::SetKernelObjectSecurity(process.handle(), DACL_SECURITY_INFORMATION, made) != FALSE;
}

// With only limited rights granted, the list must still include the maker's process without
// logging an OpenProcess failure, and both kill helpers must still end their targets.
TEST(ProcessCheckTest, ReadsAndEndsProcessesThatGrantOnlyLimitedAccess) {
  ScopedTestFolder folder;
  FixtureProcess maker, protection, helper;
  ASSERT_TRUE(maker.StartCopy(L"kelvane", L"Ovrin.exe", folder.Subfolder(L"maker")));
  ASSERT_TRUE(protection.StartCopy(L"kelvane", L"ovrinprotect.exe", folder.Subfolder(L"p")));
  ASSERT_TRUE(helper.StartCopy(L"kelvane", L"DoRarUruzir.exe", folder.Subfolder(L"install")));
  for (const FixtureProcess* process : {&maker, &protection, &helper}) {
    ASSERT_TRUE(GrantOnlyLimitedAccess(*process));
  }

  std::vector<DWORD> ids;
  test_support::LogCapture log;
  // 0 leaves no process out.
  EXPECT_TRUE(GetRunningOvrinProcessIds(0, &ids));
  EXPECT_TRUE(Contains(ids, maker.id()));
  EXPECT_FALSE(log.HasLine("ERROR", "OpenProcess failed."));
  EXPECT_TRUE(KillProcessByModuleName(L"ovrinprotect.exe"));
  EXPECT_TRUE(protection.EndsSoon());
  EXPECT_TRUE(KillProcessInDirectory(L"DoRarUruzir.exe", folder.path().Append(L"install")));
  EXPECT_TRUE(helper.EndsSoon());
}

// The list is read once and then handed to both kills. Each kill still finds its target in the
// list that was already read.
TEST(ProcessCheckTest, OneReadingOfTheListServesSeveralKills) {
  ScopedTestFolder folder;
  FixtureProcess protection, helper;
  ASSERT_TRUE(protection.StartCopy(L"kelvane", L"ovrinprotect.exe", folder.Subfolder(L"p")));
  ASSERT_TRUE(helper.StartCopy(L"kelvane", L"DoRarUruzir.exe", folder.Subfolder(L"install")));

  std::vector<ListedProcess> processes;
  ASSERT_TRUE(ReadProcessList(&processes));
  EXPECT_TRUE(KillProcessByModuleName(processes, L"ovrinprotect.exe"));
  EXPECT_TRUE(
      KillProcessInDirectory(processes, L"DoRarUruzir.exe", folder.path().Append(L"install")));
  EXPECT_TRUE(protection.EndsSoon());
  EXPECT_TRUE(helper.EndsSoon());
}

// The image name is matched whole and without regard to case. OVRINPROTECT.exe ends both copies in
// two folders, while OvrinProtectUpd.exe, which shares the prefix, keeps running. When nothing
// matches, the call returns false.
TEST(KillProcessByModuleNameTest, EndsTheNamedProcessesInAnyFolder) {
  ScopedTestFolder folder;
  FixtureProcess first, second, similar_name;
  ASSERT_TRUE(first.StartCopy(L"kelvane", L"ovrinprotect.exe", folder.Subfolder(L"one")));
  ASSERT_TRUE(second.StartCopy(L"kelvane", L"ovrinprotect.exe", folder.Subfolder(L"two")));
  ASSERT_TRUE(similar_name.StartCopy(L"kelvane", L"OvrinProtectUpd.exe", folder.Subfolder(L"one")));

  EXPECT_TRUE(KillProcessByModuleName(L"OVRINPROTECT.exe"));
  EXPECT_TRUE(first.EndsSoon());
  EXPECT_TRUE(second.EndsSoon());
  EXPECT_TRUE(similar_name.Running());

  EXPECT_FALSE(KillProcessByModuleName(L"check_process_no_such_image.exe"));
  EXPECT_TRUE(similar_name.Running());
}

// The folder is matched by whole path components, without regard to case. A folder does not claim
// the sibling AB, whose name extends it, and a parent folder covers both. A folder given with a
// trailing backslash matches nothing. The result is true only when something was ended.
TEST(KillProcessInDirectoryTest, EndsOnlyProcessesInsideTheFolder) {
  struct Case {
    const char* name;
    const wchar_t* image_name;
    // Relative to the folder that holds A and AB; empty for that folder itself.
    const wchar_t* folder;
    bool result;
    bool ends_in_a;
    bool ends_in_ab;
  } cases[] = {
      {"install folder", L"DoRarUruzir.exe", L"A", true, true, false},
      {"sibling that extends the name", L"DoRarUruzir.exe", L"AB", true, false, true},
      {"name and folder in another case", L"dorarURUZIR.EXE", L"a", true, true, false},
      {"folder ending in a backslash", L"DoRarUruzir.exe", L"A\\", false, false, false},
      {"another image name", L"dorplus.exe", L"A", false, false, false},
      {"parent of both", L"DoRarUruzir.exe", L"", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder and fresh processes, because earlier cases end some of them.
    ScopedTestFolder folder;
    FixtureProcess in_a, in_ab;
    ASSERT_TRUE(in_a.StartCopy(L"kelvane", L"DoRarUruzir.exe", folder.Subfolder(L"A")));
    ASSERT_TRUE(in_ab.StartCopy(L"kelvane", L"DoRarUruzir.exe", folder.Subfolder(L"AB")));

    // An empty relative name stands for the folder that holds A and AB.
    const base::FilePath install = *c.folder ? folder.path().Append(c.folder) : folder.path();
    EXPECT_EQ(c.result, KillProcessInDirectory(c.image_name, install));
    if (c.ends_in_a) {
      EXPECT_TRUE(in_a.EndsSoon());
    }
    if (c.ends_in_ab) {
      EXPECT_TRUE(in_ab.EndsSoon());
    }
    // Whatever was to end has ended by now, so a survivor was really spared.
    EXPECT_EQ(!c.ends_in_a, in_a.Running());
    EXPECT_EQ(!c.ends_in_ab, in_ab.Running());
  }
}

}  // namespace
}  // namespace setup
