#include "TamberSetup/uninstall/finishing_entries.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TamberSetup/uninstall/installed_product.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/uninstall/delete_files.h"
#include "TamberSetup/uninstall/delete_path.h"
#include "TamberSetup/uninstall/leftover_sweep.h"
#include "TamberSetup/uninstall/restart_requests.h"
#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/synchronization/lock.h"
#include "base/win/registry.h"

namespace uninstall {

namespace {

using setup::kProductKey;

bool SameText(std::wstring_view a, std::wstring_view b) { return base::EqualsIgnoreCase(a, b); }

bool SameFile(const base::FilePath& a, const base::FilePath& b) {
  base::FilePath absolute_a = a;
  base::FilePath absolute_b = b;
  if (!base::AbsolutePath(&absolute_a) || !base::AbsolutePath(&absolute_b)) return false;
  return SameText(absolute_a.TrimTrailingSeparators().value(),
                  absolute_b.TrimTrailingSeparators().value());
}

std::wstring RunningExecutableName() {
  base::FilePath executable;
  if (!base::PathService::Get(base::FILE_EXE, &executable)) return std::wstring();
  return executable.BaseName().value();
}

// Set by the deletion task on its thread, taken by the last task on another.
struct HandedOver {
  base::Lock lock;
  std::optional<FinishingWork> work;
};

base::LazyInstance<HandedOver> g_handed_over;
std::atomic<FinishingStepObserver> g_step_observer{nullptr};

std::optional<FinishingWork> TakeFinishingWork() {
  HandedOver& handed_over = g_handed_over.Get();
  base::AutoLock hold(handed_over.lock);
  std::optional<FinishingWork> work = std::move(handed_over.work);
  handed_over.work.reset();
  return work;
}

void StepDone(FinishingStep step) {
  if (const FinishingStepObserver observer = g_step_observer.load()) observer(step);
}

// Deletes the finishing values of the entries that `pick` selects, and the keys that this
// leaves empty.
template <typename Pick>
void RemoveFinishingValues(const std::vector<FinishingWork::Values>& entries, Pick pick) {
  for (const FinishingWork::Values& entry : entries) {
    if (!pick(entry.root, entry.sub_key)) continue;
    base::win::RegistryKey key;
    // Gone already: a run before this one got that far.
    if (key.Open(entry.root, entry.sub_key.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS) continue;
    for (const std::wstring& name : entry.names) static_cast<void>(key.DeleteValue(name.c_str()));
    static_cast<void>(key.Close());
    RemoveEmptiedKeys(entry.root, entry.sub_key, entry.floor);
  }
}

}  // namespace

FinishingEntries::FinishingEntries(const base::FilePath& install_folder)
    : FinishingEntries(install_folder, RunningExecutableName()) {}

FinishingEntries::FinishingEntries(const base::FilePath& install_folder,
                                   std::wstring uninstaller_name)
    : install_folder_(setup::NormalizeFolder(install_folder)),
      uninstaller_name_(std::move(uninstaller_name)) {}

bool FinishingEntries::IsInstalledProgramsEntry(HKEY root, std::wstring_view sub_key) {
  if (root != HKEY_LOCAL_MACHINE) return false;
  for (const wchar_t* entry : setup::kInstalledProgramsEntries) {
    if (SameText(sub_key, entry)) return true;
  }
  return false;
}

bool FinishingEntries::IsFinishingValue(HKEY root, std::wstring_view sub_key,
                                        std::wstring_view value_name) {
  if (IsInstalledProgramsEntry(root, sub_key)) return true;
  return root == HKEY_LOCAL_MACHINE && SameText(sub_key, kProductKey) &&
         (SameText(value_name, L"Install") || SameText(value_name, L"version"));
}

bool FinishingEntries::IsFinishingFile(const base::FilePath& file) const {
  if (uninstaller_name_.empty() || !install_folder_.IsAbsolute()) return false;
  return SameText(file.BaseName().value(), uninstaller_name_) &&
         SameFile(file.DirName(), install_folder_);
}

bool FinishingEntries::IsInstallFolder(const base::FilePath& folder) const {
  return install_folder_.IsAbsolute() && SameFile(folder, install_folder_);
}

void SetFinishingWork(FinishingWork work) {
  HandedOver& handed_over = g_handed_over.Get();
  base::AutoLock hold(handed_over.lock);
  handed_over.work = std::move(work);
}

void SetFinishingStepObserverForTesting(FinishingStepObserver observer) {
  g_step_observer.store(observer);
}

void RemoveFinishingEntries() {
  const std::optional<FinishingWork> work = TakeFinishingWork();
  if (!work) return;
  base::FilePath temp_folder;
  static_cast<void>(setup::SetupContext::GetFilePath("DeleteFileTempPath", &temp_folder));

  // Asked for before anything goes, and not counted as a needed restart: cut short after
  // the registry values, the files that nothing points at any more go at the restart; when
  // the run goes on, they are gone long before and the requests find nothing. Files before
  // the folders, which the restart removes only once empty.
  if (work->has_files) {
    if (!work->manifest.empty()) {
      static_cast<void>(setup::ScheduleOwnRemovalAtRestart(work->manifest));
    }
    for (const base::FilePath& file : work->own_files) {
      static_cast<void>(setup::ScheduleOwnRemovalAtRestart(file));
    }
    ScheduleInstallFolderAtRestart(SweepPlacesOfThisRun());
  }
  StepDone(FinishingStep::kRestartRequests);

  // The entry a user starts the uninstaller from goes first; what the uninstaller finds
  // the installation by goes after it.
  RemoveFinishingValues(work->values, &FinishingEntries::IsInstalledProgramsEntry);
  RemoveFinishingValues(work->values, [](HKEY root, const std::wstring& sub_key) {
    return !FinishingEntries::IsInstalledProgramsEntry(root, sub_key);
  });
  StepDone(FinishingStep::kRegistryValues);

  if (work->has_files) {
    if (!work->manifest.empty()) static_cast<void>(DeletePath(work->manifest, false));
    for (const base::FilePath& file : work->own_files) RemoveFileEntry(file, temp_folder);
    // The install folder, listed, could not go before: these were still in it.
    if (!work->install_folder.empty()) RemoveDirEntry(work->install_folder, temp_folder);
  }
  StepDone(FinishingStep::kFiles);
}

}  // namespace uninstall
