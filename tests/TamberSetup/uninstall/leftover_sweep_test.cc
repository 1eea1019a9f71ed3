/*
 * Tests the leftover sweep against a scratch folder registered as a guarded place and a registry
 * key under HKEY_CURRENT_USER that is unique to each test. Each test lays out folders, files, keys
 * and sometimes links, then runs SweepLeftovers, SweepSetupTempFolder or
 * ScheduleInstallFolderAtRestart. It checks the captured log lines, which paths and keys are left,
 * and which deletions were queued for the restart. Log lines are rewritten so that the scratch
 * path reads "$" and the test key reads "%", which keeps the expected text fixed. Table-driven
 * tests clear their folders and keys at the end of each case, because the fixture is set up only
 * once per test.
 */
#include "TamberSetup/uninstall/leftover_sweep.h"

#include "base/win/windows_include.h"

#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/access_list.h"
#include "tests/support/guarded_places.h"
#include "tests/support/log_capture.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/unix_link.h"

namespace uninstall {
namespace {

using base::FilePath;
using Strings = std::vector<std::string>;

// Turns wide text into narrow text by streaming it as a FilePath, so expected paths match the form
// a streamed FilePath takes; it is also used on registry key paths.
std::string Utf8(const std::wstring& text) {
  std::ostringstream out;
  out << FilePath(text);
  return out.str();
}

// Creates the parent folders first. CREATE_ALWAYS truncates an existing file instead of failing.
// The temporary handle closes at once, so nothing holds the file afterwards. Returns false if
// either step fails.
bool MakeFile(const FilePath& path) {
  if (!base::CreateDirectory(path.DirName())) return false;
  return base::win::ScopedFileHandle(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
      .is_valid();
}

// The places of one sweep inside a scratch folder, with a registry key of their own below
// HKCU\Software\OvrinTests standing in for "Software".
class LeftoverSweepTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    // Shared across every test in the process, so consecutive tests get sweep_<pid>_1,
    // sweep_<pid>_2 and so on; the process id keeps test processes that run side by side apart.
    static int counter = 0;
    software_ = L"Software\\OvrinTests\\sweep_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                std::to_wstring(++counter);
  }
  // SHDeleteKeyW removes the key with all its subkeys, so whatever the sweep left behind goes too.
  void TearDown() override { ::SHDeleteKeyW(HKEY_CURRENT_USER, software_.c_str()); }

  FilePath At(const std::wstring& relative) const { return scratch_.path().Append(relative); }

  // Every place the sweep looks at lies inside the scratch folder, and setup_temp lies inside
  // app_data. The install folder is appended exactly as given, so a test can pass slashes or a
  // trailing separator. Only HKEY_CURRENT_USER is swept, under the per-test key.
  SweepPlaces Places(const std::wstring& install = L"Program Files\\Kelvane\\Ovrin") const {
    SweepPlaces places;
    places.documents = At(L"Documents");
    places.app_data = At(L"AppData\\Roaming");
    places.setup_temp = At(L"AppData\\Roaming\\Kelvane\\Ovrin\\STemp");
    places.install_folder = At(install);
    places.common_files = At(L"Program Files\\Common Files");
    places.registry_roots = {HKEY_CURRENT_USER};
    places.software = software_;
    return places;
  }

  // "Key" makes an empty key, "Key=Data" a key whose value "Value" holds the data, below
  // the stand-in.
  void MakeKey(const std::wstring& entry) {
    // Splits at the first '=': "A\B=3.2.1" gives the key "A\B" with the data "3.2.1". Without an
    // '=', SetText gets a null name and only creates the key.
    const size_t equals = entry.find(L'=');
    if (equals == std::wstring::npos) return SetText(entry, nullptr, L"");
    SetText(entry.substr(0, equals), L"Value", entry.substr(equals + 1));
  }
  // Makes the key; sets the value unless `name` is null.
  void SetText(const std::wstring& key_path, const wchar_t* name, const std::wstring& data) {
    // Create also opens a key that already exists, so repeated calls add values to the same key.
    base::win::RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, (software_ + L"\\" + key_path).c_str(),
                                        KEY_ALL_ACCESS, nullptr));
    if (!name) return;
    // The size counts the terminating null: "3.2.1" has 5 characters, so (5 + 1) * 2 = 12 bytes.
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetValueExW(key.Handle(), name, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))));
  }
  bool KeyExists(const std::wstring& relative) const {
    base::win::RegistryKey key;
    return key.Open(HKEY_CURRENT_USER, (software_ + L"\\" + relative).c_str(), KEY_READ) ==
           ERROR_SUCCESS;
  }

  // The sweep's INFO lines, with the scratch folder written "$" and the stand-in key "%".
  Strings Sweep(const SweepPlaces& places) {
    // Captures lines at every level; callers pick out the ones they care about by prefix with
    // Only.
    test_support::LogCapture capture(test_support::LogCapture::kAllLevels);
    SweepLeftovers(places);
    Strings lines;
    const std::string scratch = Utf8(scratch_.path().value());
    const std::string key = "HKEY_CURRENT_USER\\" + Utf8(software_);
    for (std::string line : capture.Messages()) {
      // The scratch path is replaced first, then the key. Each inner loop searches from the start
      // of the line again, and it ends because neither "$" nor "%" contains the text being
      // searched for.
      for (const std::string* from : {&scratch, &key}) {
        for (size_t at; (at = line.find(*from)) != std::string::npos;) {
          line.replace(at, from->size(), from == &scratch ? "$" : "%");
        }
      }
      lines.push_back(line);
    }
    return lines;
  }

  // Keeps order and matches by prefix only, so "INFO kept" selects both "INFO kept, not empty" and
  // "INFO kept, a link" lines.
  static Strings Only(const Strings& lines, std::string_view start) {
    Strings found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.starts_with(start); });
    return found;
  }

  // Declared before guarded_ because guarded_ is built from scratch_.path(), and members are
  // initialized in declaration order.
  test_support::ScopedTempFolder scratch_{L"leftover_sweep"};
  // The scratch folder stands for the system's guarded places ("Program Files").
  test_support::ScopedGuardedPlaces guarded_{{scratch_.path()}};
  // A path relative to HKEY_CURRENT_USER; SetUp fills it in, and every key helper joins it with
  // the relative key.
  std::wstring software_;
};

// Every folder and key the sweep looks at, empty.
const std::vector<std::wstring> kProductFolders = {
    L"Documents\\Kelvane Files\\Ovrin\\global\\nt_data",
    L"AppData\\Roaming\\Ovrin",
    L"AppData\\Roaming\\Kelvane\\Ovrin\\STemp",
    L"Program Files\\Kelvane\\Ovrin\\Bin",
    L"Program Files\\Common Files\\Kelvane\\Zavuroda",
    L"Program Files\\Common Files\\Kelvane\\npzscall",
};
// The product keys, made empty by each case before its own extra keys are added.
const std::vector<std::wstring> kProductKeys = {L"Kelvane\\OvrinNX", L"Kelvane\\Ovrin"};

// Each case lays out every product folder and key, adds its own files, keys and links, sweeps, and
// then compares the kept and refused lines exactly and in order.
TEST_F(LeftoverSweepTest, EmptyPlacesGoAndWhatHoldsAnythingStaysWithItsReason) {
  struct Link {
    std::wstring link;
    std::wstring target;
  };
  struct Case {
    const char* name;
    std::vector<std::wstring> files;   // laid beside the empty product folders
    std::vector<std::wstring> keys;    // beside the empty product keys
    // Each link replaces the folder at `link` with a link to `target`, which receives copies of
    // the product folders that were below it.
    std::vector<Link> links;           // made after the folders, where one of them was
    std::vector<std::wstring> gone;
    std::vector<std::wstring> stay;
    std::vector<std::wstring> keys_gone;
    std::vector<std::wstring> keys_kept;
    Strings kept;                      // the INFO lines that begin with "kept"
    // "gone" and "stay" are folders relative to the scratch folder; "keys_gone" and "keys_kept"
    // are relative to the test key.
    Strings refused;                   // the ERROR lines of places of the user's refused
  } cases[] = {
      {"all empty",
       {},
       {},
       {},
       {L"Documents\\Kelvane Files", L"AppData\\Roaming\\Ovrin", L"AppData\\Roaming\\Kelvane",
        L"Program Files\\Kelvane", L"Program Files\\Common Files\\Kelvane"},
       {L"Documents", L"AppData\\Roaming", L"Program Files\\Common Files"},
       {L"Kelvane"},
       {},
       {},
       {}},
      {"the log stays, and the folders that hold it",
       {L"AppData\\Roaming\\Kelvane\\Logs\\ovrin_uninstall.log"},
       {},
       {},
       {L"AppData\\Roaming\\Kelvane\\Ovrin"},
       {L"AppData\\Roaming\\Kelvane\\Logs\\ovrin_uninstall.log"},
       {L"Kelvane"},
       {},
       {"INFO kept, not empty: $\\AppData\\Roaming\\Kelvane holds Logs"},
       {}},
      {"someone else's files and keys",
       {L"Documents\\Kelvane Files\\Notes\\keep.txt", L"Program Files\\Kelvane\\Ovrin2\\c.dat",
        L"Program Files\\Common Files\\Kelvane\\Other\\x.dll"},
       {L"Kelvane\\Canary=yes"},
       {},
       {L"Documents\\Kelvane Files\\Ovrin", L"Program Files\\Kelvane\\Ovrin",
        L"Program Files\\Common Files\\Kelvane\\Zavuroda"},
       {L"Documents\\Kelvane Files\\Notes\\keep.txt", L"Program Files\\Kelvane\\Ovrin2\\c.dat",
        L"Program Files\\Common Files\\Kelvane\\Other\\x.dll"},
       {L"Kelvane\\OvrinNX", L"Kelvane\\Ovrin"},
       {L"Kelvane\\Canary"},
       {"INFO kept, not empty: $\\Program Files\\Kelvane holds Ovrin2",
        "INFO kept, not empty: $\\Documents\\Kelvane Files holds Notes",
        "INFO kept, not empty: $\\Program Files\\Common Files\\Kelvane holds Other",
        "INFO kept, not empty: %\\Kelvane"},
       {}},
      {"a file of the user's in the install folder",
       {L"Program Files\\Kelvane\\Ovrin\\Bin\\notes.txt"},
       {L"Kelvane\\OvrinNX=3.2.1"},
       {},
       {L"Documents\\Kelvane Files"},
       {L"Program Files\\Kelvane\\Ovrin\\Bin\\notes.txt"},
       {L"Kelvane\\Ovrin"},
       {L"Kelvane\\OvrinNX"},
       {"INFO kept, not empty: $\\Program Files\\Kelvane\\Ovrin\\Bin holds notes.txt",
        "INFO kept, not empty: $\\Program Files\\Kelvane\\Ovrin holds Bin",
        "INFO kept, not empty: $\\Program Files\\Kelvane holds Ovrin",
        "INFO kept, not empty: %\\Kelvane\\OvrinNX", "INFO kept, not empty: %\\Kelvane"},
       {}},
      {"links in the product's places are not followed",
       {},
       {},
       {{L"Documents\\Kelvane Files\\Ovrin", L"Elsewhere\\Ovrin"},
        {L"Program Files\\Common Files\\Kelvane", L"Elsewhere\\Shared"}},
       {L"Program Files\\Kelvane"},
       {L"Elsewhere\\Ovrin\\global\\nt_data", L"Elsewhere\\Shared\\Zavuroda",
        L"Elsewhere\\Shared\\npzscall"},
       {L"Kelvane"},
       {},
       {"INFO kept, not empty: $\\Documents\\Kelvane Files holds Ovrin",
        "INFO kept, a link: $\\Program Files\\Common Files\\Kelvane"},
       {"ERROR refused, a link stands in the way: $\\Documents\\Kelvane Files\\Ovrin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::wstring& folder : kProductFolders) ASSERT_TRUE(base::CreateDirectory(At(folder)));
    for (const std::wstring& file : c.files) ASSERT_TRUE(MakeFile(At(file)));
    for (const std::wstring& key : kProductKeys) MakeKey(key);
    for (const std::wstring& key : c.keys) MakeKey(key);
    std::vector<std::unique_ptr<test_support::ScopedUnixLink>> links;
    for (const Link& link : c.links) {
      // What the link leads to is a copy of the product's folders there.
      const FilePath where = At(link.link);
      // The folder is deleted recursively so that the link can take its place.
      ASSERT_TRUE(base::DeleteFile(where, true));
      // For the link "Documents\Kelvane Files\Ovrin", the folder "...\Ovrin\global\nt_data"
      // matches the prefix, so "Elsewhere\Ovrin\global\nt_data" is made. The targets then hold
      // empty product folders, which the sweep must leave, as `stay` checks.
      for (const std::wstring& folder : kProductFolders) {
        const std::wstring prefix = link.link + L"\\";
        if (folder.starts_with(prefix)) {
          ASSERT_TRUE(base::CreateDirectory(At(link.target + L"\\" + folder.substr(prefix.size()))));
        }
      }
      links.push_back(std::make_unique<test_support::ScopedUnixLink>(where, At(link.target)));
      // GTEST_SKIP leaves the test body; links made so far are undone as the vector is destroyed.
      if (!links.back()->ok()) GTEST_SKIP() << "no Linux side to make a link from";
    }

    const Strings lines = Sweep(Places());

    // Vectors compare in order, so the sweep's order of lines is part of what is checked; the full
    // capture is printed when they differ.
    EXPECT_EQ(c.kept, Only(lines, "INFO kept")) << testing::PrintToString(lines);
    EXPECT_EQ(c.refused, Only(lines, "ERROR refused")) << testing::PrintToString(lines);
    for (const std::wstring& path : c.gone) EXPECT_FALSE(base::PathExists(At(path))) << At(path);
    for (const std::wstring& path : c.stay) EXPECT_TRUE(base::PathExists(At(path))) << At(path);
    // The links themselves are never removed by the sweep.
    for (const Link& link : c.links) EXPECT_TRUE(base::PathExists(At(link.link))) << link.link;
    for (const std::wstring& key : c.keys_gone) EXPECT_FALSE(KeyExists(key)) << Utf8(key);
    for (const std::wstring& key : c.keys_kept) EXPECT_TRUE(KeyExists(key)) << Utf8(key);
    // Nothing is left for the restart when nothing is in use.
    EXPECT_TRUE(test_support::TakeScheduledDeletionsBelow(scratch_.path()).empty());

    // The links go before the folders, whose removal would run through them.
    links.clear();
    // Removes all four top folders so the next case starts from nothing; "Elsewhere" is only made
    // in the link case.
    for (const wchar_t* top : {L"Documents", L"AppData", L"Program Files", L"Elsewhere"}) {
      ASSERT_TRUE(base::DeleteFile(At(top), true));
    }
    ::SHDeleteKeyW(HKEY_CURRENT_USER, software_.c_str());
  }
}

// A folder whose listing is refused is neither empty nor missing: it stays, named once with
// the system's answer, and so do the folders that hold it.
TEST_F(LeftoverSweepTest, AFolderThatCannotBeListedStaysNamed) {
  // Every product folder exists, so the refused folder is the only thing that keeps its holders.
  for (const std::wstring& folder : kProductFolders) ASSERT_TRUE(base::CreateDirectory(At(folder)));
  const std::wstring relative = L"Program Files\\Common Files\\Kelvane\\Zavuroda";
  const FilePath refused = At(relative);
  // Everyone may do anything but list it.
  ASSERT_TRUE(test_support::SetAccessList(refused, L"D:P(D;;0x1;;;WD)(A;OICI;FA;;;WD)"));
  WIN32_FIND_DATAW data;
  // Lists the folder the way a sweep would. If this succeeds, the refusal had no effect, so open
  // access is restored before skipping, leaving the scratch folder removable.
  if (base::win::ScopedFindHandle(::FindFirstFileW(refused.Append(L"*").value().c_str(), &data))
          .is_valid()) {
    // Wine keeps no access lists on files: nothing to show here.
    EXPECT_TRUE(test_support::SetAccessList(refused, L"D:P(A;OICI;FA;;;WD)"));
    GTEST_SKIP() << "the system lists a folder whose access list refuses it";
  }

  const Strings lines = Sweep(Places());
  // Access is restored before any check, so a failed expectation still leaves a folder that can be
  // deleted.
  EXPECT_TRUE(test_support::SetAccessList(refused, L"D:P(A;OICI;FA;;;WD)"));

  // Error 5 is ERROR_ACCESS_DENIED. Exactly one WARNING line is expected; the folders that hold
  // the refused one are not checked here.
  EXPECT_EQ(Strings{"WARNING kept, cannot be listed (error 5): $\\" + Utf8(relative)},
            Only(lines, "WARNING")) << testing::PrintToString(lines);
  EXPECT_TRUE(base::PathExists(refused));
  EXPECT_TRUE(test_support::TakeScheduledDeletionsBelow(scratch_.path()).empty());
}

// Only the install folder exists in each case. Below either programs folder, the sweep removes
// empty folders up to, but not including, that folder.
TEST_F(LeftoverSweepTest, TheInstallFolderIsSweptUpToTheProgramsFolder) {
  struct Case {
    const char* name;
    std::wstring install;
    std::vector<std::wstring> gone;
    std::vector<std::wstring> stay;
  } cases[] = {
      {"below Program Files", L"Program Files\\Kelvane\\Ovrin", {L"Program Files\\Kelvane"},
       {L"Program Files"}},
      {"below Program Files (x86), written with slashes and a trailing one",
       L"Program Files (x86)/Kelvane/Ovrin/", {L"Program Files (x86)\\Kelvane"},
       {L"Program Files (x86)"}},
      // Who made the folders above it is not known: only the install folder goes.
      {"anywhere else", L"Apps\\Kelvane\\Ovrin", {L"Apps\\Kelvane\\Ovrin"}, {L"Apps\\Kelvane"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // UseBackslashes makes the folder the slashed case names, while Places still gets the original
    // text, so the sweep has to normalize it.
    ASSERT_TRUE(base::CreateDirectory(At(c.install).UseBackslashes()));
    const Strings lines = Sweep(Places(c.install));
    // With nothing but empty folders, no "INFO kept" line is expected.
    EXPECT_TRUE(Only(lines, "INFO kept").empty()) << testing::PrintToString(lines);
    for (const std::wstring& path : c.gone) EXPECT_FALSE(base::PathExists(At(path))) << At(path);
    for (const std::wstring& path : c.stay) EXPECT_TRUE(base::PathExists(At(path))) << At(path);
  }
}

TEST_F(LeftoverSweepTest, BackupManifestsGoOnceTheProductIsGone) {
  // The backup lies in the setup temporary folder under a version folder, here "3.2.1".
  const FilePath backup = At(L"AppData\\Roaming\\Kelvane\\Ovrin\\STemp\\Uninstall\\3.2.1\\Uninstall.xml");
  const FilePath install = At(L"Program Files\\Kelvane\\Ovrin");
  struct Case {
    const char* name;
    // An entry with no '=' creates the product key with no values; "Name=Data" sets a text value
    // on it.
    std::vector<std::wstring> values;  // "Name=Data" of the product key; "" makes it empty
    const wchar_t* in_install_folder;  // a file left there
    bool kept;
  } cases[] = {
      {"no product key", {}, L"Bin\\Ovrin.exe", false},
      {"the key without its values", {L""}, L"Bin\\Ovrin.exe", false},
      {"an install folder that is gone", {L"Install=" + At(L"Gone").value(), L"version=3.2.1"},
       L"Bin\\Ovrin.exe", false},
      {"installed, with its manifest", {L"Install=" + install.value(), L"version=3.2.1"},
       L"Uninstall.xml", true},
      {"installed, with the backup alone", {L"Install=" + install.value(), L"version=3.2.1"},
       L"Bin\\Ovrin.exe", true},
      // Its install folder held nothing, and is gone by the time the backups' turn comes.
      {"emptied, with the backup alone", {L"Install=" + install.value(), L"version=3.2.1"},
       nullptr, false},
  };
  // Each case makes the backup and the install folder again, because the previous case's cleanup
  // removed them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeFile(backup));
    ASSERT_TRUE(base::CreateDirectory(install));
    if (c.in_install_folder) {
      ASSERT_TRUE(MakeFile(install.Append(c.in_install_folder)));
    }
    for (const std::wstring& value : c.values) {
      const size_t equals = value.find(L'=');
      if (equals == std::wstring::npos) {
        SetText(L"Kelvane\\OvrinNX", nullptr, L"");
      } else {
        SetText(L"Kelvane\\OvrinNX", value.substr(0, equals).c_str(), value.substr(equals + 1));
      }
    }

    const Strings lines = Sweep(Places());

    // The backup survives only while the key names an existing install folder that still holds a
    // file. The "gone" and "emptied" cases both lose it.
    EXPECT_EQ(c.kept, base::PathExists(backup));
    // Its folders go with it, up to the maker's folder; the product key goes once empty.
    EXPECT_EQ(c.kept, base::PathExists(At(L"AppData\\Roaming\\Kelvane")));
    const Strings expected =
        c.kept ? Strings{"INFO kept, the product is still installed: "
                         "$\\AppData\\Roaming\\Kelvane\\Ovrin\\STemp\\Uninstall"}
               : Strings{"INFO removed, backup manifest: "
                         "$\\AppData\\Roaming\\Kelvane\\Ovrin\\STemp\\Uninstall\\3.2.1\\Uninstall.xml"};
    // The prefix chosen depends on which outcome the case expects, so each case checks exactly one
    // line.
    EXPECT_EQ(expected, Only(lines, c.kept ? "INFO kept, the product" : "INFO removed, backup"));
    // Clears the files and the key so the next case starts without them.
    ASSERT_TRUE(base::DeleteFile(At(L"AppData"), true));
    ASSERT_TRUE(base::DeleteFile(At(L"Program Files"), true));
    ::SHDeleteKeyW(HKEY_CURRENT_USER, software_.c_str());
  }
}

TEST_F(LeftoverSweepTest, AMovedAsideCopyInUseGoesAtTheRestartWithTheFoldersThatHoldOnlyIt) {
  const FilePath bin = At(L"Program Files\\Kelvane\\Ovrin\\Bin");
  struct Case {
    const char* name;
    // Empty means nothing else is made; otherwise the file keeps the maker's folder from being
    // emptied.
    std::wstring beside;  // another file, relative to Program Files\Kelvane
    Strings scheduled;    // relative to the scratch folder, in the restart's order
  } cases[] = {
      {"alone",
       L"",
       {"Program Files\\Kelvane\\Ovrin\\Bin\\msimg32123.dll", "Program Files\\Kelvane\\Ovrin\\Bin",
        "Program Files\\Kelvane\\Ovrin", "Program Files\\Kelvane"}},
      {"beside another product",
       L"Ovrin2\\c.dat",
       {"Program Files\\Kelvane\\Ovrin\\Bin\\msimg32123.dll", "Program Files\\Kelvane\\Ovrin\\Bin",
        "Program Files\\Kelvane\\Ovrin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The module's name followed by digits marks it as a moved-aside copy, which the sweep
    // deletes.
    const FilePath in_use = bin.Append(L"msimg32123.dll");
    ASSERT_TRUE(MakeFile(in_use));
    // Not in use any more: it goes at once.
    ASSERT_TRUE(MakeFile(bin.Append(L"MSIMG32987.DLL")));
    if (!c.beside.empty()) {
      ASSERT_TRUE(MakeFile(At(L"Program Files\\Kelvane\\" + c.beside)));
    }
    {
      // Held without FILE_SHARE_DELETE, as a loaded module is.
      base::win::ScopedFileHandle held(::CreateFileW(in_use.value().c_str(), GENERIC_READ,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held.is_valid());
      Sweep(Places());
    }
    Strings scheduled;
    for (const FilePath& path : test_support::TakeScheduledDeletionsBelow(scratch_.path())) {
      // Drops the scratch path and one separator, so "<scratch>\Program Files\..." becomes
      // "Program Files\...".
      scheduled.push_back(Utf8(path.value().substr(scratch_.path().value().size() + 1)));
    }
    // The file comes first, then each folder from the innermost outward, so every folder is empty
    // by its turn. Beside Ovrin2, the maker's folder is not queued.
    EXPECT_EQ(c.scheduled, scheduled);
    EXPECT_FALSE(base::PathExists(bin.Append(L"MSIMG32987.DLL")));
    // Only queued: the held copy is still on disk until the restart.
    EXPECT_TRUE(base::PathExists(in_use));
    ASSERT_TRUE(base::DeleteFile(At(L"Program Files"), true));
  }
}

// A run that removed nothing takes away only the setup temporary folder it made: the backup
// manifests stay, even with no product key to say the product is installed.
TEST_F(LeftoverSweepTest, ARunThatRemovedNothingTakesOnlyTheSetupTemporaryFolder) {
  const FilePath roaming_maker = At(L"AppData\\Roaming\\Kelvane");
  struct Case {
    const char* name;
    const wchar_t* file;  // below the roaming maker's folder
    bool maker_stays;
  } cases[] = {
      {"empty", nullptr, false},
      {"a backup manifest", L"Ovrin\\STemp\\Uninstall\\3.2.1\\Uninstall.xml", true},
      {"the log", L"Logs\\ovrin_uninstall.log", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every product folder is made, so the check below shows that the sweep touches only the
    // roaming maker's tree.
    for (const std::wstring& folder : kProductFolders) ASSERT_TRUE(base::CreateDirectory(At(folder)));
    if (c.file) {
      ASSERT_TRUE(MakeFile(roaming_maker.Append(c.file)));
    }

    // Sweeps only the setup temporary folder and the empty folders above it, up to the roaming
    // maker's folder.
    SweepSetupTempFolder(Places());

    // The maker's folder goes only when the setup temporary tree was all it held.
    EXPECT_EQ(c.maker_stays, base::PathExists(roaming_maker));
    if (c.file) {
      EXPECT_TRUE(base::PathExists(roaming_maker.Append(c.file)));
    }
    // Nothing else is looked at.
    for (const std::wstring& folder : kProductFolders) {
      if (!folder.starts_with(L"AppData\\Roaming\\Kelvane")) {
        EXPECT_TRUE(base::PathExists(At(folder))) << At(folder);
      }
    }
    for (const wchar_t* top : {L"Documents", L"AppData", L"Program Files"}) {
      ASSERT_TRUE(base::DeleteFile(At(top), true));
    }
  }
}

// Asked for before the uninstaller's own file leaves the install folder, so that a run cut
// short after that still loses the folder at the restart.
TEST_F(LeftoverSweepTest, TheInstallFolderIsPutOnTheRestartsListUpToTheProgramsFolder) {
  struct Case {
    const char* name;
    std::wstring install;
    const wchar_t* link;  // made in place of this folder, leading to Elsewhere
    Strings scheduled;    // relative to the scratch folder, in the restart's order
  } cases[] = {
      {"below Program Files", L"Program Files\\Kelvane\\Ovrin", nullptr,
       {"Program Files\\Kelvane\\Ovrin", "Program Files\\Kelvane"}},
      {"anywhere else", L"Apps\\Kelvane\\Ovrin", nullptr, {"Apps\\Kelvane\\Ovrin"}},
      {"gone already", L"", nullptr, {}},
      // Nothing through a link is asked for, nor the link itself.
      {"a link on the way up", L"Program Files\\Kelvane\\Ovrin", L"Program Files\\Kelvane", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "gone already" passes the usual install path to Places without creating it.
    const std::wstring install = c.install.empty() ? L"Program Files\\Kelvane\\Ovrin" : c.install;
    if (!c.install.empty()) {
      ASSERT_TRUE(base::CreateDirectory(At(install)));
    }
    std::unique_ptr<test_support::ScopedUnixLink> link;
    if (c.link) {
      // Elsewhere gets an "Ovrin" folder, so the install path still resolves once the link
      // replaces the maker's folder.
      ASSERT_TRUE(base::CreateDirectory(At(L"Elsewhere\\Ovrin")));
      ASSERT_TRUE(base::DeleteFile(At(c.link), true));
      link = std::make_unique<test_support::ScopedUnixLink>(At(c.link), At(L"Elsewhere"));
      if (!link->ok()) GTEST_SKIP() << "no Linux side to make a link from";
    }

    // Only queues deletions: folders from the install folder up to the programs folder, or the
    // install folder alone when it lies anywhere else.
    ScheduleInstallFolderAtRestart(Places(install));

    Strings scheduled;
    for (const FilePath& path : test_support::TakeScheduledDeletionsBelow(scratch_.path())) {
      scheduled.push_back(Utf8(path.value().substr(scratch_.path().value().size() + 1)));
    }
    // The expected order runs from the innermost folder outward, as the restart removes them.
    EXPECT_EQ(c.scheduled, scheduled);
    // Only asked for: the folders are all still there.
    if (!c.install.empty()) {
      EXPECT_TRUE(base::PathExists(At(install)));
    }
    // The link goes before the folders, so the deletions below do not run through it.
    link.reset();
    for (const wchar_t* top : {L"Program Files", L"Apps", L"Elsewhere"}) {
      ASSERT_TRUE(base::DeleteFile(At(top), true));
    }
  }
}

// A name counts as moved aside only when it is the module's name, one or more digits, and ".dll",
// in any letter case. A blank, letters, an extra extension or another module's name does not
// count.
TEST_F(LeftoverSweepTest, MovedAsideNames) {
  struct Case {
    const char* name;
    const wchar_t* file;
    bool moved_aside;
  } cases[] = {
      {"ticks", L"msimg32123456.dll", true},
      {"letter case", L"MsImg32123.Dll", true},
      {"a blank among the digits", L"msimg32 0.dll", false},
      {"upper case", L"MSIMG324294967295.DLL", true},
      {"the module itself", L"msimg32.dll", false},
      {"not digits", L"msimg32old.dll", false},
      {"another extension", L"msimg32123.dll.bak", false},
      {"another module", L"gdi32123.dll", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.moved_aside, IsMovedAsideMsimg32(c.file));
  }
}

}  // namespace
}  // namespace uninstall
