#ifndef UNINSTALLCUSTOMACTION_TASK_UNINSTALL_UPLOAD_RESULT_H_
#define UNINSTALLCUSTOMACTION_TASK_UNINSTALL_UPLOAD_RESULT_H_

#include <cstdint>

#include "TamberSetup/task_base.h"

namespace uninstall {

// Sends the maker's statistics server one plain-text record of the uninstall: the
// reported product version, the Windows version and the Windows Installer version.
// Up to three attempts; the outcome is neither shown nor logged.
class UninstallUploadResult : public task::TaskBase {
 public:
  void Run(task_object::RuntimeObject* node) override;
};

// The statistics server's IPv4 address in network byte order. Looked up until a lookup
// succeeds, then kept for the rest of the process; 0 while it is not known.
[[nodiscard]] uint32_t ResolveReportServer();

// One attempt on a connection of its own: sends `length` bytes of `request` and reads
// the first chunk of the reply. True only when the reply accepts the report. Connect,
// send and receive each give up after a few seconds.
[[nodiscard]] bool SendReportRequest(const char* request, int length);

// Test only: reports go to `host_name`, or to `fallback_address` while that does not
// resolve, on `port`; the address cache starts empty again. Both texts must outlive
// every later report.
void SetReportServerForTesting(const char* host_name, const char* fallback_address,
                               uint16_t port);

}  // namespace uninstall

#endif  // UNINSTALLCUSTOMACTION_TASK_UNINSTALL_UPLOAD_RESULT_H_
