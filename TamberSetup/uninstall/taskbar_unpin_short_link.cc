#include "TamberSetup/uninstall/taskbar_unpin_short_link.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/uninstall/run_manifest.h"
#include "TamberSetup/setup_context.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/folder_lister.h"
#include "base/logging.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/system_function.h"
#include "base/win/windows_version.h"

namespace uninstall {

// The interface of the shell's pinned-list service, which the SDK headers do not declare;
// only its first method is used. Not in the anonymous namespace: the compiler would see
// that nothing here implements it and drop the call as unreachable.
struct IStartMenuPinnedList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RemoveFromList(IShellItem* item) = 0;
};

namespace {

// The service ("StartMenuPin") and its interface.
constexpr CLSID kClsidStartMenuPin = {
    0xA2A9545D, 0xA0C2, 0x42B4, {0x97, 0x08, 0xA0, 0xB2, 0xBA, 0xDD, 0x77, 0xC8}};
constexpr IID kIidStartMenuPinnedList = {
    0x4CD19ADA, 0x25A5, 0x4A32, {0xB3, 0xB7, 0x34, 0x7B, 0xEE, 0x5B, 0xE3, 0x6B}};

using CreateItemFromParsingNameFunction = HRESULT(WINAPI*)(PCWSTR path, IBindCtx* bind_context,
                                                            REFIID iid, void** item);

constexpr wchar_t kTaskBarPins[] = L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";
constexpr wchar_t kStartMenuPins[] =
    L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\StartMenu";

}  // namespace

void TaskbarUnpinShortLink::Run(task_object::RuntimeObject* /*node*/) {
  // A run that will not remove the product leaves its pins.
  if (!PrepareRunManifest()) return;
  // Systems before Vista keep no pinned shortcuts.
  if (base::win::WindowsInfo::Get()->version_number().major < 6) return;

  wchar_t app_data[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, app_data, CSIDL_APPDATA, TRUE)) return;
  const base::FilePath app_data_path(app_data);

  base::FilePath install_path;
  setup::SetupContext::GetFilePath("PreviousInstallPath", &install_path);
  // The containment test compares texts: "C:\Ovrin\" would not contain "C:\Ovrin\a.exe".
  install_path = setup::NormalizeFolder(install_path);
  // An empty path would be taken for the current folder.
  if (install_path.empty()) return;

  for (const wchar_t* pins : {kTaskBarPins, kStartMenuPins}) {
    base::FolderLister lister(app_data_path.Append(pins), false, base::FolderLister::FILES,
                              L"*.lnk");
    for (base::FilePath shortcut = lister.Next(); !shortcut.empty(); shortcut = lister.Next()) {
      base::FilePath target = shortcut;
      // Pins of things that are not files (a folder of the shell, say) have no target path;
      // made absolute, an empty path would be the current folder.
      if (!base::ResolveShortcut(&target) || target.empty()) continue;
      if (!base::ContainsPath(install_path, target)) continue;
      // A pin the shell does not remove stays, silently; the next shortcut is tried.
      static_cast<void>(UnpinFromStartAndTaskbar(shortcut.value()));
    }
    // Its pins are unknown, not absent.
    for (const base::FolderLister::Unlisted& unlisted : lister.unlisted()) {
      LOG_LINE(WARNING) << "pins kept, cannot be listed (error "
                        << static_cast<unsigned long>(unlisted.error) << "): " << unlisted.folder;
    }
  }
}

HRESULT UnpinFromStartAndTaskbar(const std::wstring& shortcut_path) {
  base::win::ScopedComInitializer com(COINIT_APARTMENTTHREADED);
  HRESULT result = com.result();
  if (FAILED(result)) return result;

  // Looked up at run time. Kept loaded on purpose, never freed: it stays for the rest of
  // the process, and the next unpin finds it there.
  HMODULE shell32 = ::LoadLibraryW(L"shell32.dll");
  FARPROC address = shell32 ? ::GetProcAddress(shell32, "SHCreateItemFromParsingName") : nullptr;
  if (!address) return result;
  auto create_item = base::win::FunctionCast<CreateItemFromParsingNameFunction>(address);

  Microsoft::WRL::ComPtr<IShellItem> item;
  result = create_item(shortcut_path.c_str(), nullptr, IID_PPV_ARGS(&item));
  if (FAILED(result)) return result;

  // The interface has no compiler-known identifier, so it is named explicitly.
  Microsoft::WRL::ComPtr<IStartMenuPinnedList> list;
  result = ::CoCreateInstance(kClsidStartMenuPin, nullptr, CLSCTX_INPROC_SERVER,
                              kIidStartMenuPinnedList,
                              reinterpret_cast<void**>(list.GetAddressOf()));
  if (FAILED(result)) return result;
  return list->RemoveFromList(item.Get());
}

}  // namespace uninstall
