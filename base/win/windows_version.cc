/*
 * Detects the running Windows release, the native processor and the WOW64 state once per process
 * and publishes them through a lock-free singleton that is never freed. Get builds a WindowsInfo
 * on first use. Its constructor reads GetVersionExW and GetNativeSystemInfo and maps the raw
 * numbers through the two static classifiers. The WOW64 state comes from IsWow64Process, looked up
 * at run time. Once published, the object is only read.
 */
#include "base/win/windows_version.h"

#include <atomic>

namespace base::win {

namespace {

// Null until some Get wins the exchange below; it is never reset, so the published object lives
// until the process ends.
std::atomic<WindowsInfo*> g_windows_info{nullptr};

WOW64Status GetWOW64Status() {
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, BOOL*);
  // Systems before XP SP2 lack the function, and none of them runs WOW64 for us.
  const auto is_wow64_process = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
  if (!is_wow64_process) return WOW64_NO;
  BOOL is_wow64 = FALSE;
  // A failing query gives WOW64_UNDETERMINED rather than a guessed WOW64_NO.
  if (!is_wow64_process(::GetCurrentProcess(), &is_wow64)) return WOW64_UNDETERMINED;
  return is_wow64 ? WOW64_YES : WOW64_NO;
}

}  // namespace

Version WindowsInfo::ClassifyVersion(DWORD major, DWORD minor, BYTE product_type) {
  if (major < 5) return WINDOWS_PRE_XP;
  if (major == 5) {
    // For example, 5.0 gives WINDOWS_PRE_XP, 5.1 gives WINDOWS_XP, and 5.2 or any higher minor
    // gives WINDOWS_SERVER_2003.
    if (minor == 0) return WINDOWS_PRE_XP;
    return minor == 1 ? WINDOWS_XP : WINDOWS_SERVER_2003;
  }
  if (major == 6) {
    // Any non-workstation product with major 6 counts as WINDOWS_SERVER_2008, whatever its minor,
    // so 6.1 and 6.3 servers land here too.
    if (product_type != VER_NT_WORKSTATION) return WINDOWS_SERVER_2008;
    if (minor == 0) return WINDOWS_VISTA;
    // Every minor from 2 up maps to WINDOWS_8, so 6.3 also gives WINDOWS_8.
    return minor == 1 ? WINDOWS_7 : WINDOWS_8;
  }
  if (major == 10) return WINDOWS_10;
  // Majors 7 to 9 and anything above 10 fall through to here.
  return WINDOWS_LATER;
}

Architecture WindowsInfo::ClassifyArchitecture(WORD processor_architecture) {
  switch (processor_architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return ARCH_X86;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return ARCH_X64;
    case PROCESSOR_ARCHITECTURE_IA64:
      return ARCH_IA64;
    case 12:  // PROCESSOR_ARCHITECTURE_ARM64, newer than the headers' target version
      return ARCH_ARM64;
    default:
      return ARCH_OTHER;
  }
}

WindowsInfo::WindowsInfo() : wow64_status_(GetWOW64Status()) {
  OSVERSIONINFOEXW version_info = {};
  version_info.dwOSVersionInfoSize = sizeof(version_info);
  ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version_info));
  version_number_ = {version_info.dwMajorVersion, version_info.dwMinorVersion,
                     version_info.dwBuildNumber};
  service_pack_ = {version_info.wServicePackMajor, version_info.wServicePackMinor};
  version_ = ClassifyVersion(version_info.dwMajorVersion, version_info.dwMinorVersion,
                             version_info.wProductType);
  // This early return also leaves processors_ and allocation_granularity_ at zero.
  if (version_ == WINDOWS_PRE_XP) return;  // architecture stays ARCH_OTHER

  SYSTEM_INFO system_info = {};
  ::GetNativeSystemInfo(&system_info);
  architecture_ = ClassifyArchitecture(system_info.wProcessorArchitecture);
  processors_ = system_info.dwNumberOfProcessors;
  allocation_granularity_ = system_info.dwAllocationGranularity;
}

const WindowsInfo* WindowsInfo::Get() {
  // Acquire pairs with the exchange below, so a reader that sees the pointer also sees every field
  // the constructor set.
  WindowsInfo* info = g_windows_info.load(std::memory_order_acquire);
  if (info) return info;
  // Concurrent first callers may each build one; the first one published survives.
  WindowsInfo* created = new WindowsInfo;
  // When the exchange fails, it writes the winner's pointer into info, and that pointer is what
  // the losing caller returns.
  if (g_windows_info.compare_exchange_strong(info, created, std::memory_order_acq_rel)) return created;
  delete created;
  return info;
}

}  // namespace base::win
