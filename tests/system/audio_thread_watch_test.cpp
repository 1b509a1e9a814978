// The watch that the stage soak loads into the program, tried on a client that misbehaves on purpose: it
// counts what the callback did and tells where, down to the function.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

#include "support/system/audio_watch_report.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The line of the stack's innermost frame.
std::string FirstFrame(const std::string& described) {
  const size_t start = described.find("#0 ");
  if (start == std::string::npos) return {};
  return described.substr(start, described.find('\n', start) - start);
}

TEST(AudioThreadWatch, NamesWhereTheCallbackLockedAllocatedAndFreed) {
  JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  XServer server{{}};
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-watch-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path watch = folder / "watch.txt";
  std::vector<std::string> environment = Preloading(KORVANDA_AUDIO_WATCH_LIBRARY);
  environment.push_back("KORVANDA_AUDIO_WATCH=" + watch.string());
  std::optional<Program> client;
  client.emplace(server, std::vector<std::string>{}, folder / "client.txt", KORVANDA_WATCHED_CLIENT,
                 environment);
  std::optional<WatchReport> report;
  const auto reported = [&](const char* kind, uint64_t after) {
    return WaitPatiently([&] {
      report = ReadWatch(watch, "watched");
      const WatchOffence* offence = report ? report->Offence(kind) : nullptr;
      return client->Ended() || (offence && offence->number > after);
    });
  };

  ASSERT_TRUE(reported("lock", 0)) << client->Output();
  ASSERT_FALSE(client->Ended()) << client->Output();
  // The lock of the tenth block is the first; the later ones add to the count.
  EXPECT_GE(report->locks, 1u);
  EXPECT_GE(report->allocations, 1u);
  EXPECT_GE(report->frees, 1u);
  for (const char* kind : {"lock", "allocation", "free"}) {
    const WatchOffence* offence = report->Offence(kind);
    ASSERT_TRUE(offence) << kind;
    EXPECT_EQ(offence->number, 1u) << kind;
    EXPECT_EQ(offence->client, "watched");
    EXPECT_NE(offence->thread, client->Pid()) << "the callback runs on the server's thread, not the main one";
    const std::string described = Described(*offence, server);
    // The stack starts where the program called, not inside the watch (an unoptimised build shows the
    // standard library's inline frames first).
    EXPECT_THAT(FirstFrame(described), testing::Not(testing::HasSubstr("audio_thread_watch"))) << described;
    EXPECT_THAT(described, testing::HasSubstr("(anonymous namespace)::MisbehaveOnce() at")) << described;
  }

  // Armed again, it forgets the first and keeps the next: a lock of a later block, in another function.
  const uint64_t locks = report->Offence("lock")->number;
  ArmWatch(watch);
  ASSERT_TRUE(reported("lock", locks)) << client->Output();
  ASSERT_FALSE(client->Ended()) << client->Output();
  const std::string described = Described(*report->Offence("lock"), server);
  EXPECT_THAT(described, testing::HasSubstr("(anonymous namespace)::LockAgain() at")) << described;
  EXPECT_THAT(described, testing::Not(testing::HasSubstr("MisbehaveOnce"))) << described;
  EXPECT_FALSE(report->Offence("allocation")) << "nothing allocated after the first block that did";

  kill(client->Pid(), SIGTERM);
  client->Wait();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kd::test
