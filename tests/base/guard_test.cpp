/*
 * Checks that a throwing step comes back to its caller as a plain failure value, with the step's
 * name and the exception's text in the log. The fixture runs real logs in a temporary folder, and
 * the tests compare the entries read back, in order. The last test follows a request through the
 * master and core callbacks, which guard their handlers in the same way.
 */
#include "base/guard.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>

#include "base/requests.h"
#include "support/base/log_reader.h"

namespace fs = std::filesystem;
using testing::ElementsAre;

namespace {

class Guards : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TDELWIN::StartLogs(folder_)); }
  void TearDown() override {
    TDELWIN::StopLogs();
    fs::remove_all(folder_);
  }
  std::vector<std::string> Logged(int log = LOG_GENERAL) {
    std::vector<std::string> texts;
    const auto contents = kd::test::ReadLog(log);
    for (const auto& item : contents.value().items) texts.push_back(item.text);
    return texts;
  }
  // The process id keeps test programs running at the same time out of each other's folder.
  const fs::path folder_ = fs::temp_directory_path() / ("guard-" + std::to_string(::getpid()));
};

TEST_F(Guards, TurnAnExceptionIntoTheStepsFailureAndLogItsText) {
  // The failure value follows the step's return type: 1 for int, null for a pointer, false for an
  // action. GuardedStepOr returns the value it is given, here 2.
  EXPECT_EQ(kd::GuardedStep("LOADING CONFIGURATION {$ALI07}", [] { return 0; }), 0);
  EXPECT_EQ(
      kd::GuardedStep("LOADING CONFIGURATION {$ALI07}", []() -> int { throw std::runtime_error("bad"); }), 1);
  // An int carries no text, so this failure logs its name without an EXCEPTION line.
  EXPECT_EQ(kd::GuardedStepOr(
                "CORE PRE-CONNECT", []() -> int { throw 5; }, 2),
            2);
  EXPECT_EQ(kd::GuardedStep(
                "LIST", []() -> int* { throw std::bad_alloc(); }, LOG_DSP),
            nullptr);
  EXPECT_TRUE(kd::GuardedAction("SPLASH", [] {}));
  EXPECT_FALSE(kd::GuardedAction("SPLASH {$ALI06}", [] { throw std::logic_error("no screen"); }));

  // The steps that succeeded left no entry.
  EXPECT_THAT(Logged(), ElementsAre("[UX-ERROR] LOADING CONFIGURATION {$ALI07}", "EXCEPTION: bad",
                                    "[UX-ERROR] CORE PRE-CONNECT", "[UX-ERROR] SPLASH {$ALI06}",
                                    "EXCEPTION: no screen"));
  EXPECT_THAT(Logged(LOG_DSP), ElementsAre("[UX-ERROR] LIST", "EXCEPTION: std::bad_alloc"));
}

TEST_F(Guards, OfTheirOwnLogAFailureAsTheGuardedStepDoes) {
  try {
    throw std::runtime_error("no comments");
  } catch (const std::exception& error) {
    kd::LogFailure("GUI SHOW DOCUMENT COMMENTS", error);
    // An empty exception text leaves out the EXCEPTION line as well.
    kd::LogFailure("GUI DELETE DIALOGS", std::runtime_error(""), LOG_DSP);
  }
  EXPECT_THAT(Logged(), ElementsAre("[UX-ERROR] GUI SHOW DOCUMENT COMMENTS", "EXCEPTION: no comments"));
  EXPECT_THAT(Logged(LOG_DSP), ElementsAre("[UX-ERROR] GUI DELETE DIALOGS"));
}

TEST_F(Guards, OfTheCallbacksNameTheirOpcode) {
  static constexpr kd::MasterRequest<47, int()> kCreateLink;
  static constexpr kd::CoreRequest<52, int()> kFindModule;
  kd::CoreCallback core;
  kd::MasterCallback master(core);
  master.Serve(kCreateLink, []() -> int { throw std::runtime_error("no document"); });
  // Opcode 47 is served, and its handler throws: the result is 1 and the master's name is logged.
  EXPECT_EQ(master(kCreateLink), 1);
  // Nobody serves 52. The master hands it on to the core, whose name stands in the entry, and the
  // result is again 1.
  EXPECT_EQ(master(kFindModule), 1);
  EXPECT_THAT(Logged(), ElementsAre("[UX-ERROR] CORE MASTER CALLBACK - OPCODE 47", "EXCEPTION: no document",
                                    "[ERROR] CORE CALLBACK - OPCODE 52 NOT SERVED"));
}

}  // namespace
