/*
 * Tests WindowsInfo: its static ClassifyVersion and ClassifyArchitecture are checked against
 * tables, and the single instance from WindowsInfo::Get is compared with what GetVersionExW,
 * GetNativeSystemInfo and IsWow64Process report. The race test runs a child role in a fresh
 * process, since this process has already made the instance, and there eight threads released
 * together by one event must all get the same pointer.
 */
#include "base/win/windows_version.h"

#include "base/win/windows_include.h"

#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"

namespace {

// Manual-reset, so one SetEvent releases all waiting threads at once.
HANDLE g_start_event = nullptr;
const base::win::WindowsInfo* g_seen[8] = {};

// The slot index arrives as the pointer value itself.
DWORD WINAPI GetAfterStart(void* slot) {
  ::WaitForSingleObject(g_start_event, INFINITE);
  g_seen[reinterpret_cast<uintptr_t>(slot)] = base::win::WindowsInfo::Get();
  return 0;
}

}  // namespace

// Several threads make the first call at once; all must get the one instance.
CHILD_ROLE(windows_info_race) {
  g_start_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[8];
  for (uintptr_t i = 0; i < 8; ++i) {
    threads[i] = ::CreateThread(nullptr, 0, &GetAfterStart, reinterpret_cast<void*>(i), 0, nullptr);
  }
  ::SetEvent(g_start_event);
  ::WaitForMultipleObjects(8, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) ::CloseHandle(thread);
  for (const auto* seen : g_seen) {
    // An empty slot or a different instance fails the role with exit code 1.
    if (!seen || seen != base::win::WindowsInfo::Get()) return 1;
  }
  return 0;
}

namespace base::win {
namespace {

struct VersionCase {
  DWORD major;
  DWORD minor;
  BYTE product_type;
  Version expected;
};

TEST(WindowsVersionTest, ClassifyVersion) {
  constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
  constexpr BYTE kServer = VER_NT_SERVER;
  constexpr BYTE kDomainController = VER_NT_DOMAIN_CONTROLLER;
  const VersionCase cases[] = {
      {4, 0, kWorkstation, WINDOWS_PRE_XP},   {5, 0, kWorkstation, WINDOWS_PRE_XP},
      {5, 1, kWorkstation, WINDOWS_XP},       {5, 2, kWorkstation, WINDOWS_SERVER_2003},
      {5, 2, kServer, WINDOWS_SERVER_2003},   {5, 3, kWorkstation, WINDOWS_SERVER_2003},
      {6, 0, kWorkstation, WINDOWS_VISTA},    {6, 0, kServer, WINDOWS_SERVER_2008},
      {6, 1, kWorkstation, WINDOWS_7},        {6, 1, kServer, WINDOWS_SERVER_2008},
      {6, 1, kDomainController, WINDOWS_SERVER_2008},
      {6, 2, kWorkstation, WINDOWS_8},        {6, 3, kWorkstation, WINDOWS_8},
      {6, 3, kServer, WINDOWS_SERVER_2008},   {6, 4, kWorkstation, WINDOWS_8},
      {7, 0, kWorkstation, WINDOWS_LATER},    {9, 0, kWorkstation, WINDOWS_LATER},
      {10, 0, kWorkstation, WINDOWS_10},      {10, 0, kServer, WINDOWS_10},
      {11, 0, kWorkstation, WINDOWS_LATER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " type " << int(c.product_type));
    EXPECT_EQ(c.expected, WindowsInfo::ClassifyVersion(c.major, c.minor, c.product_type));
  }
}

TEST(WindowsVersionTest, ClassifyArchitecture) {
  const struct {
    WORD processor_architecture;
    Architecture expected;
  } cases[] = {{0, ARCH_X86}, {9, ARCH_X64}, {6, ARCH_IA64}, {12, ARCH_ARM64}, {5, ARCH_OTHER}, {0xFFFF, ARCH_OTHER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processor_architecture);
    EXPECT_EQ(c.expected, WindowsInfo::ClassifyArchitecture(c.processor_architecture));
  }
}

// What the instance holds is what the system tells this process, whatever it reports.
TEST(WindowsVersionTest, AgreesWithSystem) {
  const WindowsInfo* info = WindowsInfo::Get();
  ASSERT_NE(nullptr, info);
  // Both calls return the same instance.
  EXPECT_EQ(info, WindowsInfo::Get());

  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)));
  EXPECT_EQ(version.dwMajorVersion, info->version_number().major);
  EXPECT_EQ(version.dwMinorVersion, info->version_number().minor);
  EXPECT_EQ(version.dwBuildNumber, info->version_number().build);
  EXPECT_EQ(version.wServicePackMajor, info->service_pack().major);
  EXPECT_EQ(version.wServicePackMinor, info->service_pack().minor);
  EXPECT_EQ(WindowsInfo::ClassifyVersion(version.dwMajorVersion, version.dwMinorVersion, version.wProductType),
            info->version());

  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  EXPECT_EQ(WindowsInfo::ClassifyArchitecture(system.wProcessorArchitecture), info->architecture());
  EXPECT_EQ(system.dwNumberOfProcessors, info->processors());
  EXPECT_EQ(system.dwAllocationGranularity, info->allocation_granularity());
  EXPECT_GE(info->processors(), 1u);

  BOOL wow64 = FALSE;
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
  EXPECT_EQ(wow64 ? WOW64_YES : WOW64_NO, info->wow64_status());
}

// A fresh process, so its first Get really is the first.
TEST(WindowsVersionTest, ConcurrentFirstUseGivesOneInstance) {
  EXPECT_EQ(0u, test_support::RunChildRole("windows_info_race", {}));
}

}  // namespace
}  // namespace base::win
