#include "base/threading/thread.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/synchronization/waitable_event.h"

namespace base {

namespace {

void QuitCurrentLoop() { MessageLoop::current()->Quit(); }

}  // namespace

struct Thread::StartupData {
  explicit StartupData(const ThreadSettings& settings) : settings(settings), event(false, false) {}

  const ThreadSettings& settings;
  WaitableEvent event;  // signalled by the new thread once Init has run
};

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithSettings(ThreadSettings()); }

bool Thread::StartWithSettings(const ThreadSettings& settings) {
  ASSERT_DEBUG(!message_loop_);
  StartupData startup_data(settings);
  startup_data_ = &startup_data;
  if (!PlatformThread::Create(settings.stack_size, this, &thread_)) {
    startup_data_ = nullptr;
    return false;
  }
  startup_data.event.Wait();
  startup_data_ = nullptr;
  started_ = true;
  return true;
}

void Thread::ThreadEntry() {
  {
    MessageLoop loop(startup_data_->settings.message_loop_type);
    thread_id_ = PlatformThread::CurrentId();
    PlatformThread::SetName(name_.c_str());
    loop.set_thread_name(name_);
    message_loop_ = &loop;

    Init();
    // The starting thread continues from here; startup_data_ is not touched after.
    startup_data_->event.Signal();

    Run(message_loop_);

    CleanUp();
    message_loop_ = nullptr;
    // The loop ends here, releasing whatever is still queued.
  }
  thread_id_ = 0;
}

void Thread::Run(MessageLoop* loop) { loop->Run(); }

void Thread::StopSoon() {
  if (stopping_ || !message_loop_) return;
  ASSERT_DEBUG_NE(thread_id_, PlatformThread::CurrentId());
  stopping_ = true;
  message_loop_->PostTask(FROM_HERE_WITH_FUNCTION("base::Thread::StopSoon"),
                          Bind(&QuitCurrentLoop));
}

void Thread::Stop() {
  if (!started_) return;
  StopSoon();
  PlatformThread::Join(thread_);
  thread_ = nullptr;
  started_ = false;
  stopping_ = false;
}

}  // namespace base
