#ifndef BASE_THREADING_SEQUENCED_WORKER_POOL_H_
#define BASE_THREADING_SEQUENCED_WORKER_POOL_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/message_loop/message_loop_proxy.h"
#include "base/task_runner.h"

namespace base {

// A pool of worker threads, made on the thread that will shut it down. This program posts
// nothing to it: only construction and Shutdown are provided; posts are refused and no
// worker thread is ever started.
class SequencedWorkerPool : public TaskRunner {
 public:
  using TaskRunner::PostDelayedTask;

  // On a thread with a MessageLoop; starts no thread.
  SequencedWorkerPool(size_t max_threads, const std::string& thread_name_prefix);

  [[nodiscard]] bool PostDelayedTask(const Location& from_here, const Closure& task,
                                     TimeDelta delay) override;
  [[nodiscard]] bool PostDelayedTask(const Location& from_here, const Closure& task,
                                     int64_t delay_ms) override;
  bool BelongsToCurrentThread() const override;

  // On the constructor's thread. Refuses later posts and waits until the tasks that must
  // finish first have finished; with nothing posted it returns at once.
  void Shutdown();

  size_t max_threads() const;
  const std::string& thread_name_prefix() const;

 protected:
  // Deletion happens on the constructor's thread.
  void OnDestruct() const override;

 private:
  class Inner;
  template <typename T>
  friend class OwnedWrapper;

  ~SequencedWorkerPool() override;

  RefPtr<MessageLoopProxy> constructor_message_loop_;
  std::unique_ptr<Inner> inner_;
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCED_WORKER_POOL_H_
