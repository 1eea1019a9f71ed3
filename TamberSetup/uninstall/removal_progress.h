#ifndef TAMBERSETUP_UNINSTALL_REMOVAL_PROGRESS_H_
#define TAMBERSETUP_UNINSTALL_REMOVAL_PROGRESS_H_

#include <cstddef>

// How far the removal has got. The tasks report it; what the user sees of it (the
// executable's progress window) is the receiver's business. Without a receiver the
// reports go nowhere, as in a task run on its own.
//
// Every function may be called on any thread.
namespace uninstall {

struct RemovalProgressReceiver {
  void (*begin)();
  void (*report)(size_t done, size_t total);
  void (*end)();
};

// Set once, before the graph starts; `receiver` must outlive every report.
void SetRemovalProgressReceiver(const RemovalProgressReceiver* receiver);

// The removal starts now.
void BeginRemovalProgress();

// `done` of `total` entries are dealt with. Called for every entry, so the receiver must
// keep it cheap.
void ReportRemovalProgress(size_t done, size_t total);

// The removal is over: whatever shows it is gone when this returns. Harmless when nothing
// runs.
void EndRemovalProgress();

}  // namespace uninstall

#endif  // TAMBERSETUP_UNINSTALL_REMOVAL_PROGRESS_H_
