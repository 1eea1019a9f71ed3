#ifndef TAMBERSETUP_UNINSTALL_UNINSTALL_MANIFEST_H_
#define TAMBERSETUP_UNINSTALL_UNINSTALL_MANIFEST_H_

#include "base/win/windows_include.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace uninstall {

// The uninstall manifest that the installer leaves in the install folder, "Uninstall.xml",
// with a backup copy in the setup temporary folder. This reader knows where it lies, how
// it is loaded and checked, and which elements make up its lists; what is done with each
// entry belongs to the deletion task, which logs the entry-level messages itself.
//
// Attribute values are handed out as UTF-8 `const char*` exactly as the document holds
// them, null when the attribute is absent. They point into the loaded document and stay
// valid until the reader is destroyed or loads again.

inline constexpr wchar_t kManifestFileName[] = L"Uninstall.xml";

// Where the installer keeps its backup copy: <setup temp>\Uninstall\<version>\Uninstall.xml.
// False, and no backup at all, when the version is empty or `setup_temp` is not an
// absolute path (a drive with its root, or a UNC path): a relative one would be resolved
// against whatever the current folder happens to be. Existence is not tested here.
[[nodiscard]] bool GetBackupManifestPath(const base::FilePath& setup_temp,
                                         std::wstring_view version, base::FilePath* path);

struct ManifestLocation {
  base::FilePath path;
  // Taken from the setup temporary folder rather than the install folder.
  bool is_backup = false;
};

// Finds the manifest: "Uninstall.xml" in `install_folder` (already normalised by the
// caller) when anything of that name is there, else the backup copy named after the
// registry value "version" of HKEY_LOCAL_MACHINE "Software\Kelvane\OvrinNX" and the
// setup-context value "SetupTempPath". False when there is none; logs nothing.
[[nodiscard]] bool LocateManifest(const base::FilePath& install_folder,
                                  ManifestLocation* location);

// One entry of the module list (`Moudle`, or any element that follows the first one).
struct ModuleEntry {
  const char* type = nullptr;
  const char* path = nullptr;
  const char* uninstall_arg = nullptr;
};

// One entry of the key list (`Key`, or any element that follows the first one), with the
// `name` attributes of its value list in document order (null where absent).
struct KeyEntry {
  const char* root_key = nullptr;
  const char* sub_key = nullptr;
  std::vector<const char*> value_names;
};

class UninstallManifest {
 public:
  UninstallManifest();
  ~UninstallManifest();
  UninstallManifest(const UninstallManifest&) = delete;
  UninstallManifest& operator=(const UninstallManifest&) = delete;

  // Reads and parses the file. Returns tinyxml2's error code: 0 on success, 3 (file not
  // found) when the file cannot be opened. Any other result has been logged as ERROR
  // "ErrorID = <code>"; the caller just stops.
  [[nodiscard]] int Load(const base::FilePath& path);

  // The document checks, with their log lines. False (stop) when the `Uninstall` root or
  // the `versionnum` of its first `Version` is missing; an unexpected version is only
  // logged.
  [[nodiscard]] bool CheckDocument() const;

  // The first `Moudle` of the first `Regsvr` and every element after it, whatever its
  // name; comments and text are skipped.
  std::vector<ModuleEntry> Modules() const;
  // The first `Key` of the first `Registry` and every element after it; in each, the
  // first `Value` and every element after it.
  std::vector<KeyEntry> Keys() const;

  // Whether the root has a `Files` element; without one no file or folder entry is
  // handled, nor anything that the deletion task does between them.
  bool HasFiles() const;
  // The `path` of every `File` / `Dir` child of the first `Files`, in document order,
  // each list ignoring the other's elements and elements of any other name.
  std::vector<const char*> FilePaths() const;
  std::vector<const char*> DirPaths() const;

 private:
  const tinyxml2::XMLElement* Root() const;
  std::vector<const char*> PathsOf(const char* element_name) const;

  std::unique_ptr<tinyxml2::XMLDocument> document_;
};

// The root key that a `rootkey` names: the short names ("HKLM") first, then the long ones
// ("HKEY_LOCAL_MACHINE"), compared exactly. Nothing for a null or unknown name.
std::optional<HKEY> RootKeyFromName(const char* name);

// The registry value that a `Value` entry's `name` means: "@" stands for the key's default
// (unnamed) value; any other name is converted from UTF-8. An entry without `name` has no
// value to delete and never gets here.
std::wstring RegistryValueName(std::string_view name);

// Replaces every "$intallpath$" with `install_path` (the stored text, unchanged), then
// every "$common$" in the result with `common_files`; left to right, case-sensitive,
// inserted text not searched again. All UTF-8.
std::string ExpandPlaceholders(std::string_view path, std::string_view install_path,
                               std::string_view common_files);

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_UNINSTALL_MANIFEST_H_
