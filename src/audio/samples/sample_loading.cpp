// Loading sample files into containers on the disk thread, pre-loading a live file's samples, its "samples"
// section, missing and moved files, the open dialogs and the information panel's texts.
#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/samples/sample_manager.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/request_types.h"
#include "base/sample_format.h"
#include "base/xml_gate.h"
#include "dsp/acu/acu.h"
#include "dsp/acu/resampler.h"
#include "platform/folders.h"

using kd::Config;
namespace config = kd::config;
using namespace kd::audio;

// These texts are named arrays because they serve as template arguments of GuardedChunk, where a
// string literal is not allowed.
constexpr char kMemoryModeFailure[] = "SAM MEMRS-DATA HANDLER ERROR";
constexpr char kMixedModeFailure[] = "SAM MIXRS-DATA HANDLER ERROR";
constexpr char kNativeModeFailure[] = "SAM NRS-DATA HANDLER ERROR";

namespace {

constexpr uint32_t kReal = static_cast<uint32_t>(SAMPLE_FORMAT::REAL);

// Turns one sample's byte order around in place. For 3 bytes the middle one stays, so 12 34 56
// becomes 56 34 12; sizes not listed are left as they are.
void ReverseBytes(std::byte* sample, uint32_t bytes) {
  switch (bytes) {
    case 2:
      std::swap(sample[0], sample[1]);
      break;
    case 3:
      std::swap(sample[0], sample[2]);
      break;
    case 4:
    case 8:
      std::reverse(sample, sample + bytes);
      break;
    default:
      break;
  }
}

// The folder of a chosen file, with its separator.
std::string FolderOf(const std::string& path) {
  // The colon counts as a separator, so "C:kick.wav" gives "C:". A bare file name gives an empty
  // folder.
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

// Also true when no job was ever posted. OnLoadComplete sets ended even when it fails, so a broken
// load does not hold this back.
bool TZN_SampleManager::AllJobsEnded() const {
  std::lock_guard lock(lists_);
  return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->ended.load(); });
}

// Bytes needed for all channels, each with 6 extra frames: 3 before the sample, which PlaceChunk
// skips, and 3 after it. An unknown mode gives 0, which LoadFile refuses.
uint64_t TZN_SampleManager::ComputeSampleMemorySize(const DIO_SAMPLE_FILE_INFO& info, uint32_t mode,
                                                    uint32_t engineRate) {
  const uint64_t channels = info.channel_count, frames = info.frame_count;
  switch (mode) {
    case SLM_MEMORY_RESAMPLING: {
      const double ratio = double(SampleRateToReal(engineRate)) / double(SampleRateToReal(info.sample_rate));
      // From 48000 to 96000 the ratio is 2, so 1000 stereo frames need (2000 + 6) * 4 * 2 = 16048
      // bytes.
      return (static_cast<uint64_t>(std::trunc(double(frames) * ratio)) + 6) * 4 * channels;
    }
    case SLM_MIXED_RESAMPLING:
    case SLM_REAL_AT_FILE_RATE:
      return (frames + 6) * 4 * channels;
    case SLM_REALTIME_RESAMPLING:
    case SLM_NATIVE:
      // Samples keep the file's own width here: 1000 stereo frames of 16 bits need 1006 * 2 * 2 =
      // 4024 bytes.
      return (frames + 6) * SampleFormatBytes(static_cast<SAMPLE_FORMAT>(info.sample_format)) * channels;
    default:
      return 0;
  }
}

void TZN_SampleManager::Notify(const char* caption, const char* text, bool error) const {
  MESSAGE_BOX_PARAMS box;
  box.Flags = MBF_OK | (error ? MBF_ICON_ERROR : MBF_ICON_WARNING);
  box.Text = text;
  box.Caption = caption;
  core_(kd::CCB_NOTIFY, box);
}

// Reads the file's description, settles the load mode, places a container and posts the read.
// SPL_LOADING means only that the read was handed over; the data arrives later through
// GuardedChunk and OnLoadComplete. Any other result leaves loaded untouched. The caller must not
// hold lists_, which is locked further down.
int TZN_SampleManager::LoadFile(SAMPLE_TICKET_REQUEST& request, Caller caller,
                                std::shared_ptr<SAMPLE_CONTAINER>& loaded) {
  // Only a direct request shows message boxes, may ask for a mode and updates lastFileInfo_. A
  // preload gets just the result code.
  const bool tell = caller == Caller::Request;
  // The description is read every time: the file may have changed since it was last looked at.
  DIO_SAMPLE_FILE_INFO info;
  const int described = ReadAudioFileInfo(request.filePath, info);
  if (tell) lastFileInfo_ = info;
  switch (described) {
    case AFI_NOT_FOUND:
      if (tell) Notify("Sample file not found", "The specified file does not exist!", false);
      return SPL_NOT_FOUND;
    case AFI_NOT_READABLE:
      if (tell)
        Notify(
            "Sample file is locked",
            "The specified file can't be opened. Maybe it is used by another application, or you don't have "
            "the correct rights.",
            false);
      return SPL_CANNOT_OPEN;
    case AFI_UNKNOWN_FORMAT:
      if (tell) Notify("Sample file format unknown", "The specified file format is unknown.", false);
      return SPL_BAD_FORMAT;
    case AFI_UNEXPECTED:
      if (tell) Notify("Unexpected error with sample", "An unexpected error occurred.", true);
      return SPL_BAD_REQUEST;
    case AFI_INVALID_DATA:
      if (tell) Notify("Invalid sample data", "The file is either incomplete or corrupt.", false);
      return SPL_BAD_FORMAT;
    default:
      break;
  }
  if (info.encoding <= AEC_UNSUPPORTED || info.file_format == AFF_NONE) {
    if (tell)
      Notify("Unsupported sample file format", "The specified file format or encoding is unsupported.",
             false);
    return SPL_BAD_FORMAT;
  }
  // The configured method is used if it names a real mode, otherwise the user is asked. The choice
  // is written into the request, so the caller sees it as well.
  if (request.loadMode == SLM_ASK && tell) {
    request.loadMode = Config().Get(config::SAM_SampleLoadingMethod);
    if (request.loadMode == SLM_ASK || request.loadMode > SLM_REAL_AT_FILE_RATE) {
      request.loadMode = SLM_ASK;
      const int answer = dialogs_.chooseMode
                             ? dialogs_.chooseMode(ComputeSampleMemorySize(info, 1, engineRate_),
                                                   ComputeSampleMemorySize(info, 5, engineRate_),
                                                   ComputeSampleMemorySize(info, 4, engineRate_))
                             : 0;
      if (answer == SDR_MEMORY_MODE) request.loadMode = SLM_MEMORY_RESAMPLING;
      if (answer == SDR_MIXED_MODE) request.loadMode = SLM_MIXED_RESAMPLING;
      if (answer == SDR_REALTIME_MODE) request.loadMode = SLM_REALTIME_RESAMPLING;
    }
  }
  const uint64_t size = ComputeSampleMemorySize(info, request.loadMode, engineRate_);
  // Catches a mode that is still undecided, for instance after the mode dialog was closed without
  // a choice, and a file without channels.
  if (size == 0) return SPL_BAD_REQUEST;

  // The description and the choice of mode are done before locking, so a slow file or an open mode
  // dialog does not block other users of the lists.
  std::lock_guard lock(lists_);
  const Placement placed = PlaceSample(size, info.channel_count);
  if (!placed.container) {
    if (tell)
      Notify("Not enough memory for sample", "The sample could not be loaded due to memory settings.", true);
    return placed.failure;
  }
  SAMPLE_CONTAINER& container = *placed.container;
  // The container is listed while still loading, so a later preload of the same shared path finds
  // it instead of loading it twice.
  container.filePath = request.filePath;
  (request.accessRights == SAR_EXCLUSIVE ? uniqueSamples_ : sharedSamples_).push_back(placed.container);

  auto job = std::make_unique<LoadJob>();
  job->manager = this;
  job->container = placed.container;
  job->engineRate = engineRate_;
  DioDataHandler handler = &GuardedChunk<true, kMixedModeFailure>;
  switch (request.loadMode) {
    case SLM_MEMORY_RESAMPLING:
      container.sampleFormat = kReal;
      container.sampleRate = engineRate_;
      // Reverses ComputeSampleMemorySize: 16048 bytes in 2 channels give 16048 / 8 - 6 = 2000
      // frames.
      container.frameCount = size / (4 * uint64_t{info.channel_count}) - 6;
      container.storageMode = SSM_REAL_AT_ENGINE_RATE;
      handler = &GuardedChunk<true, kMemoryModeFailure>;
      // Having entries here is what makes PlaceChunk resample. They start empty, and each
      // channel's resampler is fetched with its first chunk.
      job->resamplers.resize(info.channel_count);
      job->produced.assign(info.channel_count, 0);
      break;
    // Both modes store floats at the file's rate and keep the handler chosen above the switch.
    case SLM_MIXED_RESAMPLING:
    case SLM_REAL_AT_FILE_RATE:
      container.sampleFormat = kReal;
      container.sampleRate = info.sample_rate;
      container.frameCount = info.frame_count;
      container.storageMode = SSM_REAL_AT_FILE_RATE;
      break;
    // Real-time resampling and native mode end up here, because sizes of 0 have already been
    // refused. The samples are stored in the file's own format.
    default:
      container.sampleFormat = info.sample_format;
      container.sampleRate = info.sample_rate;
      container.frameCount = info.frame_count;
      container.storageMode = SSM_NATIVE;
      handler = &GuardedChunk<false, kNativeModeFailure>;
      break;
  }
  job->params.info = info;
  // The raw pointer stays good when the job moves into jobs_: only the unique_ptr moves, not the
  // LoadJob it owns.
  job->params.data_object = job.get();
  job->params.data_handler = handler;
  job->params.completion_object = job.get();
  job->params.completion = &OnLoadComplete;
  // Set before the read is posted, since the disk thread writes progress and the final state into
  // the same field and this store would overwrite them.
  container.loadState.store(SLS_LOADING, std::memory_order_release);
  // The reference is needed because job is empty after the move into jobs_.
  LoadJob& posted = *job;
  // Records of ended jobs go while the disk thread is idle, and so done with them.
  if (!disk_.IsBusy()) std::erase_if(jobs_, [](const auto& done) { return done->ended.load(); });
  jobs_.push_back(std::move(job));
  // The post is made with lists_ held, so OnLoadComplete waits at its own lock and cannot drop the
  // container before loadJob is filled in.
  container.loadJob = disk_.PostLazyRead(posted.params);
  loaded = placed.container;
  return SPL_LOADING;
}

// Stores one chunk of one channel, converting and resampling as the job asks. The source is
// interleaved and must point at this channel's first sample, as no channel offset is added here. A
// result of 1 reports failure.
int TZN_SampleManager::PlaceChunk(LoadJob& job, const void* samples, uint32_t frames, uint32_t channel,
                                  bool toReal) {
  DIO_LAZY_READ_PARAMS& params = job.params;
  SAMPLE_CONTAINER& container = *job.container;
  const uint32_t fileFormat = params.info.sample_format;
  // Fetched with the first chunk and kept in the job for the rest. In native mode source and
  // target formats are the same.
  if (!params.converter) {
    CONVERTER_REQUEST formats{static_cast<int32_t>(fileFormat),
                              static_cast<int32_t>(toReal ? kReal : fileFormat), 0};
    params.converter = job.manager->core_(kd::CCB_GET_CONVERTER, formats);
    if (!params.converter) return 1;
  }
  const uint32_t bytes = SampleFormatBytes(static_cast<SAMPLE_FORMAT>(fileFormat));
  const uint32_t stride = params.info.channel_count;
  const auto* source = static_cast<const std::byte*>(samples);
  if (params.info.big_endian && bytes > 1) {
    // A copy of the channel's samples, each with its bytes reversed.
    job.swapped.resize(uint64_t{frames} * bytes);
    for (uint32_t i = 0; i < frames; ++i) {
      // For stereo 16-bit data, sample i is read from byte i * 2 * 2 and written to byte i * 2,
      // which picks out the channel.
      std::memcpy(&job.swapped[uint64_t{i} * bytes], source + uint64_t{i} * stride * bytes, bytes);
      ReverseBytes(&job.swapped[uint64_t{i} * bytes], bytes);
    }
    source = job.swapped.data();
  }
  // The reversed copy holds one channel without gaps, so it is read with a step of 1 instead of
  // the channel count.
  const uint32_t sourceStride = params.info.big_endian && bytes > 1 ? 1 : stride;
  const uint64_t done = params.frames_done;
  if (job.resamplers.empty()) {
    // The 3 lead-in frames are stepped over: after 1000 frames, a float chunk starts at byte 1003
    // * 4 = 4012 of the channel's region.
    std::byte* region = container.Region(channel) + (done + 3) * container.StoredSampleBytes();
    // Keeps a file with more data than announced inside its region. With 1000 frames expected and
    // 900 done, a chunk of 200 stores 100; the min stops the subtraction from wrapping below zero.
    const uint64_t room = container.frameCount - std::min(done, container.frameCount);
    params.converter(static_cast<uint32_t>(std::min<uint64_t>(frames, room)), source, sourceStride, region, 1,
                     nullptr);
  } else {
    // Each channel has its own resampler, so that the signal carried from chunk to chunk is not
    // mixed between channels.
    auto& resampler = job.resamplers[channel];
    if (!resampler) {
      RESAMPLER_REQUEST rates{params.info.sample_rate, job.engineRate};
      resampler = job.manager->core_(kd::CCB_GET_OT_INPUT_RESAMPLER, rates);
      if (!resampler) return 1;
    }
    job.scratch.resize(frames);
    params.converter(frames, source, sourceStride, job.scratch.data(), 1, nullptr);
    // The first and last chunks are marked for the resampler; a file that fits in one chunk gets
    // both marks.
    uint32_t flags = done == 0 ? kResampleFirst : 0;
    if (done + frames >= params.info.frame_count) flags |= kResampleLast;
    // Prepare tells how many frames Process will write, which sizes the output buffer. It may be
    // 0, and then nothing is stored for this chunk.
    const uint32_t count = resampler->Prepare(RESAMPLER_BLOCK{job.scratch.data(), frames, 0, flags});
    if (count) {
      // What passes the sample's length is dropped, not written over the next channel.
      uint64_t& produced = job.produced[channel];
      thread_local std::vector<float> output;
      output.resize(count);
      resampler->Process(output.data());
      const uint64_t fits = container.frameCount - std::min(produced, container.frameCount);
      auto* region = reinterpret_cast<float*>(container.Region(channel)) + 3 + produced;
      std::copy_n(output.begin(), std::min<uint64_t>(count, fits), region);
      // Counts dropped frames too, so it can pass frameCount; the min in the line for fits allows
      // for that. Output needs its own count because its length differs from the input's.
      produced += count;
    }
  }
  // The progress is added to the state itself: at 42 percent it is SLS_LOADING + 42. It stops at
  // 99, leaving completion to OnLoadComplete.
  container.loadState.store(SLS_LOADING + std::min<uint32_t>(params.percent.load(), 99),
                            std::memory_order_release);
  return 0;
}

// The three data handlers differ in what they store and in the text their guard logs.
template <bool ToReal, const char* Failure>
int TZN_SampleManager::GuardedChunk(void* object, const void* samples, uint32_t frames, uint32_t channel,
                                    DIO_LAZY_READ_PARAMS&) {
  // An exception is logged and becomes the failure result 1, so it does not pass through the disk
  // thread's code.
  try {
    return PlaceChunk(*static_cast<LoadJob*>(object), samples, frames, channel, ToReal);
  } catch (...) {
    TDELWIN::LogUXError(Failure, LOG_DIO);
    return 1;
  }
}

// Ends a load, whatever its result: returns the resamplers, publishes the final state, carries out
// a postponed drop and frees the job's buffers.
void TZN_SampleManager::OnLoadComplete(void* object, uint32_t, uint32_t result, DIO_LAZY_READ_PARAMS&) {
  auto& job = *static_cast<LoadJob*>(object);
  TZN_SampleManager& self = *job.manager;
  try {
    for (auto& resampler : job.resamplers)
      if (resampler) self.core_(kd::CCB_RELEASE_RESAMPLER, std::move(resampler));
    SAMPLE_CONTAINER& container = *job.container;
    struct Outcome {
      uint32_t result, state;
      LogType type;
      const char* text;
    };
    static constexpr Outcome kOutcomes[] = {
        {DIO_OK, SLS_READY, LogType::Info, "[SAM] SAMPLE LOADING COMPLETE"},
        {DIO_CANCELLED, SLS_MISSING, LogType::Info, "[SAM] SAMPLE LOADING CANCELED"},
        {DIO_IO_FAILED, SLS_FAILED, LogType::Error, "SAMPLE LOADING FAILED - IO ERROR"},
        {DIO_BAD_FORMAT, SLS_FAILED, LogType::Error, "SAMPLE LOADING FAILED - IO ERROR"},
        {DIO_NO_MEMORY, SLS_FAILED, LogType::Error, "SAMPLE LOADING FAILED - MEMORY ERROR"},
        {DIO_HANDLER_FAILED, SLS_FAILED, LogType::UXError, "SAMPLE LOADING FAILED - HANDLER ERROR"},
        {DIO_REFUSED, SLS_FAILED, LogType::UXError, "SAMPLE LOADING FAILED - UX-ERROR"},
    };
    for (const Outcome& outcome : kOutcomes) {
      // A result that is not in the table leaves the load state as it was and logs nothing.
      if (outcome.result != result) continue;
      if (result == DIO_OK)
        for (uint32_t c = 0; c < container.channelCount; ++c)
          container.channelData[c] = container.Region(c) + 3 * container.StoredSampleBytes();
      // The release store follows the channelData pointers, so a reader that acquires SLS_READY
      // finds them set. They point past the 3 lead-in frames, at the first real sample.
      container.loadState.store(outcome.state, std::memory_order_release);
      TDELWIN::Log(outcome.type, outcome.text, LOG_DIO);
    }
    std::lock_guard lock(self.lists_);
    // A drop asked for during loading is carried out here, when no more chunks will be written.
    // The job still shares ownership, so the container stays valid during the call.
    if (container.dropWhenLoaded.load()) {
      if (self.DeleteSampleContainer(container) == 0)
        TDELWIN::LogInfo("[SAM] SAMPLE CONTAINER DROPPED", LOG_DIO);
      else
        TDELWIN::LogUXError("COULD NOT DROP SAMPLE CONTAINER", LOG_DIO);
    }
    // The record itself goes once the disk thread has let go of it; its buffers go now.
    job.container.reset();
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<float>().swap(job.scratch);
    std::vector<std::byte>().swap(job.swapped);
    // Must stay the last use of the job: once ended is set, LoadFile may erase the record as soon
    // as the disk thread is idle.
    job.ended.store(true, std::memory_order_release);
  } catch (...) {
    TDELWIN::LogUXError("SAM COMPLETION HANDLER UNEXPECTED ERROR", LOG_DIO);
    // Set here too, otherwise AllJobsEnded would stay false and the record would never be erased.
    job.ended.store(true, std::memory_order_release);
  }
}

// Starts loading without a ticket or any dialog. SPL_LOADING also covers a shared sample that is
// already listed, whatever its state. The mode must be decided beforehand, as SLM_ASK is refused.
int TZN_SampleManager::PreloadSample(SAMPLE_TICKET_REQUEST& request) {
  try {
    if (request.accessRights == SAR_MISSING || request.loadMode == SLM_ASK ||
        request.accessRights == SAR_NONE)
      return SPL_BAD_REQUEST;
    {
      // This lock ends with the block, because LoadFile takes lists_ itself.
      std::lock_guard lock(lists_);
      ApplyMovedFiles(request.filePath);
      // An exclusive sample skips the search and gets a container of its own even if the same file
      // is already loaded.
      if (request.accessRights != SAR_EXCLUSIVE && FindContainer(sharedSamples_, request.filePath))
        return SPL_LOADING;
    }
    std::shared_ptr<SAMPLE_CONTAINER> loaded;
    return LoadFile(request, Caller::Preload, loaded);
  } catch (...) {
    TDELWIN::LogUXError("[SAM] PRE-LOADING SAMPLE");
    return SPL_BAD_REQUEST;
  }
}

// Writes one entry per missing, shared and exclusive sample. Missing files are included with the
// rights and mode they came with, so saving does not lose them.
void TZN_SampleManager::SaveSamples(TiXmlElement& parent) const {
  if (!isPrepared_) {
    TDELWIN::LogInfo("[SAM] NOT PREPARED TO SAVE");
    return;
  }
  try {
    std::lock_guard lock(lists_);
    TiXmlElement samples("samples");
    auto write = [&](const std::string& path, uint32_t rights, uint32_t mode) {
      TiXmlElement sample("sample");
      // Base64 keeps a path with unusual characters intact inside the XML attribute; LoadSamples
      // decodes it again.
      TXMLGate::SetBase64Attr(&sample, "src", path);
      TXMLGate::SetUIntAttr(&sample, "rights", rights);
      TXMLGate::SetUIntAttr(&sample, "mode", mode);
      samples.InsertEndChild(sample);
    };
    // The mode that, loaded again, stores the sample the same way.
    auto mode_of = [](const SAMPLE_CONTAINER& container) -> uint32_t {
      switch (container.storageMode) {
        case SSM_REAL_AT_ENGINE_RATE:
          return SLM_MEMORY_RESAMPLING;
        case SSM_REAL_AT_FILE_RATE:
          return SLM_MIXED_RESAMPLING;
        default:
          // Samples loaded for real-time resampling are stored as native too, so they are also
          // saved as SLM_NATIVE.
          return SLM_NATIVE;
      }
    };
    for (const auto& missing : missingFiles_) write(missing.filePath, missing.accessRights, missing.loadMode);
    for (const auto& container : sharedSamples_) write(container->filePath, SAR_SHARED, mode_of(*container));
    for (const auto& container : uniqueSamples_)
      write(container->filePath, SAR_EXCLUSIVE, mode_of(*container));
    // Inserted only when complete, so an exception on the way leaves the parent without a
    // half-written section.
    parent.InsertEndChild(samples);
  } catch (...) {
    TDELWIN::LogError("SAMPLES COULD NOT BE SAVED TO FILE");
  }
}

// Preloads the samples of a section and returns how many failed, counted by result code. Each
// failure is also kept in missingFiles_, so SaveSamples writes it out again.
std::array<uint32_t, SPL_LOADING> TZN_SampleManager::LoadSamples(const TiXmlElement& section) {
  std::array<uint32_t, SPL_LOADING> failed{};
  const auto missing = [&](const SAMPLE_TICKET_REQUEST& request, int result) {
    // The array has one place for each code below SPL_LOADING; the clamp keeps any other value
    // inside it.
    ++failed[static_cast<size_t>(std::clamp(result, 0, SPL_LOADING - 1))];
    AddMissingFile(request);
  };
  skipAll_ = !isConnected_;  // without an engine to load for, missing files are only recorded
  for (const TiXmlElement* sample = section.FirstChildElement("sample"); sample;
       sample = sample->NextSiblingElement()) {
    SAMPLE_TICKET_REQUEST request;
    TXMLGate::GetUIntAttr(sample, "rights", request.accessRights);
    TXMLGate::GetUIntAttr(sample, "mode", request.loadMode);
    std::string path;
    if (TXMLGate::GetBase64Attr(sample, "src", path) == 0) request.filePath = path;
    const int result = PreloadSample(request);
    if (result == SPL_LOADING) continue;
    // The user is asked only about files that do not exist. Locked or damaged ones are recorded
    // straight away, and so is everything that fails after a "SKIPALL".
    if (result != SPL_NOT_FOUND || skipAll_) {
      missing(request, result);
      continue;
    }
    const std::string answer = FindMissingSample(request.filePath);
    if (answer == "SKIPALL") skipAll_ = true;
    if (answer == "SKIP" || answer == "SKIPALL") {
      missing(request, SPL_NOT_FOUND);
      continue;
    }
    // A copy takes the new path, so that if this attempt fails as well, the missing entry keeps
    // the path from the file.
    SAMPLE_TICKET_REQUEST found = request;
    found.filePath = answer;
    if (const int again = PreloadSample(found); again == SPL_LOADING)
      AddMovedFile(request.filePath, answer);
    else
      missing(request, again);
  }
  return failed;
}

void TZN_SampleManager::AddMissingFile(const SAMPLE_TICKET_REQUEST& request) {
  std::lock_guard lock(lists_);
  missingFiles_.push_back(request);
}

void TZN_SampleManager::AddMovedFile(const std::string& from, const std::string& to) {
  std::lock_guard lock(lists_);
  // Old and new paths sit side by side in one flat list. Both are added under the same lock, so
  // the pairs stay together.
  movedFiles_.push_back(from);
  movedFiles_.push_back(to);
}

// Returns the path of a replacement, or "SKIP" or "SKIPALL", which LoadSamples compares before
// treating the answer as a path.
std::string TZN_SampleManager::FindMissingSample(const std::string& path) {
  try {
    core_(kd::CCB_REMOVE_KEYBOARD_HOOK);
    const int answer = dialogs_.findMissing ? dialogs_.findMissing(path) : 0;
    // The hook is back before the answer is handled, since a manual search goes through
    // RunOpenDialog, which removes and installs it again itself.
    core_(kd::CCB_INSTALL_KEYBOARD_HOOK);
    switch (answer) {
      case SDR_AUTO_FIND:
      case SDR_SKIP_FILE:
        return "SKIP";
      case SDR_MANUAL_FIND: {
        std::string chosen = ShowSimpleOpenAudioDialog(path, true);
        // Cancelling the file dialog skips this one file only, not the remaining ones.
        return chosen.empty() ? "SKIP" : chosen;
      }
      default:
        return "SKIPALL";
    }
  } catch (...) {
    TDELWIN::LogUXError("SAM FIND SAMPLE DIALOG");
    // The dialog may have thrown while the hook was off, so it is installed here as well.
    core_(kd::CCB_INSTALL_KEYBOARD_HOOK);
    return "SKIPALL";
  }
}

// Runs an open dialog with the keyboard hook off; a chosen file's folder is remembered for the next one.
std::string TZN_SampleManager::RunOpenDialog(const std::function<std::string()>& run) {
  try {
    // An empty function is how the two callers report a dialog that is not set: it is logged below
    // and gives an empty path, the same as a cancelled dialog.
    if (!run) throw std::runtime_error("no open dialog");
    core_(kd::CCB_REMOVE_KEYBOARD_HOOK);
    std::string chosen = run();
    if (!chosen.empty()) sampleFolder_ = FolderOf(chosen);
    core_(kd::CCB_INSTALL_KEYBOARD_HOOK);
    return chosen;
  } catch (...) {
    TDELWIN::LogUXError("SAM SIMPLE OPEN AUDIO DIALOG");
    core_(kd::CCB_INSTALL_KEYBOARD_HOOK);
    return {};
  }
}

std::string TZN_SampleManager::ShowSimpleOpenAudioDialog(const std::string& path, bool allFiles) {
  if (!dialogs_.openFile) return RunOpenDialog({});
  const std::string title = path.empty() ? "Select Audio file to open..." : "Search file : " + path;
  const std::string name = path.empty() ? std::string() : kd::platform::StoredFileName(path);
  // The lambda captures locals by reference, which holds because RunOpenDialog calls it before
  // returning.
  return RunOpenDialog([&] { return dialogs_.openFile(title, name, sampleFolder_, allFiles); });
}

std::string TZN_SampleManager::ShowExtendedOpenAudioDialog() {
  if (!dialogs_.openSample) return RunOpenDialog({});
  return RunOpenDialog([&] { return dialogs_.openSample(sampleFolder_); });
}

// Both comparisons are strict, so 1024 bytes stay in bytes while 1536 become 1.5 Kbytes. Mbytes is
// the largest unit, so 2 GB appear as 2048 Mbytes.
std::string SampleSizeText(uint64_t bytes) {
  float value = static_cast<float>(bytes);
  const char* unit = " bytes";
  if (value > 1024.0f) {
    value *= 1.0f / 1024.0f;
    unit = " Kbytes";
    if (value > 1024.0f) {
      value *= 1.0f / 1024.0f;
      unit = " Mbytes";
    }
  }
  return kd::FixedPointText(value, 7, 2) + unit;
}

// Builds the panel's texts and fills info for the caller. A path that is empty, missing or a
// folder gives the bare labels, with readable false and info untouched.
SAMPLE_FILE_INFO_LINES DescribeSampleFile(const std::string& path, DIO_SAMPLE_FILE_INFO& info) {
  SAMPLE_FILE_INFO_LINES lines{"File type :", "Format :", "Lenght :", "File size :", "Channels :", false};
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (path.empty() || error || !std::filesystem::exists(status) || std::filesystem::is_directory(status) ||
      path.back() == '/')
    return lines;
  const int result = ReadAudioFileInfo(path, info);
  const std::string type = "File type : " + std::string(GetAudioFileFormatName(info.file_format));
  if (result == AFI_OK && info.encoding > AEC_UNSUPPORTED && info.file_format != AFF_NONE) {
    lines.readable = true;
    lines.fileType = type;
    lines.format = "Format : " + std::string(GetAudioEncodingName(info.encoding)) + " @ " +
                   SampleRateToString(info.sample_rate);
    lines.length =
        "Lenght : " + kd::FixedPointText(double(info.frame_count) / info.sample_rate, 7, 3) + " seconds";
    // The overload with an error code does not throw if the file vanishes after it was read.
    lines.fileSize = "File size : " + SampleSizeText(std::filesystem::file_size(path, error));
    lines.channels = "Channels : " + std::to_string(info.channel_count);
    return lines;
  }
  lines.fileType = type;
  switch (result) {
    case AFI_NOT_READABLE:
      lines.format = "Format : can't open file (locked?)";
      break;
    case AFI_UNEXPECTED:
      lines.format = "Format : Please send a bug report !";
      lines.fileType = "File type : An unexpected error occured...";
      break;
    case AFI_INVALID_DATA:
      lines.format = "Format : Invalid file data";
      break;
    // Also reached when the file was read without error but its format or encoding is unsupported,
    // so the panel can still name the encoding.
    default:
      lines.format = "Format : " + std::string(GetAudioEncodingName(info.encoding));
      break;
  }
  return lines;
}

// Registers the manager's answers to the core's sample requests. Most handlers capture this, so
// the manager must outlive their use by the core.
void TZN_SampleManager::Serve(kd::CoreCallback& core) {
  core.Serve(kd::CCB_REQUEST_SAMPLE, [this](SAMPLE_TICKET_REQUEST& request) {
    // Any path left in the request is cleared, so RequestTicket starts without a file name; the
    // named request below demands one instead.
    request.filePath.clear();
    return RequestTicket(request);
  });
  core.Serve(kd::CCB_REQUEST_NAMED_SAMPLE, [this](SAMPLE_TICKET_REQUEST& request) -> SAMPLE_TICKET* {
    return request.filePath.empty() ? nullptr : RequestTicket(request);
  });
  core.Serve(kd::CCB_CLONE_SAMPLE_TICKET, [this](SAMPLE_TICKET& ticket) { return CloneTicket(ticket); });
  core.Serve(kd::CCB_RELEASE_SAMPLE_TICKET, [this](SAMPLE_TICKET& ticket) { ReleaseTicket(ticket); });
  core.Serve(kd::CCB_REFRESH_SAMPLE_TICKET, [](SAMPLE_TICKET& ticket) { RefreshTicketState(ticket); });
}
