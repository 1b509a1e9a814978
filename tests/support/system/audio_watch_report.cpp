/*
 * Turns the watch's text report into a WatchReport, compares two such reports and describes an
 * offence with source places. ReadWatch goes line by line by the first word, and frame lines
 * attach to the offence read last. Arming works through a marker file beside the report: ArmWatch
 * creates it and WatchArmed looks for its absence. Percentile takes two reports of the same
 * client, an earlier and a later one, and Described takes one offence out of a report.
 */
#include "support/system/audio_watch_report.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace kd::test {

namespace {

// The rest of the line after the words read so far, without its leading space.
std::string Rest(std::istringstream& words) {
  std::string rest;
  std::getline(words, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

fs::path ArmFile(const fs::path& path) { return fs::path(path.string() + ".arm"); }

}  // namespace

const WatchOffence* WatchReport::Offence(std::string_view kind) const {
  // The pointer goes into this report's own vector, so it holds only while the report lives and
  // its offences are not changed.
  for (const WatchOffence& offence : offences) {
    if (offence.kind == kind) return &offence;
  }
  return nullptr;
}

std::optional<WatchReport> ReadWatch(const fs::path& path, std::string_view client) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  WatchReport report;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string word, name;
    words >> word;
    if (word == "allocations") {
      words >> report.allocations;
    } else if (word == "frees") {
      words >> report.frees;
    } else if (word == "locks") {
      words >> report.locks;
    } else if (word == "client" && (words >> name) && name == client) {
      // After the name come a word, the block count, another word and then pairs of time and
      // blocks: "300" and "40:250 60:50" give 300 blocks and a histogram of {40: 250, 60: 50}. A
      // pair without a colon discards the whole report.
      uint64_t blocks = 0;
      std::map<uint32_t, uint64_t> histogram;
      words >> word >> blocks >> word;
      while (words >> word) {
        const size_t colon = word.find(':');
        if (colon == std::string::npos) return std::nullopt;
        histogram[std::stoul(word.substr(0, colon))] = std::stoull(word.substr(colon + 1));
      }
      // Strictly more blocks are needed to replace an earlier line of the same client, so the
      // first of two equal ones stays and a line with 0 blocks changes nothing.
      if (blocks > report.blocks) {
        report.blocks = blocks;
        report.histogram = std::move(histogram);
      }
    } else if (word == "offence") {
      WatchOffence offence;
      if (!(words >> offence.kind >> offence.number >> offence.thread >> offence.client)) return std::nullopt;
      // The thread's name comes last on the line because it may hold spaces.
      offence.threadName = Rest(words);
      report.offences.push_back(std::move(offence));
    } else if (word == "frame") {
      std::string kind, offset;
      WatchOffence::Frame frame;
      // A frame must follow an offence of its own kind. The emptiness test stands before back(),
      // which needs an element.
      if (!(words >> kind >> offset >> frame.symbol) || report.offences.empty() ||
          report.offences.back().kind != kind)
        return std::nullopt;
      frame.offset = std::stoull(offset, nullptr, 16);
      frame.file = Rest(words);
      report.offences.back().frames.push_back(std::move(frame));
    }
  }
  if (report.blocks == 0) return std::nullopt;
  return report;
}

void ArmWatch(const fs::path& path) { std::ofstream(ArmFile(path)).put('\n'); }

// This is also true when the watch was never armed, so it tells something only after ArmWatch.
bool WatchArmed(const fs::path& path) { return !fs::exists(ArmFile(path)); }

uint32_t Percentile(const WatchReport& earlier, const WatchReport& later, double share) {
  std::map<uint32_t, uint64_t> difference;
  uint64_t total = 0;
  for (const auto& [micros, blocks] : later.histogram) {
    const auto before = earlier.histogram.find(micros);
    // The subtraction is unsigned, so no count may be smaller in the later report than in the
    // earlier one.
    const uint64_t added = blocks - (before == earlier.histogram.end() ? 0 : before->second);
    if (added) difference[micros] = added;
    total += added;
  }
  uint64_t seen = 0;
  for (const auto& [micros, blocks] : difference) {
    seen += blocks;
    // With 90 new blocks at 40 and 10 at 60, a share of 0.95 needs 95 of the 100: 90 is too few,
    // so the answer is 60. Without new blocks the loop does not run and the answer is 0.
    if (static_cast<double>(seen) >= share * static_cast<double>(total)) return micros;
  }
  return 0;
}

std::string Described(const WatchOffence& offence, const XServer& server) {
  // One addr2line a file, each address answered on a line of its own, the calls inlined there after it.
  std::map<std::string, std::map<uint64_t, std::string>> places;
  // The subscript alone makes an empty entry, so an address that occurs in several frames is asked
  // for once.
  for (const WatchOffence::Frame& frame : offence.frames) places[frame.file][frame.offset];
  for (auto& [file, offsets] : places) {
    // These places stay empty and are printed below as a bare address.
    if (file == "?") continue;
    std::vector<std::string> argv = {"addr2line", "-a", "-p", "-f", "-C", "-i", "-e", file};
    for (const auto& entry : offsets) {
      std::ostringstream hex;
      hex << "0x" << std::hex << entry.first;
      argv.push_back(hex.str());
    }
    std::istringstream answer(server.Output(argv));
    std::string* place = nullptr;
    for (std::string line; std::getline(answer, line);) {
      if (line.rfind("0x", 0) == 0) {
        const size_t colon = line.find(": ");
        // Parsing the echoed address back to a number makes its leading zeros irrelevant. Lines
        // without an address belong to the place found last, and the map keeps that pointer valid.
        const auto found = offsets.find(std::stoull(line.substr(0, colon), nullptr, 16));
        place = found == offsets.end() || colon == std::string::npos ? nullptr : &found->second;
        if (place) *place = line.substr(colon + 2);
      } else if (place) {
        *place += "\n      " + line.substr(line.find_first_not_of(' '));
      }
    }
  }
  std::ostringstream text;
  text << "first " << offence.kind << " (number " << offence.number << ") in the callback of client "
       << offence.client << ", on thread " << offence.thread << " \"" << offence.threadName
       << "\" (in a stripped library a name is only the nearest exported one):\n";
  int depth = 0;
  for (const WatchOffence::Frame& frame : offence.frames) {
    const std::string& place = places[frame.file][frame.offset];
    text << "  #" << depth++ << " ";
    // The stream goes back to decimal after the address, or the depth of a later frame 10 would be
    // printed as "a".
    if (place.empty() || place.rfind("??", 0) == 0)
      text << "?? at 0x" << std::hex << frame.offset << std::dec
           << (frame.symbol == "-" ? std::string() : ", after " + frame.symbol);
    else
      text << place;
    text << "  [" << fs::path(frame.file).filename().string() << "]\n";
  }
  return text.str();
}

}  // namespace kd::test
