#include "host/audio_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "machine/console/host_services.h"

namespace {

// Two threads, one standing for the audio callback, change a plain counter under the lock, each
// also taking it again inside; no change may be lost and neither may wait on itself. Each gives the
// other a chance to run while it holds the lock, so that the other has to sleep on it.
TEST(AudioLock, ExcludesTheOtherThreadAndCountsItsOwnHolds) {
  constexpr int kRounds = 20'000;
  long counter = 0;
  const auto work = [&counter] {
    for (int round = 0; round < kRounds; ++round) {
      const ApuLockGuard outer;
      const long seen = counter;
      std::this_thread::yield();
      {
        const ApuLockGuard inner;
        counter = seen + 1;
      }
      const long after_inner = counter;
      std::this_thread::yield();
      counter = after_inner + 1;
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(counter, 4L * kRounds);
}

}  // namespace
