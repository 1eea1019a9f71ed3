#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_H_

#include "base/task_runner.h"

namespace base {

// A task runner that stands for one thread's MessageLoop and outlives it safely.
class MessageLoopProxy : public SingleThreadTaskRunner {
 protected:
  MessageLoopProxy() = default;
  ~MessageLoopProxy() override = default;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_H_
