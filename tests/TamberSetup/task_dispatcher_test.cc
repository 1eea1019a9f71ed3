/*
 * Runs whole task graphs embedded as resources in this test executable, each in a fresh child
 * process, and checks the lines the run writes to a log file. Each child role registers the three
 * test task classes and logs to the file named in argv[1], then either runs the graph the way the
 * working process does or only loads it while no DISPATCH thread runs. MarkTask stores the thread
 * id each node ran on in a map shared across threads, so a later node can report through an
 * "after:" param whether an earlier node's private thread has ended. The parent reads the log
 * back, keeps each line's text after "] ", and checks ordered sequences, single occurrences,
 * absences and that each started node ends exactly once.
 */
#include "TamberSetup/task_dispatcher.h"

#include "base/win/windows_include.h"

#include <objbase.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TamberSetup/engine_graph_resources.h"
#include "TamberSetup/runtime_object.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/task_base.h"
#include "TamberSetup/task_exit.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/graph_run.h"
#include "tests/support/text_file.h"

namespace {

// Set in the run_graph child so MarkTask can tag lines written on the main thread with " (main)".
DWORD g_main_thread_id = 0;
// Created once in the run_graph child and kept for the whole process; the lock guards the map
// because nodes run on several threads.
base::Lock* g_threads_lock = nullptr;
std::map<std::string, DWORD>* g_node_threads = nullptr;

// Threads without a MessageLoop report "?".
std::string CurrentThreadName() {
  base::MessageLoop* loop = base::MessageLoop::current();
  return loop ? loop->thread_name() : std::string("?");
}

// Records where it ran; In params "set:K=V" write the setup context, "after:X" check that
// node X's private thread has ended.
class MarkTask : public task::TaskBase {
 public:
  // The thread id is stored before the params are handled, so a node that runs later can look it
  // up.
  void Run(task_object::RuntimeObject* node) override {
    {
      base::AutoLock hold(*g_threads_lock);
      (*g_node_threads)[node->name()] = ::GetCurrentThreadId();
    }
    LOG_LINE(INFO) << "ran " << node->name() << " on " << CurrentThreadName()
                   << (::GetCurrentThreadId() == g_main_thread_id ? " (main)" : "");
    for (const std::string& param : node->in_params()) {
      // rfind with position 0 only matches a prefix. For "set:Key=Val" the '=' is at 7, so the key
      // is substr(4, 3), "Key", and the value is "Val".
      if (param.rfind("set:", 0) == 0) {
        const size_t equals = param.find('=');
        setup::SetupContext::SetString(param.substr(4, equals - 4), param.substr(equals + 1));
      } else if (param.rfind("after:", 0) == 0) {
        DWORD thread_id = 0;
        {
          base::AutoLock hold(*g_threads_lock);
          // A name not yet in the map reads as thread id 0, since operator[] inserts a zero entry.
          thread_id = (*g_node_threads)[param.substr(6)];
        }
        base::win::ScopedHandle thread(::OpenThread(SYNCHRONIZE, FALSE, thread_id));
        // A handle that cannot be opened and a zero-timeout wait that returns signaled both count
        // as ended; a timeout means the thread still runs.
        const bool ended = !thread.is_valid() || ::WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
        LOG_LINE(INFO) << "thread of " << param.substr(6) << (ended ? " ended" : " still runs");
      }
    }
  }
};

// Also tells on which thread the end of its run is handled.
class DispatchEndTask : public MarkTask {
 public:
  // The graph test expects this line before the node's "end" line, so it is written before the
  // base handling runs.
  void OnRunTaskEnd(task_object::RuntimeObject* node) override {
    LOG_LINE(INFO) << "end of " << node->name() << " handled on " << CurrentThreadName();
    MarkTask::OnRunTaskEnd(node);
  }
};

// What the program does at the end of a run, here only told.
void LogRunEnd() { LOG_LINE(INFO) << "run end hook on " << CurrentThreadName(); }

// The names the graphs' Task elements use; each child registers all of them before any graph is
// loaded.
const task::TaskClassEntry kTestClasses[] = {
    {&task::NewTask<TaskExit>, "TaskExit"},
    {&task::NewTask<MarkTask>, "Mark"},
    {&task::NewTask<DispatchEndTask>, "DispatchEnd"},
};

// Runs one graph of this executable the way the working process does.
// Arguments: resource id, log file.
CHILD_ROLE(run_graph) {
  // Codes 90 and 91 tell a bad call or an unopenable log apart from the graph's own results 0 and
  // 1.
  if (argc < 2) return 90;
  // Lets singletons created during the run register their teardown, run when this object leaves
  // scope.
  base::AtExitManager at_exit;
  if (!logging::InitLogFile(argv[1], false)) return 91;
  g_main_thread_id = ::GetCurrentThreadId();
  g_threads_lock = new base::Lock;
  g_node_threads = new std::map<std::string, DWORD>;
  for (const auto& entry : kTestClasses) task::RegisterTaskClass(&entry);
  task::SetRunEndHook(&LogRunEnd);

  // argv[0] is the decimal resource id that RunGraph passes.
  const uint16_t id = static_cast<uint16_t>(_wtoi(argv[0]));
  return test_support::RunGraphLikeTheWorkingProcess(::GetModuleHandleW(nullptr), id) ? 0 : 1;
}

// Loads a graph while DISPATCH does not run. Arguments: resource id, log file.
CHILD_ROLE(load_graph_without_dispatch) {
  if (argc < 2) return 90;
  base::AtExitManager at_exit;
  if (!logging::InitLogFile(argv[1], false)) return 91;
  for (const auto& entry : kTestClasses) task::RegisterTaskClass(&entry);
  base::CommandLine command_line;
  // The main loop starts but StartNamedThreads is never called, so DISPATCH has no running thread
  // and LoadGraph cannot post the graph's start.
  setup::SetupMainLoop main_loop{setup::RunnerParams(command_line)};
  main_loop.StartMainLoop();

  const uint16_t id = static_cast<uint16_t>(_wtoi(argv[0]));
  return task::TaskDispatcher::GetInstance()->LoadGraph(::GetModuleHandleW(nullptr), id) ? 0 : 1;
}

// With 0 as the unique value, GetTempFileNameW picks a name and creates the empty file, which the
// child then logs into.
std::wstring TempFile(const wchar_t* prefix) {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  ::GetTempPathW(MAX_PATH, dir);
  ::GetTempFileNameW(dir, prefix, 0, path);
  return path;
}

// A whole graph run, threads and all, in a new process.
constexpr DWORD kGraphWaitMs = 20000;

struct GraphRun {
  DWORD exit_code = 0;
  std::vector<std::string> lines;  // the text after each line's "] "
};

// Waits up to kGraphWaitMs for the child, keeps each line's text after the first "] " and drops
// lines without it, then deletes the log. For "[x] ran A on Thread_A" the kept text is "ran A on
// Thread_A".
GraphRun RunGraph(int resource_id, const char* role = "run_graph") {
  GraphRun run;
  const std::wstring log = TempFile(L"eng");
  run.exit_code = test_support::RunChildRole(
      role, {std::to_wstring(resource_id), log}, kGraphWaitMs);
  for (const std::string& line : test_support::ReadLines(log)) {
    const size_t end = line.find("] ");
    if (end != std::string::npos) run.lines.push_back(line.substr(end + 2));
  }
  ::DeleteFileW(log.c_str());
  return run;
}

// Only whole-line matches count, so "ran A on Thread_A" is not counted under "ran A".
size_t Count(const GraphRun& run, const std::string& text) {
  size_t count = 0;
  for (const auto& line : run.lines) count += line == text;
  return count;
}

// Whether the texts occur as whole lines in this order (others may lie between).
bool InOrder(const GraphRun& run, const std::vector<std::string>& texts) {
  // Matches the texts as a subsequence: lines X, A, Y, B with texts A, B advance next to 2 and
  // give true; texts B, A stop at 1 and give false.
  size_t next = 0;
  for (const auto& line : run.lines) {
    if (next < texts.size() && line == texts[next]) ++next;
  }
  return next == texts.size();
}

std::string Start(const std::string& node) { return "run task name " + node + " start"; }
std::string End(const std::string& node) { return "run task name " + node + " end"; }

struct GraphCase {
  const char* name;
  int resource_id;
  // Each sequence is checked on its own, so the join case lets A and B end in either order while
  // still requiring J to start after both ends.
  std::vector<std::vector<std::string>> sequences;  // each must occur in order
  std::vector<std::string> once;                    // lines that occur exactly once
  std::vector<std::string> absent;
};

// Every graph here must exit with 0; a failure prints the full log so the real order can be seen.
TEST(TaskDispatcherTest, RunsGraphsByTheirRules) {
  const GraphCase cases[] = {
      {"private threads named after the node, stopped before the next node; the exit runs the "
       "program's end hook",
       ENGINE_GRAPH_PRIVATE_THREADS,
       {{Start("A"), "ran A on Thread_A", End("A"), Start("B"), "ran B on Thread_B",
         "thread of A ended", End("B"), Start("Exit"), "run end hook on Thread_Exit", End("Exit")}},
       {Start("A"), Start("B"), "run end hook on Thread_Exit"},
       {"thread of A still runs"}},
      {"UI node on the main thread, its end on DISPATCH",
       ENGINE_GRAPH_UI_NODE,
       {{Start("A"), "ran A on Setup_Main (main)", "end of A handled on Setup_DispatchThread", End("A"),
         Start("B"), "ran B on Setup_FileThread", "end of B handled on Setup_DispatchThread", End("B")}},
       {},
       {}},
      {"unset key and the first of two conditions",
       ENGINE_GRAPH_CONDITIONS,
       {{Start("Start"), End("Start"), Start("First"), End("First"), Start("Exit")}},
       {Start("First")},
       {Start("Unset"), Start("Second")}},
      {"join of two nodes, both targets started in list order",
       ENGINE_GRAPH_JOIN,
       {{Start("A"), Start("B")}, {End("A"), Start("J")}, {End("B"), Start("J")}, {End("J"), Start("Exit")}},
       {Start("J")},
       {}},
      {"start node runs although its condition does not hold",
       ENGINE_GRAPH_START_CONDITIONS,
       {{Start("Start"), End("Start"), Start("Exit")}},
       {},
       {}},
      {"an unregistered class stops its branch",
       ENGINE_GRAPH_UNREGISTERED,
       {{End("Start"), "node Z: task class NoSuchClass is not registered", Start("Exit")}},
       {},
       {Start("Z")}},
      {"a node still running is not started again",
       ENGINE_GRAPH_RESTART,
       {{End("Start"), "task of node B is still running; not started again", End("B"), Start("Exit")}},
       {Start("B")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GraphRun run = RunGraph(c.resource_id);
    EXPECT_EQ(0u, run.exit_code);
    for (const auto& sequence : c.sequences) {
      std::ostringstream all;
      for (const auto& line : run.lines) all << line << "\n";
      EXPECT_TRUE(InOrder(run, sequence)) << all.str();
    }
    for (const auto& line : c.once) EXPECT_EQ(1u, Count(run, line)) << line;
    for (const auto& line : c.absent) EXPECT_EQ(0u, Count(run, line)) << line;
    // Every node that starts also ends.
    for (const auto& line : run.lines) {
      // For "run task name X start" the 6-character " start" is cut and " end" added, giving "run
      // task name X end", which must occur exactly once; the size check keeps compare in range.
      if (line.rfind("run task name ", 0) == 0 && line.size() > 6 &&
          line.compare(line.size() - 6, 6, " start") == 0) {
        EXPECT_EQ(1u, Count(run, line.substr(0, line.size() - 6) + " end")) << line;
      }
    }
  }
}

// A graph resource that cannot be loaded gives exit code 1 and no task line at all.
TEST(TaskDispatcherTest, MissingGraphEndsWithoutRunningAnything) {
  const GraphRun run = RunGraph(ENGINE_GRAPH_MISSING);
  EXPECT_EQ(1u, run.exit_code);
  for (const auto& line : run.lines) EXPECT_EQ(std::string::npos, line.find("run task name")) << line;
}

// A sound graph whose start DISPATCH cannot take would never run: loading it fails.
TEST(TaskDispatcherTest, GraphWithoutDispatchThreadFailsToLoad) {
  // The same graph runs to completion under run_graph, so this failure comes only from the missing
  // DISPATCH thread.
  const GraphRun run = RunGraph(ENGINE_GRAPH_PRIVATE_THREADS, "load_graph_without_dispatch");
  EXPECT_EQ(1u, run.exit_code);
  EXPECT_EQ(1u, Count(run, "cannot post the start of the task graph to the dispatch thread"));
}

}  // namespace
