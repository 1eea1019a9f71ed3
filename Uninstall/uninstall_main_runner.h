#ifndef UNINSTALL_UNINSTALL_MAIN_RUNNER_H_
#define UNINSTALL_UNINSTALL_MAIN_RUNNER_H_

#include <memory>

#include "TamberSetup/setup_main_loop.h"

namespace setup {

// What the working process runs: Init, then (when Init returns a negative value) Run and
// Shutdown, then destruction.
class UninstallMainRunner {
 public:
  virtual ~UninstallMainRunner() = default;
  // Negative: Run follows. Zero or more: the exit code, and Run is not called.
  virtual int Init(const RunnerParams& params) = 0;
  virtual int Run() = 0;
  virtual void Shutdown() = 0;

  static std::unique_ptr<UninstallMainRunner> Create();
};

}  // namespace setup

#endif  // UNINSTALL_UNINSTALL_MAIN_RUNNER_H_
