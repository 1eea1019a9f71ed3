#ifndef BASE_WIN_WINDOWS_VERSION_H_
#define BASE_WIN_WINDOWS_VERSION_H_

#include "base/win/windows_include.h"

namespace base::win {

enum Version {
  WINDOWS_PRE_XP = 0,
  WINDOWS_XP = 1,
  WINDOWS_SERVER_2003 = 2,
  WINDOWS_VISTA = 3,
  WINDOWS_SERVER_2008 = 4,
  WINDOWS_7 = 5,
  WINDOWS_8 = 6,
  WINDOWS_10 = 7,
  WINDOWS_LATER = 8,
};

enum Architecture {
  ARCH_X86 = 0,
  ARCH_X64 = 1,
  ARCH_IA64 = 2,
  ARCH_ARM64 = 3,
  ARCH_OTHER = 4,
};

enum WOW64Status {
  WOW64_NO = 0,
  WOW64_YES = 1,
  WOW64_UNDETERMINED = 2,
};

// The running Windows version and processor, as the system reports them to this
// process. Created on first use from any thread, never destroyed, immutable.
class WindowsInfo {
 public:
  struct VersionNumber {
    DWORD major;
    DWORD minor;
    DWORD build;
  };
  struct ServicePack {
    DWORD major;
    DWORD minor;
  };

  static const WindowsInfo* Get();

  // The version for a major and minor number and a product type (VER_NT_WORKSTATION,
  // ...). Systems without a compatibility declaration report 6.2 and count as WINDOWS_8.
  static Version ClassifyVersion(DWORD major, DWORD minor, BYTE product_type);
  // The architecture for a PROCESSOR_ARCHITECTURE_* value of GetNativeSystemInfo.
  static Architecture ClassifyArchitecture(WORD processor_architecture);

  Version version() const { return version_; }
  VersionNumber version_number() const { return version_number_; }
  ServicePack service_pack() const { return service_pack_; }
  Architecture architecture() const { return architecture_; }
  DWORD processors() const { return processors_; }
  DWORD allocation_granularity() const { return allocation_granularity_; }
  WOW64Status wow64_status() const { return wow64_status_; }

  WindowsInfo(const WindowsInfo&) = delete;
  WindowsInfo& operator=(const WindowsInfo&) = delete;

 private:
  WindowsInfo();

  Version version_ = WINDOWS_PRE_XP;
  VersionNumber version_number_ = {};
  ServicePack service_pack_ = {};
  Architecture architecture_ = ARCH_OTHER;
  DWORD processors_ = 0;
  DWORD allocation_granularity_ = 0;
  WOW64Status wow64_status_ = WOW64_NO;
};

}  // namespace base::win

#endif  // BASE_WIN_WINDOWS_VERSION_H_
