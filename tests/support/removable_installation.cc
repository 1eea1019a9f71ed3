/*
 * Writes a manifest named Uninstall.xml into the install folder, using the caller's text or a
 * minimal one with an uninstall version. It then records "NewSetup" as the previous install type
 * in the setup context.
 */
#include "tests/support/removable_installation.h"

#include "base/win/windows_include.h"

#include <cstring>

#include "TamberSetup/setup_context.h"
#include "base/win/scoped_handle.h"

namespace test_support {

bool LayRemovableInstallation(const base::FilePath& install_folder, const char* manifest_text) {
  static constexpr char kManifest[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Uninstall><Version versionnum=\"1.0\"/></Uninstall>\n";
  const char* text = manifest_text ? manifest_text : kManifest;
  // CREATE_ALWAYS replaces any earlier manifest.
  base::win::ScopedFileHandle file(
      ::CreateFileW(install_folder.Append(L"Uninstall.xml").value().c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return false;
  const DWORD size = static_cast<DWORD>(std::strlen(text));
  DWORD written = 0;
  // FALSE on failure.
  if (!::WriteFile(file.get(), text, size, &written, nullptr) || written != size) return false;
  setup::SetupContext::SetString("PreviousInstallType", "NewSetup");
  return true;
}

}  // namespace test_support
