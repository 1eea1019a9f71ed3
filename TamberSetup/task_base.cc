#include "TamberSetup/task_base.h"

#include <atomic>
#include <cstring>
#include <string>

#include "TamberSetup/runtime_object.h"
#include "TamberSetup/setup_main_loop.h"
#include "TamberSetup/task_dispatcher.h"
#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread.h"

namespace task {

namespace {

// Filled by the program's start-up list before any task runs, read without a lock after.
const TaskClassEntry* g_task_classes[kMaxTaskClasses];
int g_task_class_count = 0;

// Tasks between a successful post of Run and the end of their OnRunTaskEnd.
std::atomic<int> g_tasks_in_flight{0};

}  // namespace

void RegisterTaskClass(const TaskClassEntry* entry) {
  if (g_task_class_count < kMaxTaskClasses) g_task_classes[g_task_class_count++] = entry;
}

std::unique_ptr<TaskBase> CreateTaskByClassName(std::string_view class_name) {
  for (int i = 0; i < g_task_class_count; ++i) {
    if (class_name == g_task_classes[i]->class_name)
      return std::unique_ptr<TaskBase>(g_task_classes[i]->factory());
  }
  return nullptr;
}

TaskBase::TaskBase() = default;

TaskBase::~TaskBase() = default;

void TaskBase::SetTaskRunner(base::RefPtr<base::TaskRunner> task_runner) {
  task_runner_ = std::move(task_runner);
}

void TaskBase::RunTask(task_object::RuntimeObject* node) {
  if (!node) return;
  LOG_LINE(INFO) << "run task name " << node->name() << " start";

  // A task that cannot run would leave the graph waiting for its end forever, so either
  // failure below ends the whole run.
  if (!task_runner_) {
    // A node without a setup thread runs on a thread of its own, named after the node.
    own_thread_ = std::make_unique<base::Thread>("Thread_" + node->name());
    if (!own_thread_->Start()) {
      LOG_LINE(ERROR) << "run task name " << node->name() << " cannot start thread "
                      << own_thread_->thread_name();
      setup::SetupMainLoop::EndRunWithFailure();
      return;
    }
    task_runner_ = own_thread_->task_runner();
  }

  // The reply runs on this thread, so it cannot come back before the count is raised.
  const bool posted = task_runner_->PostTaskAndReply(
      FROM_HERE_WITH_FUNCTION("task::TaskBase::RunTask"),
      base::Bind(&TaskBase::Run, base::Unretained(this), base::Unretained(node)),
      base::Bind(&TaskBase::OnRunTaskEnd, base::Unretained(this), base::Unretained(node)));
  if (!posted) {
    LOG_LINE(ERROR) << "run task name " << node->name() << " refused by its thread";
    setup::SetupMainLoop::EndRunWithFailure();
    return;
  }
  ++g_tasks_in_flight;
}

void TaskBase::OnRunTaskEnd(task_object::RuntimeObject* node) {
  LOG_LINE(INFO) << "run task name " << node->name() << " end";
  if (own_thread_) own_thread_->Stop();

  TaskDispatcher* dispatcher = TaskDispatcher::GetInstance();
  dispatcher->RunOutObjects(node->out_objects(), node);

  // Deletes this object; nothing of it may be touched afterwards.
  node->set_task(nullptr);
  --g_tasks_in_flight;
}

bool WaitForTasksToFinish(DWORD timeout_ms) {
  const DWORD start = ::GetTickCount();
  while (g_tasks_in_flight.load() > 0) {
    if (::GetTickCount() - start >= timeout_ms) return false;
    ::Sleep(1);
  }
  return true;
}

}  // namespace task
