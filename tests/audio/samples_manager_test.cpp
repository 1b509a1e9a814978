/*
 * Runs a sample manager against real audio files that libsndfile writes into a temporary folder.
 * The fixture wires the manager to a core callback object, and the tests then work through that:
 * they request a ticket, poll it until the disk thread has loaded the sample, read frames through
 * the ticket's own read function and release the ticket. Expected samples come from one formula
 * for a sine tone, so files, formats and rates can be checked without reference data.
 * Notifications are collected as captions, which lets a test tell a reported failure from a silent
 * one. Other tests save and load the sample list as XML, with dialogs replaced by lambdas.
 */
#include <gmock/gmock.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include <tinyxml.h>
#include "audio/samples/sample_manager.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "base/xml_gate.h"
#include "dsp/acu/acu.h"
#include "support/base/log_reader.h"
#include "support/platform/server_rigs.h"

namespace {

namespace fs = std::filesystem;
// At 44100 Hz one period is exactly 100 frames; at 48000 Hz it is about 108.8.
constexpr double kTone = 441.0;

using kd::test::WaitFor;

// The second channel is the first one negated, so swapped or mixed channels differ from the
// expected value. At 44100 Hz, frame 25 is a quarter period: channel 0 gives 0.5 and channel 1
// gives -0.5. The frame is a double and the rate a parameter, so the same formula serves a file's
// rate and a ticket's.
double Tone(double frame, uint32_t rate, uint32_t channel) {
  const double value = 0.5 * std::sin(2.0 * std::numbers::pi * kTone * frame / rate);
  return channel == 0 ? value : -value;
}

// A stereo tone of half a second, written by libsndfile.
fs::path WriteTone(const fs::path& folder, const std::string& name, int format, uint32_t rate) {
  const fs::path path = folder / name;
  // libsndfile takes rate, channel count and format from this structure when it opens a file for
  // writing; the other fields start at zero.
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames;
  for (uint32_t i = 0; i < rate / 2; ++i)
    for (uint32_t c = 0; c < 2; ++c) frames.push_back(static_cast<float>(Tone(i, rate, c)));
  // The count is in frames, not floats: at 48000 Hz the vector holds 48000 interleaved floats for
  // 24000 frames.
  sf_writef_float(file, frames.data(), rate / 2);
  // Closing completes the header on disk, so it has to come before the path is handed to a reader.
  sf_close(file);
  return path;
}

// Gives each test its own callbacks, disk thread, manager and workspace. The members depend on one
// another: the manager is built from the core and the disk thread, so these are declared above it
// and are destroyed after it.
class SampleManager : public ::testing::Test {
 protected:
  SampleManager() {
    // The handlers are registered before the workspace is created and the token connected, so both
    // calls find the core already served.
    acu.Serve(core, master);
    samples.Serve(core);
    // Keeps the caption of each notification in order of arrival, for tests that compare the whole
    // list.
    core.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { captions.push_back(box.Caption); });
    fs::create_directories(folder);
    // The block length of the connection. Tests derive read lengths from it: ten blocks are 640
    // frames.
    token.frame_size = 64;
    token.sample_rate = 48000;
    EXPECT_EQ(samples.CreateWorkspace(), 0);
    EXPECT_EQ(samples.Connect(token), 0);
  }
  ~SampleManager() override { fs::remove_all(folder); }

  // Returns null when the manager gives no ticket; otherwise the test has to release it through
  // the core. The request is a local, so a path or mode the manager writes back is lost here, and
  // tests that check those build their own request.
  SAMPLE_TICKET* Load(const fs::path& path, uint32_t mode, uint32_t rights = SAR_SHARED) {
    SAMPLE_TICKET_REQUEST request{rights, mode, path.string()};
    return core(kd::CCB_REQUEST_NAMED_SAMPLE, request);
  }
  // Loading goes on in the background, so every poll refreshes the ticket before looking at its
  // state. True means only that the state has dropped below SLS_LOADING; whether it is SLS_READY
  // is for the caller to check.
  bool Ready(SAMPLE_TICKET& ticket) {
    return WaitFor([&] {
      core(kd::CCB_REFRESH_SAMPLE_TICKET, ticket);
      return ticket.loadState.load() < SLS_LOADING;
    });
  }

  TZN_ACU acu{kd::Config()};
  kd::CoreCallback core;
  kd::MasterCallback master{core};
  kd::audio::TZN_DIOthread disk;
  TZN_SampleManager samples{core, disk};
  AUDIO_TOKEN token;
  std::vector<std::string> captions;
  // The process id keeps test processes that run at the same time out of each other's files.
  fs::path folder = fs::temp_directory_path() / ("samples-" + std::to_string(::getpid()));
};

struct FileCase {
  const char* name;
  int format;
  double tolerance;  // the format's quantisation and the resampler's error
};

// Loads 3 rates x 5 formats x 4 modes, 60 tickets in all. Each is compared with the tone at the
// rate the ticket itself reports, so one check covers modes that resample and modes that keep the
// file's rate.
TEST_F(SampleManager, FilesPlayAtTheirPitchInEveryLoadingModeAtAnyRate) {
  const FileCase files[] = {{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.01},
                            {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.02},
                            {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.01},
                            {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.01},
                            {"pcm16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 0.01}};
  for (const uint32_t rate : {48000u, 44100u, 22050u}) {
    for (const FileCase& file : files) {
      // The rate is part of the file name, as in "44100u8.wav", so no round overwrites the files
      // of another.
      const fs::path path = WriteTone(folder, std::to_string(rate) + file.name, file.format, rate);
      for (const uint32_t mode : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(path.filename().string() + " mode " + std::to_string(mode));
        SAMPLE_TICKET* ticket = Load(path, mode);
        ASSERT_NE(ticket, nullptr);
        ASSERT_TRUE(Ready(*ticket));
        ASSERT_EQ(ticket->loadState.load(), SLS_READY);
        ASSERT_EQ(ticket->channelCount, 2u);
        // Half a second at the rate the ticket reports: the tone keeps its pitch.
        EXPECT_NEAR(double(ticket->frameCount), ticket->sampleRate / 2.0, 2.0);
        // Ten blocks are the longest read that still returns sample data; one frame more gets
        // silence, as a later test shows.
        const uint32_t block = 10 * token.frame_size;
        double worst = 0.0;
        // Only whole reads are made. A sample of 24000 frames gets 37 reads of 640, up to frame
        // 23680, and the last 320 frames are not compared.
        for (uint64_t at = 0; at + block <= ticket->frameCount; at += block) {
          for (uint32_t c = 0; c < 2; ++c) {
            // The result holds one channel without interleaving, so it is indexed by frame alone.
            // The last argument is true for a channel's first read and false for those that
            // continue it.
            const auto* read = static_cast<const float*>(
                ticket->readFunction(ticket->readObject, *ticket, c, at, block, at == 0));
            ASSERT_NE(read, nullptr);
            for (uint32_t i = 0; i < block; ++i) {
              // A resampling filter near the ends reaches past the data, so frames 0 to 15 and
              // those close to the end are left out of the error.
              if (at + i < 16 || at + i + 16 > ticket->frameCount) continue;  // the resamplers' edges
              worst = std::max(worst, std::abs(read[i] - Tone(double(at + i), ticket->sampleRate, c)));
            }
          }
        }
        EXPECT_LT(worst, file.tolerance);
        // Released before the next mode is requested, so no ticket of one mode is still held while
        // the next one loads.
        core(kd::CCB_RELEASE_SAMPLE_TICKET, *ticket);
      }
    }
  }
  // None of the loads may have raised a notification, even one that left its ticket usable.
  EXPECT_TRUE(captions.empty());
}

TEST_F(SampleManager, NativeTicketsKeepTheFileFormatAndRate) {
  const fs::path path = WriteTone(folder, "n.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100);
  SAMPLE_TICKET* ticket = Load(path, SLM_NATIVE);
  ASSERT_NE(ticket, nullptr);
  ASSERT_TRUE(Ready(*ticket));
  EXPECT_EQ(ticket->sampleRate, 44100u);
  EXPECT_EQ(ticket->sampleFormat, static_cast<uint32_t>(SAMPLE_FORMAT::INT16));
  // Half a second at 44100 Hz, unchanged by the 48000 Hz of the connection.
  EXPECT_EQ(ticket->frameCount, 22050u);
  // Big-endian samples are stored in the machine's order.
  const auto* read =
      static_cast<const int16_t*>(ticket->readFunction(ticket->readObject, *ticket, 0, 100, 1, true));
  // Dividing by 32768 maps 16-bit values to the -1 to 1 range of the tone; the tolerance is two
  // steps of that scale.
  EXPECT_NEAR(read[0] / 32768.0, Tone(100, 44100, 0), 1.0 / 16384);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *ticket);
}

// A REAL ticket at the file's rate on a sample stored as in the file: float samples are read where they
// lie, other formats through the ticket's conversion buffers.
TEST_F(SampleManager, AFileRateTicketOnANativeSampleConvertsOnlyWhatIsNotFloat) {
  struct Case {
    const char* name;
    int format;
    // Whether the second ticket reads straight from the stored sample, without a conversion
    // buffer.
    bool in_place;
  } cases[] = {{"nf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
               {"n16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTone(folder, c.name, c.format, 44100);
    // The native ticket comes first and stays held, so its container already exists when the
    // second request for the same path arrives.
    SAMPLE_TICKET* native = Load(path, SLM_NATIVE);
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(Ready(*native));
    SAMPLE_TICKET* real = Load(path, SLM_REAL_AT_FILE_RATE);
    ASSERT_NE(real, nullptr);
    // Both tickets sit on one container: the second request adds a view of the stored sample and
    // no second copy.
    EXPECT_EQ(real->sampleContainer, native->sampleContainer);
    EXPECT_EQ(real->ticketMode, 5u);
    EXPECT_EQ(real->sampleFormat, static_cast<uint32_t>(SAMPLE_FORMAT::REAL));
    EXPECT_EQ(real->sampleRate, 44100u);
    // The choice of read function shows which way the ticket works: ReadDirect for float data,
    // some other function when the samples need converting.
    EXPECT_EQ(real->readFunction == &TZN_SampleManager::ReadDirect, c.in_place);
    const auto* read =
        static_cast<const float*>(real->readFunction(real->readObject, *real, 1, 300, 8, true));
    ASSERT_NE(read, nullptr);
    EXPECT_NEAR(read[0], Tone(300, 44100, 1), 1.0 / 16384);
    if (c.in_place) {
      // Equal addresses prove that nothing was copied. This holds only because both reads name the
      // same channel and the same first frame.
      EXPECT_EQ(read, native->readFunction(native->readObject, *native, 1, 300, 8, true));
    }
    core(kd::CCB_RELEASE_SAMPLE_TICKET, *real);
    core(kd::CCB_RELEASE_SAMPLE_TICKET, *native);
  }
}

// The expected sizes are (frames + 6) x channels x bytes per sample. Mode 1 first converts the
// length to the connection's rate: 44100 frames become 48000, and 48006 x 2 x 4 = 384048. Mode 4
// keeps the file's length and its 2-byte samples: 44106 x 2 x 2 = 176424.
TEST_F(SampleManager, MemorySizesFollowTheModeTable) {
  kd::audio::DIO_SAMPLE_FILE_INFO info;
  info.channel_count = 2;
  info.frame_count = 44100;
  info.sample_rate = 44100;
  info.sample_format = static_cast<uint32_t>(SAMPLE_FORMAT::INT16);
  EXPECT_EQ(TZN_SampleManager::ComputeSampleMemorySize(info, 1, 48000), 384048u);
  EXPECT_EQ(TZN_SampleManager::ComputeSampleMemorySize(info, 4, 48000), 176424u);
  EXPECT_EQ(TZN_SampleManager::ComputeSampleMemorySize(info, 2, 48000), (44100u + 6) * 8);
  // A frame count past 32 bits is not cut.
  info.frame_count = uint64_t{1} << 33;
  // The size is 68719476784 bytes. Arithmetic in 32 bits would reduce 2^33 frames to 0 and leave
  // only the 6 extra frames.
  EXPECT_EQ(TZN_SampleManager::ComputeSampleMemorySize(info, 5, 48000), ((uint64_t{1} << 33) + 6) * 8);
}

TEST_F(SampleManager, MissingAndForgedFilesAreToldAndGiveNoTicket) {
  EXPECT_EQ(Load(folder / "absent.wav", 1), nullptr);
  // The text begins with the RIFF tag but has no WAVE form type after it, so the opening letters
  // alone must not pass it as a sound file.
  std::ofstream(folder / "forged.wav") << "RIFF this is no sound at all, only words in a file";
  EXPECT_EQ(Load(folder / "forged.wav", 1), nullptr);
  // Each failed load tells the user exactly once, and the two causes have different captions.
  EXPECT_THAT(captions, ::testing::ElementsAre("Sample file not found", "Sample file format unknown"));
}

TEST_F(SampleManager, ACutOffFileIsInvalidInItsHeaderAndPlaysWhatItHoldsInItsData) {
  const fs::path whole = WriteTone(folder, "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  std::string bytes;
  {
    // The inner scope closes the stream once the whole file is in memory.
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first 30 bytes end inside the format chunk: its body starts at byte 20, so only 10 of its
  // 16 bytes are left.
  std::ofstream(folder / "header.wav", std::ios::binary) << bytes.substr(0, 30);
  EXPECT_EQ(Load(folder / "header.wav", 1), nullptr);
  EXPECT_THAT(captions, ::testing::ElementsAre("Invalid sample data"));
  // 44 bytes of header, then 1000 stereo frames of 16 bits.
  std::ofstream(folder / "data.wav", std::ios::binary) << bytes.substr(0, 44 + 4000);
  SAMPLE_TICKET* ticket = Load(folder / "data.wav", 1);
  ASSERT_NE(ticket, nullptr);
  ASSERT_TRUE(Ready(*ticket));
  EXPECT_EQ(ticket->loadState.load(), SLS_READY);
  // The header still announces 24000 frames. The ticket reports what the data really holds: 4000
  // bytes / (2 channels x 2 bytes) = 1000.
  EXPECT_EQ(ticket->frameCount, 1000u);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *ticket);
}

// A live file's module state hands the module a clone of the ticket its record got, and the record goes; a
// sample loaded from the panel is the module's own sold ticket. The status dump counts both alike.
TEST_F(SampleManager, TheDumpCountsASampleThatALiveFileLoadedAsOneFromThePanel) {
  // The dump goes to the general log, so logging has to run before the first call of the lambda
  // below.
  ASSERT_TRUE(TDELWIN::StartLogs(folder / "logs"));
  // Every dump adds to the same log, and each matching item replaces the one before, so the number
  // returned comes from the newest dump.
  const auto dumped = [&] {
    samples.StatusDump();
    std::string count;
    if (const auto general = kd::test::ReadLog(LOG_GENERAL))
      for (const kd::test::LoggedItem& item : general->items)
        if (item.text.find("SOLD TICKETS : ") != std::string::npos) count = item.text;
    return count.substr(count.find(": ") + 2);
  };
  const fs::path path = WriteTone(folder, "held.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  SAMPLE_TICKET* panel = Load(path, 1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(dumped(), "1");
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *panel);
  EXPECT_EQ(dumped(), "0");

  SAMPLE_TICKET* record = Load(path, 1);
  ASSERT_NE(record, nullptr);
  // The clone is made while the first ticket is still held; after that the first can go without
  // taking the sample along.
  SAMPLE_TICKET* module = core(kd::CCB_CLONE_SAMPLE_TICKET, *record);
  ASSERT_NE(module, nullptr);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *record);
  // Only the clone is left now, and the dump's line counts it like the ticket from the panel.
  EXPECT_EQ(dumped(), "1");
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *module);
  EXPECT_EQ(dumped(), "0");
  // Logging ends before the fixture's destructor deletes the folder that holds the logs.
  TDELWIN::StopLogs();
}

TEST_F(SampleManager, SharedRequestsShareOneContainerAndTheLastReleaseFreesIt) {
  const fs::path path = WriteTone(folder, "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  SAMPLE_TICKET* first = Load(path, 1);
  // This request is a named variable because the manager replaces SLM_ASK in it with the mode it
  // used.
  SAMPLE_TICKET_REQUEST again{SAR_SHARED, SLM_ASK, path.string()};
  SAMPLE_TICKET* second = core(kd::CCB_REQUEST_NAMED_SAMPLE, again);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(again.loadMode, 1u);  // the mode of the storage there is
  EXPECT_EQ(first->sampleContainer, second->sampleContainer);
  // Each ticket holds one count on the shared container, and the container stays while any count
  // is left.
  EXPECT_EQ(first->sampleContainer->ticketCount.load(), 2);
  EXPECT_EQ(samples.SharedSampleCount(), 1u);
  SAMPLE_TICKET* clone = core(kd::CCB_CLONE_SAMPLE_TICKET, *second);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(samples.SoldTicketCount(), 2u);  // a clone is not sold
  ASSERT_TRUE(Ready(*first));
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *first);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *second);
  // Both requested tickets are gone, yet the container is still listed: the clone has its own hold
  // on it.
  EXPECT_EQ(samples.SharedSampleCount(), 1u);
  // The clone outlives the workspace and still reads its sample.
  EXPECT_EQ(samples.CreateWorkspace(), 0);
  const auto* read =
      static_cast<const float*>(clone->readFunction(clone->readObject, *clone, 0, 200, 4, true));
  // Frame 200 at 48000 Hz is 1.8375 periods into the tone, so about -0.426 is expected; silence
  // would not pass.
  EXPECT_NEAR(read[0], Tone(200, 48000, 0), 0.001);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *clone);
  EXPECT_EQ(samples.SharedSampleCount(), 0u);
}

TEST_F(SampleManager, MissingRecordsGiveSilentTicketsAndMovedRecordsRedirect) {
  const fs::path path = WriteTone(folder, "m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  // A path recorded as missing is answered with a silent ticket. Without the record, a request for
  // an absent file gives null and a notification.
  samples.AddMissingFile({SAR_SHARED, 1, "/nowhere/gone.wav"});
  samples.AddMovedFile("/nowhere/old.wav", path.string());
  SAMPLE_TICKET* silent = Load("/nowhere/gone.wav", 1);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->accessRights, SAR_MISSING);
  const auto* zero =
      static_cast<const float*>(silent->readFunction(silent->readObject, *silent, 0, 0, 64, true));
  // The silent data is a tiny constant, not exact zero. Index 63 is the last frame of a 64-frame
  // block, so the whole block has to be filled.
  EXPECT_FLOAT_EQ(zero[63], 1.0e-15f);
  // The manager writes the new path into the request, so the test keeps this object to look at
  // afterwards.
  SAMPLE_TICKET_REQUEST moved{SAR_SHARED, 1, "/nowhere/old.wav"};
  SAMPLE_TICKET* found = core(kd::CCB_REQUEST_NAMED_SAMPLE, moved);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(moved.filePath, path.string());
  // Reads longer than ten blocks get the silent data.
  ASSERT_TRUE(Ready(*found));
  // 641 is 10 x 64 + 1, the shortest read over the limit. The sample is ready by now, so the
  // silence comes from the length and not from loading.
  const auto* longer =
      static_cast<const float*>(found->readFunction(found->readObject, *found, 0, 0, 641, true));
  EXPECT_FLOAT_EQ(longer[0], 1.0e-15f);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *silent);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *found);
}

TEST_F(SampleManager, TheSamplesSectionComesBackAsItWasSaved) {
  const fs::path path = WriteTone(folder, "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
  // Exclusive access makes this a unique sample; after loading it is looked for in that count, not
  // among the shared ones.
  SAMPLE_TICKET* held = Load(path, SLM_MIXED_RESAMPLING, SAR_EXCLUSIVE);
  ASSERT_NE(held, nullptr);
  samples.AddMissingFile({SAR_SHARED, 3, "/nowhere/gone.wav"});
  TiXmlElement data("data");
  samples.SaveSamples(data);
  // A new workspace forgets samples and missing files, so the counts below can come only from the
  // XML. The held ticket stays valid across the change and is released later.
  ASSERT_EQ(samples.CreateWorkspace(), 0);
  // Only the handler that is needed is set; the others keep their defaults.
  samples.SetDialogs({.findMissing = [](const std::string&) { return int{SDR_SKIP_FILE}; }});
  samples.LoadSamples(*data.FirstChildElement("samples"));
  EXPECT_EQ(samples.UniqueSampleCount(), 1u);
  EXPECT_EQ(samples.MissingFileCount(), 1u);
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *held);

  // Found by hand: later requests for the old path get the new file, and the file name was offered.
  ASSERT_EQ(samples.CreateWorkspace(), 0);
  std::string offered;
  samples.SetDialogs({.findMissing = [](const std::string&) { return int{SDR_MANUAL_FIND}; },
                      .openFile =
                          [&](const std::string&, const std::string& name, const std::string&, bool) {
                            offered = name;
                            return path.string();
                          }});
  samples.LoadSamples(*data.FirstChildElement("samples"));
  // The file dialog gets the bare file name of the old path, without its folder.
  EXPECT_EQ(offered, "gone.wav");
  // A file found by hand becomes a moved record and not a missing one, so each lost path ends up
  // in just one of the two lists.
  EXPECT_EQ(samples.MovedFileCount(), 1u);
  EXPECT_EQ(samples.MissingFileCount(), 0u);
  // The folder of the chosen file becomes the sample folder, kept with a slash at its end.
  EXPECT_EQ(samples.SampleFolder(), folder.string() + "/");
  SAMPLE_TICKET_REQUEST old{SAR_SHARED, SLM_ASK, "/nowhere/gone.wav"};
  SAMPLE_TICKET* moved = core(kd::CCB_REQUEST_NAMED_SAMPLE, old);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(old.filePath, path.string());
  core(kd::CCB_RELEASE_SAMPLE_TICKET, *moved);
}

TEST_F(SampleManager, EveryElementAfterTheFirstSampleIsASampleEntry) {
  TXMLGate gate;
  ASSERT_EQ(gate.Parse("<samples><note/><sample src=\"L25vd2hlcmUvYS53YXY=\" mode=\"1\"/>"
                       "<stored src=\"L25vd2hlcmUvYi53YXY=\" mode=\"1\"/><sample mode=\"1\"/></samples>"),
            0);
  ASSERT_EQ(samples.CreateWorkspace(), 0);
  samples.SetDialogs({.findMissing = [](const std::string&) { return int{SDR_SKIP_FILE}; }});
  // /nowhere/a.wav, /nowhere/b.wav and an empty path: none is found; the element before the run is not one.
  const auto failed = samples.LoadSamples(*gate.Root());
  // The two sample elements and the stored element between them are counted, whatever the
  // element's name; the note before the first sample is not.
  EXPECT_EQ(failed[SPL_NOT_FOUND], 3u);
  EXPECT_EQ(samples.MissingFileCount(), 3u);
}

// What the missing-file dialog's answer does to the files of one live file: a skip asks again at the next
// file, "Skip all" and a dialog closed or broken ask no more until the next live file; the keyboard hook is
// back after every dialog.
TEST_F(SampleManager, EachAnswerOfTheMissingFileDialogRecordsTheFileAndSaysWhetherToAskAgain) {
  int removed = 0, installed = 0;
  core.Serve(kd::CCB_REMOVE_KEYBOARD_HOOK, [&] { ++removed; });
  core.Serve(kd::CCB_INSTALL_KEYBOARD_HOOK, [&] { ++installed; });
  TXMLGate gate;
  ASSERT_EQ(gate.Parse("<samples><sample src=\"L25vd2hlcmUvYS53YXY=\" mode=\"1\"/>"
                       "<sample src=\"L25vd2hlcmUvYi53YXY=\" mode=\"1\"/>"
                       "<sample src=\"L25vd2hlcmUvYy53YXY=\" mode=\"1\"/></samples>"),
            0);
  // Not an answer of the dialog: it tells the lambda below to throw.
  constexpr int kBroken = -1;
  struct Case {
    int answer;
    int dialogs;  // asked for the three missing files of one live file
  };
  // The answer 0 stands for a dialog that was closed without a choice.
  const Case cases[] = {
      {SDR_AUTO_FIND, 3}, {SDR_MANUAL_FIND, 3}, {SDR_SKIP_FILE, 3}, {SDR_SKIP_ALL, 1}, {0, 1}, {kBroken, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    int asked = 0, opened = 0;
    // The file dialog returns an empty path, which counts as cancelled, so no answer here can turn
    // a missing file into a moved one.
    samples.SetDialogs({.findMissing =
                            [&](const std::string&) {
                              ++asked;
                              if (c.answer == kBroken) throw std::runtime_error("no dialog");
                              return c.answer;
                            },
                        .openFile = [&](const std::string&, const std::string&, const std::string&,
                                        bool) { return ++opened, std::string(); }});
    // Two live files are loaded in a row and the counter is not reset between them. With "Skip
    // all" it goes 1, then 2, which shows that the silence ends with the workspace; with a single
    // skip it goes 3, then 6.
    for (int file = 1; file <= 2; ++file) {
      ASSERT_EQ(samples.CreateWorkspace(), 0);
      const auto failed = samples.LoadSamples(*gate.Root());
      EXPECT_EQ(failed[SPL_NOT_FOUND], 3u);
      EXPECT_EQ(samples.MissingFileCount(), 3u);
      EXPECT_EQ(samples.MovedFileCount(), 0u);
      EXPECT_EQ(asked, file * c.dialogs);
    }
    // "Manual find" cancelled skips the file.
    EXPECT_EQ(opened, c.answer == SDR_MANUAL_FIND ? 6 : 0);
    // Equal counts mean that the hook was put back after every dialog, the one that threw
    // included.
    EXPECT_EQ(installed, removed);
  }
}

// The length line shows seven significant digits in three decimals: a file of over 10000 seconds loses its
// last decimals to the significant digits. Seconds are frames / rate, rounded by hand. The files are 8-bit
// mono WAV headers over sparse data.
TEST_F(SampleManager, TheLengthLineKeepsSevenSignificantDigits) {
  struct Case {
    uint32_t rate;
    uint32_t frames;
    const char* length;
  };
  // Rounding to seven digits comes first, then three decimals are printed: 12345.712018 becomes
  // 12345.71 and prints as 12345.710, while 999.726190 becomes 999.7262 and prints as 999.726.
  const Case cases[] = {{44100, 544445900, "Lenght : 12345.710 seconds"},   // 12345.712018...
                        {44100, 44087925, "Lenght : 999.726 seconds"},      // 999.726190...
                        {48000, 480016000, "Lenght : 10000.330 seconds"}};  // 10000.3333...
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const fs::path path = folder / ("long" + std::to_string(c.frames) + ".wav");
    // Appends a number with its lowest byte first, as WAV fields are stored: 16 in four bytes is
    // 10 00 00 00 in hex.
    const auto word = [](std::string& out, uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string header = "RIFF";
    // The RIFF size leaves out its own 8 leading bytes: 44 bytes of header - 8 = 36, plus one byte
    // for each mono 8-bit frame.
    word(header, 36 + c.frames, 4);
    header += "WAVEfmt ";
    word(header, 16, 4);
    word(header, 1, 2);  // PCM
    word(header, 1, 2);  // mono
    word(header, c.rate, 4);
    word(header, c.rate, 4);  // bytes a second
    word(header, 1, 2);       // block alignment
    word(header, 8, 2);       // bits
    header += "data";
    word(header, c.frames, 4);
    std::ofstream(path, std::ios::binary) << header;
    // Growing the file fills it with zeros up to the announced length, without writing hundreds of
    // megabytes. The temporary stream above is already closed, so the header is on disk first.
    fs::resize_file(path, header.size() + c.frames);
    kd::audio::DIO_SAMPLE_FILE_INFO read;
    const SAMPLE_FILE_INFO_LINES lines = DescribeSampleFile(path.string(), read);
    EXPECT_TRUE(lines.readable);
    EXPECT_EQ(lines.length, c.length);
    fs::remove(path);
  }
}
}  // namespace
