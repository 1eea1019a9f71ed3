#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <vector>

#include "base/synchronization/lock.h"

namespace base {

// Destroys the process-wide objects at the end of the entry point. The entry point makes
// one on its stack before anything else; its destructor runs every registered callback,
// newest first, so objects go in the reverse order of their creation.
class AtExitManager {
 public:
  using Callback = void (*)(void* argument);

  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // Any thread. Dropped when no manager exists.
  static void RegisterCallback(Callback callback, void* argument);
  // Runs and removes every callback registered so far, newest first.
  static void ProcessCallbacksNow();

 protected:
  // A manager that stands in front of the current one until it is destroyed, so a test can
  // collect and run its own callbacks without disturbing the process-wide ones.
  explicit AtExitManager(bool shadow);

 private:
  struct Entry {
    Callback callback;
    void* argument;
  };

  Lock lock_;
  std::vector<Entry> stack_;
  AtExitManager* next_manager_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
