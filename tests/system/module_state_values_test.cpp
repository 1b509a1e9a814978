// A song whose module state holds a value that cannot be read, opened in the real program on a private
// PulseAudio server: the module keeps every other value of its state, the log names what was dropped, and the
// song saved back holds what was kept.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr ModuleKind kDcOffset{"INTERNAL", "DCOFFSET", 0, 8, 8, 2};

class StateValuesOnPulse : public ModuleShowOnPulse {};

// The offset and the switch port "Bypass", which holds a real number's text as an older writer left it, in
// the module's state, in one of its presets and in a scene snapshot; each reader keeps the offset.
TEST_F(StateValuesOnPulse, AnUnreadableValueLosesOnlyItselfAndIsLogged) {
  const fs::path song = folder_ / "state-values.kdl";
  SongBuilder("State values")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 40, 40)
      .Module(11, kDcOffset, "DC Offset", 240, 40, "0")
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 11, 0)
      .State(11,
             "<module-state usize=\"2\"><full-state><pdata value=\"0.25\" /><pdata value=\"4.29497e+09\" />"
             "</full-state></module-state>"
             "<module-presets usize=\"2\" pattern=\"AA\" apid=\"127\" upper=\"127\">"
             "<preset pid=\"0\" name=\"Half\"><pdata value=\"0.5\" /><pdata value=\"1e3\" /></preset>"
             "</module-presets>")
      .Section(
          "<scene-snapshots asid=\"127\"><scene-snapshot name=\"Low\" sid=\"0\" count=\"1\">"
          "<preset uid=\"11\"><pdata value=\"-0.5\" /><pdata value=\"on\" /></preset></scene-snapshot>"
          "</scene-snapshots>")
      .Write(song);
  Start(song);
  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(SavedValues(saved, 11), testing::Pointwise(testing::DoubleNear(1e-6), {0.25, 0.0, 0.5, 0.0}))
      << saved;
  EXPECT_THAT(saved, testing::ContainsRegex(
                         "<preset uid=\"11\">\\s*<pdata value=\"-0.5\" />\\s*<pdata value=\"0\" />"))
      << saved;
  const std::string log = Log();
  for (const char* text : {"4.29497e+09", "1e3", "on"})
    EXPECT_THAT(log, testing::HasSubstr("UNREADABLE PRESET VALUE DROPPED (DC Offset, cell 1: \"" +
                                        std::string(text) + "\")"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("INVALID MODULE CONFIG CHUNK")));
}

}  // namespace
}  // namespace kd::test
