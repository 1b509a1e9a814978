// Watches the audio thread of a real program from outside, loaded into it with LD_PRELOAD: each JACK process
// callback the program sets is wrapped, and while one runs, every allocation, free and mutex lock on its
// thread is counted and the callback's time goes into its client's histogram. Once a second a reporter
// thread writes the counts and the histograms to the file named by KORVANDA_AUDIO_WATCH (replaced whole, so
// that a reader never sees half of it):
//
//   allocations N
//   frees N
//   locks N
//   client <name> blocks N histogram <microseconds>:<blocks> ...   (the nonzero bins only)
//
// The first offence of each kind also leaves where it happened: the callback's client, the thread's id and
// name, and the return addresses of its stack (the watch's own frames left out), each as the file it lies in
// and the offset in that file's image, ready for addr2line, with the nearest dynamic symbol as a hint:
//
//   offence <allocation|free|lock> <its number among them> <thread id> <client> <thread name>
//   frame <kind> <offset in hex> <nearest dynamic symbol or -> <file>
//
// Creating the file "<report>.arm" forgets the offences recorded so far, so that the next of each kind is
// the one kept (the watch deletes the file when it has done so): a reader that is not interested in what
// happened while the program settled arms the watch when its measurement starts.
//
// Counting and recording neither allocate nor lock: the stack is walked with the unwinder that backtrace()
// loads once at start-up, into preallocated records. Nothing here may be used by the program itself.
#include <dlfcn.h>
#include <execinfo.h>
#include <jack/jack.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

constexpr size_t kBins = 100000;  // one a microsecond, up to 100 ms; longer blocks go to the last bin
constexpr size_t kClients = 32;
constexpr int kFrames = 64;

struct Watched {
  char name[64] = {};
  JackProcessCallback callback = nullptr;
  void* argument = nullptr;
  std::atomic<uint64_t> blocks{0};
  std::atomic<uint32_t> histogram[kBins];
};
Watched gClients[kClients];
std::atomic<size_t> gClientCount{0};

// The client whose callback runs on this thread, if any. Initial-exec: reaching a thread-local from malloc
// must not itself allocate.
__attribute__((tls_model("initial-exec"))) thread_local const Watched* tInCallback = nullptr;

enum Kind { kAllocation, kFree, kLock, kKinds };
constexpr const char* kKindNames[kKinds] = {"allocation", "free", "lock"};
std::atomic<uint64_t> gCounts[kKinds];

// Where the first offence of a kind happened. The audio thread claims an empty record, fills it and marks
// it ready; only the reporter empties it again.
enum RecordState { kEmpty, kFilling, kReady };
struct Offence {
  std::atomic<int> state{kEmpty};
  uint64_t number = 0;
  const Watched* client = nullptr;
  long thread = 0;
  char threadName[17] = {};
  void* frames[kFrames] = {};
  int depth = 0;
};
Offence gOffences[kKinds];

uint64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

int Watch(jack_nframes_t frames, void* argument) {
  Watched& client = *static_cast<Watched*>(argument);
  const uint64_t start = NowNs();
  tInCallback = &client;
  const int answer = client.callback(frames, client.argument);
  tInCallback = nullptr;
  const uint64_t micros = (NowNs() - start) / 1000;
  client.histogram[micros < kBins ? micros : kBins - 1].fetch_add(1, std::memory_order_relaxed);
  client.blocks.fetch_add(1, std::memory_order_relaxed);
  return answer;
}

void Record(Offence& offence, uint64_t number, const Watched* client) {
  int empty = kEmpty;
  if (!offence.state.compare_exchange_strong(empty, kFilling, std::memory_order_acquire)) return;
  // What the walk does itself is not the program's.
  tInCallback = nullptr;
  offence.number = number;
  offence.client = client;
  offence.thread = syscall(SYS_gettid);
  prctl(PR_GET_NAME, offence.threadName);
  offence.depth = backtrace(offence.frames, kFrames);
  tInCallback = client;
  offence.state.store(kReady, std::memory_order_release);
}

void Count(Kind kind) {
  const Watched* client = tInCallback;
  if (!client) return;
  const uint64_t number = gCounts[kind].fetch_add(1, std::memory_order_relaxed) + 1;
  if (gOffences[kind].state.load(std::memory_order_relaxed) == kEmpty) Record(gOffences[kind], number, client);
}

// The frames of the program, in the file each lies in: a return address less one, so that it falls in the
// call it returns from.
void WriteFrames(FILE* file, Kind kind, const Offence& offence) {
  Dl_info own{};
  dladdr(reinterpret_cast<void*>(&Count), &own);
  bool inWatch = true;
  for (int i = 0; i < offence.depth; ++i) {
    Dl_info info{};
    const auto address = reinterpret_cast<uintptr_t>(offence.frames[i]);
    if (!dladdr(offence.frames[i], &info) || !info.dli_fname) {
      inWatch = false;
      std::fprintf(file, "frame %s %zx - ?\n", kKindNames[kind], static_cast<size_t>(address));
      continue;
    }
    if (inWatch && info.dli_fbase == own.dli_fbase) continue;
    inWatch = false;
    // The program itself is named as it was started, maybe relative to its working folder.
    char path[PATH_MAX];
    const char* named = info.dli_fname;
    if (named[0] == '\0' || !realpath(named, path)) {
      const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
      path[length > 0 ? length : 0] = '\0';
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::fprintf(file, "frame %s %zx %s %s\n", kKindNames[kind], static_cast<size_t>(address - 1 - base),
                 info.dli_sname ? info.dli_sname : "-", path);
  }
}

void WriteReport(const char* path) {
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s.part", path);
  FILE* file = std::fopen(temporary, "w");
  if (!file) return;
  std::fprintf(file, "allocations %llu\nfrees %llu\nlocks %llu\n",
               static_cast<unsigned long long>(gCounts[kAllocation].load()),
               static_cast<unsigned long long>(gCounts[kFree].load()),
               static_cast<unsigned long long>(gCounts[kLock].load()));
  const size_t clients = std::min(gClientCount.load(std::memory_order_acquire), kClients);
  for (size_t c = 0; c < clients; ++c) {
    Watched& client = gClients[c];
    std::fprintf(file, "client %s blocks %llu histogram", client.name,
                 static_cast<unsigned long long>(client.blocks.load()));
    for (size_t bin = 0; bin < kBins; ++bin) {
      if (const uint32_t count = client.histogram[bin].load(std::memory_order_relaxed))
        std::fprintf(file, " %zu:%u", bin, count);
    }
    std::fputc('\n', file);
  }
  for (int kind = 0; kind < kKinds; ++kind) {
    const Offence& offence = gOffences[kind];
    if (offence.state.load(std::memory_order_acquire) != kReady) continue;
    std::fprintf(file, "offence %s %llu %ld %s %s\n", kKindNames[kind],
                 static_cast<unsigned long long>(offence.number), offence.thread, offence.client->name,
                 offence.threadName[0] ? offence.threadName : "-");
    WriteFrames(file, static_cast<Kind>(kind), offence);
  }
  std::fclose(file);
  std::rename(temporary, path);
}

// Forgets the offences recorded when the reader asks for it; one being filled is forgotten next time.
void RearmWhenAsked(const char* path) {
  char arm[4096];
  std::snprintf(arm, sizeof arm, "%s.arm", path);
  if (access(arm, F_OK) != 0) return;
  bool all = true;
  for (Offence& offence : gOffences) {
    int ready = kReady;
    if (!offence.state.compare_exchange_strong(ready, kEmpty, std::memory_order_acq_rel) && ready == kFilling)
      all = false;
  }
  if (all) unlink(arm);
}

void* Reporter(void* path) {
  for (;;) {
    RearmWhenAsked(static_cast<const char*>(path));
    WriteReport(static_cast<const char*>(path));
    sleep(1);
  }
  return nullptr;
}

__attribute__((constructor)) void StartReporter() {
  // The first walk loads the unwinder, which allocates: it must not happen on the audio thread.
  void* frames[4];
  backtrace(frames, 4);
  static char path[4096];
  const char* named = std::getenv("KORVANDA_AUDIO_WATCH");
  if (!named || std::strlen(named) >= sizeof path) return;
  std::strcpy(path, named);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Reporter, path) == 0) pthread_detach(thread);
}

}  // namespace

extern "C" {

int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* argument) {
  using Real = int (*)(jack_client_t*, JackProcessCallback, void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
  const size_t slot = gClientCount.load(std::memory_order_relaxed);
  if (!callback || slot >= kClients) return real(client, callback, argument);
  Watched& watched = gClients[slot];
  std::snprintf(watched.name, sizeof watched.name, "%s", jack_get_client_name(client));
  watched.callback = callback;
  watched.argument = argument;
  gClientCount.store(slot + 1, std::memory_order_release);
  return real(client, Watch, &watched);
}

void* malloc(size_t size) {
  Count(kAllocation);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count(kAllocation);
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  Count(kAllocation);
  return __libc_realloc(memory, size);
}
void* memalign(size_t alignment, size_t size) {
  Count(kAllocation);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count(kAllocation);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** memory, size_t alignment, size_t size) {
  Count(kAllocation);
  *memory = __libc_memalign(alignment, size);
  return *memory ? 0 : 12;  // ENOMEM
}
void free(void* memory) {
  if (memory) Count(kFree);
  __libc_free(memory);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Real = int (*)(pthread_mutex_t*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  Count(kLock);
  return real(mutex);
}

}  // extern "C"
