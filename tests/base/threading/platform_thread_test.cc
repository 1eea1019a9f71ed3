#include "base/threading/platform_thread.h"

#include <utility>

#include "gtest/gtest.h"

namespace base {
namespace {

class RecordingDelegate : public PlatformThread::Delegate {
 public:
  void ThreadEntry() override { ran_on_ = PlatformThread::CurrentId(); }
  DWORD ran_on_ = 0;
};

TEST(PlatformThreadTest, CreateRunsTheDelegateAndJoinWaitsForIt) {
  struct Case {
    const char* name;
    size_t stack_size;
  } cases[] = {{"default stack", 0}, {"reserved stack", 256 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDelegate delegate;
    win::ScopedHandle handle;
    ASSERT_TRUE(PlatformThread::Create(c.stack_size, &delegate, &handle));
    PlatformThread::Join(std::move(handle));
    EXPECT_NE(0u, delegate.ran_on_);
    EXPECT_NE(PlatformThread::CurrentId(), delegate.ran_on_);
  }
}

TEST(PlatformThreadTest, NamingContinuesWithOrWithoutADebugger) {
  // No debugger runs the tests: SetName does nothing, and the naming exception raised
  // directly is taken back by the program instead of ending it.
  ASSERT_FALSE(::IsDebuggerPresent());
  PlatformThread::SetName("Setup_Test");
  PlatformThread::RaiseThreadNameException("Setup_Test");
  SUCCEED();
}

}  // namespace
}  // namespace base
