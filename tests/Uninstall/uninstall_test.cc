// The resources that the built Uninstall.exe carries.
#include "base/win/windows_include.h"

#include <string>

#include "TamberSetup/task_base.h"
#include "TamberSetup/task_context.h"
#include "TamberSetup/task_xml_parser.h"
#include "Uninstall/uninstall_task_classes.h"
#include "gtest/gtest.h"
#include "tests/support/child_role.h"

namespace {

#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

class UninstallResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = test_support::BinDir() + L"\\Uninstall.exe";
    module_ = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module_) << "cannot load " << ::GetLastError();
  }
  void TearDown() override {
    if (module_) ::FreeLibrary(module_);
  }

  // The bytes of a resource, empty when it is missing.
  std::string Resource(const wchar_t* type, const wchar_t* name) const {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const char* data = static_cast<const char*>(::LockResource(loaded));
    return data ? std::string(data, ::SizeofResource(module_, found)) : std::string();
  }

  HMODULE module_ = nullptr;
};

TEST_F(UninstallResourcesTest, CarriesManifestIconsAndGraph) {
  const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  EXPECT_NE(std::string::npos, manifest.find("level=\"requireAdministrator\" uiAccess=\"false\""));
  EXPECT_NE(std::string::npos, manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"));
  EXPECT_NE(std::string::npos, manifest.find("PerMonitorV2"));
  EXPECT_NE(std::string::npos, manifest.find("Microsoft.Windows.Common-Controls"));

  const std::string icons = Resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, L"IDR_MAINFRAME");
  ASSERT_GE(icons.size(), sizeof(IconGroupHeader));
  EXPECT_EQ(5, reinterpret_cast<const IconGroupHeader*>(icons.data())->count);

  const std::string graph = Resource(L"XML", MAKEINTRESOURCEW(4000));
  EXPECT_NE(std::string::npos, graph.find("start=\"StartUninstall\""));

  EXPECT_FALSE(Resource(MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1)).empty());
}

// A node whose class is not registered would never run, and the windowless process would
// wait for it for good, holding the single-instance mutex.
TEST_F(UninstallResourcesTest, EveryClassOfTheGraphIsRegistered) {
  uninstall::RegisterUninstallTaskClasses();
  auto context = base::MakeRefCounted<task_object::TaskContext>();
  ASSERT_TRUE(task_object::TaskXmlParser(4000, L"XML", module_).Parse(context.get()));
  ASSERT_FALSE(context->task_protos().empty());
  for (const auto& [hash, proto] : context->task_protos()) {
    EXPECT_NE(nullptr, task::CreateTaskByClassName(proto->class_name())) << proto->class_name();
  }
}

}  // namespace
