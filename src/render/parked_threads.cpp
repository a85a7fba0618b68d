#include "render/parked_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The runs of one ParkedThreads, and how many have not yet returned.
struct ThreadCrew {
  std::function<void(int)> job;
  std::mutex mutex;
  std::condition_variable all_returned;
  int running = 0;
};

namespace {

// One thread of the pool: parked until given a run, then parked again.
struct ParkedThread {
  std::mutex mutex;
  std::condition_variable woken;
  ThreadCrew* crew = nullptr;  // the run to do, with `index`; null while parked
  int index = 0;
};

class ThreadPool {
 public:
  // Starts the crew's runs: on parked threads, all taken at once (so that the runs which return
  // at once and park again do not contend with the taking), then on new ones.
  void Start(ThreadCrew& crew, int count) {
    std::vector<ParkedThread*> threads;
    {
      std::lock_guard lock(mutex_);
      const int taken = std::min<int>(count, static_cast<int>(parked_.size()));
      threads.assign(parked_.end() - taken, parked_.end());
      parked_.resize(parked_.size() - taken);
    }
    while (static_cast<int>(threads.size()) < count) threads.push_back(StartThread());
    for (int index = 0; index < count; ++index) {
      ParkedThread& thread = *threads[index];
      {
        std::lock_guard lock(thread.mutex);
        thread.crew = &crew;
        thread.index = index;
      }
      thread.woken.notify_one();
    }
  }

  void Reserve(int count) {
    std::lock_guard lock(mutex_);
    while (static_cast<int>(parked_.size()) < count) parked_.push_back(StartThread());
  }

 private:
  ParkedThread* StartThread() {
    // Never freed, as the pool's threads are never ended.
    auto* thread = new ParkedThread;
    std::thread([this, thread] { Serve(*thread); }).detach();
    return thread;
  }

  void Serve(ParkedThread& thread) {
    for (;;) {
      ThreadCrew* crew;
      int index;
      {
        std::unique_lock lock(thread.mutex);
        thread.woken.wait(lock, [&] { return thread.crew != nullptr; });
        crew = thread.crew;
        index = thread.index;
        thread.crew = nullptr;
      }
      crew->job(index);
      // Parked again before the crew hears of the return, so that a crew started right after
      // this one finds the thread parked.
      {
        std::lock_guard lock(mutex_);
        parked_.push_back(&thread);
      }
      std::lock_guard lock(crew->mutex);
      if (--crew->running == 0) crew->all_returned.notify_all();
    }
  }

  std::mutex mutex_;
  std::vector<ParkedThread*> parked_;
};

// Never destroyed: its threads outlive the program's static objects.
ThreadPool& Pool() {
  static ThreadPool* const pool = new ThreadPool;
  return *pool;
}

}  // namespace

ParkedThreads::ParkedThreads(int count, std::function<void(int)> job)
    : crew_(std::make_unique<ThreadCrew>()) {
  crew_->job = std::move(job);
  crew_->running = count;
  Pool().Start(*crew_, count);
}

void ParkedThreads::Reserve(int count) {
  Pool().Reserve(count);
}

ParkedThreads::~ParkedThreads() {
  std::unique_lock lock(crew_->mutex);
  crew_->all_returned.wait(lock, [&] { return crew_->running == 0; });
}
