/*
 * Drives a task graph through the same setup main loop and named threads as the working process,
 * and succeeds only when the graph loaded and the loop's exit code is 0.
 */
#include "tests/support/graph_run.h"

#include <objbase.h>

#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/task_dispatcher.h"
#include "base/command_line.h"
#include "base/message_loop/message_loop.h"
#include "base/win/scoped_com_initializer.h"

namespace test_support {

bool RunGraphLikeTheWorkingProcess(HMODULE module, uint16_t resource_id) {
  base::CommandLine command_line;
  setup::SetupMainLoop main_loop{setup::RunnerParams(command_line)};
  main_loop.StartMainLoop();
  bool loaded = false;
  {
    base::win::ScopedComInitializer com(COINIT_APARTMENTTHREADED);
    // COM stays initialized until after the named threads stop, because the scope closes after
    // StopNamedThreads.
    if (!main_loop.StartNamedThreads()) return false;
    loaded = task::TaskDispatcher::GetInstance()->LoadGraph(module, resource_id);
    // The loop runs only after a successful load, so a failed load returns at once.
    if (loaded) base::MessageLoop::current()->Run();
    main_loop.StopNamedThreads();
  }
  return loaded && main_loop.exit_code() == 0;
}

}  // namespace test_support
