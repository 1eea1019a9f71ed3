#include "base/at_exit.h"

#include "base/logging.h"

namespace base {

namespace {

// The innermost live manager. Changed only by the entry point's thread while no other
// thread runs (start and end of the process, or a test).
AtExitManager* g_top_manager = nullptr;

}  // namespace

AtExitManager::AtExitManager() : next_manager_(g_top_manager) {
  ASSERT_DEBUG(!g_top_manager);
  g_top_manager = this;
}

AtExitManager::AtExitManager(bool shadow) : next_manager_(g_top_manager) {
  ASSERT_DEBUG(shadow || !g_top_manager);
  g_top_manager = this;
}

AtExitManager::~AtExitManager() {
  if (!g_top_manager) {
    NOT_REACHED() << "Tried to ~AtExitManager without an AtExitManager";
    return;
  }
  ASSERT_DEBUG_EQ(this, g_top_manager);
  ProcessCallbacksNow();
  g_top_manager = next_manager_;
}

void AtExitManager::RegisterCallback(Callback callback, void* argument) {
  ASSERT_DEBUG(callback);
  if (!g_top_manager) {
    NOT_REACHED() << "Tried to RegisterCallback without an AtExitManager";
    return;
  }
  AutoLock hold(g_top_manager->lock_);
  g_top_manager->stack_.push_back({callback, argument});
}

void AtExitManager::ProcessCallbacksNow() {
  if (!g_top_manager) {
    NOT_REACHED() << "Tried to ProcessCallbacksNow without an AtExitManager";
    return;
  }
  AutoLock hold(g_top_manager->lock_);
  std::vector<Entry>& stack = g_top_manager->stack_;
  while (!stack.empty()) {
    // Taken off before it runs: a callback that registers another one (an object whose
    // destruction creates another on first use) must see that one run next, not removed.
    Entry entry = stack.back();
    stack.pop_back();
    entry.callback(entry.argument);
  }
}

}  // namespace base
