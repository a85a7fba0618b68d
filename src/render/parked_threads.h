// Threads kept between pictures: a picture's row workers run on threads that wait, parked, for
// the next picture instead of being started and joined for each one. Starting a thread costs
// far more than waking one, most of all in a browser, whose threads are Web Workers started
// through the page's thread.
#pragma once

#include <functional>
#include <memory>

struct ThreadCrew;

// `count` runs of `job` (job(0) ... job(count - 1)), all started at construction, each on a
// parked thread (a new one when none is parked; a thread whose run has returned may take a later
// one), so that all may be running at once; destruction waits until all have returned. Crews may
// run at the same time, from any threads; the threads are never ended.
class ParkedThreads {
 public:
  ParkedThreads(int count, std::function<void(int)> job);
  ~ParkedThreads();
  ParkedThreads(const ParkedThreads&) = delete;
  // Starts threads until at least `count` are parked, for crews to come.
  static void Reserve(int count);
  ParkedThreads& operator=(const ParkedThreads&) = delete;

 private:
  std::unique_ptr<ThreadCrew> crew_;
};
