#ifndef TAMBERSETUP_UNINSTALL_INSTALLED_PRODUCT_H_
#define TAMBERSETUP_UNINSTALL_INSTALLED_PRODUCT_H_

#include "base/files/file_path.h"

namespace setup {

// The maker's key and the product's, by name, below a software key.
inline constexpr wchar_t kMakerKeyName[] = L"Kelvane";
inline constexpr wchar_t kProductKeyName[] = L"OvrinNX";
// The installed product's key under HKEY_LOCAL_MACHINE: its install folder ("Install")
// and version ("version").
inline constexpr wchar_t kProductKey[] = L"Software\\Kelvane\\OvrinNX";

// The product's own entries in the list of installed programs under HKEY_LOCAL_MACHINE.
inline constexpr const wchar_t* kInstalledProgramsEntries[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ovrin",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OvrinNX",
};

// A folder as it is stored (in the registry, the setup context) in the form paths are
// built from and compared with: '/' turned into '\' and trailing separators removed, so
// that "C:/Ovrin/" contains "C:\Ovrin\a.exe". A root keeps its separator.
base::FilePath NormalizeFolder(const base::FilePath& folder);

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_INSTALLED_PRODUCT_H_
