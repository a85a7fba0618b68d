// Threads for a picture's row workers, kept between pictures where starting a thread costs far
// more than waking one (in a browser, whose threads are Web Workers started through the page's
// thread): there they wait, parked, for the next picture. By default each run has a thread
// started for it and joined after it, which leaves a process that has rendered with no threads
// but its own (as one that forks needs).
#pragma once

#include <functional>
#include <memory>

struct ThreadCrew;

// `count` runs of `job` (job(0) ... job(count - 1)), all started at construction, each on a
// thread of its own while threads are kept: a parked one, or a new one when none is parked (a
// thread whose run has returned may take a later one); so all may be running at once.
// Destruction waits until all have returned. Crews may run at the same time, from any threads.
class ParkedThreads {
 public:
  ParkedThreads(int count, std::function<void(int)> job);
  ~ParkedThreads();
  ParkedThreads(const ParkedThreads&) = delete;
  ParkedThreads& operator=(const ParkedThreads&) = delete;

  // Whether threads are kept, parked, for later crews. Turning it off ends the parked threads;
  // it is changed only while no crew runs.
  static bool KeepsThreads();
  static void KeepThreads(bool keep);
  // While threads are kept, starts threads until at least `count` are parked, for crews to come.
  static void Reserve(int count);

 private:
  std::unique_ptr<ThreadCrew> crew_;
};
