#ifndef TESTS_SUPPORT_GRAPH_RUN_H_
#define TESTS_SUPPORT_GRAPH_RUN_H_

#include "base/win/windows_include.h"

#include <cstddef>
#include <cstdint>

#include "TamberSetup/task_base.h"

namespace test_support {

// Runs a task graph of `module` (resource "XML" `resource_id`) the way the working process
// does: UI loop on the calling thread, FILE and DISPATCH started, COM on the main thread,
// until a TaskExit quits the loop. Task classes must be registered first. Returns false
// where the working process would exit with 1: a setup thread cannot start, the graph
// cannot be loaded, or the run ends with a failure. Call it once per process (the
// dispatcher is a process-wide singleton), from a child process with an AtExitManager.
bool RunGraphLikeTheWorkingProcess(HMODULE module, uint16_t resource_id);

// Registers the classes that a test graph names; the program's own table belongs to the
// executable. The table keeps pointers to the entries, so they must be static.
template <size_t N>
void RegisterTaskClasses(const task::TaskClassEntry (&entries)[N]) {
  for (const task::TaskClassEntry& entry : entries) task::RegisterTaskClass(&entry);
}

}  // namespace test_support

#endif  // TESTS_SUPPORT_GRAPH_RUN_H_
