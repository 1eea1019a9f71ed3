/*
 * Keeps what the uninstall tasks record about the removal in one lock-guarded record and turns it
 * into a single outcome when read. Tasks write the stage, a refusal with its reason, the entries
 * left and the end of the removal, each under the lock. GetRemovalOutcome ranks them: a refusal
 * wins over everything, then a finished removal with entries left, then a finished one, and only
 * when the removal has not finished does the latest stage count. For example, a finished removal
 * with two entries left reads as kPartlyRemoved with entries_left 2.
 */
#include "TamberSetup/uninstall/removal_outcome.h"

#include "TamberSetup/uninstall/restart_requests.h"
#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"

namespace setup {

namespace {

// Tasks run one at a time, but on different threads, and the reader is the main thread.
struct Record {
  base::Lock lock;
  RemovalOutcomeKind stage = RemovalOutcomeKind::kUndecided;
  bool not_removed = false;
  std::string reason;
  bool finished = false;
  int entries_left = 0;
};

// Built on first use; every access below holds its lock.
base::LazyInstance<Record> g_record;

}  // namespace

void RecordUninstallStage(RemovalOutcomeKind stage) {
  Record& record = g_record.Get();
  base::AutoLock hold(record.lock);
  record.stage = stage;
}

void RecordNotRemoved(std::string_view reason) {
  Record& record = g_record.Get();
  base::AutoLock hold(record.lock);
  record.not_removed = true;
  // A later refusal replaces the reason; the flag stays set until the testing reset.
  record.reason = reason;
}

void RecordEntryLeft() {
  Record& record = g_record.Get();
  base::AutoLock hold(record.lock);
  ++record.entries_left;
}

void RecordRemovalFinished() {
  Record& record = g_record.Get();
  base::AutoLock hold(record.lock);
  record.finished = true;
}

void ResetRemovalOutcomeForTesting() {
  Record& record = g_record.Get();
  base::AutoLock hold(record.lock);
  record.stage = RemovalOutcomeKind::kUndecided;
  record.not_removed = false;
  record.reason.clear();
  record.finished = false;
  record.entries_left = 0;
}

RemovalOutcome GetRemovalOutcome() {
  Record& record = g_record.Get();
  base::AutoLock hold(record.lock);
  RemovalOutcome outcome;
  // A refusal outranks a finish recorded later, so a stopped deletion never reads as removed.
  if (record.not_removed) {
    outcome.kind = RemovalOutcomeKind::kNotRemoved;
    outcome.reason = record.reason;
  } else if (record.finished && record.entries_left > 0) {
    outcome.kind = RemovalOutcomeKind::kPartlyRemoved;
    outcome.entries_left = record.entries_left;
  } else if (record.finished) {
    // The restart requests are asked here, while this record's lock is held.
    outcome.kind = ProductRequestsPending() ? RemovalOutcomeKind::kRemovedAtRestart
                                            : RemovalOutcomeKind::kRemoved;
  } else {
    // Not finished: the latest stage, such as kRemovalPending when the removal began but never
    // ended.
    outcome.kind = record.stage;
  }
  return outcome;
}

std::string DescribeRemovalOutcome(const RemovalOutcome& outcome) {
  switch (outcome.kind) {
    case RemovalOutcomeKind::kUndecided:
      return "no decision recorded";
    case RemovalOutcomeKind::kAnotherUninstallRunning:
      return "another uninstall is already running";
    case RemovalOutcomeKind::kProductRunning:
      return "not removed, the product is running";
    case RemovalOutcomeKind::kNothingInstalled:
      return "nothing installed";
    case RemovalOutcomeKind::kRemovalPending:
      return "the removal did not finish";
    case RemovalOutcomeKind::kRemoved:
      return "removed";
    case RemovalOutcomeKind::kRemovedAtRestart:
      return "removed, the next restart completes the removal";
    case RemovalOutcomeKind::kNotRemoved:
      return "not removed: " + outcome.reason;
    case RemovalOutcomeKind::kPartlyRemoved:
      return "partly removed, listed entries neither removed nor scheduled for the restart: " +
             std::to_string(outcome.entries_left);
  }
  // Reached only for a value outside the listed kinds, since every case returns.
  return "no decision recorded";
}

bool RemovalFailed(const RemovalOutcome& outcome) {
  return outcome.kind == RemovalOutcomeKind::kNotRemoved ||
         outcome.kind == RemovalOutcomeKind::kPartlyRemoved;
}

}  // namespace setup
