// Songs for the programs' own tests, written as the program writes a live file: the master and the sound
// card channels it uses, the modules and their links, the screens' grid and the panels on it, the modules'
// states and whatever other section of the data a test needs. A file that a test damages or writes as an
// older program did is written by hand instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kd::test {

// A kind of module as a live file names it: its catalogue type and name, a plug-in's id, and its inputs,
// outputs, control ports and note ports.
struct ModuleKind {
  const char* type;
  const char* cname;
  uint32_t cuid;
  int iports, oports, cports;
  int nports = 0;
};

// The test tone (444 Hz at -24 dB), the gains, the stereo pan.
inline constexpr ModuleKind kToneModule{"INTERNAL", "SINTESTGEN1", 0, 0, 1, 2};
inline constexpr ModuleKind kGainModule{"INTERNAL", "ASYMGAIN", 0, 1, 1, 1};
inline constexpr ModuleKind kAmpGainModule{"INTERNAL", "CAMOGAIN1", 0, 1, 1, 1};
inline constexpr ModuleKind kPanModule{"INTERNAL", "STPAN", 0, 1, 2, 1};
// The one-shot sampler.
inline constexpr ModuleKind kSamplerModule{"INTERNAL", "ROVUDUZ-MTS1", 0, 0, 2, 5};
// The host's own test plug-ins: stereo effects with five parameters, ids 'KD' and their number.
inline constexpr ModuleKind kRecorderPlugin{"VST", "recorder", 0x4B440001, 2, 2, 5};
inline constexpr ModuleKind kChunksPlugin{"VST", "chunks", 0x4B440003, 2, 2, 5};
inline constexpr ModuleKind kCrasherPlugin{"VST", "crasher", 0x4B440005, 2, 2, 5};
inline constexpr ModuleKind kHangerPlugin{"VST", "hanger", 0x4B440006, 2, 2, 5};
inline constexpr ModuleKind kEditorPlugin{"VST", "EDITOR", 0x4B440007, 2, 2, 5};
// The test instrument: stereo out, played through its one MIDI input.
inline constexpr ModuleKind kInstrumentPlugin{"VST", "instrument", 0x4B440002, 0, 2, 5, 1};

class SongBuilder {
 public:
  // The title is the document's, as the main window's caption shows it.
  explicit SongBuilder(std::string title = {});

  // The master module's catalogue name; the stereo master unless set.
  SongBuilder& Master(std::string cname);
  // The sound card channels the master opens, a '1' for each from the first on ("11": the first two).
  SongBuilder& Inputs(std::string channels);
  SongBuilder& Outputs(std::string channels);
  // A module at its place in the patch bay; uids from 10 on, the master's is 0. The wrapper is the type of
  // its panel, the module's default when empty.
  SongBuilder& Module(int uid, const ModuleKind& kind, std::string name, int x, int y,
                      const std::string& wrapper = {});
  // A link as the file holds it, the receiving end first: `dest_uid`'s output `dpin` into `src_uid`'s input
  // `spin` (the master's outputs are its inputs here, its inputs its outputs).
  SongBuilder& Link(int src_uid, int spin, int dest_uid, int dpin);
  SongBuilder& Timecode(int format, double offset);
  // The first monitor's grid: its width and height in cells, and which of its eight screens are on.
  SongBuilder& Grid(int width, int height, std::string screens);
  // A panel on a screen of the grid: a module's uid, or "MO" and "MI" for the master's output and input.
  SongBuilder& Panel(std::string uid, int screen, int x, int y);
  // A module's state, the contents of its "module-config".
  SongBuilder& State(int uid, std::string contents);
  // Another section of the data (snapshots, mappings, record groups), as the file holds it.
  SongBuilder& Section(std::string xml);

  std::string Text() const;
  void Write(const std::filesystem::path& file) const;

 private:
  struct Placed {
    std::string uid;
    int screen, x, y;
  };

  std::string title_;
  std::string master_ = "MASTMUSE";
  std::string inputs_, outputs_;
  std::vector<std::string> modules_, links_, states_, sections_;
  std::string timecode_;
  int width_ = 6, height_ = 12;
  std::string screens_ = "10000000";
  bool grid_ = false;
  std::vector<Placed> panels_;
};

}  // namespace kd::test
