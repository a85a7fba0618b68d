#include "render/parked_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#define CARDIOID_CREW_STACKS 1
#else
#define CARDIOID_CREW_STACKS 0
#endif

// The runs of one ParkedThreads, how many have not yet returned, and, while threads are not
// kept, the threads started for them alone (on Linux all from the starting thread, elsewhere
// the first of a tree, which starts and joins the others).
struct ThreadCrew {
  std::function<void(int)> job;
  std::mutex mutex;
  std::condition_variable all_returned;
  int running = 0;
  std::vector<std::thread> own_threads;
#if CARDIOID_CREW_STACKS
  // The threads started for the crew alone on stacks of one mapping, and what each runs.
  struct Run {
    ThreadCrew* crew;
    int index;
  };
  std::vector<Run> runs;
  cpu_set_t allowed;  // the processors a run may move to once it runs
  std::vector<pthread_t> started;
  void* stacks = nullptr;
  size_t stacks_bytes = 0;
#endif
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
      if (count > 0 && !StartOnOwnStacks(crew, count))
        crew.own_threads.emplace_back(RunOwnThreads, std::ref(crew), 0, count);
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

#if CARDIOID_CREW_STACKS
  // Starts the crew's runs from this thread, each on a stack of one mapping made first (below
  // each stack a page that is not mapped) and on a processor of its own, the ones after this
  // thread's in turn. A thread whose stack is mapped as it starts holds the process's memory map
  // for writing while the threads already running wait at their page faults; and a new thread
  // tends to be queued on the processor of the thread that started it, which goes on
  // computing, and to wait there for milliseconds. Each run frees itself to move once it runs.
  // False when the mapping cannot be made, and nothing is started.
  static bool StartOnOwnStacks(ThreadCrew& crew, int count) {
    constexpr size_t kStack = size_t{1} << 20;
    const size_t guard = static_cast<size_t>(std::max(sysconf(_SC_PAGESIZE), 4096L));
    const size_t each = guard + kStack;
    void* stacks = mmap(nullptr, each * count, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) return false;
    auto stack_of = [&](int index) { return static_cast<char*>(stacks) + index * each + guard; };
    for (int index = 0; index < count; ++index) {
      if (mprotect(stack_of(index), kStack, PROT_READ | PROT_WRITE) != 0) {
        munmap(stacks, each * count);
        return false;
      }
    }
    crew.stacks = stacks;
    crew.stacks_bytes = each * count;
    cpu_set_t& allowed = crew.allowed;
    CPU_ZERO(&allowed);
    const bool placed =
        sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
    std::vector<int> processors;
    for (int cpu = 0; placed && cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
    const int here = sched_getcpu();
    const int home = static_cast<int>(std::find(processors.begin(), processors.end(), here) -
                                      processors.begin());
    crew.runs.reserve(count);  // not moved once a thread holds its run
    for (int index = 0; index < count; ++index) {
      crew.runs.push_back({&crew, index});
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstack(&attributes, stack_of(index), kStack);
      if (placed) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processors[(home + 1 + index) % processors.size()], &one);
        pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
      }
      pthread_t thread;
      if (pthread_create(&thread, &attributes, RunOnOwnStack, &crew.runs.back()) == 0) {
        crew.started.push_back(thread);
      } else {  // a thread of the usual kind, then
        crew.own_threads.emplace_back([&crew, index] {
          crew.job(index);
          Returned(crew);
        });
      }
      pthread_attr_destroy(&attributes);
    }
    return true;
  }

  static void* RunOnOwnStack(void* argument) {
    ThreadCrew::Run& run = *static_cast<ThreadCrew::Run*>(argument);
    const cpu_set_t& allowed = run.crew->allowed;
    if (CPU_COUNT(&allowed) > 1) pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
    run.crew->job(run.index);
    Returned(*run.crew);
    return nullptr;
  }
#else
  static bool StartOnOwnStacks(ThreadCrew&, int) {
    return false;
  }
#endif

 public:
  // Joins the threads started for the crew alone; it has no run left.
  static void JoinOwnThreads(ThreadCrew& crew) {
    for (std::thread& thread : crew.own_threads) thread.join();
#if CARDIOID_CREW_STACKS
    for (pthread_t thread : crew.started) pthread_join(thread, nullptr);
    if (crew.stacks != nullptr) munmap(crew.stacks, crew.stacks_bytes);
#endif
  }

 private:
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
  ThreadPool::JoinOwnThreads(*crew_);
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
