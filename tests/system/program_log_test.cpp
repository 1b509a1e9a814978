// The wait for what a program logs: a log that an earlier run left is not this run's, entries written over
// the document's closing tags are found as the log grows, and the wait ends with the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::Program;
using kd::test::ProgramLog;
using kd::test::WaitPatiently;

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document>\n<log name=\"error_log.xml\">\n";
constexpr const char* kFooter = "</log>\n</document>\n";

std::string Entry(int id, const std::string& text) {
  return "<logItem id=\"" + std::to_string(id) + "\" type=\"info\">" + text + "</logItem>\n";
}

// A stand-in for the program, logging as it does: once the test makes the file `open`, it opens the log
// afresh and writes its first entry with the closing tags; once the test makes the file `go`, it writes the
// next entry over those tags; it ends once the test makes the file `stop`.
class FakeProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-program-log-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::create_directories(kd::test::GeneralLog().parent_path());
    const std::string first = std::string(kHead) + Entry(1, "[GUI] STARTING");
    const std::string script =
        "while [ ! -e \"$2/open\" ]; do sleep 0.05; done\n"
        "exec 3>\"$1\"\n"
        "printf '%s' '" +
        first + kFooter +
        "' >&3\n"
        "while [ ! -e \"$2/go\" ]; do sleep 0.05; done\n"
        "printf '%s' '" +
        Entry(2, kd::test::kReady) + kFooter + "' | dd of=\"$1\" bs=1 seek=" + std::to_string(first.size()) +
        " conv=notrunc 2>/dev/null\n"
        "while [ ! -e \"$2/stop\" ]; do sleep 0.05; done\n";
    std::ofstream(folder_ / "program.sh") << script;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void Start() {
    program_.emplace(server_,
                     std::vector<std::string>{(folder_ / "program.sh").string(),
                                              kd::test::GeneralLog().string(), folder_.string()},
                     folder_ / "output.txt", "/bin/sh");
    ASSERT_GT(program_->Pid(), 0);
  }
  void Touch(const char* name) { std::ofstream(folder_ / name) << ""; }

  kd::test::XServer server_{{.screen = {640, 480}}};
  fs::path folder_;
  std::optional<Program> program_;
};

TEST_F(FakeProgram, TheLogOfAnEarlierRunIsNotTakenAndWhatIsWrittenOverTheClosingTagsIsFound) {
  std::ofstream(kd::test::GeneralLog()) << kHead << Entry(1, kd::test::kReady) << kFooter;
  Start();
  ProgramLog log(program_->Pid());
  EXPECT_FALSE(log.Holds(kd::test::kReady)) << "the earlier run's entry, before the program opened its log";
  Touch("open");
  ASSERT_TRUE(WaitPatiently([&] { return log.Holds("[GUI] STARTING") || program_->Ended(); }))
      << kd::test::ReadFile(kd::test::GeneralLog());
  ASSERT_FALSE(program_->Ended()) << program_->Output();
  EXPECT_FALSE(log.Holds(kd::test::kReady)) << "the earlier run's entry";

  Touch("go");
  EXPECT_TRUE(kd::test::WaitReady(*program_)) << kd::test::ReadFile(kd::test::GeneralLog());
  EXPECT_TRUE(WaitPatiently([&] { return log.Holds(kd::test::kReady); }));
  EXPECT_TRUE(log.Holds("[GUI] STARTING")) << "what was read before stays read";
}

TEST_F(FakeProgram, AWaitForWhatIsNeverLoggedEndsWithTheProgram) {
  fs::remove(kd::test::GeneralLog());
  Start();
  Touch("open");
  Touch("go");
  ASSERT_TRUE(kd::test::WaitReady(*program_));
  Touch("stop");
  EXPECT_FALSE(kd::test::WaitLogged(*program_, "[GUI] NEVER"));
  EXPECT_TRUE(program_->Ended());
}

}  // namespace
