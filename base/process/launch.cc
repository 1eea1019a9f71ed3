#include "base/process/launch.h"

#include <memory>
#include <string>
#include <vector>

namespace base {

namespace {

// A process attribute list naming the handles that a new process may inherit.
class InheritedHandleList {
 public:
  explicit InheritedHandleList(const std::vector<HANDLE>& handles) : handles_(handles) {
    SIZE_T size = 0;
    // Fails with ERROR_INSUFFICIENT_BUFFER, giving the size needed.
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    // Each FALSE on failure.
    if (size == 0 || !::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                     nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritedHandleList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;

  // Null when it could not be built.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  // The list points into this copy, which must stay put until the process is created.
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool StartProcess(const CommandLine& command_line, const StartOptions& options,
                  win::ScopedHandle* process) {
  STARTUPINFOEXW startup_info_ex = {};
  STARTUPINFOW& startup_info = startup_info_ex.StartupInfo;
  startup_info.cb = sizeof(startup_info);
  startup_info.dwFlags = STARTF_USESHOWWINDOW;
  startup_info.wShowWindow = options.start_hidden ? SW_HIDE : SW_SHOW;
  wchar_t empty_desktop[] = L"";
  if (options.empty_desktop_name) startup_info.lpDesktop = empty_desktop;

  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring text = command_line.ToCommandString();
  BOOL inherit = options.inherit_handles;
  DWORD flags = 0;
  std::unique_ptr<InheritedHandleList> handle_list;
  if (!options.handles_to_inherit.empty()) {
    // Without the list every inheritable handle of this process would go along, so a list
    // that cannot be built fails the start.
    handle_list = std::make_unique<InheritedHandleList>(options.handles_to_inherit);
    if (!handle_list->get()) return false;
    startup_info.cb = sizeof(startup_info_ex);
    startup_info_ex.lpAttributeList = handle_list->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    inherit = TRUE;
  }
  PROCESS_INFORMATION process_info = {};
  if (!::CreateProcessW(nullptr, text.data(), nullptr, nullptr, inherit, flags, nullptr,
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
