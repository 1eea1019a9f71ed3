/*
 * Forwards progress to a receiver held in one atomic pointer: each call loads it and calls through
 * it, and does nothing while no receiver is set.
 */
#include "TamberSetup/uninstall/removal_progress.h"

#include <atomic>

namespace uninstall {

namespace {

std::atomic<const RemovalProgressReceiver*> g_removal_progress_receiver{nullptr};

}  // namespace

void SetRemovalProgressReceiver(const RemovalProgressReceiver* receiver) {
  g_removal_progress_receiver.store(receiver);
}

void BeginRemovalProgress() {
  if (const RemovalProgressReceiver* receiver = g_removal_progress_receiver.load()) {
    receiver->begin();
  }
}

void ReportRemovalProgress(size_t done, size_t total) {
  if (const RemovalProgressReceiver* receiver = g_removal_progress_receiver.load()) {
    receiver->report(done, total);
  }
}

void EndRemovalProgress() {
  if (const RemovalProgressReceiver* receiver = g_removal_progress_receiver.load()) {
    receiver->end();
  }
}

}  // namespace uninstall
