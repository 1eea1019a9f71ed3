#include "base/process/launch.h"

#include <string>

namespace base {

bool StartProcess(const CommandLine& command_line, const StartOptions& options,
                  win::ScopedHandle* process) {
  STARTUPINFOW startup_info = {};
  startup_info.cb = sizeof(startup_info);
  startup_info.dwFlags = STARTF_USESHOWWINDOW;
  startup_info.wShowWindow = options.start_hidden ? SW_HIDE : SW_SHOW;
  wchar_t empty_desktop[] = L"";
  if (options.empty_desktop_name) startup_info.lpDesktop = empty_desktop;

  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring text = command_line.ToCommandString();
  PROCESS_INFORMATION process_info = {};
  if (!::CreateProcessW(nullptr, text.data(), nullptr, nullptr, options.inherit_handles, 0,
                        nullptr,
                        options.current_directory.empty() ? nullptr : options.current_directory.c_str(),
                        &startup_info, &process_info)) {
    return false;
  }
  win::ScopedHandle process_handle(process_info.hProcess);
  win::ScopedHandle thread_handle(process_info.hThread);
  thread_handle.reset();

  if (options.wait) ::WaitForSingleObject(process_handle.get(), INFINITE);
  if (process) *process = std::move(process_handle);
  return true;
}

}  // namespace base
