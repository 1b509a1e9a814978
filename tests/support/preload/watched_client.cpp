// A JACK client that misbehaves on purpose, for the audio-thread watch's own test: its process callback
// takes a lock, allocates and frees in its tenth block, and takes a lock again in every hundredth block
// after that. It runs until it is terminated.
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex gMutex;
void* volatile gKept = nullptr;
std::atomic<unsigned> gBlocks{0};

__attribute__((noinline)) void MisbehaveOnce() {
  std::lock_guard lock(gMutex);
  gKept = std::malloc(64);
  std::free(gKept);
}

__attribute__((noinline)) void LockAgain() { std::lock_guard lock(gMutex); }

int Process(jack_nframes_t, void*) {
  const unsigned block = ++gBlocks;
  if (block == 10) MisbehaveOnce();
  else if (block > 10 && block % 100 == 0) LockAgain();
  return 0;
}

}  // namespace

int main() {
  jack_status_t status;
  jack_client_t* client = jack_client_open("watched", JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "no JACK server\n");
    return 1;
  }
  jack_set_process_callback(client, &Process, nullptr);
  if (jack_activate(client) != 0) return 1;
  for (;;) pause();
}
