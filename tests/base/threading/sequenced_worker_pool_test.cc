/*
 * Checks that a SequencedWorkerPool with nothing posted shuts down at once, even when called
 * twice, starts no threads, and afterwards refuses new tasks.
 */
#include "base/threading/sequenced_worker_pool.h"

#include "base/win/windows_include.h"

#include <tlhelp32.h>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Counts this process's threads in a system snapshot; returns -1 if no snapshot can be taken.
int ThreadsOfThisProcess() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

void Nothing() {}

TEST(SequencedWorkerPoolTest, ShutdownWithNothingPostedReturnsAtOnceAndStartsNoThread) {
  MessageLoop loop;
  const int threads_before = ThreadsOfThisProcess();
  RefPtr<SequencedWorkerPool> pool(new SequencedWorkerPool(3, "SetupBlocking"));
  EXPECT_EQ(3u, pool->max_threads());
  EXPECT_EQ("SetupBlocking", pool->thread_name_prefix());

  DWORD start = ::GetTickCount();
  pool->Shutdown();
  pool->Shutdown();  // a second call returns too
  EXPECT_LT(::GetTickCount() - start, 500u);
  // An unchanged count shows that neither the constructor nor Shutdown started a worker thread.
  EXPECT_EQ(threads_before, ThreadsOfThisProcess());
  EXPECT_FALSE(pool->PostTask(FROM_HERE, Bind(&Nothing)));
}

}  // namespace
}  // namespace base
