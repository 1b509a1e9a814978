// The settings dialog's MIDI input filters in the real program on a private jackd: the gear's notes play the
// test instrument until the global filter, set from the MIDI sheet's filters dialog, drops them; a restart
// keeps the filter, and clearing it brings the notes back.
#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The test instrument: no inputs, two outputs, five parameters, parameter 0 (its gain) at 0.5.
constexpr ModuleKind kInstrument{"VST", "instrument", 0x4B440002, 0, 2, 5};

class MidiFiltersOnJack : public ModuleShowOnJack {
 protected:
  void SetUp() override {
    ModuleShowOnJack::SetUp();
    if (HasFatalFailure()) return;
    CopyTestPlugin("instrument", folder_ / "vst");
    WritePluginConfiguration(
        folder_ / "vst",
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><MIDI-miDeviceMap><MIDI-device "
        "name=\"gear:out\" active_sense=\"0\" routing=\"none\" feedback=\"none\"/></MIDI-miDeviceMap>"
        "<GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<GUI-DisableLoadConfirmations bool=\"1\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
    // The instrument to both outputs, its notes from the first channel of the first MIDI input, the gear.
    song_ = folder_ / "notes.kdl";
    SongBuilder("Notes")
        .Outputs("11")
        .Module(10, kInstrument, "Instrument", 120, 60)
        .Link(0, 0, 10, 0)
        .Link(0, 1, 10, 1)
        .Section(
            "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"10\" npid=\"0\" chan=\"0\" "
            "type=\"2223\" source=\"9\" index=\"1\" /></MIDI-mappings>")
        .Write(song_);
  }

  void Launch() {
    Start(song_);
    ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
  }
  // A note held while the outputs are taped: the left output's peak, or none.
  std::optional<double> Played() {
    gear_.Send({{0x90, 60, 100}});
    const auto levels = TapeOutputs(2);
    gear_.Send({{0x80, 60, 0}});
    if (!levels) return std::nullopt;
    return (*levels)[0];
  }
  bool Heard() {
    return WaitPatiently([&] {
             const auto level = Played();
             return (level && *level > -40.0) || Ended();
           }) &&
           !Ended();
  }
  // The program switches its filters on after it has opened its inputs, at its start and after the
  // settings restart them: a note that comes between the two plays. Once one is dropped, every note is.
  bool Dropped() {
    const auto silent = [&] {
      const auto level = Played();
      return level && *level < -99.0;
    };
    return WaitPatiently([&] { return silent() || Ended(); }) && !Ended() && silent();
  }
  // How often the program has opened its MIDI inputs since it started.
  size_t InputsOpened() {
    const std::string log = ReadFile(DataFolder() / "error_log.xml");
    size_t count = 0;
    for (size_t at = log.find(kInputsOpened); at != std::string::npos; at = log.find(kInputsOpened, at + 1))
      ++count;
    return count;
  }

  // The settings' MIDI sheet, its filters dialog, and the global filter's box and record: the notes' box
  // toggled in the record, the global filter's box toggled, every dialog confirmed.
  void ToggleGlobalNotesFilter() {
    const size_t opened = InputsOpened();
    // The menus take a choice only once the program is ready; the screens show before it is.
    ASSERT_TRUE(WaitReady(*program_)) << Log();
    const std::string settings = SettingsOnSheet(kMidiTab[0], kMidiTab[1]);
    ASSERT_FALSE(settings.empty()) << Log();
    ClickIn(server_, settings, kFiltersButton[0], kFiltersButton[1]);
    const std::string filters = AwaitWindow("^MIDI Filters Configuration$");
    ASSERT_FALSE(filters.empty()) << Log();
    Shot("midi_filters");
    // The focus on the global filter's box; Tab to its Configure.
    SendKeys(server_, filters, {"space", "Tab", "space"});
    const std::string record = AwaitWindow("^MIDI Filter");
    ASSERT_FALSE(record.empty()) << Log();
    // The focus on the notes' box, the first.
    SendKeys(server_, record, {"space"});
    Shot("midi_filter_record");
    SendKeys(server_, record, {"Return"});
    ASSERT_TRUE(Gone(record)) << Log();
    SendKeys(server_, filters, {"Return"});
    ASSERT_TRUE(Gone(filters)) << Log();
    SendKeys(server_, settings, {"Return"});
    ASSERT_TRUE(Gone(settings)) << Log();
    // The settings restart the inputs once the dialog has gone: the gear is connected still until then.
    ASSERT_TRUE(WaitPatiently([&] { return InputsOpened() > opened || Ended(); }) && !Ended()) << Log();
    ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
  }

  static constexpr const char* kInputsOpened = "[OK] MIDI-IN DEVICE(S) OPENED";
  static constexpr int kMidiTab[] = {487, 16}, kFiltersButton[] = {255, 692};
  fs::path song_;
};

TEST_F(MidiFiltersOnJack, TheGlobalFilterDropsTheGearsNotesAndIsKept) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_TRUE(Heard()) << Log();
  ASSERT_NO_FATAL_FAILURE(ToggleGlobalNotesFilter());
  EXPECT_TRUE(Dropped()) << Log();
  Stop();
  // The notes' box drops both note classes, note on and note off.
  const std::string kept = ReadFile(ConfigurationFile());
  const size_t global = kept.find("<MIDI-GlobalInputFilter ");
  ASSERT_NE(global, std::string::npos);
  EXPECT_EQ(kept.substr(global, kept.find("/>", global) + 2 - global),
            "<MIDI-GlobalInputFilter active=\"1\" filters=\"11000000\" />");

  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_TRUE(Dropped()) << Log();
  ASSERT_NO_FATAL_FAILURE(ToggleGlobalNotesFilter());
  EXPECT_TRUE(Heard()) << Log();
}

}  // namespace
}  // namespace kd::test
