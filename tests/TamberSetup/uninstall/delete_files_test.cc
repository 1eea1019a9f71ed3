#include "TamberSetup/uninstall/delete_files.h"

#include "base/win/windows_include.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TamberSetup/uninstall/removal_outcome.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/task_exit.h"
#include "TamberSetup/uninstall/finishing_entries.h"
#include "TamberSetup/uninstall/fixed_clean_up.h"
#include "TamberSetup/uninstall/working_folders.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/guarded_places.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/log_file.h"
#include "tests/support/manifest_mutations.h"
#include "tests/support/companion_stand_in.h"
#include "tests/support/fixture_process.h"
#include "tests/support/graph_run.h"
#include "tests/support/pending_renames.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_product_key.h"
#include "tests/support/scoped_temp_folder.h"
#include "tests/support/text_file.h"
#include "tests/support/product_registry.h"
#include "base/win/registry.h"
#include "tests/support/unix_link.h"

namespace uninstall {
namespace {

using base::FilePath;
using Strings = std::vector<std::string>;

constexpr uint16_t kDeleteGraph = 4202;

// The stand-in COM module (tests/fixtures/self_registering_module) and what steers it.
constexpr wchar_t kFixtureModule[] = L"self_registering_module.dll";
constexpr wchar_t kFixtureClassKey[] = L"CLSID\\{C4F1A9E2-6B3D-4E58-A7C0-19D2E8B47F35}";
constexpr wchar_t kModuleLogVariable[] = L"OVRIN_MODULE_LOG";
constexpr wchar_t kModuleDelayVariable[] = L"OVRIN_MODULE_UNREGISTER_DELAY_MS";

// Every run of the task deletes this value of the maker's machine key.
constexpr wchar_t kMachineKey[] = L"SOFTWARE\\Kelvane\\Ovrin";
constexpr wchar_t kInstallValue[] = L"Install";
constexpr wchar_t kMiniAppSuffix[] = L"\\Kelvane Files\\Ovrin\\global\\nt_data\\MiniApp";

std::string Utf8(const FilePath& path) { return base::WideToUTF8(path.value()); }

bool WriteText(const FilePath& path, const std::string& text = "data") {
  if (!base::CreateDirectory(path.DirName())) return false;
  base::win::ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.is_valid() &&
         ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
         written == text.size();
}

bool Exists(const FilePath& path) { return base::PathExists(path); }

FilePath Regsvr32() {
  wchar_t system[MAX_PATH] = {};
  // The length without the terminator; 0 on failure.
  EXPECT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));
  return FilePath(system).Append(L"regsvr32.exe");
}

// The stand-in module registers its class in the view of its own bitness, as any module.
bool ModuleClassRegistered() {
  base::win::ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, kFixtureClassKey, 0, KEY_READ, key.receive()) ==
         ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  base::win::ScopedRegKey key;
  return ::RegOpenKeyExW(root, path.c_str(), 0, base::win::WithProductView(KEY_READ), key.receive()) == ERROR_SUCCESS;
}

LONG SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  // The size in bytes, terminator included.
  return test_support::SetKeyValue(root, path, name, REG_SZ, text.c_str(),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The names of a key's values, the default value as "@", in the order the system lists
// them; nothing when the key cannot be opened.
std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> names;
  base::win::ScopedRegKey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, base::win::WithProductView(KEY_READ), key.receive()) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;  // in characters; on return without the terminator
    if (::RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.push_back(length == 0 ? L"@" : std::wstring(name, length));
  }
  return names;
}

// A registry value of the prefix that the task deletes in every run: what was there comes
// back at the end, and a key made for the test goes again.
class SavedRegistryValue {
 public:
  SavedRegistryValue(HKEY root, std::wstring path, std::wstring name)
      : root_(root), path_(std::move(path)), name_(std::move(name)) {
    key_existed_ = KeyExists(root_, path_);
    DWORD size = 0;
    if (test_support::GetValue(root_, path_, name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_,
                       nullptr, &size) != ERROR_SUCCESS) {
      return;
    }
    data_.resize(size);
    had_value_ = test_support::GetValue(root_, path_, name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                                &type_, data_.data(), &size) == ERROR_SUCCESS;
    data_.resize(size);
  }
  ~SavedRegistryValue() {
    if (had_value_) {
      test_support::SetKeyValue(root_, path_, name_.c_str(), type_, data_.data(),
                        static_cast<DWORD>(data_.size()));
      return;
    }
    test_support::DeleteKeyValue(root_, path_, name_.c_str());
    if (!key_existed_) static_cast<void>(base::win::DeleteEmptyKey(root_, path_.c_str()));
  }
  SavedRegistryValue(const SavedRegistryValue&) = delete;
  SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

 private:
  HKEY root_;
  std::wstring path_;
  std::wstring name_;
  bool key_existed_ = false;
  bool had_value_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
};

// --- The child ------------------------------------------------------------------------

// The folders of one run, all inside the test's scratch folder. The install folder's
// neighbour shares the beginning of its name, as a sibling product's folder may.
struct Folders {
  explicit Folders(const FilePath& root)
      : install(root.Append(L"Ovrin")),
        neighbour(root.Append(L"Ovrin2")),
        common(root.Append(L"Common")),
        app_data(root.Append(L"AppData")),
        documents(root.Append(L"Documents")),
        desktop(root.Append(L"Desktop")),
        setup_temp(root.Append(L"STemp")),
        outside(root.Append(L"Out")),
        current(root.Append(L"Cur")) {}

  FilePath install, neighbour, common, app_data, documents, desktop, setup_temp, outside,
      current;
};

std::optional<Folders> g_child_folders;

// The finishing step after which the child ends itself, as a run cut short there.
int g_stop_after = -1;

constexpr int kTaskFuzzCases = 42;
constexpr unsigned kTaskFuzzSeed = 20261213;

// The shell folders of the fixed clean-up, in the scratch folder instead of the prefix's.
bool ScratchShellFolder(int csidl, bool /*create*/, FilePath* folder) {
  switch (csidl) {
    case CSIDL_COMMON_DESKTOPDIRECTORY:
      *folder = g_child_folders->desktop;
      return true;
    case CSIDL_APPDATA:
      *folder = g_child_folders->app_data;
      return true;
    case CSIDL_PERSONAL:
      *folder = g_child_folders->documents;
      return true;
  }
  return false;
}

// Runs the task in a process of its own: a fresh setup context, only its own lines in the
// log file, and the well-known folders in the scratch folder. The per-user auto-start
// entries are the prefix user's own and are left to the fixed clean-up's tests.
// argv: log file, scratch folder, report file (gets "DeleteFileTempPath", empty when not
// stored, and the removal's outcome in words on a line of its own), then settings:
//   type=T            "PreviousInstallType" (absent without it)
//   install=P         "PreviousInstallPath" as stored (default: the scratch install folder)
//   common_unknown    the Common Files folder cannot be found
//   hold=P            a DLL this process keeps loaded, as a running program would
//   graph             run by the task engine with the setup threads, instead of directly
//   fuzz=F            run once for each broken form of the manifest in file F, each placed
//                     as the backup manifest
//   finish            then the finishing entries, as the end of the uninstall does them
//   stop_after=N      and the process ends, exit code 0, after finishing step N (0, 1, 2)
CHILD_ROLE(delete_files) {
  if (argc < 3) return 90;
  base::AtExitManager at_exit;
  if (!test_support::LogOnlyToFile(argv[0])) return 91;

  std::map<std::wstring, std::wstring> settings = test_support::RoleSettings(argc, argv, 3);
  auto has = [&](const wchar_t* name) { return settings.count(name) != 0; };

  g_child_folders.emplace(FilePath(argv[1]));
  const Folders& folders = *g_child_folders;
  // The scratch folder stands for the system's guarded places ("Program Files"), unless
  // the install folder is to be one that others can change ("open").
  std::optional<test_support::ScopedGuardedPlaces> guarded;
  if (!has(L"open")) guarded.emplace(std::vector<FilePath>{FilePath(argv[1])});
  SetShellFolderLookupForTesting(&ScratchShellFolder);
  base::PathService::Override(base::DIR_APP_DATA, folders.app_data);
  base::PathService::Override(base::DIR_PROGRAM_FILES_COMMON,
                              has(L"common_unknown") ? FilePath() : folders.common);
  setup::SetupContext::SetFilePath(
      "PreviousInstallPath", has(L"install") ? FilePath(settings[L"install"]) : folders.install);
  if (has(L"type")) {
    setup::SetupContext::SetString("PreviousInstallType", base::WideToUTF8(settings[L"type"]));
  }
  setup::SetupContext::SetFilePath("SetupTempPath", folders.setup_temp);
  setup::SetupContext::SetString("UninstallFrom", "SetupExe");
  // Never freed: it stays loaded until the process ends.
  if (has(L"hold") && !::LoadLibraryW(settings[L"hold"].c_str())) return 92;

  if (has(L"fuzz")) {
    // Every broken form of the sample, as the backup manifest, through the whole task.
    const FilePath backup = folders.setup_temp.Append(L"Uninstall\\3.1\\Uninstall.xml");
    const std::string sample = test_support::ReadWholeFile(settings[L"fuzz"]);
    for (int i = 0; i < kTaskFuzzCases; ++i) {
      const auto mutation = static_cast<test_support::Mutation>(i % test_support::kMutationCount);
      std::mt19937 random(kTaskFuzzSeed + i);
      if (!WriteText(backup, test_support::Mutated(sample, mutation, random))) return 95;
      DeleteFiles().Run(nullptr);
    }
  } else if (has(L"graph")) {
    static const task::TaskClassEntry kClasses[] = {
        {&task::NewTask<DeleteFiles>, "DeleteFiles"}, {&task::NewTask<TaskExit>, "TaskExit"}};
    test_support::RegisterTaskClasses(kClasses);
    if (!test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), kDeleteGraph)) {
      return 93;
    }
  } else {
    DeleteFiles().Run(nullptr);
  }
  if (has(L"stop_after")) {
    g_stop_after = std::stoi(settings[L"stop_after"]);
    SetFinishingStepObserverForTesting([](FinishingStep step) {
      if (static_cast<int>(step) == g_stop_after) ::TerminateProcess(::GetCurrentProcess(), 0);
    });
  }
  if (has(L"finish")) RemoveFinishingEntries();

  FilePath temp_folder;
  std::string report;
  if (setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_folder)) {
    report = Utf8(temp_folder);
  }
  report += "\n" + setup::DescribeRemovalOutcome(setup::GetRemovalOutcome());
  return WriteText(FilePath(argv[2]), report) ? 0 : 94;
}

// --- The tests ------------------------------------------------------------------------

struct TaskRun {
  Strings task;  // the task's own lines, "LEVEL text"
  Strings all;   // every line, "LEVEL text"
  std::optional<FilePath> temp_folder;  // "DeleteFileTempPath", when it was stored
  std::string outcome;                  // the removal's outcome in words
};

// A scratch folder with the product's folders, the product key and the maker's machine
// value lent to the test, and the modules' unregistration log.
class DeleteFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(product_key_.ok());
    folders_.emplace(scratch_.path());
    for (const FilePath& folder :
         {f().install, f().neighbour, f().common, f().app_data, f().documents, f().desktop,
          f().setup_temp, f().outside, f().current}) {
      ASSERT_TRUE(base::CreateDirectory(folder)) << folder;
    }
    marker_ = scratch_.path().Append(L"unregistered.txt");
    module_log_.emplace(kModuleLogVariable, marker_.value());
    registry_root_ = L"Software\\OvrinDeleteFilesTest_" + std::to_wstring(::GetCurrentProcessId());
  }

  void TearDown() override {
    test_support::TakeScheduledDeletionsBelow(scratch_.path());
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kFixtureClassKey);
    test_support::DeleteTree(HKEY_LOCAL_MACHINE, registry_root_);
    test_support::DeleteTree(HKEY_LOCAL_MACHINE, OtherProgramsEntry());
    // The removal temporary folders lie among the uninstaller's working folders.
    FilePath working;
    ASSERT_TRUE(setup::GetWorkingFolderBase(&working));
    for (const FilePath& folder : temp_folders_) {
      ASSERT_TRUE(base::ContainsPath(working, folder)) << folder;
      test_support::TakeScheduledDeletionsBelow(folder);
      static_cast<void>(base::DeleteFile(folder, true));
    }
  }

  const Folders& f() const { return *folders_; }

  // Runs the task in a child whose current folder is `current` (the scratch one unless
  // given): a path taken relative to it stays inside the scratch folder.
  TaskRun Run(std::vector<std::wstring> settings,
              const std::optional<FilePath>& current = std::nullopt) {
    const FilePath log = scratch_.path().Append(L"task.log");
    const FilePath report = scratch_.path().Append(L"report.txt");
    ::DeleteFileW(log.value().c_str());
    ::DeleteFileW(report.value().c_str());
    settings.insert(settings.begin(), {log.value(), scratch_.path().value(), report.value()});
    EXPECT_EQ(0u, test_support::RunChildRole("delete_files", settings, test_support::kChildWaitMs,
                                             current.value_or(f().current).value().c_str()));
    TaskRun run;
    for (const std::string& line : test_support::ReadLines(log.value())) {
      // "[LEVEL:file(line)] text"
      const size_t colon = line.find(':');
      const size_t end = line.find("] ");
      if (!line.starts_with("[") || colon == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "unexpected log line: " << line;
        continue;
      }
      const std::string text = line.substr(1, colon - 1) + " " + line.substr(end + 2);
      run.all.push_back(text);
      if (line.compare(colon + 1, 16, "delete_files.cc(") == 0) run.task.push_back(text);
    }
    const std::vector<std::string> reported = test_support::ReadLines(report.value());
    if (!reported.empty() && !reported[0].empty()) {
      run.temp_folder = FilePath(base::UTF8ToWide(reported[0]));
      temp_folders_.push_back(*run.temp_folder);
    }
    if (reported.size() > 1) run.outcome = reported[1];
    return run;
  }

  // `text` with "{install}", "{common}", "{out}" (the folders) and "{key}" (the test's
  // registry root) filled in.
  std::string Fill(std::string text) const {
    const std::pair<std::string, std::string> tokens[] = {
        {"{install}", Utf8(f().install)},
        {"{common}", Utf8(f().common)},
        {"{out}", Utf8(f().outside)},
        {"{key}", base::WideToUTF8(registry_root_)},
    };
    for (const auto& [token, value] : tokens) {
      for (size_t at = text.find(token); at != std::string::npos;
           at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
      }
    }
    return text;
  }
  // A manifest of the current version around `body`, filled in.
  void WriteManifest(const FilePath& path, const std::string& body) {
    ASSERT_TRUE(WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Uninstall>"
                                "<Version versionnum=\"1.0\"/>" +
                                    Fill(body) + "</Uninstall>"));
  }
  FilePath PrimaryManifest() const { return f().install.Append(L"Uninstall.xml"); }

  void PlaceModule(const FilePath& path) {
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    const std::wstring fixture = test_support::BinDir() + L"\\" + kFixtureModule;
    ASSERT_TRUE(::CopyFileW(fixture.c_str(), path.value().c_str(), FALSE)) << path;
  }
  void PlaceCompanion(test_support::CompanionStandIn* companion, const FilePath& path) {
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_TRUE(companion->Place(path)) << path;
  }

  // The modules whose unregistration has run, in order.
  Strings Unregistered() const { return test_support::ReadLines(marker_.value()); }

  std::wstring RegistryPath(const wchar_t* below) const { return registry_root_ + L"\\" + below; }
  // The product's own entry in the list of installed programs, lent with the product key,
  // and another program's beside it.
  std::wstring InstalledProgramsEntry() const { return test_support::ScopedProductKey::kEntryPath; }
  std::wstring OtherProgramsEntry() const {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OvrinDeleteFilesTest_" +
           std::to_wstring(::GetCurrentProcessId());
  }

  // What the fixed clean-up finds to delete in the scratch folder: the desktop shortcut,
  // the mini-app data and a versions folder; the maker's "Install" value.
  void PlantFixedLeftovers() {
    ASSERT_TRUE(WriteText(f().desktop.Append(L"Ovrin.lnk")));
    ASSERT_TRUE(WriteText(MiniApp().Append(L"app.dat")));
    ASSERT_TRUE(WriteText(f().app_data.Append(L"Ovrin\\versions\\1.0\\a.dat")));
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, kMachineKey, kInstallValue, L"1"));
  }
  FilePath MiniApp() const { return FilePath(f().documents.value() + kMiniAppSuffix); }
  FilePath AppDataVersions() const { return f().app_data.Append(L"Ovrin\\versions"); }
  bool InstallValueExists() const {
    return test_support::GetValue(HKEY_LOCAL_MACHINE, kMachineKey, kInstallValue, RRF_RT_ANY, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
  }

  test_support::ScopedTempFolder scratch_{L"del"};
  // The scratch folder stands for the system's guarded places ("Program Files").
  test_support::ScopedGuardedPlaces guarded_{{scratch_.path()}};
  test_support::ScopedProductKey product_key_;  // also lends the maker's machine key
  SavedRegistryValue install_value_{HKEY_LOCAL_MACHINE, kMachineKey, kInstallValue};
  std::optional<Folders> folders_;
  FilePath marker_;
  std::optional<test_support::ScopedEnvironment> module_log_;
  std::wstring registry_root_;
  std::vector<FilePath> temp_folders_;
};

TEST_F(DeleteFilesTest, NothingHappensUnlessTheInstallationIsANewSetup) {
  const FilePath module = f().install.Append(L"ext.dll");
  const FilePath file = f().install.Append(L"a.txt");
  const FilePath empty_folder = f().install.Append(L"Empty");
  PlaceModule(module);
  test_support::CompanionStandIn companion;
  PlaceCompanion(&companion, f().install.Append(L"uninst.exe"));
  ASSERT_TRUE(WriteText(file));
  ASSERT_TRUE(base::CreateDirectory(empty_folder));
  ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, RegistryPath(L"Ovrin"), L"a", L"1"));
  PlantFixedLeftovers();
  WriteManifest(PrimaryManifest(), R"(
<Regsvr>
  <Moudle type="DLL" path="$intallpath$\ext.dll"/>
  <Moudle type="EXE" path="$intallpath$\uninst.exe" uninstall_arg="/S"/>
</Regsvr>
<Registry><Key rootkey="HKLM" subkey="{key}\Ovrin"><Value name="a"/></Key></Registry>
<Files><File path="{install}\a.txt"/><Dir path="{install}\Empty"/></Files>)");

  struct Case {
    const char* name;
    std::optional<std::wstring> type;
  } cases[] = {
      {"no install type", std::nullopt},
      {"another install type", L"OldSetup"},
      {"another letter case", L"newsetup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> settings;
    if (c.type) settings.push_back(L"type=" + *c.type);
    const TaskRun run = Run(settings);
    // The product stays, and the log and the outcome say why.
    const std::string type = c.type ? base::WideToUTF8(*c.type) : "";
    EXPECT_EQ(Strings{"ERROR install type \"" + type + "\" is not NewSetup"}, run.all);
    EXPECT_EQ("not removed: the install type \"" + type + "\" is not NewSetup", run.outcome);
    EXPECT_FALSE(run.temp_folder.has_value());
    for (const FilePath& path : {PrimaryManifest(), module, file, empty_folder,
                                 f().desktop.Append(L"Ovrin.lnk"), MiniApp(), AppDataVersions()}) {
      EXPECT_TRUE(Exists(path)) << path;
    }
    EXPECT_EQ(std::vector<std::wstring>{L"a"},
              ValueNames(HKEY_LOCAL_MACHINE, RegistryPath(L"Ovrin")));
    EXPECT_TRUE(InstallValueExists());
  }
  // Long enough for a started companion or regsvr32 run to have left its trace.
  ::Sleep(500);
  EXPECT_FALSE(companion.Started());
  EXPECT_EQ(Strings{}, Unregistered());
}

// Whatever stops the task before it removes anything, or leaves a listed file neither
// removed nor scheduled, the outcome says so: it decides the exit code and the last box.
TEST_F(DeleteFilesTest, TheOutcomeSaysWhetherTheProductWasRemoved) {
  const FilePath file = f().install.Append(L"a.txt");
  const std::wstring long_prefix = f().install.value() + L"\\";
  const FilePath long_file(long_prefix +
                           std::wstring(base::kMaxPathLength - long_prefix.size(), L'l'));
  const std::wstring long_unlimited = L"\\\\?\\" + long_file.value();
  const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string files = "<Files><File path=\"{install}\\a.txt\"/>"
                            "<File path=\"{install}\\missing.txt\"/></Files>";
  struct Case {
    const char* name;
    std::string manifest;
    bool long_entry;
    std::string outcome;  // ending in '*': its beginning
    bool file_stays;
    bool open = false;  // an install folder that others can change
  } cases[] = {
      {"every listed file removed", "<Uninstall><Version versionnum=\"1.0\"/>" + files +
       "</Uninstall>", false, "removed", false},
      {"a damaged manifest", "<Uninstall><Files><File path=\"{install}\\a.txt", false,
       "not removed: the manifest could not be read, ErrorID = *", true},
      {"no format version", "<Uninstall><Version/>" + files + "</Uninstall>", false,
       "not removed: the manifest has no Uninstall root or no format version", true},
      {"no Uninstall root", "<Install><Version versionnum=\"1.0\"/>" + files + "</Install>",
       false, "not removed: the manifest has no Uninstall root or no format version", true},
      {"a listed path of 260 characters", "<Uninstall><Version versionnum=\"1.0\"/>" + files +
       "</Uninstall>", true,
       "partly removed, listed entries neither removed nor scheduled for the restart: 1", false},
      {"a listed path of 260 characters in an install folder that others can change",
       "<Uninstall><Version versionnum=\"1.0\"/>" + files + "</Uninstall>", true,
       "partly removed, listed entries neither removed nor scheduled for the restart: 1", false,
       true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteText(file));
    if (c.long_entry) {
      ASSERT_TRUE(base::win::ScopedFileHandle(
                      ::CreateFileW(long_unlimited.c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
                      .is_valid());
      c.manifest.insert(c.manifest.find("</Files>"),
                        "<File path=\"" + base::WideToUTF8(long_file.value()) + "\"/>");
    }
    ASSERT_TRUE(WriteText(PrimaryManifest(), header + Fill(c.manifest)));

    const TaskRun run = c.open ? Run({L"type=NewSetup", L"open"}) : Run({L"type=NewSetup"});
    if (c.outcome.ends_with('*')) {
      EXPECT_TRUE(run.outcome.starts_with(c.outcome.substr(0, c.outcome.size() - 1))) << run.outcome;
    } else {
      EXPECT_EQ(c.outcome, run.outcome);
    }
    EXPECT_EQ(c.file_stays, Exists(file));
    if (c.long_entry) {
      EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(long_unlimited.c_str()));
      ::DeleteFileW(long_unlimited.c_str());
    }
    ::DeleteFileW(file.value().c_str());
    ::DeleteFileW(PrimaryManifest().value().c_str());
  }
}

TEST_F(DeleteFilesTest, ModulesAreUnregisteredInTurnAndCompanionsStarted) {
  const FilePath module = f().install.Append(L"Bin\\ext.dll");
  const FilePath common_module = f().common.Append(L"Kelvane\\shared.dll");
  const FilePath other_type = f().install.Append(L"Bin\\other.dll");
  PlaceModule(module);
  PlaceModule(common_module);
  PlaceModule(other_type);
  test_support::CompanionStandIn uninstaller;
  test_support::CompanionStandIn without_argument;
  test_support::CompanionStandIn protection;
  test_support::CompanionStandIn protection_mixed_case;
  PlaceCompanion(&uninstaller, f().install.Append(L"Uninst\\uninst.exe"));
  PlaceCompanion(&without_argument, f().install.Append(L"Uninst\\noarg.exe"));
  PlaceCompanion(&protection, f().install.Append(L"OVRINPROTECT.EXE"));
  PlaceCompanion(&protection_mixed_case, f().install.Append(L"Sub\\OvrinProtect.exe"));
  // The unregistration takes a while: the module's file entry that follows must wait for it.
  test_support::ScopedEnvironment delay(kModuleDelayVariable, L"300");

  // The programs that must not start come before the one that must: by the time it has
  // started, they would have too.
  WriteManifest(PrimaryManifest(), R"(
<Regsvr>
  <Moudle type="DLL" path="$intallpath$\Bin\ext.dll"/>
  <Moudle path="$intallpath$\Bin\ext.dll"/>
  <Moudle type="DLL"/>
  <Moudle type="OCX" path="$intallpath$\Bin\other.dll"/>
  <Moudle type="EXE" uninstall_arg="/S"/>
  <Moudle type="EXE" path="$intallpath$\Uninst\noarg.exe"/>
  <Moudle type="EXE" path="$intallpath$\OVRINPROTECT.EXE" uninstall_arg="/S"/>
  <Moudle type="EXE" path="$intallpath$\Sub\OvrinProtect.exe" uninstall_arg="/S"/>
  <Moudle type="EXE" path=" $intallpath$\Uninst\uninst.exe "
          uninstall_arg="/S /D=C:\Program Files\Ovrin"/>
  <Moudle type="DLL" path="$common$\Kelvane\shared.dll"/>
</Regsvr>
<Files><File path="{install}\Bin\ext.dll"/><File/></Files>)");

  const TaskRun run = Run({L"type=NewSetup"});
  EXPECT_EQ((Strings{"ERROR type == NULL", "ERROR path == NULL", "ERROR path == NULL",
                     "ERROR arg == NULL", "ERROR path_name == NULL"}),
            run.task);

  // Each run was waited for: both are done when the task is, and the module's file was
  // free to be deleted at once, neither left in use nor scheduled.
  EXPECT_EQ((Strings{Utf8(module), Utf8(common_module)}), Unregistered());
  EXPECT_FALSE(Exists(module));
  for (const std::string& line : run.all) EXPECT_FALSE(line.starts_with("WARNING")) << line;
  ASSERT_TRUE(run.temp_folder.has_value());
  // Only the removal folder itself, asked for when it was made.
  EXPECT_EQ(std::vector<FilePath>{*run.temp_folder},
            test_support::TakeScheduledDeletionsBelow(*run.temp_folder));
  EXPECT_TRUE(Exists(other_type));

  // The companion uninstaller got its argument whole, and nobody waited for it.
  ASSERT_TRUE(uninstaller.WaitForStart());
  EXPECT_EQ(Strings{"/S /D=C:\\Program Files\\Ovrin"}, uninstaller.arguments());
  EXPECT_TRUE(uninstaller.Running());
  EXPECT_FALSE(without_argument.Started());
  EXPECT_FALSE(protection.Started());
  EXPECT_FALSE(protection_mixed_case.Started());
}

TEST_F(DeleteFilesTest, RegistryEntriesRemoveTheirValuesAndEveryKeyLeftEmpty) {
  const HKEY hklm = HKEY_LOCAL_MACHINE;
  const struct {
    const wchar_t* path;  // below the test's registry root
    std::vector<const wchar_t*> values;  // null: the default value
  } keys[] = {
      {L"Kept", {L"k"}},
      {L"Product\\Sub\\Leaf", {L"a", L"b", nullptr}},
      {L"Partial", {L"a", L"stay"}},
      {L"Parent", {L"p"}},
      {L"Parent\\Child", {L"a"}},
      {L"Foreign", {L"a", L"b", L"c"}},
      {L"Lower", {L"a"}},
      {L"Long", {L"a"}},
      {L"HasSub\\Inner", {L"i"}},
  };
  for (const auto& key : keys) {
    for (const wchar_t* value : key.values) {
      ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, RegistryPath(key.path), value, L"x"));
    }
  }
  WriteManifest(PrimaryManifest(), R"(
<Registry>
  <Key rootkey="HKLM" subkey="{key}\Product\Sub\Leaf">
    <Value name="a"/><Value name="b"/><Value name="@"/>
  </Key>
  <Key rootkey="HKLM" subkey="{key}\Partial"><Value name="a"/></Key>
  <Key rootkey="HKLM" subkey="{key}\Parent\Child"><Value name="a"/></Key>
  <Key rootkey="HKLM" subkey="{key}\Foreign"><Value name="a"/><Other name="b"/><Other/></Key>
  <Key rootkey="hklm" subkey="{key}\Lower"><Value name="a"/></Key>
  <Key rootkey="HKEY_LOCAL_MACHINE" subkey="{key}\Long"><Value name="a"/></Key>
  <Key rootkey="HKLM" subkey="{key}\HasSub"/>
  <Key rootkey="HKLM" subkey="{key}\Missing"><Value name="a"/></Key>
  <Key subkey="{key}\Kept"><Value name="k"/></Key>
  <Key rootkey="HKLM"><Value name="k"/></Key>
</Registry>)");

  const TaskRun run = Run({L"type=NewSetup"});
  EXPECT_EQ((Strings{"ERROR name == NULL", Fill("ERROR open key:HKLM\\{key}\\Missingfailed"),
                     "ERROR root_key == NULL", "ERROR sub_key == NULL"}),
            run.task);

  const struct {
    const char* name;
    const wchar_t* path;
    bool exists;
    std::vector<std::wstring> values;
  } expected[] = {
      {"emptied key, and each parent left empty", L"Product", false, {}},
      {"the first parent that still has content", L"", true, {}},
      {"a neighbour", L"Kept", true, {L"k"}},
      {"a key with a remaining value", L"Partial", true, {L"stay"}},
      {"emptied key", L"Parent\\Child", false, {}},
      {"a parent with a value", L"Parent", true, {L"p"}},
      {"a foreign element in the value list", L"Foreign", true, {L"c"}},
      {"a root key name in lower case", L"Lower", true, {L"a"}},
      {"a long root key name", L"Long", false, {}},
      {"a key with a subkey", L"HasSub\\Inner", true, {L"i"}},
      {"an entry for a missing key", L"Missing", false, {}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const std::wstring path = *e.path ? RegistryPath(e.path) : registry_root_;
    EXPECT_EQ(e.exists, KeyExists(hklm, path));
    EXPECT_EQ(e.values, ValueNames(hklm, path));
  }
}

TEST_F(DeleteFilesTest, WithoutFilesTheEntriesBeforeThemAreStillHandled) {
  const FilePath module = f().install.Append(L"ext.dll");
  const FilePath file = f().install.Append(L"a.txt");
  PlaceModule(module);
  ASSERT_TRUE(WriteText(file));
  ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, RegistryPath(L"Ovrin"), L"a", L"1"));
  PlantFixedLeftovers();
  WriteManifest(PrimaryManifest(), R"(
<Regsvr><Moudle type="DLL" path="$intallpath$\ext.dll"/></Regsvr>
<Registry><Key rootkey="HKLM" subkey="{key}\Ovrin"><Value name="a"/></Key></Registry>)");

  const TaskRun run = Run({L"type=NewSetup"});
  EXPECT_EQ(Strings{}, run.task);
  EXPECT_EQ(Strings{Utf8(module)}, Unregistered());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, RegistryPath(L"Ovrin")));
  EXPECT_FALSE(InstallValueExists());
  EXPECT_FALSE(Exists(f().desktop.Append(L"Ovrin.lnk")));
  // The temporary folder is made; nothing after it is done.
  ASSERT_TRUE(run.temp_folder.has_value());
  EXPECT_TRUE(Exists(*run.temp_folder));
  for (const FilePath& path : {PrimaryManifest(), module, file, MiniApp(), AppDataVersions()}) {
    EXPECT_TRUE(Exists(path)) << path;
  }
}

TEST_F(DeleteFilesTest, FolderEntriesComeLastAndLongestFirst) {
  // Listed outermost first; each can only go once the ones inside it are gone, and the
  // install folder only once the manifest and the versions folder are gone too.
  ASSERT_TRUE(base::CreateDirectory(f().install.Append(L"A\\B")));
  ASSERT_TRUE(WriteText(f().outside.Append(L"Full\\keep.txt")));
  ASSERT_TRUE(WriteText(f().install.Append(L"versions\\1.0\\a.dat")));
  PlantFixedLeftovers();
  WriteManifest(PrimaryManifest(), R"(
<Files>
  <Dir path="{install}"/>
  <Dir/>
  <Dir path="{install}\A"/>
  <Dir path="{out}\Full"/>
  <Dir path="{install}\A\B"/>
</Files>)");

  const TaskRun run = Run({L"type=NewSetup", L"finish"});
  EXPECT_EQ(Strings{"ERROR path_name == NULL"}, run.task);
  EXPECT_FALSE(Exists(f().install));
  EXPECT_FALSE(Exists(MiniApp()));
  EXPECT_FALSE(Exists(AppDataVersions()));
  // A folder with content stays, silently.
  EXPECT_TRUE(Exists(f().outside.Append(L"Full\\keep.txt")));
  for (const std::string& line : run.all) EXPECT_FALSE(line.starts_with("WARNING")) << line;
}

// The backup copy lies where any process of the user can write: its entries act only on
// the product's own folders and keys, never through a link, and each entry refused says so.
TEST_F(DeleteFilesTest, ABackupManifestActsOnlyOnTheProductsOwn) {
  ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"version", L"3.1"));
  const FilePath manifest = f().setup_temp.Append(L"Uninstall\\3.1\\Uninstall.xml");
  // The child's current folder, for the relative entries.
  const FilePath current = f().install.Append(L"Rel");
  wchar_t programs[MAX_PATH] = {};
  wchar_t desktop[MAX_PATH] = {};
  // S_OK only when the folder is known.
  ASSERT_EQ(S_OK,
            ::SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs));
  ASSERT_EQ(S_OK, ::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr,
                                     SHGFP_TYPE_CURRENT, desktop));
  const std::string start_menu_module = Utf8(FilePath(programs).Append(L"Ovrin\\ext.dll"));

  // Canaries: another vendor's Common Files folder, a folder reached through links on the
  // desktop and in the install folder, and another vendor's key.
  const FilePath vendor = f().common.Append(L"Vendor");
  const FilePath canary = f().outside.Append(L"Canary");
  ASSERT_TRUE(WriteText(vendor.Append(L"v.dll"), "vendor"));
  ASSERT_TRUE(WriteText(canary.Append(L"c.txt"), "canary"));
  const FilePath desktop_link =
      FilePath(desktop).Append(L"delete_files_test_" + std::to_wstring(::GetCurrentProcessId()));
  test_support::ScopedUnixLink on_desktop(desktop_link, canary);
  test_support::ScopedUnixLink in_install(f().install.Append(L"Link"), canary);
  if (!on_desktop.ok() || !in_install.ok()) GTEST_SKIP() << "no Linux side to make a link from";
  constexpr wchar_t kCanaryKey[] = L"Software\\Canary";
  ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, kCanaryKey, L"Keep", L"yes"));
  constexpr wchar_t kProductSubkey[] = L"Software\\Kelvane\\OvrinNX\\Sub";
  const std::string through_desktop = Utf8(desktop_link.Append(L"c.txt"));

  WriteManifest(manifest, R"(
<Regsvr>
  <Moudle type="DLL" path="$intallpath$\in.dll"/>
  <Moudle type="DLL" path="$common$\Kelvane\in.dll"/>
  <Moudle type="DLL" path="{out}\out.dll"/>
  <Moudle type="DLL" path="$intallpath$\..\Out\out.dll"/>
  <Moudle type="DLL" path=")" + start_menu_module + R"("/>
  <Moudle type="EXE" path="{out}\uninst.exe" uninstall_arg="/S"/>
  <Moudle type="EXE" path="rel.exe" uninstall_arg="/S"/>
  <Moudle type="EXE" path="$common$\Kelvane\uninst.exe" uninstall_arg="/S"/>
  <Moudle type="EXE" path="$intallpath$\Uninst\uninst.exe" uninstall_arg="/S"/>
</Regsvr>
<Registry>
  <Key rootkey="HKLM" subkey="{key}\Ovrin"><Value name="a"/></Key>
  <Key rootkey="HKLM" subkey="Software\Canary"><Value name="Keep"/></Key>
  <Key rootkey="HKLM" subkey="SYSTEM\CurrentControlSet\Services\x"><Value name="Start"/></Key>
  <Key rootkey="HKLM" subkey="Software\Kelvane\OvrinNX\Sub"><Value name="a"/></Key>
</Registry>
<Files>
  <File path="{install}\in.dll"/>
  <File path="{install}\a.txt"/>
  <File path="{common}\c.txt"/>
  <File path="{common}\Kelvane\in.dll"/>
  <File path="{common}\Vendor"/>
  <File path="{install}\Link\c.txt"/>
  <File path=")" + through_desktop + R"("/>
  <File path="{out}\keep.txt"/>
  <File path="{install}\..\Out\keep2.txt"/>
  <File path="rel.txt"/>
  <File path="{common}\"/>
  <Dir path="{install}\Empty"/>
  <Dir path="{out}\Empty"/>
  <Dir path="{common}\Kelvane"/>
  <Dir path="{common}"/>
</Files>)");

  const struct {
    const char* name;
    bool common_known;
  } cases[] = {{"all folders known", true}, {"Common Files folder not found", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(marker_.value().c_str());
    PlaceModule(f().install.Append(L"in.dll"));
    PlaceModule(f().common.Append(L"Kelvane\\in.dll"));
    PlaceModule(f().outside.Append(L"out.dll"));
    for (const FilePath& file : {f().install.Append(L"a.txt"), f().common.Append(L"c.txt"),
                                 f().outside.Append(L"keep.txt"), f().outside.Append(L"keep2.txt"),
                                 current.Append(L"rel.txt")}) {
      ASSERT_TRUE(WriteText(file));
    }
    ASSERT_TRUE(base::CreateDirectory(f().install.Append(L"Empty")));
    ASSERT_TRUE(base::CreateDirectory(f().outside.Append(L"Empty")));
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, RegistryPath(L"Ovrin"), L"a", L"1"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, kProductSubkey, L"a", L"1"));
    const FilePath programs_placed[] = {f().install.Append(L"Uninst\\uninst.exe"),
                                        f().outside.Append(L"uninst.exe"),
                                        current.Append(L"rel.exe"),
                                        f().common.Append(L"Kelvane\\uninst.exe")};
    for (const FilePath& program : programs_placed) {
      ::DeleteFileW(program.value().c_str());
      ::DeleteFileW((program.value() + L".run").c_str());
    }
    // Each ends at the end of its case, before its file is placed again or removed.
    test_support::CompanionStandIn inside;
    test_support::CompanionStandIn outside;
    test_support::CompanionStandIn relative;
    test_support::CompanionStandIn common;
    PlaceCompanion(&inside, programs_placed[0]);
    PlaceCompanion(&outside, programs_placed[1]);
    PlaceCompanion(&relative, programs_placed[2]);
    PlaceCompanion(&common, programs_placed[3]);

    std::vector<std::wstring> settings = {L"type=NewSetup"};
    if (!c.common_known) settings.push_back(L"common_unknown");
    const TaskRun run = Run(settings, current);

    Strings skipped;
    auto skip = [&](bool applies, const char* kind, const std::string& path) {
      if (applies) skipped.push_back(Fill(std::string("ERROR ") + kind +
                                          " outside the product's folders skipped: " + path));
    };
    auto unknown_common = [&](const std::string& path) {
      if (!c.common_known) {
        skipped.push_back("ERROR module with unknown Common Files folder skipped: " + path);
      }
    };
    unknown_common("$common$\\Kelvane\\in.dll");
    skip(true, "module", "{out}\\out.dll");
    skip(true, "module", "{install}\\..\\Out\\out.dll");
    skip(true, "module", start_menu_module);
    skip(true, "module", "{out}\\uninst.exe");
    skip(true, "module", "rel.exe");
    unknown_common("$common$\\Kelvane\\uninst.exe");
    skip(c.common_known, "module", "{common}\\Kelvane\\uninst.exe");
    for (const char* key : {"{key}\\Ovrin", "Software\\Canary", "SYSTEM\\CurrentControlSet\\Services\\x"}) {
      skipped.push_back(Fill(std::string("ERROR key outside the product's keys skipped: HKLM\\") + key));
    }
    skip(true, "file", "{common}\\c.txt");
    skip(!c.common_known, "file", "{common}\\Kelvane\\in.dll");
    skip(true, "file", "{common}\\Vendor");
    skip(true, "file", "{install}\\Link\\c.txt");
    skip(true, "file", through_desktop);
    skip(true, "file", "{out}\\keep.txt");
    skip(true, "file", "{install}\\..\\Out\\keep2.txt");
    skip(true, "file", "rel.txt");
    skip(true, "file", "{common}\\");
    // Folders longest first.
    skip(!c.common_known, "folder", "{common}\\Kelvane");
    skip(true, "folder", "{out}\\Empty");
    skip(true, "folder", "{common}");
    EXPECT_EQ(skipped, run.task);

    Strings unregistered = {Utf8(f().install.Append(L"in.dll"))};
    if (c.common_known) unregistered.push_back(Utf8(f().common.Append(L"Kelvane\\in.dll")));
    EXPECT_EQ(unregistered, Unregistered());
    ASSERT_TRUE(inside.WaitForStart());
    EXPECT_FALSE(outside.Started());
    EXPECT_FALSE(relative.Started());
    EXPECT_FALSE(common.Started());
    for (const FilePath& gone : {f().install.Append(L"in.dll"), f().install.Append(L"a.txt"),
                                 f().install.Append(L"Empty")}) {
      EXPECT_FALSE(Exists(gone)) << gone;
    }
    EXPECT_NE(c.common_known, Exists(f().common.Append(L"Kelvane\\in.dll")));
    for (const FilePath& kept :
         {f().common, f().common.Append(L"c.txt"), vendor.Append(L"v.dll"), canary.Append(L"c.txt"),
          f().outside.Append(L"out.dll"), f().outside.Append(L"keep.txt"),
          f().outside.Append(L"keep2.txt"), f().outside.Append(L"Empty"),
          current.Append(L"rel.txt"), manifest}) {
      EXPECT_TRUE(Exists(kept)) << kept;
    }
    EXPECT_EQ("vendor", test_support::ReadWholeFile(vendor.Append(L"v.dll").value()));
    EXPECT_EQ("canary", test_support::ReadWholeFile(canary.Append(L"c.txt").value()));
    EXPECT_TRUE(Exists(desktop_link));
    // Keys: only the product's own go, and the product key that still holds a value stays.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, RegistryPath(L"Ovrin")));
    EXPECT_EQ(std::vector<std::wstring>{L"Keep"}, ValueNames(HKEY_LOCAL_MACHINE, kCanaryKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProductSubkey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, test_support::ScopedProductKey::kPath));
  }
  test_support::DeleteTree(HKEY_LOCAL_MACHINE, kCanaryKey);
}

// An install folder that is a link leads to a folder of anyone's choosing: its listed files
// and folders, its manifest and its versions folders stay, and the run says why.
TEST_F(DeleteFilesTest, NothingIsRemovedThroughALinkedInstallFolder) {
  const FilePath real = f().outside.Append(L"Real");
  const FilePath linked = scratch_.path().Append(L"Linked");
  ASSERT_TRUE(base::CreateDirectory(real.Append(L"Sub")));
  test_support::ScopedUnixLink link(linked, real);
  if (!link.ok()) GTEST_SKIP() << "no Linux side to make a link from";
  const FilePath kept[] = {real.Append(L"a.txt"), real.Append(L"versions\\1\\v.dat"),
                           real.Append(L"Uninstall.xml")};
  ASSERT_TRUE(WriteText(kept[0]));
  ASSERT_TRUE(WriteText(kept[1]));
  WriteManifest(kept[2], "<Files><File path=\"" + Utf8(linked.Append(L"a.txt")) +
                             "\"/><Dir path=\"" + Utf8(linked.Append(L"Sub")) + "\"/></Files>");

  const TaskRun run = Run({L"type=NewSetup", L"install=" + linked.value()});

  EXPECT_EQ(Strings{"ERROR install folder runs through a link, nothing in it removed: " +
                    Utf8(linked)},
            run.task);
  for (const FilePath& path : kept) EXPECT_TRUE(Exists(path)) << path;
  EXPECT_TRUE(Exists(real.Append(L"Sub")));
  EXPECT_TRUE(base::IsLink(linked));
}

// Broken backup manifests, fed through the whole task: whatever a damaged or hostile
// document says, what is not the product's stays as it was.
TEST_F(DeleteFilesTest, BrokenBackupManifestsTouchNothingElse) {
  ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"version", L"3.1"));
  const FilePath canary = f().outside.Append(L"Canary");
  const FilePath behind_link = f().outside.Append(L"Behind");
  ASSERT_TRUE(WriteText(canary.Append(L"c.txt"), "canary"));
  ASSERT_TRUE(WriteText(canary.Append(L"Sub\\s.txt"), "sub"));
  ASSERT_TRUE(WriteText(behind_link.Append(L"b.txt"), "behind"));
  test_support::ScopedUnixLink link(f().install.Append(L"Link"), behind_link);
  if (!link.ok()) GTEST_SKIP() << "no Linux side to make a link from";
  constexpr wchar_t kCanaryKey[] = L"Software\\Canary";
  ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, kCanaryKey, L"Keep", L"yes"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(HKEY_LOCAL_MACHINE, RegistryPath(L"Sub"), L"Keep", L"yes"));

  const FilePath sample = scratch_.path().Append(L"sample.xml");
  ASSERT_TRUE(WriteText(sample, Fill(R"(<?xml version="1.0" encoding="UTF-8"?>
<Uninstall>
  <Version versionnum="1.0"/>
  <Regsvr>
    <Moudle type="EXE" path="{out}\Canary\run.exe" uninstall_arg="/S"/>
    <Moudle type="DLL" path="$common$\..\Canary\c.dll"/>
  </Regsvr>
  <Registry>
    <Key rootkey="HKLM" subkey="Software\Canary"><Value name="Keep"/></Key>
    <Key rootkey="HKLM" subkey="{key}\Sub"><Value name="Keep"/></Key>
  </Registry>
  <Files>
    <File path="{out}\Canary\c.txt"/><File path="{out}\Canary"/>
    <File path="{install}\Link\b.txt"/><File path="{install}\..\Out\Canary\Sub\s.txt"/>
    <Dir path="{out}\Canary\Sub"/><Dir path="{install}\Link"/><Dir path="{out}"/>
  </Files>
</Uninstall>
)")));

  Run({L"type=NewSetup", L"fuzz=" + sample.value()});

  EXPECT_EQ("canary", test_support::ReadWholeFile(canary.Append(L"c.txt").value()));
  EXPECT_EQ("sub", test_support::ReadWholeFile(canary.Append(L"Sub\\s.txt").value()));
  EXPECT_EQ("behind", test_support::ReadWholeFile(behind_link.Append(L"b.txt").value()));
  EXPECT_TRUE(base::IsLink(link.path()));
  EXPECT_EQ(std::vector<std::wstring>{L"Keep"}, ValueNames(HKEY_LOCAL_MACHINE, kCanaryKey));
  EXPECT_EQ(std::vector<std::wstring>{L"Keep"},
            ValueNames(HKEY_LOCAL_MACHINE, RegistryPath(L"Sub")));
  test_support::DeleteTree(HKEY_LOCAL_MACHINE, kCanaryKey);
}

TEST_F(DeleteFilesTest, WhatALaterRunNeedsGoesLast) {
  // Cut short after the deletion task, the uninstall can still be found and run again: the
  // installed-programs entry, the product key's install folder and version, the manifest
  // and the uninstaller's own file stay until the finishing entries go.
  FilePath executable;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &executable));
  const FilePath own = f().install.Append(executable.BaseName().value());
  const FilePath readme = f().install.Append(L"readme.txt");
  ASSERT_TRUE(WriteText(own));
  ASSERT_TRUE(WriteText(readme));
  const HKEY hklm = HKEY_LOCAL_MACHINE;
  const std::wstring entry = InstalledProgramsEntry();
  const std::wstring product = test_support::ScopedProductKey::kPath;
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, entry, L"UninstallString", own.value()));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, entry, L"DisplayName", L"Ovrin"));
  ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"Install", f().install.value()));
  ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"version", L"1.0"));
  ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"rversion", L"1.0.1"));
  WriteManifest(PrimaryManifest(), R"(
<Registry>
  <Key rootkey="HKLM" subkey=")" + base::WideToUTF8(entry) + R"(">
    <Value name="DisplayName"/><Value name="UninstallString"/></Key>
  <Key rootkey="HKLM" subkey="Software\Kelvane\OvrinNX">
    <Value name="Install"/><Value name="version"/><Value name="rversion"/></Key>
</Registry>
<Files>
  <File path="{install}\)" + Utf8(own.BaseName()) + R"("/>
  <File path="{install}\readme.txt"/>
  <Dir path="{install}"/>
</Files>)");
  auto has_value = [](HKEY root, const std::wstring& key, const wchar_t* name) {
    return test_support::GetValue(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  };

  const TaskRun cut_short = Run({L"type=NewSetup"});
  EXPECT_EQ(Strings{}, cut_short.task);
  EXPECT_FALSE(Exists(readme));
  EXPECT_FALSE(has_value(hklm, product, L"rversion"));
  EXPECT_TRUE(Exists(own));
  EXPECT_TRUE(Exists(PrimaryManifest()));
  EXPECT_TRUE(has_value(hklm, entry, L"UninstallString"));
  EXPECT_TRUE(has_value(hklm, entry, L"DisplayName"));
  EXPECT_TRUE(has_value(hklm, product, L"Install"));
  EXPECT_TRUE(has_value(hklm, product, L"version"));
  EXPECT_EQ(std::vector<FilePath>{}, test_support::TakeScheduledDeletionsBelow(scratch_.path()));

  // Run again, cut short after each finishing step and then to its end. Each cut leaves
  // either what a later run finds the installation by, or only files that the restart
  // removes: those were put on its list before the registry values went.
  const std::vector<FilePath> scheduled = {PrimaryManifest(), own, f().install};
  // The keys that the cut before took are gone when the run meets their entries.
  const Strings keys_gone = {"ERROR open key:HKLM\\" + base::WideToUTF8(entry) + "failed",
                             "ERROR open key:HKLM\\Software\\Kelvane\\OvrinNXfailed"};
  struct Stop {
    const char* name;
    const wchar_t* setting;
    bool values_stay;
    bool files_stay;
    Strings lines;
  } stops[] = {
      {"after the restart requests", L"stop_after=0", true, true, {}},
      {"after the registry values", L"stop_after=1", false, true, {}},
      {"at the end", nullptr, false, false, keys_gone},
  };
  for (const Stop& c : stops) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> settings = {L"type=NewSetup", L"finish"};
    if (c.setting) settings.push_back(c.setting);
    const TaskRun again = Run(settings);
    EXPECT_EQ(c.lines, again.task);
    for (const std::string& line : again.all) EXPECT_FALSE(line.starts_with("WARNING")) << line;
    EXPECT_EQ(c.values_stay, has_value(hklm, entry, L"UninstallString"));
    EXPECT_EQ(c.values_stay, has_value(hklm, product, L"Install"));
    EXPECT_EQ(c.values_stay, has_value(hklm, product, L"version"));
    EXPECT_EQ(c.files_stay, Exists(own));
    EXPECT_EQ(c.files_stay, Exists(PrimaryManifest()));
    EXPECT_EQ(scheduled, test_support::TakeScheduledDeletionsBelow(scratch_.path()));
  }
  EXPECT_FALSE(Exists(f().install));
  EXPECT_FALSE(KeyExists(hklm, entry));
  EXPECT_FALSE(KeyExists(hklm, product));
}

// The finishing entries keep the scope of the manifest they came from: a backup copy,
// which the user can write, takes the product's own entry in the list of installed
// programs and never another program's.
TEST_F(DeleteFilesTest, ABackupManifestTakesOnlyTheProductsOwnEntry) {
  ASSERT_EQ(ERROR_SUCCESS, product_key_.SetText(L"version", L"3.1"));
  const HKEY hklm = HKEY_LOCAL_MACHINE;
  const std::wstring own = InstalledProgramsEntry();
  const std::wstring other = OtherProgramsEntry();
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, own, L"UninstallString", L"own"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, other, L"UninstallString", L"other"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, other, L"DisplayName", L"Other"));
  WriteManifest(f().setup_temp.Append(L"Uninstall\\3.1\\Uninstall.xml"), R"(
<Registry>
  <Key rootkey="HKLM" subkey=")" + base::WideToUTF8(other) + R"(">
    <Value name="UninstallString"/><Value name="DisplayName"/></Key>
  <Key rootkey="HKLM" subkey=")" + base::WideToUTF8(own) + R"("><Value name="UninstallString"/></Key>
</Registry>
<Files/>)");

  const TaskRun run = Run({L"type=NewSetup", L"finish"});

  EXPECT_EQ(Strings{"ERROR key outside the product's keys skipped: HKLM\\" + base::WideToUTF8(other)},
            run.task);
  std::vector<std::wstring> kept = ValueNames(hklm, other);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ((std::vector<std::wstring>{L"DisplayName", L"UninstallString"}), kept);
  EXPECT_FALSE(KeyExists(hklm, own));
}

// An install folder that others can change holds a manifest that any of them could have
// edited: it acts only on the product's own places and keys, as the backup copy does.
TEST_F(DeleteFilesTest, TheManifestOfAnInstallFolderOthersCanChangeKeepsToTheProduct) {
  const HKEY hklm = HKEY_LOCAL_MACHINE;
  const std::wstring own = InstalledProgramsEntry();
  const std::wstring other = OtherProgramsEntry();
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, own, L"UninstallString", L"own"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, other, L"UninstallString", L"other"));
  const FilePath readme = f().install.Append(L"readme.txt");
  const FilePath outside = f().outside.Append(L"keep.txt");
  ASSERT_TRUE(WriteText(readme));
  ASSERT_TRUE(WriteText(outside));
  WriteManifest(PrimaryManifest(), R"(
<Registry>
  <Key rootkey="HKLM" subkey=")" + base::WideToUTF8(other) + R"("><Value name="UninstallString"/></Key>
  <Key rootkey="HKLM" subkey=")" + base::WideToUTF8(own) + R"("><Value name="UninstallString"/></Key>
</Registry>
<Files>
  <File path="{install}\readme.txt"/>
  <File path=")" + Utf8(outside) + R"("/>
</Files>)");

  const TaskRun run = Run({L"type=NewSetup", L"finish", L"open"});

  EXPECT_EQ((Strings{"WARNING install folder can be changed by others, its manifest acts only on "
                     "the product's own places: " + Utf8(f().install),
                     "ERROR key outside the product's keys skipped: HKLM\\" + base::WideToUTF8(other),
                     "ERROR file outside the product's folders skipped: " + Utf8(outside)}),
            run.task);
  EXPECT_EQ(std::vector<std::wstring>{L"UninstallString"}, ValueNames(hklm, other));
  EXPECT_TRUE(Exists(outside));
  EXPECT_FALSE(Exists(readme));
  EXPECT_FALSE(KeyExists(hklm, own));
}

TEST_F(DeleteFilesTest, AnInstallationIsRemovedByTheTaskEngine) {
  // As the installer leaves it: the install folder stored with a trailing separator, a
  // registered module, a DLL still loaded, files in folders of their own, registry entries.
  const FilePath bin = f().install.Append(L"Bin");
  const FilePath module = bin.Append(L"ext.dll");
  const FilePath held = bin.Append(L"held.dll");
  PlaceModule(module);
  ASSERT_TRUE(::CopyFileW(test_support::FixtureFile(L"dll_holder", L"held.dll").c_str(),
                          held.value().c_str(), TRUE));
  for (const wchar_t* file : {L"Bin\\Ovrin.exe", L"Bin\\res\\a.png", L"Bin\\res\\b.png",
                              L"readme.txt", L"versions\\1.0\\a.dat"}) {
    ASSERT_TRUE(WriteText(f().install.Append(file))) << file;
  }
  PlantFixedLeftovers();
  base::CommandLine register_module(Regsvr32().value());
  register_module.AddArgument("/s");
  register_module.AddArgumentWide(module.value());
  base::StartOptions wait;
  wait.wait = true;
  ASSERT_TRUE(base::StartProcess(register_module, wait, nullptr));
  ASSERT_TRUE(ModuleClassRegistered());

  const HKEY hklm = HKEY_LOCAL_MACHINE;
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, RegistryPath(L"Ovrin\\Settings"), L"Theme", L"dark"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, RegistryPath(L"Ovrin"), nullptr, L"Ovrin"));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, RegistryPath(L"Ovrin"), L"Path", L"C:\\Ovrin"));
  // Canaries beside the product's: a folder and a key whose names begin like its own.
  const FilePath canary = f().neighbour.Append(L"Bin\\Ovrin.exe");
  ASSERT_TRUE(WriteText(canary));
  ASSERT_EQ(ERROR_SUCCESS, SetText(hklm, RegistryPath(L"Ovrin2"), L"Path", L"C:\\Ovrin2"));

  WriteManifest(PrimaryManifest(), R"(
<Regsvr><Moudle type="DLL" path="$intallpath$Bin\ext.dll"/></Regsvr>
<Registry>
  <Key rootkey="HKLM" subkey="{key}\Ovrin\Settings"><Value name="Theme"/></Key>
  <Key rootkey="HKLM" subkey="{key}\Ovrin"><Value name="@"/><Value name="Path"/></Key>
</Registry>
<Files>
  <File path="{install}\Bin\Ovrin.exe"/>
  <File path="{install}\Bin\ext.dll"/>
  <File path="{install}\Bin\held.dll"/>
  <File path="{install}\Bin\res\a.png"/>
  <File path="{install}\Bin\res\b.png"/>
  <File path="{install}\readme.txt"/>
  <Dir path="{install}"/>
  <Dir path="{install}\Bin"/>
  <Dir path="{install}\Bin\res"/>
</Files>)");

  const TaskRun run = Run({L"type=NewSetup", L"graph", L"install=" + f().install.value() + L"\\",
                           L"hold=" + held.value(), L"finish"});
  EXPECT_EQ(Strings{}, run.task);

  // Everything listed is gone, the manifest with the install folder; the loaded DLL was
  // moved into the temporary folder and is deleted at the restart.
  EXPECT_EQ(Strings{Utf8(module)}, Unregistered());
  EXPECT_FALSE(ModuleClassRegistered());
  EXPECT_FALSE(Exists(f().install));
  EXPECT_FALSE(KeyExists(hklm, RegistryPath(L"Ovrin")));
  ASSERT_TRUE(run.temp_folder.has_value());
  const std::vector<FilePath> scheduled =
      test_support::TakeScheduledDeletionsBelow(*run.temp_folder);
  // The removal folder itself first, asked for when it was made.
  ASSERT_EQ(2u, scheduled.size());
  EXPECT_EQ(*run.temp_folder, scheduled[0]);
  EXPECT_EQ(run.temp_folder->Append(L"~held_1.dll"), scheduled[1]);
  const std::string delete_warning = "WARNING delete file:" + Utf8(scheduled[1]) + " failed.";
  EXPECT_NE(run.all.end(), std::find(run.all.begin(), run.all.end(), delete_warning));
  // The fixed clean-up ran, in the scratch folder.
  EXPECT_FALSE(InstallValueExists());
  EXPECT_FALSE(Exists(f().desktop.Append(L"Ovrin.lnk")));
  EXPECT_FALSE(Exists(MiniApp()));
  EXPECT_FALSE(Exists(AppDataVersions()));

  EXPECT_TRUE(Exists(canary));
  EXPECT_EQ(std::vector<std::wstring>{L"Path"}, ValueNames(hklm, RegistryPath(L"Ovrin2")));
}

}  // namespace
}  // namespace uninstall
