#ifndef BASE_WIN_SYSTEM_FUNCTION_H_
#define BASE_WIN_SYSTEM_FUNCTION_H_

#include "base/win/windows_include.h"

// Functions looked up at run time rather than imported.
namespace base::win {

// `address` as the function it is, spelled out with its calling convention, as in
// DWORD(WINAPI*)(); null stays null.
template <typename FunctionPointer>
FunctionPointer FunctionCast(FARPROC address) {
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<FunctionPointer>(reinterpret_cast<void (*)()>(address));
}

// The function of a module that every process has loaded from its first instruction
// (ntdll.dll, kernel32.dll), for one that older systems lack; null when it is not there.
template <typename FunctionPointer>
FunctionPointer LoadedModuleFunction(const wchar_t* module, const char* function) {
  // The handle holds no reference, and needs none: the module stays for the process.
  const HMODULE loaded = ::GetModuleHandleW(module);
  return FunctionCast<FunctionPointer>(loaded ? ::GetProcAddress(loaded, function) : nullptr);
}

// Functions of system modules that are not among the system's known modules, such as
// version.dll and winmm.dll. Imported the usual way, such a module is looked for in the
// program's own folder first, before any code of the program runs: whoever can write
// there (an install folder often allows it) could put a module of that name beside the
// uninstaller and have it run with the uninstaller's rights. Looked up here instead, from
// the system folder only.
//
// The address of `function` in the system folder's `module`; null when either cannot be
// had. The module, once loaded, stays for the rest of the process, so the address may be
// kept.
FARPROC GetSystemFunction(const wchar_t* module, const char* function);

// The same, typed: `FunctionPointer` spells out the calling convention, as in
// DWORD(WINAPI*)().
template <typename FunctionPointer>
FunctionPointer SystemFunction(const wchar_t* module, const char* function) {
  return FunctionCast<FunctionPointer>(GetSystemFunction(module, function));
}

}  // namespace base::win

#endif  // BASE_WIN_SYSTEM_FUNCTION_H_
