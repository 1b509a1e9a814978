// The program's musical time from outside: the metronome's clicks, forwarded by the song's MIDI gear module
// to gear on a private jackd, come at the tempo and in the time signature of the song's clock, the bar's
// first beat on its own note; and the clock follows the gear's MIDI clock, start, stop, continue and song
// position. The times are the server's frames at which the clicks reach the gear, the expected ones follow
// from the tempo alone.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/system/gear_show.h"
#include "support/system/overrun_rounds.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kTone = 444.0;
// The metronome's notes and their velocities at full volume, on the tenth channel.
constexpr uint8_t kBarNote = 97, kBeatNote = 92, kBarVelocity = 28, kBeatVelocity = 26;

// The gear both ways, the metronome at full volume, and the synchro settings given.
std::string Configuration(const std::string& synchro) {
  return "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
         "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
         "feedback=\"none\"/></MIDI-miDeviceMap><MIDI-moDeviceMap><MIDI-device name=\"gear:in\"/>"
         "</MIDI-moDeviceMap><MTRO-Volume real=\"100\"/>" +
         synchro;
}

// The tone, and a MIDI gear module that forwards the tenth channel's notes to the gear; the master's clock
// stopped at the start in this time signature and tempo.
std::string Song(uint32_t numerator, uint32_t denominator, double tempo) {
  std::string song = TonePresetsSong(
      "<MIDI-mapping uid=\"11\" npid=\"0\" chan=\"9\" type=\"2223\" source=\"9\" index=\"1\" />", "");
  song.replace(song.find("</module-list>"), 0,
               "<module uid=\"11\" type=\"INTERNAL\" cname=\"EXTMIDIGEAR\" uname=\"Gear\" cuid=\"0\" "
               "iports=\"0\" oports=\"0\" cports=\"175\" nports=\"1\" wrapper=\"\" version_hi=\"0\" "
               "version_lo=\"0\" exec_weight=\"0\" pmode=\"0\" x=\"320\" y=\"60\" />");
  song.replace(song.find("</module-configs>"), 0,
               "<module-config uid=\"0\"><clock-state sig=\"" +
                   std::to_string(numerator | denominator << 16) + "\" tempo=\"" + std::to_string(tempo) +
                   "\" status=\"0\" cycle=\"0\" /></module-config>");
  return song;
}

struct Click {
  uint8_t note, velocity;
  double seconds;  // on the server's clock
};

class TimeOnJack : public GearShowOnJack {
 protected:
  TimeOnJack() : GearShowOnJack("time") {}

  void Start(const std::string& song, const std::string& synchro = {}) {
    WriteConfiguration(Configuration(synchro));
    std::ofstream(folder_ / "song.kdl") << song;
    base_ = gear_.ReceivedCount();
    xrunsBase_ = gear_.Xruns();
    ticksBase_ = gear_.Ticks().size();
    ASSERT_NO_FATAL_FAILURE(Launch({"-POWER", "-EDIT", (folder_ / "song.kdl").string()}, kTone));
    ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || Ended(); }) && !Ended()) << Log();
  }

  // The program started on the song, and `round` run; both again on a fresh start while the round failed
  // and the server told overruns in it, up to three runs. The program is left running.
  void RunOnAFreshProgram(const std::string& song, const std::string& synchro,
                          const std::function<void()>& round) {
    RunUntilNoOverrunSpoilsTheChecks(
        gear_,
        [&](int run) {
          if (run > 0) EndProgram(program_);
          // A round that failed may have left the gear's clock or code running.
          if (gear_.Ticking()) {
            gear_.StopClock({});
            ASSERT_TRUE(WaitFor([&] { return !gear_.Ticking(); }));
          }
          Start(song, synchro);
        },
        round);
  }

  // The metronome window, shown from the menu's key, and its enable switch pressed.
  void EnableMetronome() {
    const std::string window = NewWindowAfter(
        server_, program_->Pid(), [&] { Type("ctrl+alt+t"); }, [&] { return Ended(); });
    ASSERT_FALSE(window.empty()) << Log();
    metronome_ = window;
    ClickIn(server_, window, 21, 13);
    Shot("metronome_enabled");
  }

  // The note-ons that reached the gear in this run (the gear module sends them on its own channel), from the
  // `from`th message on.
  std::vector<Click> Clicks(size_t from = 0) {
    from = std::max(from, base_);
    std::vector<Click> clicks;
    const auto received = gear_.ReceivedAt();
    const double rate = gear_.SampleRate();
    for (size_t i = from; i < received.size(); ++i) {
      const auto& m = received[i];
      if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
        clicks.push_back({m.bytes[1], m.bytes[2], m.frame / rate});
    }
    return clicks;
  }
  // Waits for `count` clicks after the `from`th message: they come within a minute at these tempos.
  std::vector<Click> WaitForClicks(size_t count, size_t from = 0) {
    WaitFor([&] { return Clicks(from).size() >= count || Ended(); }, 60.0 * kSlowdown);
    return Clicks(from);
  }

  std::string Describe(const std::vector<Click>& clicks) {
    std::string text = std::to_string(gear_.ReceivedCount() - base_) +
                       " messages came in this run, the server told " +
                       std::to_string(gear_.Xruns() - xrunsBase_) + " overruns:";
    const auto received = gear_.ReceivedAt();
    for (size_t i = base_; i < received.size() && i < base_ + 40; ++i) {
      text += " [";
      for (uint8_t b : received[i].bytes) text += std::to_string(b) + " ";
      text += "]";
    }
    text += "\n";
    for (const Click& c : clicks)
      text += std::to_string(c.note) + "/" + std::to_string(c.velocity) + " at " + std::to_string(c.seconds) +
              "\n";
    return text;
  }

  // A picture of the screen into the folder that KORVANDA_SHOTS names, when it names one.
  void Shot(const std::string& name) {
    if (const char* shots = getenv("KORVANDA_SHOTS"))
      server_.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
  }

  std::string metronome_;
  size_t base_ = 0;  // the messages of earlier runs
  uint64_t xrunsBase_ = 0;
  size_t ticksBase_ = 0;  // the ticks or quarter frames the gear sent in earlier runs
};

// Each case: the signature, the tempo in quarter notes per minute, and what follows from them: the clicks
// in a bar and the seconds between two.
struct Meter {
  uint32_t numerator, denominator;
  double tempo;
  int clicks_per_bar;
  double beat_seconds;
};

TEST_F(TimeOnJack, MetronomeClicksTheBeatsAtTheTempoWithTheBarOnItsOwnNote) {
  // 4/4 at 120: a click every half second, the bar's first of four. 6/8 at 90: eighths at 3 a second,
  // counted in threes, so a click every second, two to the bar. 3/4 at 150: 0.4 s, three to the bar.
  const Meter meters[] = {{4, 4, 120.0, 4, 0.5}, {6, 8, 90.0, 2, 1.0}, {3, 4, 150.0, 3, 0.4}};
  for (const Meter& meter : meters) {
    SCOPED_TRACE(std::to_string(meter.numerator) + "/" + std::to_string(meter.denominator));
    RunOnAFreshProgram(Song(meter.numerator, meter.denominator, meter.tempo), {}, [&] {
      ASSERT_NO_FATAL_FAILURE(EnableMetronome());
      // Nothing clicks while the clock stands.
      ASSERT_TRUE(Type("space")) << Log();
      const size_t wanted = static_cast<size_t>(2 * meter.clicks_per_bar + 1);
      const std::vector<Click> clicks = WaitForClicks(wanted);
      Shot("metronome_playing");
      ASSERT_GE(clicks.size(), wanted) << Describe(clicks) << Log();
      // The clock starts at the bar's first beat.
      for (size_t i = 0; i < wanted; ++i) {
        const bool bar = i % meter.clicks_per_bar == 0;
        EXPECT_EQ(clicks[i].note, bar ? kBarNote : kBeatNote) << i << "\n" << Describe(clicks);
        EXPECT_EQ(clicks[i].velocity, bar ? kBarVelocity : kBeatVelocity) << i;
      }
      // The program's audio runs on another server's clock than the gear's: a click may come a block early
      // or late, but the clicks keep the tempo.
      double widest = 0.0;
      for (size_t i = 1; i < wanted; ++i) {
        const double interval = clicks[i].seconds - clicks[i - 1].seconds;
        EXPECT_NEAR(interval, meter.beat_seconds, 0.05) << i << "\n" << Describe(clicks);
        widest = std::max(widest, std::abs(interval - meter.beat_seconds));
      }
      std::printf("%u/%u at %.0f: intervals within %.1f ms of %.3f s\n", meter.numerator, meter.denominator,
                  meter.tempo, widest * 1000.0, meter.beat_seconds);
      EXPECT_NEAR((clicks[wanted - 1].seconds - clicks[0].seconds) / (wanted - 1), meter.beat_seconds,
                  0.01 * meter.beat_seconds)
          << Describe(clicks);
      // Stopped again, the metronome is silent.
      ASSERT_TRUE(Type("space")) << Log();
      ASSERT_TRUE(WaitPatiently([&] {
        const size_t seen = gear_.ReceivedCount();
        const bool quiet = !WaitFor([&] { return !Clicks(seen).empty(); }, 3 * meter.beat_seconds);
        return quiet || Ended();
      }));
    });
    if (HasFatalFailure()) return;
    EndProgram(program_);
  }
}

// The gear's MIDI clock at 100 beats a minute: 24 ticks to the quarter note.
constexpr double kGearTempo = 100.0;
constexpr double kQuarterSeconds = 60.0 / kGearTempo;

// Where a click falls among the gear's ticks: the tick nearest to it, in the song's ticks, and how far from
// that tick in seconds.
struct Placed {
  long tick;
  double off;
};

class FollowingOnJack : public TimeOnJack {
 protected:
  double Rate() const { return gear_.SampleRate(); }
  double Period() const { return Rate() * kQuarterSeconds / 24.0; }

  // Each click after `skip` among the ticks from the `first`th on, which is the song's tick `at`.
  std::vector<Placed> Place(const std::vector<Click>& clicks, size_t skip, size_t first, long at) {
    const std::vector<jack_nframes_t> ticks = gear_.Ticks();
    std::vector<Placed> placed;
    for (size_t i = skip; i < clicks.size(); ++i) {
      size_t best = first;
      for (size_t k = first; k < ticks.size(); ++k) {
        if (std::abs(ticks[k] / Rate() - clicks[i].seconds) <
            std::abs(ticks[best] / Rate() - clicks[i].seconds))
          best = k;
      }
      placed.push_back({at + static_cast<long>(best - first), clicks[i].seconds - ticks[best] / Rate()});
    }
    return placed;
  }
  // The clicks fall on the gear's quarter notes, the bar's click on the first of four, all behind the gear
  // by one lag: the program hears a message in the block after the one it came in, and plays the clock
  // from there (the synchro offset is the user's to make up for it). The lag, in ticks, is printed.
  void ExpectOnTheQuarters(const std::vector<Click>& clicks, const std::vector<Placed>& placed, size_t skip) {
    ASSERT_FALSE(placed.empty());
    const long lag = Near(placed[0].tick);
    std::printf("the clicks lag the gear's quarters by %ld ticks\n", lag);
    EXPECT_EQ(OffTheQuarters(placed, skip), "") << Describe(clicks);
    for (size_t i = 0; i < placed.size(); ++i) {
      const long quarter = std::lround((placed[i].tick - lag) / 24.0);
      EXPECT_EQ(clicks[skip + i].note, quarter % 4 == 0 ? kBarNote : kBeatNote)
          << "click " << skip + i << " at tick " << placed[i].tick << "\n"
          << Describe(clicks);
    }
  }
  // A tick's distance from the nearest quarter note, -12 .. 11.
  static long Near(long ticks) { return ((ticks % 24) + 36) % 24 - 12; }
  // What keeps the placed clicks (the first is click `skip`) from the quarters at one lag; empty when
  // nothing does.
  static std::string OffTheQuarters(const std::vector<Placed>& placed, size_t skip) {
    std::string why;
    const long lag = Near(placed[0].tick);
    if (!(lag * kQuarterSeconds / 24.0 < 0.25) || lag < -1) why += "lag " + std::to_string(lag) + " ticks; ";
    for (size_t i = 0; i < placed.size(); ++i) {
      if (std::abs(Near(placed[i].tick - lag)) > 1)
        why += "click " + std::to_string(skip + i) + " at tick " + std::to_string(placed[i].tick) + "; ";
    }
    return why;
  }
  // The clicks after the gear's start up to the first eight in a row, from the 16th on, that keep its
  // tempo and lie on its quarters, and the first of them. The medium scheme settles within a few bars on
  // an idle machine; a loaded one may take it longer, so they are looked for up to the 48th click. `why`
  // tells what kept the last eight looked at from it, empty when they kept to the gear.
  size_t Settled(std::vector<Click>& clicks, std::string& why, size_t from = 0) {
    size_t first = 16;
    for (; first + 8 <= 48; ++first) {
      clicks = WaitForClicks(first + 8, from);
      if (clicks.size() < first + 8) {
        why = "only " + std::to_string(clicks.size()) + " clicks came";
        return first;
      }
      clicks.resize(first + 8);
      why.clear();
      for (size_t i = first + 1; i < first + 8; ++i) {
        const double interval = clicks[i].seconds - clicks[i - 1].seconds;
        if (std::fabs(interval - kQuarterSeconds) > 0.05)
          why += "interval " + std::to_string(i) + " " + std::to_string(interval) + "; ";
      }
      const double mean = (clicks[first + 7].seconds - clicks[first].seconds) / 7;
      if (std::fabs(mean - kQuarterSeconds) > 0.01 * kQuarterSeconds)
        why += "mean " + std::to_string(mean) + "; ";
      why += OffTheQuarters(Place(clicks, first, ticksBase_, 0), first);
      if (why.empty()) return first;
    }
    return first - 1;
  }
  // No click comes for two quarter notes from now.
  bool Quiet() {
    const size_t seen = gear_.ReceivedCount();
    return !WaitFor([&] { return !Clicks(seen).empty(); }, 2 * kQuarterSeconds);
  }
};

// The song's clock at 120 follows the gear's clock at 100 with standard MIDI transport: the gear's start
// plays it from the top at the first tick, the tempo is recovered and the clicks fall on the gear's
// quarter notes; a stop stops it, and a continue goes on from where the ticks stopped, or from the song
// position the gear sent meanwhile.
TEST_F(FollowingOnJack, TheClockFollowsTheGearsMIDIClockAndTransport) {
  RunOnAFreshProgram(
      Song(4, 4, 120.0), "<SYNC-ClockInProtocol uint=\"1\"/><SYNC-ControlInProtocol uint=\"3\"/>", [&] {
        ASSERT_NO_FATAL_FAILURE(EnableMetronome());
        // Nothing clicks before the gear starts.
        ASSERT_TRUE(Quiet()) << Describe(Clicks());

        gear_.StartClock(Period(), {0xFA});
        // Settled, eight clicks in a row keep the gear's tempo and lie on its quarters.
        std::vector<Click> clicks;
        std::string why;
        const size_t first = Settled(clicks, why);
        ASSERT_EQ(why, "") << "the clicks up to the 48th never kept to the gear\n"
                           << Describe(clicks) << Log();
        std::printf("the clicks keep to the gear from click %zu\n", first + 1);
        // The first click is the bar's; the settled ones fall on the bar's and the beats' quarters.
        EXPECT_EQ(clicks[0].note, kBarNote) << Describe(clicks);
        ExpectOnTheQuarters(clicks, Place(clicks, first, ticksBase_, 0), first);

        // Stopped between two quarter notes, the clicks stop.
        const size_t played = gear_.Ticks().size() - ticksBase_;
        const size_t stop_after = ticksBase_ + played + 12 - played % 24;
        ASSERT_TRUE(WaitFor([&] { return gear_.Ticks().size() >= stop_after; }, 10.0));
        gear_.StopClock({0xFC});
        ASSERT_TRUE(WaitFor([&] { return !gear_.Ticking(); }));
        const size_t stopped = gear_.Ticks().size();
        ASSERT_TRUE(Quiet()) << Describe(Clicks());

        // Continued, the clock goes on from the last tick: the next click comes at the gear's next quarter.
        size_t seen = gear_.ReceivedCount();
        gear_.StartClock(Period(), {0xFB});
        clicks = WaitForClicks(8, seen);
        ASSERT_GE(clicks.size(), 8u) << Describe(clicks) << Log();
        ExpectOnTheQuarters(clicks, Place(clicks, 0, stopped, static_cast<long>(stopped - ticksBase_)), 0);

        // Stopped again; the song position pointer to the sixteenth 16 (the second bar's first beat), and a
        // continue: the first tick plays the second bar's first click.
        gear_.StopClock({0xFC});
        ASSERT_TRUE(WaitFor([&] { return !gear_.Ticking(); }));
        ASSERT_TRUE(Quiet()) << Describe(Clicks());
        gear_.Send({{0xF2, 16, 0}});
        ASSERT_TRUE(WaitFor([&] { return gear_.Sent(); }));
        const size_t from = gear_.Ticks().size();
        seen = gear_.ReceivedCount();
        gear_.StartClock(Period(), {0xFB});
        clicks = WaitForClicks(5, seen);
        ASSERT_GE(clicks.size(), 5u) << Describe(clicks) << Log();
        ExpectOnTheQuarters(clicks, Place(clicks, 0, from, 96), 0);
        // The program sends no clock and no transport of its own: its synchro output has no protocol.
        for (const auto& message : gear_.Received()) EXPECT_LT(message.front(), 0xF0) << Describe(clicks);
      });
}

// The gear's time code: 30 frames a second, four quarter frames to a frame, from 01:00:00:00, which is the
// workspace's time code offset: the song's first beat.
constexpr uint32_t kTimecodeStart = 108000;  // frames
constexpr double kTimecodeStartSeconds = 3600.0;

// System-exclusive transport commands to the device id: MIDI Machine Control, and MIDI Show Control to
// all command formats.
std::vector<uint8_t> MMC(uint8_t id, std::vector<uint8_t> command) {
  std::vector<uint8_t> message = {0xF0, 0x7F, id, 0x06};
  message.insert(message.end(), command.begin(), command.end());
  message.push_back(0xF7);
  return message;
}
std::vector<uint8_t> MSC(uint8_t id, std::vector<uint8_t> command) {
  std::vector<uint8_t> message = {0xF0, 0x7F, id, 0x02, 0x7F};
  message.insert(message.end(), command.begin(), command.end());
  message.push_back(0xF7);
  return message;
}

class TransportOnJack : public FollowingOnJack {
 protected:
  // Sends the messages and waits until they have left.
  void Command(const std::vector<uint8_t>& message) {
    const size_t dropped = gear_.Dropped();
    gear_.Send({message});
    ASSERT_TRUE(WaitFor([&] { return gear_.Sent(); }));
    ASSERT_EQ(gear_.Dropped(), dropped) << "the gear could not send the command";
  }
  // The notes of the next clicks after the `seen`th message.
  std::vector<uint8_t> Notes(size_t count, size_t seen) {
    std::vector<uint8_t> notes;
    for (const Click& c : WaitForClicks(count, seen)) notes.push_back(c.note);
    return notes;
  }
  // The gear's time code in seconds at a click: between the quarter frames that enclose it.
  double TimecodeAt(double seconds, double period) {
    const std::vector<jack_nframes_t> ticks = gear_.Ticks();
    const double frame = seconds * Rate();
    size_t k = ticksBase_;
    while (k + 1 < ticks.size() && ticks[k + 1] <= frame) ++k;
    const double quarters = static_cast<double>(k - ticksBase_) + (frame - ticks[k]) / period;
    return (kTimecodeStart + quarters / 4.0) / 30.0;
  }
};

// With time code in and MIDI Machine Control for the transport on device 5, a play for another device is
// ignored; a play for device 5 starts the clock at the gear's time code, whose rate (2 % fast) it takes on:
// the clicks fall on the quarter notes of the code, the bar's on every fourth from the start; a stop for any
// device stops it.
TEST_F(TransportOnJack, TheClockChasesTheGearsTimecodeUnderMachineControl) {
  RunOnAFreshProgram(
      Song(4, 4, 120.0),
      "<SYNC-ClockInProtocol uint=\"2\"/><SYNC-ControlInProtocol uint=\"4\"/>"
      "<SYNC-ControlInMMCID uint=\"5\"/>",
      [&] {
        ASSERT_NO_FATAL_FAILURE(EnableMetronome());
        constexpr double kSpeed = 1.02;
        const double period = Rate() / 120.0 / kSpeed;
        gear_.StartTimecode(period, kTimecodeStart, {});
        ASSERT_TRUE(Quiet()) << Describe(Clicks());
        ASSERT_NO_FATAL_FAILURE(Command(MMC(6, {0x02})));
        ASSERT_TRUE(Quiet()) << "a play for device 6 was taken\n" << Describe(Clicks());

        ASSERT_NO_FATAL_FAILURE(Command(MMC(5, {0x02})));
        // Settled, the clicks come at the code's rate, on its quarter notes (half seconds of code), behind it
        // by one lag, which is printed: the program plays what it hears a latency later, and places a code
        // two frames behind the frame that its eight quarter frames carry. The lag is the median of the
        // settled clicks': a single click that a busy machine sent late sets no grid for the others. The
        // chase settles from the 16th click on an idle machine; a loaded one may take it longer to catch the
        // code, so the first eight clicks in a row that keep to it are looked for up to the 48th, and every
        // one of them must.
        const double beat = 0.5 / kSpeed;
        const auto code = [&](const std::vector<Click>& clicks, size_t i) {
          return TimecodeAt(clicks[i].seconds, period) - kTimecodeStartSeconds;
        };
        // What keeps the nine clicks from `first` on from keeping to the code; empty when they do.
        const auto unsettled = [&](const std::vector<Click>& clicks, size_t first, double& lag) {
          std::string why;
          const double interval = (clicks[first + 8].seconds - clicks[first].seconds) / 8;
          if (std::fabs(interval - beat) > 0.01 * beat) why += "interval " + std::to_string(interval) + "; ";
          std::vector<double> lags;
          for (size_t i = first + 1; i <= first + 8; ++i)
            lags.push_back(code(clicks, i) - std::floor((code(clicks, i) + 0.05) / 0.5) * 0.5);
          std::sort(lags.begin(), lags.end());
          lag = (lags[3] + lags[4]) / 2;  // -50 .. 450 ms
          if (!(lag < 0.4)) why += "lag " + std::to_string(lag) + "; ";
          for (size_t i = first + 1; i <= first + 8; ++i) {
            const double quarters = (code(clicks, i) - lag) / 0.5;
            if (std::fabs(quarters - std::round(quarters)) > 0.04)
              why += "click " + std::to_string(i) + " at quarter " + std::to_string(quarters) + "; ";
          }
          return why;
        };
        std::vector<Click> clicks;
        size_t first = 15;
        double lag = 0.0;
        std::string why;
        for (; first + 8 < 48; ++first) {
          clicks = WaitForClicks(first + 9);
          ASSERT_GE(clicks.size(), first + 9) << Describe(clicks) << Log();
          why = unsettled(clicks, first, lag);
          if (why.empty()) break;
        }
        ASSERT_EQ(why, "") << "the clicks up to the 48th never kept to the code\n" << Describe(clicks);
        std::printf("from click %zu the clicks lag the gear's time code by %.1f ms\n", first + 1,
                    lag * 1000.0);
        for (size_t i = first + 1; i <= first + 8; ++i) {
          const long quarter = std::lround((code(clicks, i) - lag) / 0.5);
          EXPECT_EQ(clicks[i].note, quarter % 4 == 0 ? kBarNote : kBeatNote)
              << i << " at quarter " << quarter << "\n"
              << Describe(clicks);
        }
        // The code stops: the clock free-wheels, the clicks go on; a stop for any device stops them.
        gear_.StopClock({});
        ASSERT_TRUE(WaitFor([&] { return !gear_.Ticking(); }));
        ASSERT_GE(WaitForClicks(4, gear_.ReceivedCount()).size(), 4u) << Describe(Clicks());
        ASSERT_NO_FATAL_FAILURE(Command(MMC(0x7F, {0x01})));
        ASSERT_TRUE(WaitPatiently([&] { return Quiet() || Ended(); }) && !Ended()) << Describe(Clicks());
      });
}

// The transport by MIDI Machine Control for any device and by MIDI Show Control for device 9, no synchro
// input: the locates and zeroes move the clock, which the first clicks after a start show: a bar's click
// falls on every fourth quarter note from the song's start.
TEST_F(TransportOnJack, MachineAndShowControlLocateStartAndStopTheClock) {
  // 01:00:00:15 is half a second in: the first quarter note. The locate's hours carry the code's type.
  ASSERT_NO_FATAL_FAILURE(Start(Song(4, 4, 120.0), "<SYNC-ControlInProtocol uint=\"4\"/>"));
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  size_t seen = gear_.ReceivedCount();
  ASSERT_NO_FATAL_FAILURE(Command(MMC(3, {0x44, 0x06, 0x01, 0x61, 0, 0, 15, 0})));
  ASSERT_NO_FATAL_FAILURE(Command(MMC(3, {0x02})));
  EXPECT_THAT(Notes(3, seen), testing::ElementsAre(kBeatNote, kBeatNote, kBarNote)) << Describe(Clicks(seen));
  ASSERT_NO_FATAL_FAILURE(Command(MMC(0x7F, {0x01})));
  ASSERT_TRUE(WaitPatiently([&] { return Quiet() || Ended(); }) && !Ended()) << Describe(Clicks());
  EndProgram(program_);

  ASSERT_NO_FATAL_FAILURE(
      Start(Song(4, 4, 120.0), "<SYNC-ControlInProtocol uint=\"5\"/><SYNC-ControlInMSCID uint=\"9\"/>"));
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  // A start for device 3 is ignored.
  ASSERT_NO_FATAL_FAILURE(Command(MSC(3, {0x15})));
  ASSERT_TRUE(Quiet()) << "a start for device 3 was taken\n" << Describe(Clicks());
  // Set to 01:00:01:00, two quarter notes in, and started: a beat's click, then the bar's.
  seen = gear_.ReceivedCount();
  ASSERT_NO_FATAL_FAILURE(Command(MSC(9, {0x18, 1, 0, 1, 0, 0})));
  ASSERT_NO_FATAL_FAILURE(Command(MSC(9, {0x15})));
  EXPECT_THAT(Notes(2, seen), testing::ElementsAre(kBeatNote, kBarNote)) << Describe(Clicks(seen));
  ASSERT_NO_FATAL_FAILURE(Command(MSC(0x7F, {0x16})));
  ASSERT_TRUE(WaitPatiently([&] { return Quiet() || Ended(); }) && !Ended()) << Describe(Clicks());
  // Zeroed and started: the bar's click at once, then the beats'.
  seen = gear_.ReceivedCount();
  ASSERT_NO_FATAL_FAILURE(Command(MSC(9, {0x17})));
  ASSERT_NO_FATAL_FAILURE(Command(MSC(9, {0x15})));
  EXPECT_THAT(Notes(2, seen), testing::ElementsAre(kBarNote, kBeatNote)) << Describe(Clicks(seen));
}

// The transport bar's tempo steps: ten presses of its "+1" button take the song's 120 to 130, and the clicks
// follow.
TEST_F(TimeOnJack, TheTransportBarsTempoButtonsStepTheTempoThatIsHeard) {
  ASSERT_NO_FATAL_FAILURE(Start(Song(4, 4, 120.0)));
  ASSERT_NO_FATAL_FAILURE(EnableMetronome());
  ASSERT_TRUE(Type("space")) << Log();
  ASSERT_GE(WaitForClicks(2).size(), 2u) << Log();
  // The bar is docked at the bottom of the screen, in the middle; its buttons of the tempo's steps are
  // at the places the console's layout gives them.
  const auto press = [&](const char* x, const char* y, int times) {
    server_.Run({"xdotool", "mousemove", "--sync", x, y});
    for (int i = 0; i < times; ++i) server_.Run({"xdotool", "click", "1"});
  };
  const auto tempo_heard = [&](double tempo) {
    const size_t seen = gear_.ReceivedCount();
    const std::vector<Click> clicks = WaitForClicks(10, seen);
    if (clicks.size() < 10) return false;
    // The first interval may straddle the change.
    const double mean = (clicks[9].seconds - clicks[1].seconds) / 8;
    return std::abs(mean - 60.0 / tempo) < 0.002 * 60.0 / tempo;
  };
  press("432", "775", 10);
  Shot("tempo_stepped");
  // The presses wait in the window's queue while the program is busy and take effect as it gets to them:
  // the clicks are read until they come at 130.
  EXPECT_TRUE(WaitPatiently([&] { return tempo_heard(130.0) || Ended(); }) && !Ended()) << Describe(Clicks());
}

// The "Synchro" and "Metronome" sheets of the settings dialog, set with the mouse and the keys: the clock
// then follows the gear's MIDI clock and transport on the notes chosen, and after a restart the program
// still does, from the settings file it wrote at its end.
class SheetsOnJack : public FollowingOnJack {
 protected:
  // Starts the program on the song with the configuration the last run left.
  void Restart(const std::string& song) {
    std::ofstream(folder_ / "song.kdl") << song;
    base_ = gear_.ReceivedCount();
    xrunsBase_ = gear_.Xruns();
    ticksBase_ = gear_.Ticks().size();
    ASSERT_NO_FATAL_FAILURE(Launch({"-POWER", "-EDIT", (folder_ / "song.kdl").string()}, kTone));
    ASSERT_TRUE(WaitPatiently([&] { return gear_.InConnected() || Ended(); }) && !Ended()) << Log();
  }
  // The metronome window comes back after a restart as it was left, shown: its key hides it, which tells
  // which window it is, and shows it again; then its enable switch is pressed.
  void EnableShownMetronome() {
    const pid_t pid = program_->Pid();
    const std::set<std::string> before = VisibleWindows(server_, pid);
    ASSERT_TRUE(Type("ctrl+alt+t")) << Log();
    std::string hidden;
    ASSERT_TRUE(WaitPatiently([&] {
                  const std::set<std::string> now = VisibleWindows(server_, pid);
                  for (const std::string& window : before)
                    if (!now.contains(window)) hidden = window;
                  return !hidden.empty() || Ended();
                }) &&
                !hidden.empty())
        << Log();
    ASSERT_TRUE(Type("ctrl+alt+t")) << Log();
    ASSERT_TRUE(WaitPatiently([&] { return VisibleWindows(server_, pid).contains(hidden) || Ended(); }));
    ClickIn(server_, hidden, 21, 13);
  }
  // The settings dialog, from the main window's menu.
  std::string OpenSettings() {
    WindowAnswerer windows(server_, program_->Pid());
    // The screens have the keyboard: Alt and the menu's letter bring the menu down at its "Config" menu,
    // whose first item "KD..." lies at the screen's top left.
    const auto up = [&] { return !Window("^Korvanda - Configuration$").empty(); };
    WaitPatiently([&] {
      if (!up() && Type("alt+c"))
        Xdotool(server_, {"sleep", "0.5", "mousemove", "--sync", "330", "28", "click", "1"});
      return up() || Ended();
    });
    return windows.WaitForWindow("^Korvanda - Configuration$", [&] { return Ended(); });
  }
  // Opens the list at (x, y) of the window and moves its choice down by `steps` items (up when less than 0).
  void Choose(const std::string& window, int x, int y, int steps) {
    ClickIn(server_, window, x, y);
    std::vector<std::string> keys(static_cast<size_t>(std::abs(steps)), steps < 0 ? "Up" : "Down");
    keys.push_back("Return");
    for (const std::string& key : keys) Xdotool(server_, {"key", "--delay", "150", key});
  }
  // The value of a setting in the settings file, empty when missing.
  static std::string Setting(const std::string& name) {
    TiXmlDocument file;
    if (!file.LoadFile(ConfigurationFile().string().c_str())) return "";
    for (const TiXmlElement* e = file.RootElement() ? file.RootElement()->FirstChildElement() : nullptr; e;
         e = e->NextSiblingElement()) {
      if (e->ValueStr() != name) continue;
      const TiXmlAttribute* value = e->FirstAttribute();
      return value ? value->ValueStr() : "";
    }
    return "";
  }
};

// Places in the settings window: the sheets' tabs, the lists and "Ok".
constexpr int kMetronomeTab[] = {57, 42}, kSynchroTab[] = {163, 42}, kOk[] = {331, 733};
constexpr int kVolumeHandle[] = {487, 192};
constexpr int kBeatNoteList[] = {136, 424}, kDownbeatNoteList[] = {136, 450};
constexpr int kClockProtocol[] = {221, 214}, kClockSource[] = {245, 240}, kTransportProtocol[] = {271, 368},
              kTransportSource[] = {245, 394};

TEST_F(SheetsOnJack, TheSheetsChooseTheGearsClockAndTheClicksNotesAndKeepThemOverARestart) {
  RunOnAFreshProgram(Song(4, 4, 120.0), {}, [&] {
    std::string settings = OpenSettings();
    ASSERT_FALSE(settings.empty()) << Log();
    // The beat's and the downbeat's notes a semitone up: 93 and 98.
    ClickIn(server_, settings, kMetronomeTab[0], kMetronomeTab[1]);
    Choose(settings, kBeatNoteList[0], kBeatNoteList[1], 1);
    Choose(settings, kDownbeatNoteList[0], kDownbeatNoteList[1], 1);
    // The volume from 100 to 50 by ten pages of 5, its handle clicked first: the velocities at full volume
    // halved.
    ClickIn(server_, settings, kVolumeHandle[0], kVolumeHandle[1]);
    SendKeys(server_, settings, std::vector<std::string>(10, "Next"));
    Shot("sheets_metronome_chosen");
    // MIDI clock from the first MIDI device, the gear, and standard MIDI transport from it too: the lists of
    // sources show "Receive from any MIDI device" at first, below the eight devices.
    ClickIn(server_, settings, kSynchroTab[0], kSynchroTab[1]);
    Choose(settings, kClockProtocol[0], kClockProtocol[1], 1);
    Choose(settings, kClockSource[0], kClockSource[1], -8);
    Choose(settings, kTransportProtocol[0], kTransportProtocol[1], 2);
    Choose(settings, kTransportSource[0], kTransportSource[1], -8);
    Shot("sheets_synchro_chosen");
    ClickIn(server_, settings, kOk[0], kOk[1]);
    ASSERT_TRUE(WaitPatiently([&] { return Window("^Korvanda - Configuration$").empty() || Ended(); }));

    // The gear's start and clock at 100 play the song: its clicks settle on the gear's quarters, on the new
    // notes, the bar's first.
    const auto follows = [&](bool restarted) {
      SCOPED_TRACE(restarted ? "restarted" : "chosen");
      if (restarted)
        ASSERT_NO_FATAL_FAILURE(EnableShownMetronome());
      else
        ASSERT_NO_FATAL_FAILURE(EnableMetronome());
      ASSERT_TRUE(Quiet()) << Describe(Clicks());
      const size_t seen = gear_.ReceivedCount();
      gear_.StartClock(Period(), {0xFA});
      std::vector<Click> clicks;
      std::string why;
      Settled(clicks, why, seen);
      gear_.StopClock({0xFC});
      ASSERT_EQ(why, "") << "the clicks up to the 48th never kept to the gear\n" << Describe(clicks) << Log();
      for (size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].note, i % 4 == 0 ? 98 : 93) << i << Describe(clicks);
        EXPECT_EQ(clicks[i].velocity, i % 4 == 0 ? kBarVelocity / 2 : kBeatVelocity / 2) << i;
      }
      ASSERT_TRUE(WaitFor([&] { return !gear_.Ticking(); }));
    };
    follows(false);
    EndProgram(program_);
    const std::pair<const char*, const char*> saved[] = {
        {"SYNC-ClockInProtocol", "1"},     {"SYNC-ClockInMIDISource", "0"}, {"SYNC-ControlInProtocol", "3"},
        {"SYNC-ControlInMIDISource", "0"}, {"MTRO-MIDInote1", "93"},        {"MTRO-MIDInote2", "98"}};
    for (const auto& [name, value] : saved) EXPECT_EQ(Setting(name), value) << name;
    EXPECT_EQ(std::atof(Setting("MTRO-Volume").c_str()), 50.0);

    // Started again, the program follows the gear as it did, and the sheets show what was chosen.
    ASSERT_NO_FATAL_FAILURE(Restart(Song(4, 4, 120.0)));
    follows(true);
    settings = OpenSettings();
    ASSERT_FALSE(settings.empty()) << Log();
    ClickIn(server_, settings, kSynchroTab[0], kSynchroTab[1]);
    Shot("sheets_synchro_restarted");
    ClickIn(server_, settings, kMetronomeTab[0], kMetronomeTab[1]);
    Shot("sheets_metronome_restarted");
    SendKeys(server_, settings, {"Escape"});
  });
}

// The tempo typed into the value field of the master's tempo display while the clock stands: the clicks
// come at it from the start, the bar's on every fourth from the first.
TEST_F(SheetsOnJack, TheTempoTypedIsTheTempoOfTheClicks) {
  // 150 quarter notes a minute: a click every 0.4 s. A click may come early or late by a few cycles of the
  // server, far less than the 0.1 s that the old tempo's clicks would be off by.
  constexpr double kBeat = 0.4;
  constexpr size_t kLast = 24;  // the clicks read
  const auto type_tempo = [&] {
    ASSERT_NO_FATAL_FAILURE(EnableMetronome());
    // A right click on the tempo display opens its popup; its first item "Parameter info..." the dialog.
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool(server_, {"mousemove", "437", "60", "click", "3"});
        },
        [&] { return Ended(); });
    ASSERT_FALSE(popup.empty()) << Log();
    const std::string info = NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool(server_, {"key", "--delay", "150", "Down", "Return"});
        },
        [&] { return Ended(); });
    ASSERT_FALSE(info.empty()) << Log();
    const int height = WindowSize(server_, info).second;
    Xdotool(server_, {"mousemove", "--window", info, "90", std::to_string(height - 57), "click", "1"});
    SendKeys(server_, info, {"ctrl+a"});
    Xdotool(server_, {"type", "--window", info, "150"});
    Shot("tempo_typed");
    SendKeys(server_, info, {"Return"});
    ASSERT_TRUE(
        WaitPatiently([&] { return Window("^Stereo Multipurpose Master Module$").empty() || Ended(); }));
    ASSERT_TRUE(WaitPatiently([&] { return Type("space") || Ended(); })) << Log();
  };
  // What keeps the clicks from coming at the tempo typed; empty when they do. Each click comes a beat after
  // the one before, on the bar's note when it begins a bar. The mean interval of eight in a row is the tempo
  // within 1 %: the program's audio, on another server than the gear, may fall behind for a moment on a
  // busy machine, which holds its clicks back too, so the first eight that keep to it are looked for.
  const auto wrong = [&](const std::vector<Click>& clicks) {
    std::string why;
    if (clicks.size() < kLast) return "only " + std::to_string(clicks.size()) + " clicks came; ";
    for (size_t i = 0; i < kLast; ++i) {
      const uint8_t note = i % 4 == 0 ? kBarNote : kBeatNote;
      if (clicks[i].note != note)
        why += "click " + std::to_string(i) + " on note " + std::to_string(clicks[i].note) + "; ";
      const double interval = i > 0 ? clicks[i].seconds - clicks[i - 1].seconds : kBeat;
      if (std::fabs(interval - kBeat) > 0.05)
        why += "click " + std::to_string(i) + " " + std::to_string(interval) + " s after the one before; ";
    }
    size_t first = 1;
    double mean = 0.0;
    for (; first + 8 < kLast; ++first) {
      mean = (clicks[first + 8].seconds - clicks[first].seconds) / 8;
      if (std::fabs(mean - kBeat) <= 0.01 * kBeat) break;
    }
    if (first + 8 >= kLast) why += "no eight intervals in a row came at the tempo; ";
    std::printf("from click %zu the clicks come %.4f s apart\n", first, mean);
    return why;
  };
  // A click that the server dropped in an overrun tells nothing of the program.
  RunOnAFreshProgram(Song(4, 4, 120.0), {}, [&] {
    type_tempo();
    const std::vector<Click> clicks = WaitForClicks(kLast);
    EXPECT_EQ(wrong(clicks), "") << Describe(clicks) << Log();
  });
}

}  // namespace
}  // namespace kd::test
