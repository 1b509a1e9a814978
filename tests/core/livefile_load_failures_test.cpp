// Every way a live file can fail to load: its box (or its text on the monitors), its log line, its status
// line, and a program left without a document that opens the next file as usual.
#include <gmock/gmock.h>

#include <optional>

#include "base/config.h"
#include "support/base/log_reader.h"
#include "support/core/live_file_rig.h"

namespace kd::test {
namespace {

// A small valid file; each case changes one part of it.
constexpr std::string_view kValid = R"(<?xml version="1.0" encoding="UTF-8" ?>
<KDL-document version="1">
  <file-info><title base64="UXVpZXQgaHVt" /></file-info>
  <patch>
    <connections inputs="00000000000000000000000000000000" in_offset="0" outputs="11000000000000000000000000000000" out_offset="0" />
    <module-list>
      <module type="MASTER" cname="MASTMUSE" />
      <module uid="10" type="INTERNAL" cname="STPAN" uname="Pan" iports="1" oports="2" cports="1" nports="0" version_hi="0" version_lo="0" />
    </module-list>
    <patch-links>
      <patch-link src_uid="0" spin="0" dest_uid="10" dpin="0" />
    </patch-links>
  </patch>
  <KD-data-section>
    <monitors count="1"><monitor width="4" height="4" screens="1" active="0"><module-gui uid="10" screen="0" x="1" y="1" /></monitor></monitors>
  </KD-data-section>
</KDL-document>
)";

// The valid file with each text replaced: the first occurrence, or with `all` every one.
std::string Changed(std::initializer_list<std::pair<std::string_view, std::string_view>> changes,
                    bool all = false) {
  std::string text(kValid);
  for (const auto& [from, to] : changes) {
    size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    for (; at != std::string::npos; at = all ? text.find(from, at + to.size()) : std::string::npos) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}
std::string Changed(std::string_view from, std::string_view to) { return Changed({{from, to}}); }

struct FailureCase {
  const char* name;
  std::string text;
  LoadFailure failure;
};

class LiveFileLoadFailure : public LiveFileTest, public testing::WithParamInterface<FailureCase> {};

// The general log's entry that starts with the text; none when there is none.
std::optional<LoggedItem> LoggedStartingWith(const std::string& start) {
  if (const auto contents = ReadLog(LOG_GENERAL)) {
    for (const LoggedItem& item : contents->items)
      if (item.text.starts_with(start)) return item;
  }
  return std::nullopt;
}

TEST_P(LiveFileLoadFailure, IsReportedWithTheFileAndLeavesNoDocument) {
  const FailureCase& given = GetParam();
  const LIVEFILE_FAILURE_REPORT& report = FailureReport(given.failure);
  const std::filesystem::path file = Write("broken.kdl", given.text);
  const LIVEFILE_LOAD_RESULT result = rig->Load(file);
  EXPECT_EQ(result.failure, given.failure);
  EXPECT_EQ(rig->Document(), nullptr);
  EXPECT_FALSE(rig->frozen);
  ASSERT_EQ(rig->boxes.size(), 1u);
  EXPECT_EQ(rig->boxes[0].Caption, report.caption);
  // The report's text, then the file and what was wrong with it where the reader knows.
  EXPECT_THAT(rig->boxes[0].Text,
              testing::StartsWith(std::string(report.box_text) + "\r\n\r\n" + file.string()));
  EXPECT_EQ(rig->boxes[0].Flags, MBF_OK | report.icon);
  ASSERT_FALSE(rig->statuses.empty());
  EXPECT_EQ(rig->statuses.back(), report.status);
  // Logged as what it is, an error the log window shows, with the file.
  const bool user_visible = report.log_type == LogType::UXError;
  const std::string logged =
      (user_visible ? "[UX-ERROR] " : "[ERROR] ") + std::string(report.log_text) + " (" + file.string();
  const std::optional<LoggedItem> item = LoggedStartingWith(logged);
  ASSERT_TRUE(item) << logged;
  EXPECT_EQ(item->type, user_visible ? "ux-error" : "error");
  EXPECT_FALSE(Logged("[OK] LOADED DOCUMENT"));

  // The program goes on: the next file opens.
  EXPECT_TRUE(rig->Load(Write("good.kdl", kValid)).Loaded());
  EXPECT_EQ(rig->Document()->modules.Count(), 2u);
}

const FailureCase kCases[] = {
    {"NoFile", "", LoadFailure::FileNotParsed},
    {"NotXml", "<KDL-document version=\"1\"><patch>", LoadFailure::FileNotParsed},
    {"OtherRoot", Changed({{"KDL-document", "KDS-document"}}, true), LoadFailure::WrongRoot},
    {"VersionTwo", Changed("version=\"1\"", "version=\"2\""), LoadFailure::WrongVersion},
    {"NoPatch", Changed({{"<patch>", "<patches>"}, {"</patch>", "</patches>"}}),
     LoadFailure::CorruptedContent},
    {"NoConnections", Changed("<connections ", "<connection "), LoadFailure::CorruptedContent},
    {"NoModuleList", Changed({{"<module-list>", "<modules>"}, {"</module-list>", "</modules>"}}),
     LoadFailure::CorruptedContent},
    {"UnknownMaster", Changed("MASTMUSE", "NOMASTER"), LoadFailure::CorruptedContent},
    {"SecondMaster",
     Changed("<module type=\"MASTER\" cname=\"MASTMUSE\" />",
             "<module type=\"MASTER\" cname=\"MASTMUSE\" /><module type=\"MASTER\" cname=\"16MUSE\" />"),
     LoadFailure::CorruptedContent},
    {"NoUid", Changed("uid=\"10\" type", "type"), LoadFailure::CorruptedContent},
    {"UidZero", Changed("uid=\"10\" type", "uid=\"0\" type"), LoadFailure::CorruptedContent},
    {"UidTwice",
     Changed("<module uid=\"10\"",
             "<module uid=\"10\" type=\"ZNM\" cname=\"X\" uname=\"X\" iports=\"0\" "
             "oports=\"0\" cports=\"0\" nports=\"0\" version_hi=\"0\" version_lo=\"0\" "
             "/><module uid=\"10\""),
     LoadFailure::CorruptedContent},
    {"NoPortCount", Changed(" cports=\"1\"", ""), LoadFailure::CorruptedContent},
    {"NoUserName", Changed(" uname=\"Pan\"", ""), LoadFailure::CorruptedContent},
    {"AbsurdPorts", Changed("cports=\"1\"", "cports=\"4000000000\""), LoadFailure::CorruptedContent},
    {"OffsetBeyondTheGrid", Changed("out_offset=\"0\"", "out_offset=\"31\""), LoadFailure::CorruptedContent},
    {"LinkToNoModule", Changed("dest_uid=\"10\"", "dest_uid=\"77\""), LoadFailure::CorruptedContent},
    {"LinkBeyondThePorts", Changed("dpin=\"0\"", "dpin=\"5\""), LoadFailure::CorruptedContent},
    {"PanelOfNoKnownName", Changed("module-gui uid=\"10\"", "module-gui uid=\"X1\""),
     LoadFailure::Unexpected},
};

// The reader's own words for what it refused.
TEST_F(LiveFileTest, ARefusedFileSaysWhyBelowTheReportsText) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case kReasons[] = {
      {"NotXml", "<KDL-document version=\"1\"><patch>", "Error reading"},
      {"OtherRoot", Changed({{"KDL-document", "KDS-document"}}, true),
       "the root element is \"KDS-document\""},
      {"VersionTwo", Changed("version=\"1\"", "version=\"2\""), "version 2"},
  };
  for (const Case& c : kReasons) {
    SCOPED_TRACE(c.name);
    rig->boxes.clear();
    const std::filesystem::path file = Write(std::string(c.name) + ".kdl", c.text);
    rig->Load(file);
    ASSERT_EQ(rig->boxes.size(), 1u);
    const std::string& text = rig->boxes[0].Text;
    const std::string below = text.substr(text.find(file.string()));
    EXPECT_THAT(below, testing::HasSubstr(c.reason));
    EXPECT_EQ(below.find(file.string(), 1), std::string::npos) << "the path stands once: " << below;
  }
}

// A live-set switch asks before it closes the song that plays: what a load refuses before it reads the
// patch is refused the same way, what it refuses later reads, and nothing is told.
TEST_F(LiveFileTest, TheCheckRefusesWhatALoadRefusesBeforeThePatch) {
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool later = c.failure == LoadFailure::CorruptedContent || c.failure == LoadFailure::Unexpected;
    EXPECT_EQ(CheckLiveFile(Write(std::string(c.name) + ".kdl", c.text)).failure,
              later ? LoadFailure::None : c.failure);
  }
  EXPECT_TRUE(CheckLiveFile(Write("good.kdl", kValid)).Reads());
  EXPECT_EQ(CheckLiveFile(Write("gone.kdl", "").parent_path() / "none.kdl").failure,
            LoadFailure::FileNotParsed);
  EXPECT_THAT(CheckLiveFile(Write("two.kdl", Changed("version=\"1\"", "version=\"2\""))).reason,
              testing::HasSubstr("version 2"));
  EXPECT_TRUE(rig->boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveFileLoadFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

class LiveFileLoadReports : public LiveFileTest {
 protected:
  void TearDown() override {
    Config().Set(config::GUI_DisableLoadConfirmations, false);
    Config().Set(config::GUI_WarningGUIRedispatch, true);
    Config().Set(config::KBDM_WarningMismatch, true);
    LiveFileTest::TearDown();
  }
};

TEST_F(LiveFileLoadReports, WithoutLoadConfirmationsTheShortTextsGoToTheMonitors) {
  Config().Set(config::GUI_DisableLoadConfirmations, true);
  rig->Load(Write("broken.kdl", Changed("version=\"1\"", "version=\"7\"")));
  EXPECT_TRUE(rig->boxes.empty());
  EXPECT_THAT(rig->monitor_texts, testing::ElementsAre("File version problem: broken.kdl"));

  rig->monitor_texts.clear();
  ASSERT_TRUE(rig->Load(LiveFileFixture("missing.kdl")).Loaded());
  EXPECT_TRUE(rig->boxes.empty());
  // Its samples lie nowhere on this machine.
  EXPECT_THAT(rig->monitor_texts,
              testing::ElementsAre("There are missing samples", "There are missing modules",
                                   "There are module version mismatches"));
}

// Samples that could not be loaded are counted by their reason; the file loads all the same.
TEST_F(LiveFileLoadReports, MissingSamplesAreCountedByTheirReason) {
  const std::string samples = Changed("<KD-data-section>",
                                      "<KD-data-section><samples>"
                                      "<sample rights=\"0\" mode=\"1\" src=\"L25vd2hlcmUvYS53YXY=\" />"
                                      "<sample rights=\"0\" mode=\"1\" src=\"L25vd2hlcmUvYi53YXY=\" />"
                                      "<sample rights=\"2\" mode=\"1\" src=\"L25vd2hlcmUvYS53YXY=\" />"
                                      "</samples>");
  ASSERT_TRUE(rig->Load(Write("samples.kdl", samples)).Loaded());
  ASSERT_EQ(rig->boxes.size(), 1u);
  EXPECT_EQ(rig->boxes[0].Caption, "Missing Sample(s)");
  EXPECT_EQ(
      rig->boxes[0].Text,
      "A total of 3 sample(s) couldn't be loaded.\r\n\r\n2 couldn't be found\r\n1 for unexpected errors\r\n");
  EXPECT_EQ(rig->boxes[0].Flags, MBF_OK | MBF_ICON_INFORMATION);

  rig->boxes.clear();
  Config().Set(config::GUI_DisableLoadConfirmations, true);
  ASSERT_TRUE(rig->Load(Write("samples.kdl", samples)).Loaded());
  EXPECT_TRUE(rig->boxes.empty());
  EXPECT_THAT(rig->monitor_texts, testing::ElementsAre("There are missing samples"));
}

TEST_F(LiveFileLoadReports, ASmallerMonitorAsksOnceForRedispatching) {
  rig->monitors = {{2, 2}};
  rig->tick_dont_tell_me_again = true;
  ASSERT_TRUE(rig->Load(Write("big.kdl", kValid)).Loaded());
  ASSERT_EQ(rig->boxes.size(), 1u);
  EXPECT_EQ(rig->boxes[0].Caption, "Screen resolution mismatch");
  EXPECT_FALSE(Config().Get(config::GUI_WarningGUIRedispatch));
  // Ticked once, it is not asked again.
  rig->boxes.clear();
  ASSERT_TRUE(rig->Load(Write("big.kdl", kValid)).Loaded());
  EXPECT_TRUE(rig->boxes.empty());
}

TEST_F(LiveFileLoadReports, AnotherKeyboardTypeWarnsOnlyWhenKeyMappingsWouldBeLost) {
  const std::string other =
      Changed("</KD-data-section>",
              "<keyboard-mappings kbd-type=\"7\"><key-map id=\"0\"><key-mapping x=\"1\" y=\"1\" "
              "/></key-map></keyboard-mappings></KD-data-section>");
  ASSERT_TRUE(rig->Load(Write("keys.kdl", other)).Loaded());
  ASSERT_EQ(rig->boxes.size(), 1u);
  EXPECT_EQ(rig->boxes[0].Caption, "Different keyboard configuration");
  EXPECT_TRUE(Config().Get(config::KBDM_WarningMismatch));

  rig->boxes.clear();
  const std::string empty_map =
      Changed("</KD-data-section>",
              "<keyboard-mappings kbd-type=\"7\"><key-map id=\"0\" /></keyboard-mappings></KD-data-section>");
  ASSERT_TRUE(rig->Load(Write("keys.kdl", empty_map)).Loaded());
  EXPECT_TRUE(rig->boxes.empty());
}

TEST_F(LiveFileLoadReports, LaxReadingKeepsItsDefaults) {
  // No version reads as 1; a file-info without an author reads "Undefined"; the cascade gives the boxes their
  // places; a monitor count beyond the entries stops at the last one.
  std::string text = Changed(
      {{"<KDL-document version=\"1\">", "<KDL-document>"},
       {"inputs=\"00000000000000000000000000000000\"", "inputs=\"1000000000000000000000000000001x\""}});
  text.replace(text.find("count=\"1\""), 9, "count=\"6\"");
  const LIVEFILE_LOAD_RESULT result = rig->Load(Write("lax.kdl", text));
  ASSERT_TRUE(result.Loaded());
  EXPECT_TRUE(result.resolution_fits);
  EXPECT_EQ(rig->Document()->info.author, "Undefined");
  EXPECT_EQ(rig->Document()->info.title, "Quiet hum");
  EXPECT_EQ(rig->PatchObjectPosition(*rig->Document()->modules.FindModuleByUID(10)), (PATCH_POINT{20, 20}));
  EXPECT_EQ(rig->Document()->history.Size(), 0u);
  // Channels 0 and 30 are marked; a letter leaves channel 31's flag as it was.
  std::array<char, kGridChannels> inputs = CONNECTION_GRID::Filled(kGridFree);
  inputs[0] = inputs[30] = kGridUsed;
  EXPECT_EQ(rig->Document()->grid.input_flags, inputs);
}

}  // namespace
}  // namespace kd::test
