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
// The counting itself neither allocates nor locks. Nothing here may be used by the program itself.
#include <dlfcn.h>
#include <jack/jack.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Initial-exec: reaching a thread-local from malloc must not itself allocate.
__attribute__((tls_model("initial-exec"))) thread_local bool tInCallback = false;
std::atomic<uint64_t> gAllocations{0}, gFrees{0}, gLocks{0};

struct Watched {
  char name[64] = {};
  JackProcessCallback callback = nullptr;
  void* argument = nullptr;
  std::atomic<uint64_t> blocks{0};
  std::atomic<uint32_t> histogram[kBins];
};
Watched gClients[kClients];
std::atomic<size_t> gClientCount{0};

uint64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

int Watch(jack_nframes_t frames, void* argument) {
  Watched& client = *static_cast<Watched*>(argument);
  const uint64_t start = NowNs();
  tInCallback = true;
  const int answer = client.callback(frames, client.argument);
  tInCallback = false;
  const uint64_t micros = (NowNs() - start) / 1000;
  client.histogram[micros < kBins ? micros : kBins - 1].fetch_add(1, std::memory_order_relaxed);
  client.blocks.fetch_add(1, std::memory_order_relaxed);
  return answer;
}

void Count(std::atomic<uint64_t>& counter) {
  if (tInCallback) counter.fetch_add(1, std::memory_order_relaxed);
}

void WriteReport(const char* path) {
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s.part", path);
  FILE* file = std::fopen(temporary, "w");
  if (!file) return;
  std::fprintf(file, "allocations %llu\nfrees %llu\nlocks %llu\n",
               static_cast<unsigned long long>(gAllocations.load()),
               static_cast<unsigned long long>(gFrees.load()), static_cast<unsigned long long>(gLocks.load()));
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
  std::fclose(file);
  std::rename(temporary, path);
}

void* Reporter(void* path) {
  for (;;) {
    WriteReport(static_cast<const char*>(path));
    sleep(1);
  }
  return nullptr;
}

__attribute__((constructor)) void StartReporter() {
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
  Count(gAllocations);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count(gAllocations);
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  Count(gAllocations);
  return __libc_realloc(memory, size);
}
void* memalign(size_t alignment, size_t size) {
  Count(gAllocations);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count(gAllocations);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** memory, size_t alignment, size_t size) {
  Count(gAllocations);
  *memory = __libc_memalign(alignment, size);
  return *memory ? 0 : 12;  // ENOMEM
}
void free(void* memory) {
  if (memory) Count(gFrees);
  __libc_free(memory);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Real = int (*)(pthread_mutex_t*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  Count(gLocks);
  return real(mutex);
}

}  // extern "C"
