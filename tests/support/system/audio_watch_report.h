// What the audio-thread watch (support/preload/audio_thread_watch.cpp) reports from inside a program: its
// counts, a client's block times, and where the first offence of each kind happened, told in the words of
// the program's own sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/gui/x_server.h"

namespace kd::test {

struct WatchOffence {
  struct Frame {
    uint64_t offset = 0;  // in the file's image
    std::string symbol;   // the nearest dynamic symbol, or "-"
    std::string file;
  };
  std::string kind;     // "allocation", "free" or "lock"
  uint64_t number = 0;  // its place among the offences of its kind
  long thread = 0;
  std::string client, threadName;
  std::vector<Frame> frames;
};

struct WatchReport {
  uint64_t allocations = 0, frees = 0, locks = 0;
  // The blocks of the named client: of the one that ran longest where a program opened it more than once.
  uint64_t blocks = 0;
  std::map<uint32_t, uint64_t> histogram;  // microseconds to blocks
  std::vector<WatchOffence> offences;

  const WatchOffence* Offence(std::string_view kind) const;
};

// The last report, or nothing while the watch has seen no block of `client`.
std::optional<WatchReport> ReadWatch(const std::filesystem::path& path, std::string_view client);
// Asks the watch to forget the offences so far and keep the next of each kind.
void ArmWatch(const std::filesystem::path& path);
// Whether the watch has done so.
bool WatchArmed(const std::filesystem::path& path);

// The blocks of the later report that the earlier one had not seen, as the smallest time that this share of
// them stays within.
uint32_t Percentile(const WatchReport& earlier, const WatchReport& later, double share);

// The offence with its stack symbolised by addr2line (run through the server), one frame a line.
std::string Described(const WatchOffence& offence, const XServer& server);

}  // namespace kd::test
