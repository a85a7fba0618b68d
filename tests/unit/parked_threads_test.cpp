#include "render/parked_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Keeps threads (or not) for one test, and ends the kept ones after it, so that the process is
// left as the other tests expect it.
class KeepingThreads {
 public:
  explicit KeepingThreads(bool keep) : before_(ParkedThreads::KeepsThreads()) {
    ParkedThreads::KeepThreads(keep);
  }
  ~KeepingThreads() {
    ParkedThreads::KeepThreads(false);
    ParkedThreads::KeepThreads(before_);
  }

 private:
  bool before_;
};

// A crew of `count` runs that each wait until all of them are running (or a long time has
// passed), so that each must have a thread of its own: the ids of those threads, by run index,
// how often each index ran, and whether all met.
struct CrewRecord {
  std::vector<std::thread::id> ids;
  std::vector<int> runs;
  bool all_met = true;
};

CrewRecord RunMeetingCrew(int count) {
  CrewRecord record;
  record.ids.resize(count);
  record.runs.resize(count);
  std::mutex mutex;
  std::condition_variable arrived;
  int running = 0;
  {
    ParkedThreads crew(count, [&](int index) {
      std::unique_lock lock(mutex);
      record.ids[index] = std::this_thread::get_id();
      ++record.runs[index];
      ++running;
      arrived.notify_all();
      if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return running == count; }))
        record.all_met = false;
    });
    // Nothing here: the destructor must wait for every run.
  }
  return record;
}

TEST(ParkedThreadsTest, RunsEachIndexOnceAllAtOnceOnOtherThreadsAndWaitsForThemAll) {
  for (bool keep : {false, true}) {
    const KeepingThreads keeping(keep);
    for (int count : {0, 1, 7}) {
      const CrewRecord record = RunMeetingCrew(count);
      EXPECT_TRUE(record.all_met) << "keep " << keep << ", count " << count;
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(record.runs[i], 1) << "keep " << keep << ", count " << count << ", run " << i;
      }
      const std::set<std::thread::id> threads(record.ids.begin(), record.ids.end());
      EXPECT_EQ(threads.size(), static_cast<size_t>(count)) << "keep " << keep;
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "keep " << keep;
    }
  }
}

TEST(ParkedThreadsTest, ALaterCrewRunsOnTheThreadsAnEarlierOneLeftParkedWhileThreadsAreKept) {
  const KeepingThreads keeping(true);
  ParkedThreads::Reserve(2);
  const CrewRecord first = RunMeetingCrew(4);
  const CrewRecord second = RunMeetingCrew(4);
  const std::set<std::thread::id> earlier(first.ids.begin(), first.ids.end());
  for (const std::thread::id id : second.ids) EXPECT_EQ(earlier.count(id), 1u);
}

TEST(ParkedThreadsTest, CrewsRunAtTheSameTimeFromSeveralThreads) {
  for (bool keep : {false, true}) {
    const KeepingThreads keeping(keep);
    // Each run of the outer crew starts a crew of its own; every inner run must happen once.
    std::atomic<int> inner_runs{0};
    {
      ParkedThreads outer(3, [&](int) { ParkedThreads inner(3, [&](int) { ++inner_runs; }); });
    }
    EXPECT_EQ(inner_runs.load(), 9) << "keep " << keep;
  }
}

}  // namespace
