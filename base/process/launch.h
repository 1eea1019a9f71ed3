#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/win/scoped_handle.h"

namespace base {

struct StartOptions {
  // Return only after the started process has ended.
  bool wait = false;
  bool start_hidden = false;
  bool inherit_handles = false;
  // When not empty, the only handles the process inherits (each must be inheritable),
  // whatever `inherit_handles` says.
  std::vector<HANDLE> handles_to_inherit;
  // Start on the desktop named "" instead of the caller's.
  bool empty_desktop_name = false;
  // The started process's current folder; empty: the caller's.
  std::wstring current_directory;
};

// Starts the command line with CreateProcessW. Returns false on any failure, without
// logging. When `process` is given it receives the process handle, else the handle is
// closed.
[[nodiscard]] bool StartProcess(const CommandLine& command_line, const StartOptions& options,
                                win::ScopedHandle* process);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
