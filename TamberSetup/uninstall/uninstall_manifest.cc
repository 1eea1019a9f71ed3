/*
 * Reads the uninstall manifest with tinyxml2 and turns its elements into plain lists of module,
 * key and path entries, whose strings point into the held document. LocateManifest picks the copy
 * in the install folder, or else the backup path that GetBackupManifestPath builds from the
 * registry version and the setup temporary folder. Load, CheckDocument and the list getters are
 * then called in that order on one UninstallManifest. Free helpers map root key names to HKEYs and
 * "@" to the default value, and expand path placeholders.
 */
#include "TamberSetup/uninstall/uninstall_manifest.h"

#include <stdio.h>

#include <iterator>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/setup_context.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "tinyxml2.h"

namespace uninstall {

namespace {

using setup::kProductKey;

// The three tables are parallel: index i of either name table picks kRootKeys[i], so "HKLM" and
// "HKEY_LOCAL_MACHINE" both give index 1. A new root goes at the same index in all three.
constexpr const char* kShortRootNames[] = {"HKCR", "HKLM", "HKCU", "HKU", "HKCC", "HKDD", "HKPD"};
constexpr const char* kLongRootNames[] = {
    "HKEY_CLASSES_ROOT",   "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",    "HKEY_USERS",
    "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",      "HKEY_PERFORMANCE_DATA"};
const HKEY kRootKeys[] = {HKEY_CLASSES_ROOT,   HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
                          HKEY_USERS,          HKEY_CURRENT_CONFIG, HKEY_DYN_DATA,
                          HKEY_PERFORMANCE_DATA};
static_assert(std::size(kShortRootNames) == std::size(kLongRootNames));

// Builds a new text rather than replacing in place: a path of many placeholders would
// otherwise move its tail once per placeholder.
std::string ReplaceAllNarrow(std::string_view text, std::string_view search,
                             std::string_view replacement) {
  std::string result;
  size_t start = 0;
  // The search resumes after each match, so inserted text is never searched again. For example,
  // "x$common$y$common$" with "C" copies "x" and "C", then "y" and "C", then the empty tail,
  // giving "xCyC".
  for (size_t found; (found = text.find(search, start)) != std::string_view::npos;
       start = found + search.size()) {
    result.append(text.substr(start, found - start)).append(replacement);
  }
  result.append(text.substr(start));
  return result;
}

// A list that starts at the first element of that name and takes every element after it.
std::vector<const tinyxml2::XMLElement*> SiblingsFrom(const tinyxml2::XMLElement* parent,
                                                      const char* first_name) {
  std::vector<const tinyxml2::XMLElement*> elements;
  // A missing section gives an empty list, which the getters pass on as no entries.
  if (!parent) return elements;
  // NextSiblingElement without a name takes every following element, whatever its name, so only
  // the first element is matched by name.
  for (const tinyxml2::XMLElement* element = parent->FirstChildElement(first_name); element;
       element = element->NextSiblingElement()) {
    elements.push_back(element);
  }
  return elements;
}

}  // namespace

bool GetBackupManifestPath(const base::FilePath& setup_temp, std::wstring_view version,
                           base::FilePath* path) {
  if (version.empty() || !setup_temp.IsAbsolute()) return false;
  *path = setup_temp.Append(L"Uninstall").Append(version).Append(kManifestFileName);
  return true;
}

bool LocateManifest(const base::FilePath& install_folder, ManifestLocation* location) {
  const base::FilePath primary = install_folder.Append(kManifestFileName);
  // PathExists holds for anything of that name, a folder included, and such a thing still wins
  // over the backup.
  if (base::PathExists(primary)) {
    *location = {primary, false};
    return true;
  }

  base::win::RegistryKey key;
  // Without the product key or its version value no backup can be named.
  if (key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ) != ERROR_SUCCESS) return false;
  std::wstring version;
  if (key.ReadValue(L"version", &version) != ERROR_SUCCESS) return false;
  base::FilePath setup_temp;
  // The result is not checked: an unset temporary path stays empty, and GetBackupManifestPath
  // rejects it as not absolute.
  setup::SetupContext::GetFilePath("SetupTempPath", &setup_temp);
  base::FilePath backup;
  if (!GetBackupManifestPath(setup_temp, version, &backup) || !base::PathExists(backup)) {
    return false;
  }
  *location = {backup, true};
  return true;
}

UninstallManifest::UninstallManifest() : document_(std::make_unique<tinyxml2::XMLDocument>()) {}

UninstallManifest::~UninstallManifest() = default;

int UninstallManifest::Load(const base::FilePath& path) {
  // Cleared first, so that a failed load leaves no elements of an earlier file for the getters to
  // hand out.
  document_->Clear();
  // Kept as the result when the file cannot be opened and LoadFile is never reached.
  int error = tinyxml2::XML_ERROR_FILE_NOT_FOUND;
  base::win::ScopedStdioFile file(::_wfopen(path.value().c_str(), L"rb"));
  if (file.is_valid()) error = document_->LoadFile(file.get());
  if (error != tinyxml2::XML_SUCCESS) LOG_LINE(ERROR) << "ErrorID = " << error;
  return error;
}

const tinyxml2::XMLElement* UninstallManifest::Root() const {
  return document_->FirstChildElement("Uninstall");
}

bool UninstallManifest::CheckDocument() const {
  const tinyxml2::XMLElement* uninstall_root = Root();
  ASSERT_DEBUG(uninstall_root);
  if (!uninstall_root) {
    LOG_LINE(ERROR) << "uninstall_root == NULL";
    return false;
  }

  const tinyxml2::XMLElement* version = uninstall_root->FirstChildElement("Version");
  const char* version_num_value = version ? version->Attribute("versionnum") : nullptr;
  ASSERT_DEBUG(version_num_value);
  if (!version_num_value) {
    LOG_LINE(ERROR) << "version_num_value == NULL";
    return false;
  }

  // Only a missing root or version stops the work; another format version is noted.
  std::vector<std::string> pieces;
  base::SplitString(version_num_value, '.', &pieces);
  // "1.0.3" splits into three pieces: it is logged as invalid, yet the check still passes.
  if (pieces.size() != 2) {
    LOG_LINE(ERROR) << "version num invalid";
    return true;
  }
  int major = 0;
  int minor = 0;
  const bool parsed =
      base::StringToInt(pieces[0], &major) && base::StringToInt(pieces[1], &minor);
  // "1.1" or "x.0" is only logged at INFO; the work goes on either way.
  if (!parsed || major != 1 || minor != 0) {
    LOG_LINE(INFO) << "version num = " << version_num_value;
  }
  return true;
}

std::vector<ModuleEntry> UninstallManifest::Modules() const {
  std::vector<ModuleEntry> modules;
  const tinyxml2::XMLElement* root = Root();
  for (const tinyxml2::XMLElement* element :
       SiblingsFrom(root ? root->FirstChildElement("Regsvr") : nullptr, "Moudle")) {
    modules.push_back({element->Attribute("type"), element->Attribute("path"),
                       element->Attribute("uninstall_arg")});
  }
  return modules;
}

std::vector<KeyEntry> UninstallManifest::Keys() const {
  std::vector<KeyEntry> keys;
  const tinyxml2::XMLElement* root = Root();
  for (const tinyxml2::XMLElement* element :
       SiblingsFrom(root ? root->FirstChildElement("Registry") : nullptr, "Key")) {
    // Absent attributes stay null in the entry, and a Key without Value children gets an empty
    // value_names list.
    KeyEntry key{element->Attribute("rootkey"), element->Attribute("subkey"), {}};
    for (const tinyxml2::XMLElement* value : SiblingsFrom(element, "Value")) {
      key.value_names.push_back(value->Attribute("name"));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

bool UninstallManifest::HasFiles() const {
  const tinyxml2::XMLElement* root = Root();
  return root && root->FirstChildElement("Files");
}

std::vector<const char*> UninstallManifest::FilePaths() const { return PathsOf("File"); }

std::vector<const char*> UninstallManifest::DirPaths() const { return PathsOf("Dir"); }

std::vector<const char*> UninstallManifest::PathsOf(const char* element_name) const {
  std::vector<const char*> paths;
  const tinyxml2::XMLElement* root = Root();
  const tinyxml2::XMLElement* files = root ? root->FirstChildElement("Files") : nullptr;
  if (!files) return paths;
  // The named NextSiblingElement skips elements of any other name, unlike SiblingsFrom, so File
  // and Dir lists can interleave.
  for (const tinyxml2::XMLElement* element = files->FirstChildElement(element_name); element;
       element = element->NextSiblingElement(element_name)) {
    paths.push_back(element->Attribute("path"));
  }
  return paths;
}

std::optional<HKEY> RootKeyFromName(const char* name) {
  if (!name) return std::nullopt;
  const std::string_view text(name);
  // The short names are tried first; a name found in neither table gives nothing.
  for (const auto* names : {&kShortRootNames, &kLongRootNames}) {
    for (size_t i = 0; i < std::size(*names); ++i) {
      if (text == (*names)[i]) return kRootKeys[i];
    }
  }
  return std::nullopt;
}

std::wstring RegistryValueName(std::string_view name) {
  // Only the exact text "@" means the default value; "@x" or an empty name is converted as it
  // stands.
  return name == "@" ? std::wstring() : base::UTF8ToWide(name);
}

std::string ExpandPlaceholders(std::string_view path, std::string_view install_path,
                               std::string_view common_files) {
  // Because the second pass runs over the first result, a "$common$" inside install_path is
  // replaced too. For example, path "$intallpath$\a" with install_path "D:\$common$" and
  // common_files "C" gives "D:\C\a".
  return ReplaceAllNarrow(ReplaceAllNarrow(path, "$intallpath$", install_path), "$common$",
                          common_files);
}

}  // namespace uninstall
