/*
 * Keeps one lazily created dispatcher that loads the task graph, moves its start onto DISPATCH and
 * moves the graph on each time a node ends. LoadGraph parses the graph and posts Init2; Init2
 * binds the thread checker to DISPATCH and posts InternalInit, which starts the start node.
 * RunOutObjects runs after each node's task ends and starts each Out target once that target has
 * heard from all the nodes it awaits and passes its first condition. A refused post in Init2 ends
 * the run with a failure.
 */
#include "TamberSetup/task_dispatcher.h"

#include <string>

#include "TamberSetup/runtime_object.h"
#include "TamberSetup/setup_context.h"
#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/setup_thread.h"
#include "TamberSetup/task_context.h"
#include "base/bind.h"
#include "base/lazy_instance.h"
#include "base/location.h"
#include "base/logging.h"

namespace task {

struct TaskDispatcherTraits {
  static constexpr bool kRegisterOnExit = true;
  // The dispatcher is built in storage the lazy instance provides and is destroyed only by calling
  // its destructor; that storage is never freed here.
  static TaskDispatcher* New(void* storage) { return new (storage) TaskDispatcher(); }
  static void Delete(TaskDispatcher* dispatcher) { dispatcher->~TaskDispatcher(); }
};

namespace {

base::LazyInstance<TaskDispatcher, TaskDispatcherTraits> g_dispatcher;

// A condition holds when the setup context's string under its key equals its value byte
// for byte; a key never set reads as the empty string.
bool ConditionHolds(const task_object::RuntimeObject::Condition& condition) {
  std::string value;
  // The lookup's result is ignored; the key is condition.first and the value it must equal is
  // condition.second.
  setup::SetupContext::GetString(condition.first, &value);
  return value == condition.second;
}

}  // namespace

// Binds the constructing thread at once; DetachFromThread undoes this.
ThreadChecker::ThreadChecker() : thread_id_(::GetCurrentThreadId()) {}

bool ThreadChecker::CalledOnValidThread() {
  base::AutoLock hold(lock_);
  // Zero means detached, so the first caller after a detach becomes the owner.
  if (thread_id_ == 0) thread_id_ = ::GetCurrentThreadId();
  return thread_id_ == ::GetCurrentThreadId();
}

void ThreadChecker::DetachFromThread() {
  base::AutoLock hold(lock_);
  thread_id_ = 0;
}

TaskDispatcher* TaskDispatcher::GetInstance() { return g_dispatcher.Pointer(); }

TaskDispatcher::TaskDispatcher() : context_(base::MakeRefCounted<task_object::TaskContext>()) {}

TaskDispatcher::~TaskDispatcher() = default;

bool TaskDispatcher::LoadGraph(HMODULE module, uint16_t resource_id) {
  // Each call resets the parser, and the resource type is always "XML".
  parser_.Init(resource_id, L"XML", module);
  // A failed parse may leave part of the graph in the context.
  if (!parser_.Parse(context_.get())) {
    NOT_REACHED();
    return false;
  }
  // Without DISPATCH the graph would never start and the run would wait forever.
  if (!setup::SetupThread::PostTask(setup::SetupThread::DISPATCH,
                                    FROM_HERE_WITH_FUNCTION("task::TaskDispatcher::Init2"),
                                    base::Bind(&TaskDispatcher::Init2, base::Unretained(this)))) {
    LOG_LINE(ERROR) << "cannot post the start of the task graph to the dispatch thread";
    return false;
  }
  return true;
}

void TaskDispatcher::Init2() {
  // This starts at ID_COUNT, which is not DISPATCH, so the check below passes only when the lookup
  // names DISPATCH.
  setup::SetupThread::ID thread_id = setup::SetupThread::ID_COUNT;
  setup::SetupThread::IdentifyCurrentThread(&thread_id);
  ASSERT_DEBUG(thread_id == setup::SetupThread::DISPATCH);
  // From here on the dispatcher belongs to DISPATCH: the next check binds it there.
  thread_checker_.DetachFromThread();
  // InternalInit runs as a later task on DISPATCH, after whatever DISPATCH already holds.
  const bool posted = setup::SetupThread::PostTask(
      setup::SetupThread::DISPATCH, FROM_HERE_WITH_FUNCTION("task::TaskDispatcher::InternalInit"),
      base::Bind(&TaskDispatcher::InternalInit, base::Unretained(this)));
  if (!posted) {
    LOG_LINE(ERROR) << "cannot post the start of the task graph to the dispatch thread";
    setup::SetupMainLoop::EndRunWithFailure();
  }
}

void TaskDispatcher::InternalInit() {
  ASSERT_DEBUG(thread_checker_.CalledOnValidThread());
  // The start node runs whatever its awaited nodes and conditions say.
  task_object::RuntimeObject* start = context_->start_runtime_object();
  // With no start node, or a task that cannot be created, nothing starts, and nothing here ends
  // the run.
  if (start && start->CreateTask()) start->Start();
}

void TaskDispatcher::RunOutObjects(
    const std::vector<base::RefPtr<task_object::RuntimeObject>>& out_objects,
    task_object::RuntimeObject* finished) {
  ASSERT_DEBUG(thread_checker_.CalledOnValidThread());
  for (const auto& target : out_objects) {
    // The node must be marked finished before the check: for a target that awaits A and B, A's end
    // leaves it waiting, and B's end releases it.
    target->MarkInObjectFinished(finished);
    if (!target->AllInObjectsFinished()) continue;
    // Only the first condition is tested, and any later ones are ignored. For example,
    // ("CheckResult","ResultOK") holds only when the stored string is exactly "ResultOK".
    if (!target->conditions().empty() && !ConditionHolds(target->conditions().front())) continue;
    // A target whose task cannot be created is skipped without a message.
    if (!target->CreateTask()) continue;
    target->Start();
  }
}

}  // namespace task
