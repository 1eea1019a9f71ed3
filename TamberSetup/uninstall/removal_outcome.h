#ifndef TAMBERSETUP_UNINSTALL_REMOVAL_OUTCOME_H_
#define TAMBERSETUP_UNINSTALL_REMOVAL_OUTCOME_H_

#include <string>
#include <string_view>

// What became of the uninstall: recorded by the tasks that decide it or do the removal,
// and read once the run is over, by the silent exit code and by the last box. A removal
// that failed must never read as one that succeeded, so nothing here is taken from
// values that other tasks leave for the graph's conditions.
namespace setup {

enum class RemovalOutcomeKind {
  // Nothing recorded: the run ended before anything was decided, or never got to it.
  kUndecided,
  kAnotherUninstallRunning,
  kProductRunning,
  kNothingInstalled,
  // An installation was found; its removal has not finished.
  kRemovalPending,
  kRemoved,
  // Removed, with something of the product's scheduled for the next restart.
  kRemovedAtRestart,
  // The manifest could not be read or does not fit the installation: nothing was removed.
  kNotRemoved,
  // Listed entries could be neither removed nor scheduled for the restart.
  kPartlyRemoved,
};

struct RemovalOutcome {
  RemovalOutcomeKind kind = RemovalOutcomeKind::kUndecided;
  // kNotRemoved: why, as the log has it.
  std::string reason;
  // kPartlyRemoved: how many entries were left.
  int entries_left = 0;
};

// The decisions before the removal; the latest one counts until the removal records its
// own outcome. `stage` is one of kAnotherUninstallRunning, kProductRunning,
// kNothingInstalled and kRemovalPending.
void RecordUninstallStage(RemovalOutcomeKind stage);
// The deletion task stopped before it removed anything.
void RecordNotRemoved(std::string_view reason);
// A listed entry that is still there and could not be scheduled for the restart either.
void RecordEntryLeft();
// The deletion task went through its manifest.
void RecordRemovalFinished();

// The outcome so far. A finished removal counts as one that waits for the restart when
// a request for the product still has an entry to act on (setup::ProductRequestsPending).
RemovalOutcome GetRemovalOutcome();

// Back to nothing recorded: tests run many uninstalls in one process.
void ResetRemovalOutcomeForTesting();

// The outcome in words, for the log.
std::string DescribeRemovalOutcome(const RemovalOutcome& outcome);

// Whether the removal failed or was partial: the last box then says so.
bool RemovalFailed(const RemovalOutcome& outcome);

}  // namespace setup

#endif  // TAMBERSETUP_UNINSTALL_REMOVAL_OUTCOME_H_
