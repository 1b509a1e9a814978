// Takes recorded through the disk-I/O thread, read back with libsndfile and checked with sox.
#include <gmock/gmock.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "audio/recorder.h"
#include "audio/take_readback.h"
#include "base/config.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "platform/waits.h"

namespace kd::audio {
namespace {

namespace fs = std::filesystem;
using test::Ramp;
using test::Read;
using test::ReadBack;
using test::WaitFor;
// One block. At 48000 Hz a second is 1500 blocks, the figure behind the ring test below.
constexpr uint32_t kFrames = 32;

// Walks a recorder through its takes in the order it needs: set the channel count, start, wait
// until the disk thread has opened the files, enter recording, then deliver and write block by
// block, end, and wait until the files are finished. The configuration is shared by the whole
// process, so it is reset before and after each test.
class TakeFiles : public ::testing::Test {
 protected:
  TakeFiles() {
    acu.Serve(core, master);
    Config().ResetToDefaults();
    // Dither would add noise to integer formats, and the ramp is compared sample by sample.
    Config().Set(config::REC_DitherIntOutput, false);
    token.frame_size = kFrames;
    token.sample_rate = 48000;
  }
  ~TakeFiles() override { Config().ResetToDefaults(); }

  // Delivers one block of the ramp on every hooked channel, as the recorder's hook does.
  void Deliver(uint64_t block) {
    recorder.ResetBlock();
    recorder.SetHookEntryCount(1);
    recorder.CountHookCall();
    // The ramp is computed from the absolute frame, so block 3 starts at frame 96. A block that is
    // lost, doubled or out of place then shows as a wrong value.
    for (uint32_t c = 0; c < recorder.HookedChannelCount(); ++c)
      recorder.WriteChannel(kFrames, [&](uint32_t i) { return Ramp(block * kFrames + i, c); });
  }
  void StartAndOpen(uint32_t channels) {
    recorder.SetHookedChannelCount(channels);
    recorder.StartRecordings(token);
    // The files are opened on the disk thread, so recording is entered only after all of them are
    // there. A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_TRUE(WaitFor([&] { return recorder.AllTakeFilesOpen(); }));
    recorder.EnterRecording();
  }
  // Records of earlier takes stay in the table. A test that runs several takes passes the count
  // from before its own take to see only the new files.
  std::vector<const AUDIO_RECORDING*> Files(uint32_t from = 0) {
    std::vector<const AUDIO_RECORDING*> files;
    for (uint32_t i = from; i < recorder.RecordingCount(); ++i) files.push_back(&recorder.Recording(i));
    return files;
  }
  // Looks at every record in the table, older takes included; those are finished already and do
  // not hold it up. An empty table gives true.
  bool AllFinished() {
    for (auto* file : Files())
      if (file->state.load() != RS_FINISHED) return false;
    return true;
  }

  TZN_ACU acu{Config()};
  CoreCallback core;
  MasterCallback master{core};
  TZN_DIOthread disk;
  // A fresh folder per test, made by the recorder.
  static fs::path FreshFolder() {
    // The empty last part gives the path a separator at its end. Files left by an earlier test of
    // the same process are removed first.
    const fs::path folder = fs::temp_directory_path() / ("takes-" + std::to_string(::getpid())) / "";
    fs::remove_all(folder);
    return folder;
  }
  // Declared before the recorder, which is built with this path.
  fs::path folder = FreshFolder();
  TZN_AudioRecorder recorder{core, disk, folder};
  AUDIO_TOKEN token;
};

struct FormatCase {
  SAMPLE_FORMAT format;
  int sndfile_subtype;
};

TEST_F(TakeFiles, ARampIsInTheTakeFrameForFrameWithStartCutAndStopAtTheirFrames) {
  // INT8 is expected back as unsigned, because 8-bit PCM in a WAV file has no signed form.
  const FormatCase cases[] = {{SAMPLE_FORMAT::UINT8, SF_FORMAT_PCM_U8},
                              {SAMPLE_FORMAT::INT8, SF_FORMAT_PCM_U8},
                              {SAMPLE_FORMAT::INT16, SF_FORMAT_PCM_16},
                              {SAMPLE_FORMAT::INT24PACK, SF_FORMAT_PCM_24},
                              {SAMPLE_FORMAT::FLOAT32, SF_FORMAT_FLOAT}};
  constexpr uint32_t kChannels = 3;
  for (const bool per_channel : {false, true}) {
    for (const FormatCase& c : cases) {
      SCOPED_TRACE(std::string(SampleFormatToStr(c.format)) +
                   (per_channel ? " file per channel" : " one file"));
      Config().Set(config::REC_OutputBitdepth, static_cast<uint32_t>(c.format));
      Config().Set(config::REC_OneFilePerChannel, per_channel);
      // Taken before the start, this index separates the new files from those of the earlier
      // rounds.
      const uint32_t first = recorder.RecordingCount();
      StartAndOpen(kChannels);
      // Start at frame 10 of block 0, cut at frame 20 of block 3, stop at frame 7 of block 6.
      for (uint64_t block = 0; block <= 6; ++block) {
        Deliver(block);
        if (block == 0) recorder.WriteChunks(token, 10, kFrames);
        // The cut comes before the block's own chunk is written, so frame 20 of this block is the
        // first one the file keeps.
        if (block == 3) recorder.CutRecordings();
        if (block == 3) recorder.WriteChunks(token, 20, kFrames);
        // Blocks between the edges are written whole; blocks 0, 3 and 6 have their own ranges.
        if (block != 0 && block != 3 && block != 6) recorder.WriteChunks(token, 0, kFrames);
        if (block == 6) recorder.WriteChunks(token, 0, 7);
      }
      recorder.EndRecordings();
      ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));

      const auto files = Files(first);
      // Three channels give three mono files or one interleaved file.
      ASSERT_EQ(files.size(), per_channel ? kChannels : 1u);
      for (size_t f = 0; f < files.size(); ++f) {
        const fs::path path = files[f]->write_job.path;
        // No flag may be set: neither an overrun nor an I/O error happened on the way.
        EXPECT_EQ(files[f]->flags.load(), 0u);
        const ReadBack back = Read(path);
        // The file runs from frame 3 x 32 + 20 = 116 up to, but not including, 6 x 32 + 7 = 199,
        // which makes 83 frames. What was recorded from frame 10 on is gone with the cut.
        const uint64_t begin = 3 * kFrames + 20, end = 6 * kFrames + 7;
        ASSERT_EQ(back.frames, static_cast<int>(end - begin)) << path;
        EXPECT_EQ(back.rate, 48000);
        EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, c.sndfile_subtype);
        const uint32_t channels = per_channel ? 1 : kChannels;
        ASSERT_EQ(back.channels, static_cast<int>(channels));
        for (uint64_t n = begin; n < end; ++n)
          for (uint32_t ch = 0; ch < channels; ++ch)
            ASSERT_NEAR(back.samples[(n - begin) * channels + ch], Ramp(n, per_channel ? f : ch), 1.5 / 128)
                << "frame " << n << " channel " << ch;
        // sox reads the file without a warning about its header.
        const fs::path said = folder / "sox.txt";
        // The stat effect reads the file through to its end, the null output discards the sound,
        // and sox's messages from stderr go into a text file to be searched below.
        const std::string sox = "sox -V2 '" + path.string() + "' -n stat 2>'" + said.string() + "'";
        EXPECT_EQ(std::system(sox.c_str()), 0) << path;
        std::ifstream lines(said);
        for (std::string line; std::getline(lines, line);)
          EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("WARN"))) << path;
      }
    }
  }
}

TEST_F(TakeFiles, NamesCarryTimeTakeNumberAndChannel) {
  TAKE_NAME name{2024, 3, 7, 9, 5, 7, 0, 1};
  // Without a channel number the name has no channel part; with one, it is padded to two digits.
  EXPECT_EQ(TakeFileName(name, 7), "2024-03-07_09h05_Take_007.wav");
  name.channel = 2;
  EXPECT_EQ(TakeFileName(name, 7), "2024-03-07_09h05_Take_007_Chan_02.wav");
  // Three digits are the least the take number gets, not the most: 1000 is written in full.
  for (auto [take, text] :
       {std::pair{1u, "001"}, {9u, "009"}, {10u, "010"}, {99u, "099"}, {100u, "100"}, {1000u, "1000"}})
    EXPECT_THAT(TakeFileName({2024, 12, 31, 23, 59, 0, 0, 1}, take),
                ::testing::HasSubstr("_Take_" + std::string(text) + "."));
}

TEST_F(TakeFiles, NoTakeOverwritesAnotherAfterTheCounterRestarts) {
  Config().Set(config::REC_OneFilePerChannel, true);
  for (int take = 0; take < 2; ++take) {
    StartAndOpen(2);
    Deliver(0);
    recorder.WriteChunks(token, 0, kFrames);
    recorder.EndRecordings();
    ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));
    // The counter goes back while the first take's files still hold their names, so the second
    // take has to find a free number.
    recorder.ResetTakeCounter();  // as a document close does
  }
  const auto files = Files();
  // Two takes of two channels give four records; the set below drops to fewer than four if any
  // path was used twice.
  ASSERT_EQ(files.size(), 4u);
  std::set<fs::path> paths;
  for (auto* file : files) {
    paths.insert(file->write_job.path);
    // A full block in each file shows that the second take did not cut or replace a file of the
    // first.
    EXPECT_EQ(Read(file->write_job.path).frames, static_cast<int>(kFrames));
  }
  EXPECT_EQ(paths.size(), 4u);
  // Both channels of the second take kept one take number.
  EXPECT_THAT(files[3]->write_job.path.filename().string(), ::testing::EndsWith("_Take_002_Chan_02.wav"));
}

// After a document close the numbers start again from 1, skipping only names that a file holds: once the
// first take's file is gone (a later minute gives a new name just as well) the next take is 001 again, and
// the one after it, its name held by that file, takes another.
TEST_F(TakeFiles, TheNumbersRestartFromOneAfterTheCounterRestarts) {
  std::vector<fs::path> paths;
  for (int take = 0; take < 3; ++take) {
    SCOPED_TRACE(take);
    const uint32_t first = recorder.RecordingCount();
    StartAndOpen(2);
    Deliver(0);
    recorder.WriteChunks(token, 0, kFrames);
    recorder.EndRecordings();
    ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));
    paths.push_back(recorder.Recording(first).write_job.path);
    // Renamed only once the take is finished. This frees the name of take 001 for the second
    // round, while the second take's file stays in place for the third.
    if (take == 0) fs::rename(paths[0], folder / "moved.wav");
    recorder.ResetTakeCounter();  // as a document close does
  }
  EXPECT_THAT(paths[0].filename().string(), ::testing::EndsWith("_Take_001.wav"));
  EXPECT_THAT(paths[1].filename().string(), ::testing::EndsWith("_Take_001.wav"));
  EXPECT_NE(paths[2], paths[1]);
  // The second take's file still holds its whole block after the third take began from the same
  // number.
  EXPECT_EQ(Read(paths[1]).frames, static_cast<int>(kFrames));
}

TEST_F(TakeFiles, EndingATakeThatNeverRecordedDeletesItsFiles) {
  // StartAndOpen is not used here, because it would enter recording; this take has to end while
  // its files are open but recording has not begun.
  recorder.SetHookedChannelCount(2);
  recorder.StartRecordings(token);
  ASSERT_TRUE(WaitFor([&] { return recorder.AllTakeFilesOpen(); }));
  recorder.EndRecordings();
  ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));
  // The record stays in the table and still knows its path, though the file is gone.
  EXPECT_FALSE(fs::exists(recorder.Recording(0).write_job.path));
}

// A record stays in the table after its take; its buffers (megabytes each) must not, or every take of a
// long show would keep its own.
TEST_F(TakeFiles, AFinishedTakeFileKeepsNoBuffers) {
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "ended" : "dropped");
    const uint32_t first = recorder.RecordingCount();
    StartAndOpen(2);
    // Shows that a buffer exists while the file is open; without this, the zero checked at the end
    // would prove nothing.
    ASSERT_GT(recorder.Recording(first).write_job.conversion.capacity(), 0u);
    if (recorded) {
      Deliver(0);
      recorder.WriteChunks(token, 0, kFrames);
    }
    recorder.EndRecordings();
    ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));
    for (auto* file : Files(first)) {
      EXPECT_EQ(file->write_job.ring, nullptr);
      // Capacity is checked and not size, because a vector that is only cleared keeps its memory.
      EXPECT_EQ(file->write_job.conversion.capacity(), 0u);
    }
  }
}

TEST_F(TakeFiles, AnUnwritableFormatIsRefusedBeforeAnyFileExists) {
  Config().Set(config::REC_OutputBitdepth, static_cast<uint32_t>(SAMPLE_FORMAT::INT32));
  recorder.SetHookedChannelCount(2);
  EXPECT_THROW(recorder.StartRecordings(token), std::runtime_error);
  EXPECT_EQ(recorder.RecordingCount(), 0u);
  // The refused take has used up its number all the same: the counter stands at 2, though no
  // record was made.
  EXPECT_EQ(recorder.TakeCounter(), 2u);
}

TEST_F(TakeFiles, AFullDiskGivesTheIoErrorAndWhatWasWrittenStaysReadable) {
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
  // process, which stands in for a full disk.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process is allowed to raise it again.
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  StartAndOpen(2);
  uint64_t block = 0;
  // Every poll delivers and writes one more block, so the file grows until the disk thread meets
  // the limit and the flag appears.
  const bool failed = WaitFor([&] {
    Deliver(block++);
    recorder.WriteChunks(token, 0, kFrames);
    return (recorder.TakeFlags() & RF_IO_ERROR) != 0;
  });
  recorder.EndRecordings();
  ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Checked after the old limit is back, so a failure here does not pass the small limit on to
  // later tests.
  ASSERT_TRUE(failed);
  const ReadBack back = Read(recorder.Recording(0).write_job.path);
  ASSERT_GT(back.frames, 0);
  // Stereo samples are interleaved: 2 * n + 1 is channel 1 of frame n. What was written before the
  // error has to be the unbroken start of the ramp.
  for (int n = 0; n < back.frames; ++n) ASSERT_FLOAT_EQ(back.samples[2 * n + 1], Ramp(n, 1)) << n;
}

// Keeps the disk thread busy in a sample read until released: the disk is slow.
struct StalledRead {
  // Runs on the disk thread: it reports that the read has begun, then blocks the thread until the
  // test opens the second gate.
  static int Data(void* self, const void*, uint32_t, uint32_t, DIO_LAZY_READ_PARAMS&) {
    static_cast<StalledRead*>(self)->entered.Open();
    static_cast<StalledRead*>(self)->release.Wait();
    return 0;
  }
  // Opens the first gate too, so a read that ends without reaching Data does not leave the test
  // waiting. The stored result then tells the two cases apart.
  static void Done(void* self, uint32_t, uint32_t result, DIO_LAZY_READ_PARAMS&) {
    static_cast<StalledRead*>(self)->result = result;
    static_cast<StalledRead*>(self)->entered.Open();
  }
  platform::LatchingGate entered, release;
  // The starting value means that no completion has come in yet.
  std::atomic<uint32_t> result{0xFFFF};
  DIO_LAZY_READ_PARAMS job;
};

TEST_F(TakeFiles, ASlowDiskGivesTheOverrunAndKeepsWhatFitTheRing) {
  Config().Set(config::REC_BufferDuration, 0u);  // counts as one second
  // A short real file, needed only so that the disk thread has a read to be stalled in.
  const fs::path sample = folder / "sample.wav";
  SF_INFO info{0, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
  SNDFILE* out = sf_open(sample.c_str(), SFM_WRITE, &info);
  const short silence[64] = {};
  sf_write_short(out, silence, 64);
  sf_close(out);
  StalledRead stall;
  ASSERT_EQ(ReadAudioFileInfo(sample, stall.job.info), AFI_OK);
  stall.job.data_object = &stall;
  stall.job.data_handler = &StalledRead::Data;
  stall.job.completion_object = &stall;
  stall.job.completion = &StalledRead::Done;

  // The take file is opened by the same thread that is stalled next, so it has to be open before
  // the read is posted.
  StartAndOpen(1);
  disk.PostLazyRead(stall.job);
  ASSERT_TRUE(stall.entered.WaitFor(std::chrono::seconds(20)));
  ASSERT_EQ(stall.result.load(), 0xFFFFu) << "the read ended before it stalled the disk";
  // One second at 48000 Hz in blocks of 32 frames: the ring holds 1500 blocks.
  const uint64_t ring_blocks = 48000 / kFrames;
  bool overrun = false;
  for (uint64_t block = 0; block < ring_blocks + 10; ++block) {
    Deliver(block);
    // The flags are read before this block is written, so an overrun is seen one round later at
    // the earliest. The ten blocks beyond the ring leave time for that.
    overrun = overrun || (recorder.TakeFlags() & RF_OVERRUN);
    recorder.WriteChunks(token, 0, kFrames);
  }
  // The disk thread has to be released before the wait below, since it alone can empty the ring
  // and finish the file.
  stall.release.Open();
  recorder.EndRecordings();
  ASSERT_TRUE(WaitFor([&] { return AllFinished(); }));
  EXPECT_TRUE(overrun);
  const ReadBack back = Read(recorder.Recording(0).write_job.path);
  // Exactly 1500 x 32 = 48000 frames: all that fitted was kept, and the blocks that came after
  // were dropped whole.
  ASSERT_EQ(back.frames, static_cast<int>(ring_blocks * kFrames));
  for (int n = 0; n < back.frames; ++n) ASSERT_FLOAT_EQ(back.samples[n], Ramp(n, 0)) << n;
}

TEST(TakeHeader, TurnsToRf64PastFourGibibytes) {
  // PCM, 2 channels, 96000 Hz, 24 bits: 6 bytes a frame.
  const TAKE_FORMAT format{1, 2, 96000, 24};
  // Puts a number together from bytes stored lowest first, as RIFF fields are.
  const auto little = [](const auto& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value |= uint64_t{bytes[at + i]} << (8 * i);
    return value;
  };
  const auto tag = [](const auto& bytes, size_t at) {
    return std::string(bytes.begin() + at, bytes.begin() + at + 4);
  };

  const auto small = BuildTakeHeader(format, 6000, false);
  EXPECT_EQ(tag(small, 0), "RIFF");
  // 12 bytes of RIFF head + 36 of JUNK + 24 of format chunk + 8 of data head. The audio begins
  // right behind them.
  EXPECT_EQ(small.size(), 80u);
  EXPECT_EQ(little(small, 4, 4), 80u - 8 + 6000);
  // The JUNK chunk takes the room of a ds64 chunk, 8 + 28 bytes. A file that grows past the limit
  // can therefore change its header in place, without moving any audio.
  EXPECT_EQ(tag(small, 12), "JUNK");
  EXPECT_EQ(tag(small, 48), "fmt ");
  EXPECT_EQ(little(small, 60, 4), 96000u);
  EXPECT_EQ(little(small, 64, 4), 96000u * 6);
  EXPECT_EQ(tag(small, 72), "data");
  EXPECT_EQ(little(small, 76, 4), 6000u);

  // 5 GiB are 5368709120 bytes, more than a 32-bit size field can hold.
  const uint64_t data = 5ull << 30;
  const auto big = BuildTakeHeader(format, data, false);
  EXPECT_EQ(tag(big, 0), "RF64");
  // In RF64 this value sends the reader to the 64-bit sizes in ds64.
  EXPECT_EQ(little(big, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(tag(big, 12), "ds64");
  EXPECT_EQ(little(big, 16, 4), 28u);
  EXPECT_EQ(little(big, 20, 8), 80u - 8 + data);
  EXPECT_EQ(little(big, 28, 8), data);
  // The third 64-bit field is the number of frames, 5368709120 / 6 = 894784853, with the
  // incomplete frame dropped.
  EXPECT_EQ(little(big, 36, 8), data / 6);
  EXPECT_EQ(little(big, 76, 4), 0xFFFFFFFFu);

  // With the last argument true the header belongs to a file still being written: its sizes are
  // not known, so both fields hold the largest value while the tag stays RIFF.
  const auto open = BuildTakeHeader(format, 0, true);
  EXPECT_EQ(tag(open, 0), "RIFF");
  EXPECT_EQ(little(open, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(little(open, 76, 4), 0xFFFFFFFFu);
}

TEST(TakeHeader, FormatChunkTakesTheFormItsEncodingAsks) {
  struct Case {
    TAKE_FORMAT format;
    uint32_t chunk_bytes;
    uint16_t tag;
  };
  // Integer PCM of one or two channels: the 16-byte form. IEEE float: the 18-byte form, cbSize 0.
  // Integer PCM of more channels: WAVE_FORMAT_EXTENSIBLE, cbSize 22.
  const Case cases[] = {{{1, 1, 48000, 16}, 16, 1},      {{1, 2, 44100, 8}, 16, 1},
                        {{3, 1, 48000, 32}, 18, 3},      {{3, 2, 48000, 32}, 18, 3},
                        {{3, 8, 48000, 32}, 18, 3},      {{1, 3, 48000, 24}, 40, 0xFFFE},
                        {{1, 32, 96000, 16}, 40, 0xFFFE}};
  const auto little = [](const auto& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value |= uint64_t{bytes[at + i]} << (8 * i);
    return value;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.format.tag) + ", " + std::to_string(c.format.channels) +
                 " channels, " + std::to_string(c.format.bits) + " bits");
    const auto header = BuildTakeHeader(c.format, 6000, false);
    // The format chunk is the only part whose length varies: 16, 18 or 40 bytes give headers of
    // 80, 82 or 104.
    ASSERT_EQ(header.size(), 12u + 36 + 8 + c.chunk_bytes + 8);
    EXPECT_EQ(std::string(header.begin() + 48, header.begin() + 52), "fmt ");
    EXPECT_EQ(little(header, 52, 4), c.chunk_bytes);
    EXPECT_EQ(little(header, 56, 2), c.tag);
    EXPECT_EQ(little(header, 58, 2), c.format.channels);
    // Bytes in one frame over all channels: 3 channels of 24 bits make 9.
    EXPECT_EQ(little(header, 68, 2), c.format.channels * c.format.bits / 8u);
    if (c.chunk_bytes >= 18) {
      // The count of bytes that follow the 18-byte form: 0 for float, 22 for the extensible form.
      // The 16-byte form has no such field.
      EXPECT_EQ(little(header, 72, 2), c.chunk_bytes - 18);
    }
    if (c.chunk_bytes == 40) {
      EXPECT_EQ(little(header, 74, 2), c.format.bits);  // all valid
      EXPECT_EQ(little(header, 76, 4), 0u);             // no speaker positions
      // KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00AA00389B71}
      const std::vector<uint8_t> pcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      EXPECT_EQ(std::vector<uint8_t>(header.begin() + 80, header.begin() + 96), pcm);
    }
    // The data chunk starts where the format chunk's body ends: at byte 72 after 16 bytes, at 96
    // after 40.
    const size_t data = 56 + c.chunk_bytes;
    EXPECT_EQ(std::string(header.begin() + data, header.begin() + data + 4), "data");
    EXPECT_EQ(little(header, data + 4, 4), 6000u);
    // The RIFF size follows the header's length: 80 - 8 + 6000 = 6072 for the shortest form, 6096
    // for the extensible one.
    EXPECT_EQ(little(header, 4, 4), header.size() - 8 + 6000);
  }
}

}  // namespace
}  // namespace kd::audio
