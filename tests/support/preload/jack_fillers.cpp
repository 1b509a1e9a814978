// Takes every client place of a JACK server, for the tests of a busy server, from a process of its own: no
// client of the test's process is closed while it takes note of a thousand others. Opens clients
// "filler<n>" until the server turns one away, then writes "<clients held> <status of the refusal>". On the
// line "free" it closes its last client and answers "freed". It holds the others until it is killed.
#include <jack/jack.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/jack_clients.h"

int main() {
  std::vector<jack_client_t*> fillers;
  jack_status_t status{};
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "filler" + std::to_string(i);
    jack_client_t* filler = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!filler) break;
    fillers.push_back(filler);
  }
  std::printf("%zu %d\n", fillers.size(), static_cast<int>(status));
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strcmp(line, "free\n") != 0 || fillers.empty()) continue;
    kd::sound::CloseClient(fillers.back());
    fillers.pop_back();
    std::printf("freed\n");
    std::fflush(stdout);
  }
  // Killed, normally; the clients of a test that went before go with the process.
  for (;;) ::pause();
}
