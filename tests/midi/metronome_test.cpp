/*
 * Runs a TZN_Metronome block by block on a test clock and checks the note messages it hands to its
 * callback: which note, at which sample, on which device and channel, how loud and how long.
 * MetronomeRig connects clock, meta block and metronome and appends each message to sent. Play
 * posts the transport start and empties that list, RunTo runs the blocks, and the tests then read
 * sent directly or through Ons. Some settings live in the process-wide kd::Config(), so tests that
 * change them write values back at their end.
 */
#include "midi/metronome/metronome.h"

#include <gmock/gmock.h>

#include <vector>

#include "base/config.h"
#include "framework/control_port.h"
#include "meta_rig.h"

namespace {

using kd::test::F;
using kd::test::MetaRig;
using kd::test::U;

// A short message packed as status, note and velocity from the lowest byte up: 0x1C6199 is status
// 0x99, note 97 and velocity 28. On looks at the status alone, so a note-on of velocity 0 still
// counts as on.
struct Sent {
  uint32_t device, message;
  StreamPosition position;
  uint32_t Status() const { return message & 0xFF; }
  uint32_t Note() const { return (message >> 8) & 0xFF; }
  uint32_t Velocity() const { return (message >> 16) & 0xFF; }
  bool On() const { return (Status() & 0xF0) == 0x90; }
};

// The bar note must equal the MTRO_MIDInote2 setting in force, which is why the test that changes
// it ends by writing 97 back.
constexpr uint32_t kBarNote = 97, kBeatNote = 92, kSubNote = 101;

class MetronomeRig {
 public:
  explicit MetronomeRig(float tempo = 120.0f, uint32_t signature = PackSignature(4, 4)) {
    rig.seq.master.Serve(kd::MCB_SET_GLOBAL_PORT,
                         [this](TMod_CPORT& port, uint32_t index) { rig.meta->SetGlobalPort(index, port); });
    metronome = std::make_unique<TZN_Metronome>(rig.seq.master, rig.seq.core,
                                                [this](uint32_t device, uint32_t message, StreamPosition at) {
                                                  sent.push_back({device, message, at});
                                                });
    META_BLOCK_SERVICES services;
    services.metronomePre = [this](const AUDIO_TOKEN& token) { return metronome->PreProcess(token); };
    rig.meta->SetBlockServices(std::move(services));
    rig.meta->Connect(rig.Token());
    metronome->Connect(rig.Token(), rig.clock.get());
    TMod_CLOCK& clock = *rig.clock;
    clock.Port(CLOCK_TEMPO).Post(PostTime(1), F(tempo));
    clock.Port(CLOCK_TIME_SIGNATURE).Post(PostTime(1), U(signature));
    Set(METRONOME_VOLUME, F(100.0f));
    Set(METRONOME_ENABLE, U(1));
    rig.Block();
  }
  // sent is declared after metronome and would be destroyed before it. Ending the metronome here
  // keeps the list its callback writes to alive for any message sent on the way out.
  ~MetronomeRig() {
    metronome->Disconnect();
    metronome.reset();
  }

  void Set(uint32_t port, kd::ControlValue value) { metronome->Port(port).Post(kPostNow, value); }
  // start holds when Play directly follows construction, with only the constructor's one block
  // run. The list is cleared before the next block, so nothing from the new run is lost.
  void Play() {
    rig.clock->Port(CLOCK_TRANSPORT).Post(PostTime(1), U(TRANSPORT_PLAY));
    sent.clear();
  }
  // Stops at the first block boundary at or past the position, so it may overshoot; it does
  // nothing when the position is already behind.
  void RunTo(StreamPosition position) {
    while (rig.Token().sample_position < position) rig.Block();
  }
  // The positions of the note-ons of a note.
  std::vector<StreamPosition> Ons(uint32_t note) const {
    std::vector<StreamPosition> positions;
    for (const Sent& s : sent) {
      if (s.On() && s.Note() == note) positions.push_back(s.position - start);
    }
    return positions;
  }

  MetaRig rig;
  std::unique_ptr<TZN_Metronome> metronome;
  std::vector<Sent> sent;
  StreamPosition start = 64;  // the block in which the clock starts
};

// The clock hands over its beat position in single precision: over bars a click may drift a few samples.
void ExpectNear(const std::vector<StreamPosition>& actual, const std::vector<double>& expected) {
  // A failed ASSERT leaves this helper only, in time to keep the loop from indexing past expected;
  // the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(static_cast<double>(actual[i]), expected[i], 4.0) << i;
}

TEST(Metronome, FourFourClicksBarsBeatsAndOptionalSubBeats) {
  for (const bool subs : {false, true}) {
    SCOPED_TRACE(subs);
    MetronomeRig rig;  // 120 quarter notes a minute at 48000 Hz: a beat every 24000 samples
    rig.Set(METRONOME_SUB_ENABLE, U(subs ? 1 : 0));
    rig.Play();
    rig.RunTo(rig.start + 2 * 96000 + 100);
    ExpectNear(rig.Ons(kBarNote), {0, 96000 - 1, 192000 - 1});
    ExpectNear(rig.Ons(kBeatNote), {24000 - 1, 48000 - 1, 72000 - 1, 120000 - 1, 144000 - 1, 168000 - 1});
    if (subs) {
      EXPECT_EQ(rig.Ons(kSubNote).size(), 8u);
      EXPECT_NEAR(static_cast<double>(rig.Ons(kSubNote)[0]), 12000 - 1, 1.0);
    } else {
      EXPECT_TRUE(rig.Ons(kSubNote).empty());
    }
    // Every message goes to device 0, channel 10, at full velocity.
    for (const Sent& s : rig.sent) {
      EXPECT_EQ(s.device, 0u);
      EXPECT_EQ(s.Status() & 0x0F, 9u);
    }
    EXPECT_EQ(rig.sent.front().Velocity(), 28u);
  }
}

TEST(Metronome, SixEightClicksEveryThreeEighthsWithSubBeatsOnEachEighth) {
  MetronomeRig rig(120.0f, PackSignature(6, 8));  // an eighth is 12000 samples
  rig.Set(METRONOME_SUB_ENABLE, U(1));
  rig.Play();
  rig.RunTo(rig.start + 72000 + 100);
  ExpectNear(rig.Ons(kBarNote), {0, 72000 - 1});
  ExpectNear(rig.Ons(kBeatNote), {36000 - 1});
  // Eighths 0 and 3 carry the bar and beat clicks, so only the other four sound as sub-beats.
  ExpectNear(rig.Ons(kSubNote), {12000 - 1, 24000 - 1, 48000 - 1, 60000 - 1});
}

TEST(Metronome, AClickEndsAfterItsLengthAcrossBlocks) {
  MetronomeRig rig;
  rig.Play();
  rig.RunTo(rig.start + 30000);
  // The bar click lasts trunc(222 ms x 48000 Hz) samples, counted from its own sample.
  const auto off = std::find_if(rig.sent.begin(), rig.sent.end(),
                                [](const Sent& s) { return !s.On() && s.Note() == kBarNote; });
  ASSERT_NE(off, rig.sent.end());
  EXPECT_EQ(off->position - rig.start, 10656 - 1);
  EXPECT_EQ(off->Velocity(), 64u);
}

TEST(Metronome, SwitchingOffOrLocatingEndsTheSoundingClick) {
  for (const bool locate : {false, true}) {
    SCOPED_TRACE(locate);
    MetronomeRig rig;
    rig.Play();
    rig.RunTo(rig.start + 640);
    // 640 samples in, the bar click of 10656 samples still sounds, and the run stops long before
    // its natural end. A note-off found below can only come from the switch or the locate.
    const StreamPosition at = rig.rig.Token().sample_position;
    if (locate) {
      CLOCK_LOCATION there;
      there.mode = LOCATION_SAMPLES;
      there.value = 4800.0;
      there.flags =
          CLOCK_LOCATION::kRunning | CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
      rig.rig.clock->RequestLocate(there);
    } else {
      rig.Set(METRONOME_ENABLE, U(0));
    }
    rig.RunTo(at + 256);
    const auto off = std::find_if(rig.sent.begin(), rig.sent.end(), [](const Sent& s) { return !s.On(); });
    ASSERT_NE(off, rig.sent.end());
    EXPECT_EQ(off->Note(), kBarNote);
    EXPECT_LT(off->position, at + 128);
  }
}

TEST(Metronome, SettingsOutOfRangeGiveNoCorruptMessages) {
  // address is device x 16 + channel: 50 is device 3, channel 2, so the status is 0x92, while 128
  // would be device 8.
  struct Case {
    uint32_t address, note;
    float volume;
    bool clicks;
    uint32_t note_sent, velocity;
  };
  const Case kCases[] = {
      {9, 97, 0.0f, true, 97, 0},       // volume 0 still clicks, silently
      {9, 97, 50.0f, true, 97, 14},     // trunc(28 x 50 x 0.01)
      {9, 300, 100.0f, true, 127, 28},  // the note is clamped
      {3 * 16 + 2, 97, 100.0f, true, 97, 28},
      {128, 97, 100.0f, false, 0, 0},  // no such device
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.address);
    kd::Config().Set(kd::config::MTRO_MIDIchannel, c.address);
    kd::Config().Set(kd::config::MTRO_MIDInote2, c.note);
    {
      MetronomeRig rig;
      rig.Set(METRONOME_VOLUME, F(c.volume));
      // Lets the volume replace the constructor's 100 before the first click. It also moves the
      // real start past rig.start, which does not matter as no position is checked here.
      rig.rig.Block();
      rig.Play();
      rig.RunTo(rig.start + 640);
      ASSERT_EQ(rig.sent.empty(), !c.clicks);
      if (c.clicks) {
        EXPECT_EQ(rig.sent.front().device, c.address / 16);
        EXPECT_EQ(rig.sent.front().Status(), 0x90 | (c.address % 16));
        EXPECT_EQ(rig.sent.front().Note(), c.note_sent);
        EXPECT_EQ(rig.sent.front().Velocity(), c.velocity);
      }
    }
  }
  kd::Config().Set(kd::config::MTRO_MIDIchannel, 9u);
  kd::Config().Set(kd::config::MTRO_MIDInote2, 97u);
}

TEST(Metronome, TheVolumeIsStoredBackAndResetSwitchesItOff) {
  kd::Config().Set(kd::config::MTRO_Volume, 40.0f);
  {
    MetronomeRig rig;
    // The constructor posted 100, so reading 40 below shows that the stored setting replaced it.
    rig.metronome->LoadSettings();
    rig.rig.Block();
    EXPECT_FLOAT_EQ(rig.metronome->Port(METRONOME_VOLUME).Value().AsFloat(), 40.0f);
    rig.Set(METRONOME_VOLUME, F(65.0f));
    rig.rig.Block();
    rig.metronome->Reset();
    rig.rig.Block();
    EXPECT_FALSE(rig.metronome->Port(METRONOME_ENABLE).Value().IsOn());
  }
  // Read after the rig is gone, so the test holds whether Reset or the teardown writes the volume
  // back.
  EXPECT_FLOAT_EQ(kd::Config().Get(kd::config::MTRO_Volume), 65.0f);
  kd::Config().Set(kd::config::MTRO_Volume, 0.0f);
}

}  // namespace
