#include "render/parked_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The runs of one ParkedThreads, how many have not yet returned, and, while threads are not
// kept, the first thread started for them alone (which starts and joins the others).
struct ThreadCrew {
  std::function<void(int)> job;
  std::mutex mutex;
  std::condition_variable all_returned;
  int running = 0;
  std::vector<std::thread> own_threads;
};

namespace {

// One thread of the pool: parked until given a run (or told to end), then parked again.
struct ParkedThread {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable woken;
  ThreadCrew* crew = nullptr;  // the run to do, with `index`; null while parked
  int index = 0;
  bool ending = false;
};

class ThreadPool {
 public:
  bool keeps() {
    std::lock_guard lock(mutex_);
    return keep_;
  }

  void Keep(bool keep) {
    std::vector<ParkedThread*> ending;
    {
      std::lock_guard lock(mutex_);
      keep_ = keep;
      if (!keep) ending.swap(parked_);
    }
    for (ParkedThread* thread : ending) {
      {
        std::lock_guard lock(thread->mutex);
        thread->ending = true;
      }
      thread->woken.notify_one();
      thread->thread.join();
      delete thread;
    }
  }

  // Starts the crew's runs: on parked threads, all taken at once (so that the runs which return
  // at once and park again do not contend with the taking), then on new ones.
  void Start(ThreadCrew& crew, int count) {
    std::vector<ParkedThread*> threads;
    bool keep;
    {
      std::lock_guard lock(mutex_);
      keep = keep_;
      const int taken = keep ? std::min<int>(count, static_cast<int>(parked_.size())) : 0;
      threads.assign(parked_.end() - taken, parked_.end());
      parked_.resize(parked_.size() - taken);
    }
    if (!keep) {
      if (count > 0) crew.own_threads.emplace_back(RunOwnThreads, std::ref(crew), 0, count);
      return;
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
    if (!keep_) return;
    while (static_cast<int>(parked_.size()) < count) parked_.push_back(StartThread());
  }

 private:
  static void Returned(ThreadCrew& crew) {
    std::lock_guard lock(crew.mutex);
    if (--crew.running == 0) crew.all_returned.notify_all();
  }

  // Runs `first` ... first + count - 1 on this thread and count - 1 new ones, started as a tree
  // (each starts half of the rest before its own run), so that no run waits for many thread
  // starts in a row before it begins. Returns once its own run has returned and the threads it
  // started are joined.
  static void RunOwnThreads(ThreadCrew& crew, int first, int count) {
    std::vector<std::thread> started;
    while (count > 1) {
      const int half = count / 2;
      started.emplace_back(RunOwnThreads, std::ref(crew), first + count - half, half);
      count -= half;
    }
    crew.job(first);
    Returned(crew);
    for (std::thread& thread : started) thread.join();
  }

  ParkedThread* StartThread() {
    auto* thread = new ParkedThread;  // deleted when the pool ends it
    thread->thread = std::thread([this, thread] { Serve(*thread); });
    return thread;
  }

  void Serve(ParkedThread& thread) {
    for (;;) {
      ThreadCrew* crew;
      int index;
      {
        std::unique_lock lock(thread.mutex);
        thread.woken.wait(lock, [&] { return thread.crew != nullptr || thread.ending; });
        if (thread.ending) return;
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
      Returned(*crew);
    }
  }

  std::mutex mutex_;
  bool keep_ = false;
  std::vector<ParkedThread*> parked_;
};

// Never destroyed: kept threads may outlive the program's static objects.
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

ParkedThreads::~ParkedThreads() {
  {
    std::unique_lock lock(crew_->mutex);
    crew_->all_returned.wait(lock, [&] { return crew_->running == 0; });
  }
  for (std::thread& thread : crew_->own_threads) thread.join();
}

bool ParkedThreads::KeepsThreads() {
  return Pool().keeps();
}

void ParkedThreads::KeepThreads(bool keep) {
  Pool().Keep(keep);
}

void ParkedThreads::Reserve(int count) {
  Pool().Reserve(count);
}
