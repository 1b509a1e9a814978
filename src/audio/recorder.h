// The audio recorder's take files: a take is one recording from its start to its end, written to one WAVE
// file for all hooked channels or to one file per channel. The audio thread starts, feeds, cuts and ends
// takes; the disk-I/O thread creates, writes and finishes the files and reports back through
// OnDIOComplete; the GUI thread waits for the files at document close and clears the records after it.
//
// The records of all take files of a document live in a fixed table that is never moved, so the disk
// thread can look one up while the audio thread starts the next take without a lock; a finished record is
// used again by a later take.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <tinyxml.h>

#include "audio/dio_thread.h"
#include "audio/hook_groups.h"
#include "base/audio_token.h"
#include "base/module_events.h"
#include "base/requests.h"

class TMod_CPORT;
class TMod_CLOCK;
class TMB_EnvelopeFA_RCFilterFVEC2;

namespace kd::audio {

enum RECORDING_STATE : uint32_t {
  RS_NONE = 0,
  RS_OPENING = 2,
  RS_OPEN = 3,
  RS_RECORDING = 4,
  RS_FINISHED = 5,
};

enum RECORDING_FLAGS : uint32_t {
  RF_OVERRUN = 1,        // the ring had no room for this block
  RF_IO_ERROR = 2,       // the file was not opened or a write failed
  RF_OTHER_FAILURE = 4,  // any other failure of the file or of the block's delivery
};

struct AUDIO_RECORDING {
  std::atomic<uint32_t> job{0};
  DIO_LAZY_WRITE_PARAMS write_job;
  std::atomic<uint32_t> state{RS_NONE};
  std::atomic<uint32_t> flags{0};
};

// What the recorder is doing, as its window shows it.
enum RECORDER_STATUS : uint32_t {
  RECORDER_NO_SOURCE = 0,
  RECORDER_READY = 1,
  RECORDER_OPENING = 2,
  RECORDER_ARMED = 3,
  RECORDER_RECORDING = 4,
};

// The sample format of "REC-OutputBitdepth" and its disk encoding; encoding 0 when it cannot be written.
struct TAKE_OUTPUT {
  uint32_t sample_format = 0;
  uint32_t encoding = 0;
};
TAKE_OUTPUT TakeOutputFor(uint32_t bit_depth);

class TZN_AudioRecorder {
 public:
  static constexpr uint32_t kMaxTakeFiles = 64;    // files of one take
  static constexpr uint32_t kMaxRecordings = 512;  // take file records of one document

  // The recordings folder is made here when it is missing.
  TZN_AudioRecorder(const CoreCallback& core, TZN_DIOthread& disk, std::filesystem::path recordings_folder);
  ~TZN_AudioRecorder();
  TZN_AudioRecorder(const TZN_AudioRecorder&) = delete;
  TZN_AudioRecorder& operator=(const TZN_AudioRecorder&) = delete;

  // The four global ports, in their order: volume, group selection, enable, cut.
  TMod_CPORT& VolumePort() const { return *volume_; }
  TMod_CPORT& SelectionPort() const { return *selection_; }
  TMod_CPORT& EnablePort() const { return *enable_; }
  TMod_CPORT& CutPort() const { return *cut_; }
  HookSources& Sources() { return sources_; }
  const HookSources& Sources() const { return sources_; }

  // GUI thread.
  void SetHookHost(HookHost* host) { sources_.SetHost(host); }
  void LoadVolume();
  void StoreVolume() const;
  // Engine stopped. 0, or 1 on failure.
  int Connect(const AUDIO_TOKEN& token, const TMod_CLOCK* clock);
  int Disconnect();
  void Reset();
  int LoadXMLState(const TiXmlElement* section) { return sources_.LoadXMLState(section); }
  std::unique_ptr<TiXmlElement> SaveXMLState() const { return sources_.SaveXMLState(); }
  void SelectSingleSource(MONITOR_HOOK_SLOT* slot) { sources_.SelectSingleSource(slot); }
  void OnModuleEvent(ModuleEvent event, TModule& module) { sources_.OnModuleEvent(event, module); }
  // Clears the peak hold, as a click on the meter does.
  void ResetPeakHold() { peak_hold_.store(0.0f, std::memory_order_relaxed); }
  void StatusDump() const;

  // Audio thread, after every block. 0, or 1.
  int LazyProcess(const AUDIO_TOKEN& token);

  // Readouts, any thread.
  uint32_t Status() const { return status_.load(std::memory_order_acquire); }
  float DisplayedPeak() const { return displayed_peak_.load(std::memory_order_relaxed); }
  float PeakHold() const { return peak_hold_.load(std::memory_order_relaxed); }
  bool OverrunIndicator() const { return overrun_.load(std::memory_order_relaxed); }
  bool IOErrorIndicator() const { return io_error_.load(std::memory_order_relaxed); }
  // Monotonic milliseconds at the start of the take or its last cut.
  uint64_t TakeStartTime() const { return take_start_ms_.load(std::memory_order_relaxed); }

  // The channels the hooks deliver per block; set while no take runs.
  void SetHookedChannelCount(uint32_t count) { hooked_channel_count_ = count; }
  uint32_t HookedChannelCount() const { return hooked_channel_count_; }

  // Audio thread. Throws std::runtime_error("NIMPL!") for an output format that cannot be written, after
  // the take number was used; no file exists then.
  void StartRecordings(const AUDIO_TOKEN& token);
  // Hands the current block of every take file to the disk, frames first_frame up to end_frame of it.
  void WriteChunks(const AUDIO_TOKEN& token, uint32_t first_frame, uint32_t end_frame);
  void CutRecordings();
  // Drops the files that never reached recording and finishes the others; the take is over.
  void EndRecordings();
  // Every file of the take is open: the take may enter recording.
  bool AllTakeFilesOpen() const;
  // Every file of the take enters recording, so that ending keeps it.
  void EnterRecording();
  // Flags of the take's files, or-ed; overrun bits are cleared per block by WriteChunks.
  uint32_t TakeFlags() const;
  uint32_t TakeFileCount() const { return take_count_; }

  // The hook's write of one channel of the block: the file of the delivered channel (`channel_index_`),
  // sample(i) giving the scaled sample of frame i. Skips the channel when the take has no file for it;
  // a failed file or a full ring counts the channel without writing it.
  template <typename Sample>
  void WriteChannel(uint32_t frames, Sample&& sample);
  void ResetBlock() {
    channel_index_ = 0;
    hook_calls_ = 0;
  }
  void CountHookCall() { ++hook_calls_; }
  void SetHookEntryCount(uint32_t count) { hook_entries_ = count; }

  // Disk-I/O thread.
  void OnDIOComplete(uint32_t kind, uint32_t result, DIO_LAZY_WRITE_PARAMS& job);

  // GUI thread, with no take running.
  void ClearRecordings();
  // Waits until every take file is finished; after each 30 s without that, `ask` says whether to go on
  // waiting. 1 when the user gave up, else 0. `pump` lets the GUI handle its events meanwhile.
  int AskWaitLonger(const std::function<void()>& pump = {});

  uint32_t TakeCounter() const { return take_counter_; }
  const std::filesystem::path& RecordingsFolder() const { return numbering_.folder; }
  uint32_t OperatingMode() const { return 0; }
  // The numbers start again from 1 (a document close); a name that a file holds is still skipped.
  void ResetTakeCounter() {
    take_counter_ = 1;
    numbering_.next_free.store(1);
  }
  // Every take file created since the last clear, in order.
  uint32_t RecordingCount() const { return recording_count_.load(); }
  const AUDIO_RECORDING& Recording(uint32_t i) const { return recordings_[i]; }

 private:
  static int HookProcess(void* data, const AUDIO_TOKEN& token);
  void Hook(const HOOK_LINK_ENTRY& entry, uint32_t frames);
  void RecountHooks();
  void RunPass(const AUDIO_TOKEN& token);
  void BeginRecording();
  void EndTake();
  void Raise(float peak);
  void SetEnable(uint32_t value);

  static void Complete(void* recorder, uint32_t kind, uint32_t result, DIO_LAZY_WRITE_PARAMS& job);
  AUDIO_RECORDING* NewRecording();
  void PostOrFail(AUDIO_RECORDING& recording, uint32_t job_id);

  const CoreCallback& core_;
  TZN_DIOthread& disk_;
  std::unique_ptr<TMod_CPORT> volume_, selection_, enable_, cut_;
  TMB_EnvelopeFA_RCFilterFVEC2* envelope_ = nullptr;  // owned by the volume port
  HookSources sources_;
  ModuleEventSubscription listener_;
  const TMod_CLOCK* clock_ = nullptr;
  std::atomic<uint32_t> status_{RECORDER_NO_SOURCE};
  float block_peak_ = 0.0f;
  std::atomic<float> displayed_peak_{0.0f};
  std::atomic<float> peak_hold_{0.0f};
  std::atomic<bool> overrun_{false};
  std::atomic<bool> io_error_{false};
  std::atomic<uint64_t> take_start_ms_{0};
  TAKE_NUMBERING numbering_;
  DITHER_STATE dither_{0, 267267, 421421};
  std::unique_ptr<AUDIO_RECORDING[]> recordings_;
  std::atomic<uint32_t> recording_count_{0};  // records in use since the last clear
  std::array<AUDIO_RECORDING*, kMaxTakeFiles> take_{};
  uint32_t take_count_ = 0;
  bool one_file_per_channel_ = false;
  uint32_t take_counter_ = 1;
  uint32_t hooked_channel_count_ = 0;
  uint32_t hook_entries_ = 0;
  uint32_t hook_calls_ = 0;
  uint32_t channel_index_ = 0;
  uint32_t frames_per_block_ = 0;
  // Following the clock while the take's files are opened: the clock's last start or stop since the take
  // was started was a start.
  bool clock_started_ = false;
};

template <typename Sample>
void TZN_AudioRecorder::WriteChannel(uint32_t frames, Sample&& sample) {
  const uint32_t file_index = one_file_per_channel_ ? channel_index_ : 0;
  if (file_index >= take_count_) return;
  AUDIO_RECORDING& recording = *take_[file_index];
  DIO_LAZY_WRITE_PARAMS& job = recording.write_job;
  const uint32_t flags = recording.flags.load(std::memory_order_relaxed);
  if (flags & (RF_IO_ERROR | RF_OTHER_FAILURE)) {
    ++channel_index_;
    return;
  }
  if (!job.ring || job.Room() < job.chunk_size) {
    recording.flags.fetch_or(RF_OVERRUN, std::memory_order_relaxed);
    ++channel_index_;
    return;
  }
  const uint32_t step = job.channel_count;
  float* out =
      job.ring.get() + job.WritePosition() / sizeof(float) + (one_file_per_channel_ ? 0 : channel_index_);
  for (uint32_t i = 0; i < frames; ++i, out += step) *out = sample(i);
  ++channel_index_;
}

}  // namespace kd::audio
