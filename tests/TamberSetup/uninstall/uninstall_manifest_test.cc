/*
 * Tests the uninstall manifest reader: loading an XML file through tinyxml2 and checking its root
 * and version, walking the Regsvr, Registry and Files lists, and mapping root key names, value
 * names and path placeholders. It also tests building the backup path under the setup temporary
 * folder and locating the primary or the backup manifest. Most tests are tables of cases, each run
 * with its own UninstallManifest and a log capture, and the logged lines are compared as whole
 * strings. The last test runs a child process that loads hundreds of mutated copies of a sample
 * manifest into a reused reader and a fresh one, writing the case under way to a progress file so
 * that a crash can be traced to it.
 */
#include "TamberSetup/uninstall/uninstall_manifest.h"

#include "base/win/windows_include.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TamberSetup/setup_context.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/manifest_mutations.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_product_key.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"
#include "tinyxml2.h"

namespace uninstall {
namespace {

using base::FilePath;
using Strings = std::vector<std::string>;

// Makes the parent folder first, then writes the bytes in binary mode so no newline is translated.
// Returns false if the folder cannot be made or the stream fails; a stream that never opened also
// reports not good.
bool WriteFile(const FilePath& path, const std::string& content) {
  if (!base::CreateDirectory(path.DirName())) return false;
  std::ofstream out(std::filesystem::path(path.value()), std::ios::binary);
  out << content;
  return out.good();
}

// Null attributes as "(null)", so that lists compare as plain strings.
std::string Text(const char* attribute) { return attribute ? attribute : "(null)"; }

// Turns a list of attribute pointers into strings, with null shown as "(null)", so a whole list
// compares with one EXPECT_EQ.
Strings Texts(const std::vector<const char*>& attributes) {
  Strings texts;
  for (const char* attribute : attributes) texts.push_back(Text(attribute));
  return texts;
}

// Fixture that gives each test its own temporary folder; SetUp stops the test if that folder could
// not be made.
class UninstallManifestTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  // Loads `xml` from a file of its own; the load's result.
  int LoadText(UninstallManifest* manifest, const std::string& xml) {
    // The counter gives each call a new name: the first call writes m1.xml and the third m3.xml,
    // so cases in one loop never share a file.
    const FilePath path = folder_.path().Append(L"m" + std::to_wstring(++files_) + L".xml");
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void, and this one returns the load result.
    EXPECT_TRUE(WriteFile(path, xml));
    return manifest->Load(path);
  }

  test_support::ScopedTempFolder folder_{L"manifest_test"};
  int files_ = 0;
};

// Wraps only the Version part in a fixed document with an Uninstall root and one File. Passing ""
// gives a document with no Version at all.
std::string WithVersion(const std::string& version_element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Uninstall>" + version_element +
         "<Files><File path=\"C:\\a.txt\"/></Files></Uninstall>";
}

TEST_F(UninstallManifestTest, LoadsAndChecksTheDocument) {
  // load_result is the expected Load return value, go_on is the expected CheckDocument result, and
  // log holds the expected lines as level then text.
  struct Case {
    const char* name;
    std::string xml;
    int load_result;
    bool go_on;
    Strings log;
  };
  const Case cases[] = {
      {"version 1.0", WithVersion("<Version versionnum=\"1.0\"/>"), 0, true, {}},
      {"blanks around the numbers", WithVersion("<Version versionnum=\" 1 . 0 \"/>"), 0, true,
       {}},
      {"version 2.0", WithVersion("<Version versionnum=\"2.0\"/>"), 0, true,
       {"INFO version num = 2.0"}},
      {"not a number", WithVersion("<Version versionnum=\"1.x\"/>"), 0, true,
       {"INFO version num = 1.x"}},
      {"version 1", WithVersion("<Version versionnum=\"1\"/>"), 0, true,
       {"ERROR version num invalid"}},
      {"version 1.0.0", WithVersion("<Version versionnum=\"1.0.0\"/>"), 0, true,
       {"ERROR version num invalid"}},
      {"empty versionnum", WithVersion("<Version versionnum=\"\"/>"), 0, true,
       {"ERROR version num invalid"}},
      {"versionnum missing", WithVersion("<Version/>"), 0, false,
       {"ERROR version_num_value == NULL"}},
      {"Version missing", WithVersion(""), 0, false, {"ERROR version_num_value == NULL"}},
      {"only the first Version counts",
       WithVersion("<Version/><Version versionnum=\"1.0\"/>"), 0, false,
       {"ERROR version_num_value == NULL"}},
      {"no Uninstall root", "<Install><Version versionnum=\"1.0\"/></Install>", 0, false,
       {"ERROR uninstall_root == NULL"}},
      {"root name is case-sensitive", "<uninstall><Version versionnum=\"1.0\"/></uninstall>", 0,
       false, {"ERROR uninstall_root == NULL"}},
      {"mismatched element", "<Uninstall><Version versionnum=\"1.0\"></Uninstall>",
       tinyxml2::XML_ERROR_MISMATCHED_ELEMENT, false, {"ERROR ErrorID = 14"}},
      {"unquoted attribute", "<Uninstall><Version versionnum=1.0/></Uninstall>",
       tinyxml2::XML_ERROR_PARSING_ATTRIBUTE, false, {"ERROR ErrorID = 7"}},
      {"empty file", "", tinyxml2::XML_ERROR_EMPTY_DOCUMENT, false, {"ERROR ErrorID = 13"}},
  };
  // Version 1.0, with or without blanks around its parts, passes silently. Other two-part values
  // are logged at INFO and still pass. A wrong number of parts is logged as invalid but passes. A
  // missing versionnum, Version element or Uninstall root fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UninstallManifest manifest;
    test_support::LogCapture log(test_support::LogCapture::kAllLevels);
    const int loaded = LoadText(&manifest, c.xml);
    EXPECT_EQ(c.load_result, loaded);
    // CheckDocument is only asked after a successful parse; for a parse error the log holds just
    // the ErrorID line for the load result.
    if (loaded == 0) {
      EXPECT_EQ(c.go_on, manifest.CheckDocument());
    }
    // The whole list of logged lines must match, so any extra line fails the case, for example an
    // INFO line for version 1.0.
    EXPECT_EQ(c.log, log.Messages());
  }
}

// A missing path, a folder and a file held open without sharing all give XML_ERROR_FILE_NOT_FOUND
// and exactly one ERROR line.
TEST_F(UninstallManifestTest, AFileThatCannotBeOpenedIsNotFound) {
  const FilePath held = folder_.path().Append(L"held.xml");
  ASSERT_TRUE(WriteFile(held, WithVersion("<Version versionnum=\"1.0\"/>")));
  // Share mode 0 makes every other open of the file, the reader's included, fail for as long as
  // holder keeps its handle.
  base::win::ScopedFileHandle holder(::CreateFileW(held.value().c_str(), GENERIC_READ, 0, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.is_valid());

  struct Case {
    const char* name;
    FilePath path;
  };
  const Case cases[] = {
      {"missing", folder_.path().Append(L"missing.xml")},
      {"a folder", folder_.path()},
      {"held open without sharing", held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UninstallManifest manifest;
    test_support::LogCapture log(test_support::LogCapture::kAllLevels);
    EXPECT_EQ(tinyxml2::XML_ERROR_FILE_NOT_FOUND, manifest.Load(c.path));
    EXPECT_EQ(Strings{"ERROR ErrorID = 3"}, log.Messages());
  }
}

// Entries in the reader's order, one string each: attributes joined by "|", a key's value
// names after a second "|" joined by ",".
Strings ModuleTexts(const UninstallManifest& manifest) {
  Strings texts;
  for (const ModuleEntry& m : manifest.Modules()) {
    texts.push_back(Text(m.type) + "|" + Text(m.path) + "|" + Text(m.uninstall_arg));
  }
  return texts;
}

Strings KeyTexts(const UninstallManifest& manifest) {
  Strings texts;
  for (const KeyEntry& k : manifest.Keys()) {
    std::string values;
    // Joins value names with commas: the values "@", null and "after" give "@,(null),after". A key
    // with no values leaves the part after the second "|" empty, as in "hklm|(null)|".
    for (const char* name : k.value_names) values += (values.empty() ? "" : ",") + Text(name);
    texts.push_back(Text(k.root_key) + "|" + Text(k.sub_key) + "|" + values);
  }
  return texts;
}

TEST_F(UninstallManifestTest, WalksTheLists) {
  struct Case {
    const char* name;
    std::string body;  // inside <Uninstall>, after a valid <Version>
    Strings modules;
    Strings keys;
    // Whether a Files container exists, apart from whether it holds entries: a Files container
    // with only Other inside still gives true with empty lists.
    bool has_files;
    Strings files;
    Strings dirs;
  };
  // In the Registry list, a key's value names start at its first Value; Default before it is
  // skipped and Other after it is counted. A container named Entry also counts as a key. In Files,
  // "&amp;" comes back decoded as "&", while Other and lower-case file are skipped.
  const Case cases[] = {
      {"every list",
       // The first Moudle starts the list; from there every element counts, whatever its
       // name, while comments do not. Only the first container of each kind is read.
       "<Regsvr>"
       "  <Note type=\"DLL\" path=\"before the list\"/>"
       "  <Moudle type=\"DLL\" path=\"$intallpath$\\Bin\\a.dll\"/>"
       "  <!-- <Moudle type=\"EXE\" path=\"commented out\"/> -->"
       "  <Other path=\"C:\\x.dll\"/>"
       "  <Extra type=\"EXE\" path=\"C:\\u.exe\" uninstall_arg=\"/S /quiet\"/>"
       "  <Moudle path=\"no type\"/>"
       "</Regsvr>"
       "<Regsvr><Moudle type=\"DLL\" path=\"second Regsvr\"/></Regsvr>"
       "<Registry>"
       "  <Key rootkey=\"HKLM\" subkey=\"Software\\Kelvane\\Ovrin\\Sub\">"
       "    <Default name=\"before the list\"/><Value name=\"@\"/><Value/><Other name=\"after\"/>"
       "  </Key>"
       "  <Key rootkey=\"hklm\"/>"
       "  <Entry subkey=\"x\"><Value name=\"v\"/></Entry>"
       "</Registry>"
       "<Registry><Key rootkey=\"HKCU\" subkey=\"second Registry\"/></Registry>"
       // File and Dir take only their own name, interleaved freely.
       "<Files>"
       "  <Dir path=\"C:\\P\\X\"/>"
       "  <File path=\"C:\\P\\X\\a&amp;b.txt\"/>"
       "  <Other path=\"C:\\P\\other\"/>"
       "  <Dir/><File/>"
       "  <File path=\"C:\\P\\\xE6\xB5\x8B\xE8\xAF\x95.txt\"/>"  // 测试
       "  <file path=\"lower case\"/>"
       "</Files>"
       "<Files><File path=\"second Files\"/></Files>",
       {"DLL|$intallpath$\\Bin\\a.dll|(null)", "(null)|C:\\x.dll|(null)",
        "EXE|C:\\u.exe|/S /quiet", "(null)|no type|(null)"},
       {"HKLM|Software\\Kelvane\\Ovrin\\Sub|@,(null),after", "hklm|(null)|",
        "(null)|x|v"},
       true,
       {"C:\\P\\X\\a&b.txt", "(null)", "C:\\P\\\xE6\xB5\x8B\xE8\xAF\x95.txt"},
       {"C:\\P\\X", "(null)"}},
      {"containers without their first element",
       "<Regsvr><Other type=\"DLL\" path=\"C:\\x.dll\"/></Regsvr>"
       "<Registry><Other rootkey=\"HKLM\" subkey=\"S\"/></Registry>"
       "<Files><Other path=\"C:\\x\"/></Files>",
       {}, {}, true, {}, {}},
      {"no containers", "", {}, {}, false, {}, {}},
      {"containers elsewhere than under the root",
       "<Version><Regsvr><Moudle type=\"DLL\" path=\"C:\\x.dll\"/></Regsvr>"
       "<Files><File path=\"C:\\x\"/></Files></Version>",
       {}, {}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UninstallManifest manifest;
    // Every body follows a valid Version inside the root, so the only differences between the
    // cases come from the body.
    ASSERT_EQ(0, LoadText(&manifest, "<Uninstall><Version versionnum=\"1.0\"/>" + c.body +
                                         "</Uninstall>"));
    EXPECT_EQ(c.modules, ModuleTexts(manifest));
    EXPECT_EQ(c.keys, KeyTexts(manifest));
    EXPECT_EQ(c.has_files, manifest.HasFiles());
    EXPECT_EQ(c.files, Texts(manifest.FilePaths()));
    EXPECT_EQ(c.dirs, Texts(manifest.DirPaths()));
  }
}

// Short and long names both map to the same HKEY. Matching is exact: other letter case, a trailing
// blank, a prefix or an empty name give nullopt.
TEST(UninstallManifestRootKeyTest, ShortNamesThenLongNames) {
  struct Case {
    const char* name;
    std::optional<HKEY> root;
  };
  const Case cases[] = {
      {"HKCR", HKEY_CLASSES_ROOT},
      {"HKLM", HKEY_LOCAL_MACHINE},
      {"HKCU", HKEY_CURRENT_USER},
      {"HKU", HKEY_USERS},
      {"HKCC", HKEY_CURRENT_CONFIG},
      {"HKDD", HKEY_DYN_DATA},
      {"HKPD", HKEY_PERFORMANCE_DATA},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_USERS", HKEY_USERS},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {"HKEY_DYN_DATA", HKEY_DYN_DATA},
      {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
      {"hklm", std::nullopt},
      {"HKEY_local_machine", std::nullopt},
      {"HKLM ", std::nullopt},
      {"HKL", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.root, RootKeyFromName(c.name));
  }
  // A null name also gives nullopt rather than a key.
  EXPECT_EQ(std::nullopt, RootKeyFromName(nullptr));
}

// Only "@" on its own becomes the empty name of the default value; "@@" is kept. UTF-8 input comes
// back as the same text in UTF-16.
TEST(UninstallManifestValueNameTest, AtSignIsTheDefaultValue) {
  EXPECT_EQ(L"", RegistryValueName("@"));
  EXPECT_EQ(L"@@", RegistryValueName("@@"));
  EXPECT_EQ(L"Install", RegistryValueName("Install"));
  EXPECT_EQ(L"\x6D4B\x8BD5", RegistryValueName("\xE6\xB5\x8B\xE8\xAF\x95"));  // 测试
}

// The install folder placeholder is replaced first and the common files one second. Matching is
// case-sensitive and every occurrence is replaced. Text already inserted is not searched again,
// and an empty common folder simply drops the placeholder.
TEST(UninstallManifestPlaceholderTest, ExpandsInstallFolderThenCommonFiles) {
  struct Case {
    const char* name;
    std::string path;
    std::string install;
    std::string common;
    std::string expanded;
  };
  const Case cases[] = {
      // The stored folder is used as it is, trailing backslash and all.
      {"install folder with its backslash", "$intallpath$\\Bin\\a.dll", "C:\\P\\X\\",
       "C:\\Program Files\\Common Files", "C:\\P\\X\\\\Bin\\a.dll"},
      {"common files", "$common$\\Kelvane\\b.dll", "C:\\P\\X",
       "C:\\Program Files\\Common Files", "C:\\Program Files\\Common Files\\Kelvane\\b.dll"},
      {"common files unknown", "$common$\\Kelvane\\b.dll", "C:\\P\\X", "", "\\Kelvane\\b.dll"},
      {"every occurrence", "$intallpath$;$intallpath$;$common$;$common$", "I", "C", "I;I;C;C"},
      {"letter case counts", "$IntallPath$\\a.dll;$COMMON$", "I", "C",
       "$IntallPath$\\a.dll;$COMMON$"},
      {"inserted text is not searched again", "$intallpath$\\a.dll", "$intallpath$", "C",
       "$intallpath$\\a.dll"},
      {"no placeholder", "C:\\a.dll", "I", "C", "C:\\a.dll"},
      {"empty path", "", "I", "C", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Example: "$intallpath$\\Bin\\a.dll" with "C:\\P\\X\\" joins the stored trailing backslash to
    // the path's own, giving "C:\\P\\X\\\\Bin\\a.dll".
    EXPECT_EQ(c.expanded, ExpandPlaceholders(c.path, c.install, c.common));
  }
}

// The backup lies at the setup temporary folder plus Uninstall, then the version, then
// Uninstall.xml. It is only given for a drive letter followed by a separator, or for a
// two-backslash share. Forward slashes in the folder are kept, a trailing separator is not
// doubled, and an empty version gives none.
TEST(UninstallManifestBackupTest, OnlyBelowAnAbsoluteSetupTemporaryFolder) {
  struct Case {
    const char* name;
    const wchar_t* setup_temp;
    const wchar_t* version;
    const wchar_t* backup;  // null: none
  };
  const Case cases[] = {
      {"drive path", L"C:\\S", L"3.1", L"C:\\S\\Uninstall\\3.1\\Uninstall.xml"},
      {"trailing separator", L"C:\\S\\", L"3.1", L"C:\\S\\Uninstall\\3.1\\Uninstall.xml"},
      {"forward slashes", L"c:/S", L"3.1", L"c:/S\\Uninstall\\3.1\\Uninstall.xml"},
      {"network share", L"\\\\server\\share\\S", L"3.1",
       L"\\\\server\\share\\S\\Uninstall\\3.1\\Uninstall.xml"},
      {"empty", L"", L"3.1", nullptr},
      {"relative", L"S", L"3.1", nullptr},
      {"dot", L".", L"3.1", nullptr},
      {"drive-relative", L"C:S", L"3.1", nullptr},
      {"bare drive", L"C:", L"3.1", nullptr},
      {"rooted without a drive", L"\\S", L"3.1", nullptr},
      {"three separators", L"\\\\\\S", L"3.1", nullptr},
      {"not a drive letter", L"1:\\S", L"3.1", nullptr},
      {"version empty", L"C:\\S", L"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "unchanged" value shows that a false result leaves the output path untouched.
    FilePath path(L"unchanged");
    EXPECT_EQ(c.backup != nullptr, GetBackupManifestPath(FilePath(c.setup_temp), c.version, &path));
    EXPECT_EQ(c.backup ? c.backup : L"unchanged", path.value());
  }
}

// The primary Uninstall.xml in the install folder comes first. Otherwise the backup is looked for
// under SetupTempPath, in the folder named by the registry "version" value.
TEST_F(UninstallManifestTest, LocatesThePrimaryThenTheBackup) {
  test_support::ScopedProductKey product_key;
  ASSERT_TRUE(product_key.ok());

  enum SetupTemp { kAbsolute, kEmpty, kRelative, kDriveRelative };
  struct Case {
    const char* name;
    bool primary;
    const wchar_t* backup_version;  // the folder that holds a backup copy; null: none
    const wchar_t* version;         // registry "version"; null: no key
    SetupTemp setup_temp;
    bool found;
    bool is_backup;
  };
  const Case cases[] = {
      {"primary", true, L"3.1", L"3.1", kAbsolute, true, false},
      {"backup only", false, L"3.1", L"3.1", kAbsolute, true, true},
      {"backup of another version", false, L"9.9", L"3.1", kAbsolute, false, false},
      {"no manifest", false, nullptr, L"3.1", kAbsolute, false, false},
      {"no product key", false, L"3.1", nullptr, kAbsolute, false, false},
      {"version empty", false, L"", L"", kAbsolute, false, false},
      // A copy that a relative folder would reach from the current folder is not taken.
      {"setup temporary folder empty", false, L"3.1", L"3.1", kEmpty, false, false},
      {"setup temporary folder relative", false, L"3.1", L"3.1", kRelative, false, false},
      {"setup temporary folder drive-relative", false, L"3.1", L"3.1", kDriveRelative, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing at the start of each case keeps an earlier case's version from reaching this one;
    // the "no product key" case relies on it.
    product_key.Clear();
    // A new scratch folder for each case, so no manifest written by an earlier case is found.
    test_support::ScopedTempFolder scratch(L"manifest_locate");
    ASSERT_TRUE(scratch.ok());
    const FilePath install = scratch.path().Append(L"Ovrin");
    const FilePath setup_temp = scratch.path().Append(L"STemp");
    ASSERT_TRUE(base::CreateDirectory(install));
    ASSERT_TRUE(base::CreateDirectory(setup_temp));
    if (c.primary) {
      ASSERT_TRUE(WriteFile(install.Append(L"Uninstall.xml"), "<Uninstall/>"));
    }
    // With no backup_version, the path points into a "none" folder that is never written; it is
    // only compared when is_backup is expected.
    const FilePath backup =
        setup_temp.Append(L"Uninstall").Append(c.backup_version ? c.backup_version : L"none")
            .Append(L"Uninstall.xml");
    if (c.backup_version) {
      ASSERT_TRUE(WriteFile(backup, "<Uninstall/>"));
    }
    if (c.version) {
      ASSERT_EQ(ERROR_SUCCESS, product_key.SetText(L"version", c.version));
    }

    // The relative forms would reach the copy from the current folder.
    FilePath current = scratch.path();
    std::wstring setup_temp_value = setup_temp.value();
    // Each non-absolute form would reach the written backup from the current folder. An empty
    // folder is tried with STemp itself as the current folder, "STemp" and the drive-relative form
    // are tried from scratch. Not finding the backup therefore shows the relative form was
    // refused, not missed.
    switch (c.setup_temp) {
      case kAbsolute:
        break;
      case kEmpty:
        current = setup_temp;
        setup_temp_value.clear();
        break;
      case kRelative:
        setup_temp_value = L"STemp";
        break;
      case kDriveRelative:
        // The first character of the scratch path is its drive letter, so for a scratch on C: this
        // gives "C:STemp".
        setup_temp_value = std::wstring(1, scratch.path().value()[0]) + L":STemp";
        break;
    }
    {
      // The current folder is set for this block only, covering the call below.
      test_support::ScopedCurrentFolder in_scratch(current);
      ASSERT_TRUE(in_scratch.ok());
      // SetupTempPath is shared state of SetupContext; it is set back to an empty path below so
      // later cases and tests start without it.
      setup::SetupContext::SetFilePath("SetupTempPath", FilePath(setup_temp_value));

      // Preset to "unchanged" and true so a not-found result can be checked to leave the path
      // alone.
      ManifestLocation location{FilePath(L"unchanged"), true};
      EXPECT_EQ(c.found, LocateManifest(install, &location));
      if (c.found) {
        EXPECT_EQ(c.is_backup ? backup : install.Append(L"Uninstall.xml"), location.path);
        EXPECT_EQ(c.is_backup, location.is_backup);
      } else {
        EXPECT_EQ(L"unchanged", location.path.value());
      }
      setup::SetupContext::SetFilePath("SetupTempPath", FilePath());
    }
  }
}

// --- Bad input --------------------------------------------------------------------------

// A manifest with every list, the start of every mutated one.
constexpr char kSampleManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Uninstall>\n"
    "  <Version versionnum=\"1.0\"/>\n"
    "  <Regsvr>\n"
    "    <Moudle type=\"DLL\" path=\"$intallpath$\\Bin\\a.dll\"/>\n"
    "    <!-- a comment -->\n"
    "    <Moudle type=\"EXE\" path=\"$common$\\Kelvane\\u.exe\" uninstall_arg=\"/S\"/>\n"
    "  </Regsvr>\n"
    "  <Registry>\n"
    "    <Key rootkey=\"HKLM\" subkey=\"Software\\Kelvane\\Ovrin\">\n"
    "      <Value name=\"@\"/><Value name=\"Install\"/>\n"
    "    </Key>\n"
    "  </Registry>\n"
    "  <Files>\n"
    "    <File path=\"C:\\P\\a.txt\"/><Dir path=\"C:\\P\"/>\n"
    "  </Files>\n"
    "</Uninstall>\n";

// Everything the deletion task would ask of the reader, every handed-out text read.
size_t Exercise(const UninstallManifest& manifest) {
  // Null texts count as zero, so a missing attribute adds nothing instead of being passed to
  // strlen.
  auto length = [](const char* text) { return text ? std::strlen(text) : 0; };
  size_t total = 0;
  // A document that fails CheckDocument is not walked, and 0 is returned.
  if (!manifest.CheckDocument()) return total;
  for (const ModuleEntry& m : manifest.Modules()) {
    total += length(m.type) + length(m.uninstall_arg);
    if (m.path) {
      // The path is expanded with fixed folders, as the deletion would do, and the expanded length
      // counted, so every handed-out string is read to its end.
      total += ExpandPlaceholders(m.path, "C:\\Program Files\\Kelvane\\Ovrin\\",
                                  "C:\\Program Files\\Common Files")
                   .size();
    }
  }
  for (const KeyEntry& k : manifest.Keys()) {
    // Adds one for a known root name, as well as the lengths of the subkey and of each value name.
    total += RootKeyFromName(k.root_key).has_value() + length(k.sub_key);
    for (const char* name : k.value_names) total += length(name);
  }
  if (manifest.HasFiles()) {
    for (const char* path : manifest.FilePaths()) total += length(path);
    for (const char* path : manifest.DirPaths()) total += length(path);
  }
  return total;
}

// Mutations repeat in order, case i taking mutation i % kMutationCount, so each kind is tried
// about equally often.
constexpr int kFuzzCases = 350;
constexpr unsigned kFuzzSeed = 20240611;

// argv: scratch folder, progress file (names the case under way, for a crash report).
CHILD_ROLE(manifest_fuzz) {
  // Exit codes 90, 91 and 92 stand apart from 0: wrong arguments, a manifest that could not be
  // written, and no case yielding any text.
  if (argc != 2) return 90;
  // Logging is turned off and captured, so the error lines of hundreds of broken documents are not
  // printed.
  logging::g_log_target = logging::LOG_NONE;
  test_support::LogCapture quiet;  // the error lines of hundreds of broken documents
  const FilePath folder(argv[0]);
  const FilePath manifest_path = folder.Append(L"fuzz.xml");
  // The same reader loads every document in turn, so what an earlier load left behind is
  // exercised; the fresh reader below starts each document clean.
  UninstallManifest reused;
  size_t total = 0;
  for (int i = 0; i < kFuzzCases; ++i) {
    const auto mutation = static_cast<test_support::Mutation>(i % test_support::kMutationCount);
    // Seeding with kFuzzSeed + i makes case i always produce the same document, so a reported case
    // can be run again.
    std::mt19937 random(kFuzzSeed + i);
    const std::string xml = test_support::Mutated(kSampleManifest, mutation, random);
    {
      // The file is truncated and closed at the end of the block, before the case runs, so after a
      // crash it names the case that was under way.
      std::ofstream progress(std::filesystem::path(argv[1]), std::ios::trunc);
      progress << "case " << i << ", mutation " << mutation;
    }
    if (!WriteFile(manifest_path, xml)) return 91;
    // A reader used again and a fresh one.
    if (reused.Load(manifest_path) == 0) total += Exercise(reused);
    UninstallManifest fresh;
    if (fresh.Load(manifest_path) == 0) total += Exercise(fresh);
  }
  // At least one case must load, pass CheckDocument and yield text; a total of 0 means the
  // mutations never left a readable document.
  return total > 0 ? 0 : 92;
}

TEST_F(UninstallManifestTest, SurvivesMutatedDocuments) {
  const FilePath progress = folder_.path().Append(L"progress.txt");
  const DWORD code =
      test_support::RunChildRole("manifest_fuzz", {folder_.path().value(), progress.value()},
                                 60000, folder_.path().value().c_str());
  // On a nonzero exit the message includes the progress file's text, naming the case and mutation
  // that was under way.
  EXPECT_EQ(0u, code) << "stopped at " << test_support::ReadWholeFile(progress.value());
}

}  // namespace
}  // namespace uninstall
