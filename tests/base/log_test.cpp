/*
 * Runs the four logs for real and reads back the files they write. Entries pass from the logging
 * threads through a bounded queue to one writer, which numbers them, writes them and tells the
 * listener about those of the general log. The tests cover that path at its edges: odd text, a
 * full queue, a full disk, flushing under load, restarting and closing. Most use a fixture that
 * gives the test a folder of its own; the last two do without it.
 */
#include "base/log.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/xml_gate.h"
#include "platform/scheduling.h"
#include "support/base/log_reader.h"

namespace fs = std::filesystem;
using kd::test::ReadLog;
using testing::ElementsAre;
using testing::Field;

namespace {

class Logs : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep parallel runs and successive tests apart.
    folder_ = fs::temp_directory_path() / ("logs-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(TDELWIN::StartLogs(folder_));
  }
  void TearDown() override {
    TDELWIN::SetListener(nullptr);
    TDELWIN::StopLogs();
    fs::remove_all(folder_);
  }

  // Tests call this right after logging, without a flush of their own, so they rely on ReadLog to
  // see entries already handed over. An unreadable log throws here and fails the test.
  std::vector<std::string> Texts(int log) {
    std::vector<std::string> texts;
    const auto contents = ReadLog(log);
    for (const auto& item : contents.value().items) texts.push_back(item.text);
    return texts;
  }

  fs::path folder_;
};

TEST_F(Logs, AreFourWellFormedDocumentsWithTheirStylesheet) {
  // In the order of the log numbers, which index this array.
  const char* names[] = {"error_log.xml", "dio_log.xml", "dsp_log.xml", "midi_log.xml"};
  for (int log = 0; log < kLogCount; ++log) {
    EXPECT_EQ(TDELWIN::LogPath(log), folder_ / names[log]);
    const auto contents = ReadLog(log);
    ASSERT_TRUE(contents) << names[log];
    EXPECT_EQ(contents->name, names[log]);
    EXPECT_TRUE(contents->items.empty());
  }
  TXMLGate stylesheet;
  EXPECT_EQ(stylesheet.LoadFile(folder_ / "log.xsl"), 0) << stylesheet.LastError();
  std::ifstream error_log(folder_ / "error_log.xml");
  const std::string text((std::istreambuf_iterator<char>(error_log)), {});
  // The reference is relative, so the stylesheet has to lie in the same folder as the logs.
  EXPECT_THAT(text, testing::HasSubstr("<?xml-stylesheet type=\"text/xsl\" href=\"log.xsl\"?>"));
}

TEST_F(Logs, WriteTypesAndPrefixesAndCountErrors) {
  TDELWIN::LogInfo("[CORE] CREATING MONITOR EXTENSIONS...");
  TDELWIN::LogWarning("COULD NOT OPEN THE FILE FOR WRITING");
  TDELWIN::LogError("DATA HANDLER ERROR");
  TDELWIN::LogUXError("CORE PRE-CONNECT");
  // An empty text still makes an entry, holding the bare prefix without a blank after it.
  TDELWIN::LogUXError("");
  TDELWIN::LogErrorF(LOG_DSP, "MODULE PROCESS ERROR (%s, %d)", "Delay", 7);

  const auto general = ReadLog(LOG_GENERAL).value();
  using Item = kd::test::LoggedItem;
  EXPECT_THAT(general.items,
              ElementsAre(testing::AllOf(Field(&Item::id, 1u), Field(&Item::type, "info"),
                                         Field(&Item::text, "[CORE] CREATING MONITOR EXTENSIONS...")),
                          testing::AllOf(Field(&Item::id, 2u), Field(&Item::type, "warning"),
                                         Field(&Item::text, "[WARNING] COULD NOT OPEN THE FILE FOR WRITING")),
                          testing::AllOf(Field(&Item::id, 3u), Field(&Item::type, "error"),
                                         Field(&Item::text, "[ERROR] DATA HANDLER ERROR")),
                          testing::AllOf(Field(&Item::id, 4u), Field(&Item::type, "ux-error"),
                                         Field(&Item::text, "[UX-ERROR] CORE PRE-CONNECT")),
                          testing::AllOf(Field(&Item::id, 5u), Field(&Item::text, "[UX-ERROR]"))));
  EXPECT_THAT(Texts(LOG_DSP), ElementsAre("[ERROR] MODULE PROCESS ERROR (Delay, 7)"));
  // UX errors are counted apart from errors, warnings are not counted, and each log has its own
  // counts. The entry formatted for the DSP log leaves these numbers alone.
  EXPECT_EQ(TDELWIN::ErrorCount(LOG_GENERAL), 1u);
  EXPECT_EQ(TDELWIN::UXErrorCount(LOG_GENERAL), 2u);
  EXPECT_EQ(TDELWIN::ErrorCount(LOG_DSP), 1u);
  EXPECT_EQ(TDELWIN::UXErrorCount(LOG_DSP), 0u);
}

TEST_F(Logs, KeepAnyTextWellFormed) {
  const std::string long_text(kLogEntryBytes, 'x');
  TDELWIN::LogInfo("<tag attr=\"1\"> & </tag> ]]>", LOG_MIDI);
  // Bytes that are not valid UTF-8 are taken as Latin-1, so the single byte e9 comes back as the
  // pair c3 a9.
  TDELWIN::LogInfo("caf\xe9 cr\xe8me", LOG_MIDI);      // Latin-1
  TDELWIN::LogInfo("bell \x07 here", LOG_MIDI);        // a character XML cannot hold
  TDELWIN::LogInfo("\xc3\xa9" + long_text, LOG_MIDI);  // cut after 500 bytes
  // Two halves of 250 bytes fill the cell exactly and must come back without loss.
  TDELWIN::LogInfo(std::string(kLogEntryBytes / 2, 'a') + std::string(kLogEntryBytes / 2, 'b'), LOG_MIDI);
  // 499 bytes and a two-byte character make 501. A cut at 500 would leave half a character and
  // break the document, so the whole character goes and 499 bytes remain.
  std::string cut_in_a_character(kLogEntryBytes - 1, 'y');
  cut_in_a_character += "\xc3\xa9";  // the cell ends in the middle of the last character
  TDELWIN::LogInfoF(LOG_MIDI, "%s", cut_in_a_character.c_str());

  const auto texts = Texts(LOG_MIDI);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], "<tag attr=\"1\"> & </tag> ]]>");
  EXPECT_EQ(texts[1], "caf\xc3\xa9 cr\xc3\xa8me");
  EXPECT_EQ(texts[2], "bell ? here");
  // The limit counts bytes, not characters: the leading character takes two, which leaves room for
  // 498 of the x's.
  EXPECT_EQ(texts[3], "\xc3\xa9" + long_text.substr(0, kLogEntryBytes - 2));
  EXPECT_EQ(texts[4].size(), kLogEntryBytes);
  EXPECT_EQ(texts[5], std::string(kLogEntryBytes - 1, 'y'));
}

TEST_F(Logs, FromFourThreadsAtOnceKeepRunningIdsAndEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEntries = 1500;  // per thread, in every log: more than the queue holds at once
  std::atomic<int> ready = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // Holds the threads until all have started, so that they really log at the same time.
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < kEntries; ++i) {
        // Spreads a thread's entries over the logs in turn, 375 to each. The index therefore tells
        // which log an entry belongs to, which is checked on reading.
        const int log = i % kLogCount;
        TDELWIN::LogInfoF(log, "thread %d entry %d", t, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (int log = 0; log < kLogCount; ++log) {
    const auto contents = ReadLog(log);
    ASSERT_TRUE(contents) << "log " << log << " cannot be read";
    // An outside parser judges the file as well, so the check does not rest on the program's own
    // reader. xmllint must be installed for this test to pass.
    const std::string strict_check = "xmllint --noout '" + TDELWIN::LogPath(log).string() + "'";
    EXPECT_EQ(std::system(strict_check.c_str()), 0) << "log " << log << " is not well-formed";
    std::vector<int> next(kThreads, -1);
    uint64_t expected_id = 1;
    int entries = 0;
    for (const auto& item : contents->items) {
      // Ids run from 1 without gaps, and the writer's own notices take ids too, so this comes
      // before they are skipped.
      EXPECT_EQ(item.id, expected_id++);
      int thread = -1, index = -1;
      if (std::sscanf(item.text.c_str(), "thread %d entry %d", &thread, &index) != 2) continue;  // a notice
      ++entries;
      ASSERT_GE(thread, 0);
      ASSERT_LT(thread, kThreads);
      // Greater, not next in line: entries may have been dropped, but those that remain must keep
      // their thread's order.
      EXPECT_GT(index, next[thread]) << "thread " << thread << " out of order";
      EXPECT_EQ(index % kLogCount, log);
      next[thread] = index;
    }
    // Should the writer have fallen behind, what it lost is counted.
    EXPECT_EQ(entries + TDELWIN::DroppedCount(log), static_cast<uint64_t>(kThreads * kEntries / kLogCount));
  }
}

// Every thread logs an entry and flushes, over and over, so that other threads' entries are always on their
// way into the queue: each flush must return only once its own entry has been written. The listener, told
// of each entry as the writer takes it, notes the last entry of each thread.
TEST_F(Logs, FlushReturnsOnlyOnceItsOwnEntryIsWrittenWhileOthersLog) {
  struct Case {
    int flushers;
    int loggers;  // threads that only log, between flushes of their own now and then
  };
  constexpr int kRounds = 10000;
  // The last case mixes in threads that flush once in 16 rounds, so the queue holds many entries
  // that the flushers did not write.
  for (const Case c : {Case{2, 0}, Case{4, 0}, Case{8, 0}, Case{2, 6}}) {
    SCOPED_TRACE(testing::Message() << c.flushers << " flushers, " << c.loggers << " loggers");
    const int threads = c.flushers + c.loggers;
    struct Recorder final : LogListener {
      // The vector gets its size at once because atomics cannot be moved. -1 stands for a thread
      // not heard of yet, lower than any round.
      explicit Recorder(int threads) : last(static_cast<size_t>(threads)) {
        for (auto& entry : last) entry.store(-1);
      }
      // Runs on the writer's side while the workers read the same array; the release store here
      // pairs with their acquire load after the flush.
      void OnLogEntry(LogType, std::string_view text) noexcept override {
        int thread = -1, round = -1;
        if (std::sscanf(std::string(text).c_str(), "thread %d round %d", &thread, &round) == 2)
          last[static_cast<size_t>(thread)].store(round, std::memory_order_release);
      }
      std::vector<std::atomic<int>> last;
    } recorder(threads);
    TDELWIN::SetListener(&recorder);
    std::atomic<int> ready = 0, early = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < threads) {
        }
        const bool flusher = t < c.flushers;
        for (int round = 0; round < kRounds; ++round) {
          TDELWIN::LogInfoF(LOG_GENERAL, "thread %d round %d", t, round);
          // The loggers flush too, now and then, so that the queue never overflows and drops an entry.
          if (!flusher && round % 16 != 15) continue;
          TDELWIN::Flush();
          // By now the listener must have been told of this round. A lower number means Flush came
          // back while the entry was still on its way.
          if (recorder.last[static_cast<size_t>(t)].load(std::memory_order_acquire) < round) ++early;
        }
      });
    }
    for (auto& worker : workers) worker.join();
    // The recorder lives in this turn of the loop, so it is detached before it goes out of scope.
    TDELWIN::SetListener(nullptr);
    // A dropped entry would not reach the listener and would look just like an early flush, so the
    // count below means something only while this is zero.
    EXPECT_EQ(TDELWIN::DroppedCount(LOG_GENERAL), 0u);
    EXPECT_EQ(early.load(), 0) << "flushes returned before their own entry was written";
  }
}

// Holds the writer inside the listener until released, so that the queue fills up.
class BlockingListener final : public LogListener {
 public:
  void OnLogEntry(LogType, std::string_view text) noexcept override {
    std::unique_lock lock(mutex_);
    seen_.emplace_back(text);
    entered_ = true;
    changed_.notify_all();
    // The wait gives up the mutex, so the test can still call the other methods while the writer
    // is held. Once released the flag stays set, and later entries pass straight through.
    changed_.wait(lock, [&] { return released_; });
  }
  void WaitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Returns a copy made under the lock, since the writer may still be adding.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  std::vector<std::string> seen_;
};

TEST_F(Logs, DropAndCountLinesWhenTheQueueIsFullWithoutWaiting) {
  BlockingListener listener;
  TDELWIN::SetListener(&listener);
  TDELWIN::LogInfo("first");
  // Without this wait "first" might still take up a cell, and the number of dropped lines would
  // vary.
  listener.WaitUntilEntered();  // the writer now holds "first" and waits

  // Must equal the queue's capacity: the counts below rest on it.
  constexpr int kCells = 2048;
  constexpr int kExtra = 100;
  for (int i = 0; i < kCells + kExtra; ++i) TDELWIN::LogUXErrorF(LOG_GENERAL, "line %d", i);
  EXPECT_EQ(TDELWIN::DroppedCount(LOG_GENERAL), static_cast<uint64_t>(kExtra));
  // Counted when logged, so the dropped lines are in it as well.
  EXPECT_EQ(TDELWIN::UXErrorCount(LOG_GENERAL), static_cast<uint64_t>(kCells + kExtra));

  // The writer has to move again before the log can be read to its end.
  listener.Release();
  const auto items = ReadLog(LOG_GENERAL).value().items;
  // "first", the 2048 queued lines and one notice that stands for all the lost ones.
  ASSERT_EQ(items.size(), 1u + kCells + 1u);
  EXPECT_EQ(items[1].text, "[UX-ERROR] line 0");
  EXPECT_EQ(items[kCells].text, "[UX-ERROR] line " + std::to_string(kCells - 1));
  EXPECT_EQ(items.back().type, "warning");
  EXPECT_EQ(items.back().text, "[WARNING] LOG QUEUE FULL: 100 ENTRIES LOST");
  // One fewer than in the file: the listener is not told of the notice.
  EXPECT_EQ(listener.Seen().size(), 1u + kCells);
}

TEST_F(Logs, TheGuiThreadWaitsForRoomRatherThanDropLines) {
  // Three times the queue's capacity, so without waiting for room some lines would be likely to
  // get lost.
  constexpr int kLines = 3 * 2048;
  std::thread gui([] {
    // Declared before the first line, since it is what makes logging wait instead of drop.
    kd::platform::DeclareGuiThread();
    for (int i = 0; i < kLines; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "connected %d", i);
  });
  gui.join();
  EXPECT_EQ(TDELWIN::DroppedCount(LOG_GENERAL), 0u);
  const auto items = ReadLog(LOG_GENERAL).value().items;
  ASSERT_EQ(items.size(), static_cast<size_t>(kLines));
  EXPECT_EQ(items.front().text, "connected 0");
  EXPECT_EQ(items.back().text, "connected " + std::to_string(kLines - 1));
}

// Logs "before", then five entries while a file-size limit just above the log's size stands for a full disk;
// returns the general log as it reads while the limit holds.
std::optional<kd::test::LogContents> LogOntoAFullDisk() {
  TDELWIN::LogInfo("before");
  // Settles the file's size before it is measured for the limit below.
  TDELWIN::Flush();
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an error,
  // as on a full disk.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit full = old;
  // Leaves room for 100 bytes, less than one of the 400-character entries. Just the soft limit is
  // lowered, so that the process may raise it again.
  full.rlim_cur = fs::file_size(TDELWIN::LogPath(LOG_GENERAL)) + 100;
  setrlimit(RLIMIT_FSIZE, &full);
  for (int i = 0; i < 5; ++i) TDELWIN::LogInfo(std::string(400, 'x'));
  TDELWIN::Flush();
  auto during = ReadLog(LOG_GENERAL);
  // The limit goes back before the signal does; in the other order a write in between could end
  // the process. The limit holds for all files of the process, so it must not outlive this
  // function.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  return during;
}

TEST_F(Logs, StayWholeWhenTheDiskRefusesAndSayWhatWasLost) {
  const auto during = LogOntoAFullDisk();
  ASSERT_TRUE(during) << "the log stays a whole document";
  // Just "before" is there: the five refused entries left no torn element behind.
  EXPECT_EQ(during->items.size(), 1u) << "nothing is written while nothing new is logged";

  TDELWIN::LogInfo("after");
  const auto items = ReadLog(LOG_GENERAL).value().items;
  ASSERT_EQ(items.size(), 3u);
  // The notice takes the id after "before", so the refused entries used up none, and it stands
  // ahead of the entry that brought it out.
  EXPECT_EQ(items[1].id, 2u);
  EXPECT_EQ(items[1].text, "[WARNING] 5 ENTRIES COULD NOT BE WRITTEN");
  EXPECT_EQ(items[2].id, 3u);
  EXPECT_EQ(items[2].text, "after");
}

TEST_F(Logs, SayWhatWasLostWhenTheyStopWithNothingLoggedAfter) {
  ASSERT_TRUE(LogOntoAFullDisk());
  // Taken while the log is open, because the file is read by its path after the logs have stopped.
  const fs::path path = TDELWIN::LogPath(LOG_GENERAL);
  // With no later entry to bring it out, stopping has to write the notice itself.
  TDELWIN::StopLogs();
  const auto items = kd::test::ReadLogFile(path).value().items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].id, 2u);
  EXPECT_EQ(items[1].text, "[WARNING] 5 ENTRIES COULD NOT BE WRITTEN");
}

TEST_F(Logs, TellTheListenerOnlyTheGeneralLog) {
  struct Recorder final : LogListener {
    void OnLogEntry(LogType type, std::string_view text) noexcept override {
      // The writer calls this from its own thread, hence the lock.
      std::lock_guard lock(mutex);
      seen.emplace_back(type, std::string(text));
    }
    std::mutex mutex;
    std::vector<std::pair<LogType, std::string>> seen;
  } recorder;
  TDELWIN::SetListener(&recorder);
  TDELWIN::LogInfo("disk", LOG_DIO);
  TDELWIN::LogUXError("SHOWN");
  TDELWIN::LogWarning("midi", LOG_MIDI);
  // Entries are passed on by the writer, so they must have gone through before the listener is
  // taken away.
  TDELWIN::Flush();
  TDELWIN::SetListener(nullptr);
  // The entries for the other two logs do not arrive, and the text comes with its prefix, as it
  // stands in the file.
  EXPECT_THAT(recorder.seen, ElementsAre(std::pair(LogType::UXError, std::string("[UX-ERROR] SHOWN"))));
}

TEST_F(Logs, RestartOneLogAnew) {
  TDELWIN::LogError("old", LOG_DIO);
  TDELWIN::LogInfo("kept");
  // Writing the footers does not close the logs: they can still be read and take further entries.
  TDELWIN::WriteAllLogFooters();
  EXPECT_EQ(ReadLog(LOG_DIO).value().items.size(), 1u);

  // Starts one log from nothing: its entries, its error count and its ids, which begin at 1 again.
  // The general log keeps what it has.
  TDELWIN::StartLog(LOG_DIO);
  EXPECT_EQ(TDELWIN::ErrorCount(LOG_DIO), 0u);
  TDELWIN::LogInfo("new", LOG_DIO);
  const auto items = ReadLog(LOG_DIO).value().items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, 1u);
  EXPECT_EQ(items[0].text, "new");
  EXPECT_THAT(Texts(LOG_GENERAL), ElementsAre("kept"));
}

TEST_F(Logs, TakeNothingWhenClosed) {
  // The logs are numbered 0 to 3, so 4 and -1 lie just outside on either side and are ignored.
  TDELWIN::LogInfo("nowhere", 4);
  TDELWIN::LogInfo("nowhere", -1);
  TDELWIN::StopLogs();
  EXPECT_FALSE(TDELWIN::IsOpen(LOG_GENERAL));
  TDELWIN::LogUXError("after the end");
  // After the stop an entry is neither written nor counted.
  EXPECT_EQ(TDELWIN::UXErrorCount(LOG_GENERAL), 0u);
  const auto contents = kd::test::ReadLogFile(folder_ / "error_log.xml");
  ASSERT_TRUE(contents);
  EXPECT_TRUE(contents->items.empty());
}

// Works without the fixture because it is about the folder StartLogs picks when given none, which
// lies under HOME.
TEST(LogFolder, IsThePerUserDataFolder) {
  ASSERT_TRUE(TDELWIN::StartLogs());
  const fs::path data = fs::path(std::getenv("HOME")) / ".local/share/Ostrel/KD/data";
  EXPECT_EQ(TDELWIN::LogPath(LOG_MIDI), data / "midi_log.xml");
  EXPECT_TRUE(fs::exists(data / "log.xsl"));
  TDELWIN::StopLogs();
}

TEST(LogWindowCallback, IsToldWithItsId) {
  std::vector<std::pair<uint32_t, bool>> calls;
  TDELWIN::SetWindowCallback(7, [&](uint32_t id, bool visible) { calls.emplace_back(id, visible); });
  TDELWIN::ReportWindowVisible(true);
  TDELWIN::ReportWindowVisible(false);
  // An empty callback removes the one set before, so the report after it reaches nobody and two
  // calls remain.
  TDELWIN::SetWindowCallback(0, nullptr);
  TDELWIN::ReportWindowVisible(true);
  EXPECT_THAT(calls, ElementsAre(std::pair(7u, true), std::pair(7u, false)));
}

}  // namespace
