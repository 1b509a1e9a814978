/*
 * Runs the life of an engine thread and the steps shared by the engines. The controlling thread
 * calls Launch once, prepares devices and buffers, sets the token, then uses Start and Stop; the
 * engine thread sleeps in Execute and performs one RunOnce for each wake-up. Derived engines
 * supply the device steps that RunOnce calls in order: pre-roll, start, process, wait, stop. The
 * two threads meet in a semaphore and a few atomic flags, of which run_pending_ tells whether the
 * buffers may still be in use. A failed run ends the thread, and the engine cannot be started
 * again.
 */
#include "engines/wave_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/sample_format.h"
#include "engines/engine_settings_dialog.h"
#include "midi/engine_links.h"
#include "platform/floating_point.h"

namespace {

// A different pair for each channel keeps the channels from dithering with identical noise. The
// values are fixed, so reseeding repeats the same sequence.
constexpr std::array<std::array<uint32_t, 2>, kGridChannels> kDitherSeeds = {{
    {267267, 421421}, {7777777, 33333},   {22222, 5555555},    {123456, 654321},  {404, 753159},
    {111111, 303},    {545454, 13},       {50505, 44444},      {88888888, 55679}, {909909, 458957},
    {69, 7777},       {1984, 2005},       {342718, 320794},    {33333, 6666666},  {75005, 35400},
    {1515, 8768623},  {2345567, 4568978}, {12079879, 4578774}, {8907890, 424},    {707574, 8978904},
    {50000, 256},     {4577842, 121304},  {8901466, 780450},   {213, 789797},     {6710879, 21348},
    {267, 2},         {789456, 2135646},  {9812444, 9875551},  {456456, 789789},  {7891111, 7424},
    {212407, 56},     {741236, 987412},
}};

// A converter latency with its fine adjustment, never below 0.
uint32_t Adjusted(uint32_t latency, int32_t fine) {
  // Summed in 64 bits with a sign: a latency of 100 with an adjustment of -150 gives -50 and so 0,
  // where unsigned arithmetic would wrap to a huge value.
  const int64_t sum = static_cast<int64_t>(latency) + fine;
  return sum < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(sum, UINT32_MAX));
}

struct ErrorText {
  const char* text;
  const char* solution;  // null: no hint
};

// Code 18's hint names the support address, a setting; the others are fixed.
constexpr ErrorText kErrorTexts[] = {
    {"Success", nullptr},
    {"Feature not implemented", nullptr},
    {"Unexpected error", nullptr},
    {"Thread is not alive", "Solution: save your current work and try to reload the document."},
    {"Engine is already running", nullptr},
    {"Engine is already opened", nullptr},
    {"Engine is not prepared", nullptr},
    {"Unknown error", nullptr},
    {"Operation time out", "Solution: try again later."},
    {"Buffer preparation failed",
     "Solution: check that the audio format is supported by the selected device(s) (buffer size, sampling "
     "rate "
     "and bitdepth)"},
    {"Buffer liberation failed", nullptr},
    {"Not enough memory", "Solution: quit the maximum of unneeded applications."},
    {"Invalid device ID(s)",
     "Solution: check that the device mappings are correct in the 'Audio devices' configuration tab."},
    {"Can't open device(s)",
     "Solution: check the audio format and close the other application(s) which may be using the device(s)."},
    {"Invalid channel configuration",
     "Solution: check that the device supports the requested number of I/O channels and that the device "
     "mappings are correct."},
    {"Hardware error",
     "Solution: you may have to restart your audio card and/or computer, and probably restart the "
     "application."},
    {"Can't close device(s)", nullptr},
    {"DSP processing error", nullptr},
    {"Incompatible device", ""},
    {"Invalid audio format",
     "Solution: ensure the audio format selected is really supported by the device, and consider using "
     "another "
     "format."},
    {"Sample clock error", nullptr},
    {"Device already in use (busy)",
     "Solution: close the other application(s) which may be currently using the device(s)."},
    {"Not same audio format for all channels",
     "Solution: check that all channels use the same audio format. This can happen when using analog and "
     "digital channels at the same time."},
    {"Could not start MIDI", "Solution: check that no other application is using the MIDI devices."},
};

const char* Bool(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

// The code is the index into kErrorTexts, so the table must keep the order of the error codes. It
// has 24 entries; 24 and above give the generic text.
std::string GetWaveEngineErrorText(uint32_t code, bool with_solution) {
  if (code >= std::size(kErrorTexts)) return "Unknown error";
  const ErrorText& entry = kErrorTexts[code];
  std::string text = entry.text;
  if (!with_solution || !entry.solution) return text;
  text += "\r\n\r\n";
  // This code's table entry has a non-null solution merely to get past the test above; its text is
  // put together here.
  if (code == WE_INCOMPATIBLE_DEVICE) {
    const std::string address = kd::Config().Get(kd::config::CORE_SupportMailAddress);
    text += address.empty() ? "Solution: please send a bug report"
                            : "Solution: please send a bug report to " + address + " ";
    text += ", and switch temporarily to another driver type, until we are able to fix the problem.";
  } else {
    text += entry.solution;
  }
  return text;
}

// The channel must lie within the grid; it is not checked.
DITHER_STATE DitherSeed(int channel) {
  return DITHER_STATE{0, kDitherSeeds[channel][0], kDitherSeeds[channel][1]};
}

TWaveEngine::TWaveEngine(const kd::MasterCallback& master) : master_(master) { ReseedDither(); }

TWaveEngine::~TWaveEngine() {
  // The owner has joined the thread already (WaveEngineDeleter); this covers an engine that never launched.
  Terminate();
}

// Kept apart from the constructor because the thread calls virtual methods, which need the derived
// object to be complete. A second call does nothing while the thread has not been joined.
void TWaveEngine::Launch() {
  if (!thread_.joinable()) thread_ = std::thread([this] { ThreadMain(); });
}

// Must run while the derived object still exists, since the thread may be inside one of its
// methods. Both flags are set before the semaphore is released, so a sleeping thread wakes to find
// them and a running one leaves after its current block. Once joined, further calls return at
// once.
void TWaveEngine::Terminate() {
  if (!thread_.joinable()) return;
  terminate_.store(true, std::memory_order_release);
  stop_request_.store(true, std::memory_order_release);
  wake_.release();
  thread_.join();
}

void TWaveEngine::ReseedDither() {
  for (int i = 0; i < kGridChannels; ++i) dither_[i] = DitherSeed(i);
}

// The channel pointers point into the two blocks, so they are cleared together with them.
void TWaveEngine::FreeChannelBuffers() {
  output_block_ = {};
  input_block_ = {};
  output_channels_.fill(nullptr);
  input_channels_.fill(nullptr);
}

// Without a grid the channel pointers stay null and the result is still WE_OK. This version leaves
// prepared_ alone, although Start demands it; TWE_NO_AUDIO, for one, sets it in its own override.
uint32_t TWaveEngine::PrepareBuffers() {
  return kd::GuardedStepOr(
      "[ENGINE] R-BUFFER PREPARATION",
      [this]() -> uint32_t {
        // Channels that are no longer used would otherwise keep pointers into the old block.
        FreeChannelBuffers();
        if (grid_) {
          const auto used = [](char flag) { return flag == kGridUsed; };
          // Monitor channels need a buffer on the output side alone; the inputs take just the used
          // ones.
          const auto used_or_monitor = [](char flag) { return flag == kGridUsed || flag == kGridMonitor; };
          PackChannels(grid_->input_flags, used, input_buffer_size_, input_block_, input_channels_);
          PackChannels(grid_->output_flags, used_or_monitor, output_buffer_size_, output_block_,
                       output_channels_);
        }
        ComputeFrameDuration();
        return WE_OK;
      },
      static_cast<uint32_t>(WE_UNEXPECTED));
}

// One zeroed block for the used channels of a side, the k-th used channel at k x frames.
template <typename Used>
void TWaveEngine::PackChannels(const std::array<char, kGridChannels>& flags, Used used, uint32_t frames,
                               std::vector<float>& block, std::array<float*, kGridChannels>& channels) {
  const auto count = static_cast<size_t>(std::count_if(flags.begin(), flags.end(), used));
  // Sized in one go before any pointer is taken, because a later growth could move the block. With
  // channels 0, 3 and 5 used and 512 frames it holds 1536 samples, and the channels start at 0,
  // 512 and 1024.
  block.assign(count * frames, 0.0f);
  size_t k = 0;
  for (char flag : flags) {
    if (!used(flag)) continue;
    channels[k] = &block[k * frames];
    ++k;
  }
}

uint32_t TWaveEngine::UnprepareBuffers() {
  // run_pending_ covers the gap between Start and the moment the thread raises running_, when
  // IsRunning is still false.
  if (IsRunning() || run_pending_.load(std::memory_order_acquire)) {
    // After a time-out the thread may still be using the buffers, so they are kept and the caller
    // gets the code.
    if (Stop() == WE_TIME_OUT) return WE_TIME_OUT;
  }
  return kd::GuardedStepOr(
      "[ENGINE] R-BUFFER DESTRUCTION",
      [this]() -> uint32_t {
        FreeChannelBuffers();
        return WE_OK;
      },
      static_cast<uint32_t>(WE_UNEXPECTED));
}

// Silences the blocks and restarts the dither but keeps the memory and the channel pointers, so no
// new preparation is needed.
uint32_t TWaveEngine::Reset() {
  if (IsRunning() || run_pending_.load(std::memory_order_acquire)) {
    if (Stop() == WE_TIME_OUT) return WE_TIME_OUT;
  }
  return kd::GuardedStepOr(
      "[ENGINE] RESET",
      [this]() -> uint32_t {
        std::fill(input_block_.begin(), input_block_.end(), 0.0f);
        std::fill(output_block_.begin(), output_block_.end(), 0.0f);
        ReseedDither();
        return WE_OK;
      },
      static_cast<uint32_t>(WE_UNEXPECTED));
}

// Only asks for a run: WE_OK means that the thread was woken, and what goes wrong later arrives
// through ReportFailure.
uint32_t TWaveEngine::Start() {
  if (!IsAlive() || !IsOk()) return WE_THREAD_NOT_ALIVE;
  if (IsRunning() || run_pending_.load(std::memory_order_acquire)) return WE_ALREADY_RUNNING;
  if (!opened_ || !prepared_) return WE_NOT_PREPARED;
  // Cleared before the wake-up, or the request left by the last Stop would end the new run after
  // its first block. run_pending_ is raised before it too, so that a Stop right after Start
  // already waits for this run.
  stop_request_.store(false, std::memory_order_release);
  run_pending_.store(true, std::memory_order_release);
  wake_.release();
  TDELWIN::LogInfo("[ENGINE] STARTING WAVE ENGINE...");
  return WE_OK;
}

// Blocks the caller until the run has ended, so it must not be called from the engine thread,
// which would wait for itself.
uint32_t TWaveEngine::Stop() {
  TDELWIN::LogInfo("[ENGINE] STOPING WAVE ENGINE...");
  stop_request_.store(true, std::memory_order_release);
  // A run that was started but has not yet ended still uses the buffers: wait for it even when it failed
  // or has not reached its running phase, so that the caller may free them afterwards.
  if (!run_pending_.load(std::memory_order_acquire)) return WE_NOT_RUNNING;
  // Read before the wait: it tells whether the run had already failed when Stop was called.
  const bool failed = !IsOk();
  // Ten blocks, but at least 10 seconds: blocks of 11 ms give 110 and so 10000 ms, blocks of 2000
  // ms give 20000.
  const auto limit = std::chrono::milliseconds(frame_duration_ * 10 > 10000 ? frame_duration_ * 10 : 10000);
  const auto start = std::chrono::steady_clock::now();
  // The round counter goes 1, 2, 3, 4, 0, so the clock is read on every fifth turn, about 150 ms
  // apart.
  for (int round = 1; run_pending_.load(std::memory_order_acquire); round = (round + 1) % 5) {
    if (round == 0 && std::chrono::steady_clock::now() - start >= limit) {
      TDELWIN::LogError("ENGINE STOP TIME OUT !");
      return WE_TIME_OUT;
    }
    master_(kd::MCB_GUI_REFRESH_TICK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return failed ? WE_NOT_RUNNING : WE_OK;
}

uint32_t TWaveEngine::GetAdjustedADCLatency() const {
  return Adjusted(GetADCLatency(), kd::Config().Get(kd::config::SYNC_FineADCLatency));
}

uint32_t TWaveEngine::GetAdjustedDACLatency() const {
  return Adjusted(GetDACLatency(), kd::Config().Get(kd::config::SYNC_FineDACLatency));
}

// Asks for converters by the current sample formats, so those must be set first. A missing output
// converter is logged.
void TWaveEngine::GetConverters() {
  input_converter_ = master_(kd::MCB_GET_INPUT_CONVERTER, input_sample_format_);
  output_converter_ = master_(kd::MCB_GET_OUTPUT_CONVERTER, output_sample_format_);
  if (!output_converter_) TDELWIN::LogUXError("WAVE ENGINE COULD NOT GET SUITABLE CONVERTER");
}

// Whole milliseconds, rounded down but at least 1: 512 frames at 44100 give 11, and 32 frames give
// 0, raised to 1. A rate of 0 also ends at 1.
void TWaveEngine::ComputeFrameDuration() {
  const uint32_t rate = ValidateUnsignedSampleRate(output_sample_rate_);
  const uint64_t duration = rate ? uint64_t{output_buffer_size_} * 1000 / rate : 0;
  frame_duration_ = duration < 1 ? 1 : static_cast<uint32_t>(duration);
}

// Stores the pointer without taking ownership and copies the current format into the token, so
// buffer size, count and rate must be settled before. Null detaches the token, and a run without
// one fails. The sample position is left as it is.
void TWaveEngine::SetToken(AUDIO_TOKEN* token) {
  token_ = token;
  if (!token) return;
  AUDIO_TOKEN& t = *token;
  t.frame_size = GetOutputBufferSize(false);
  t.frame_count = GetOutputBufferCount(false);
  t.xrun_count = 0;
  t.xrun_snapshot = 0;
  t.sample_rate = GetOutputSampleRate(false);
  t.sample_format = kSampleFormatReal;
  t.oversampling_ratio = 1.0f;
  // Each bit of resolution is worth about 6 dB: 16 bits give 96.
  t.noise_floor = 6 * SampleFormatResolutionBits(static_cast<SAMPLE_FORMAT>(GetOutputSampleFormat(false)));

  const uint32_t frames = t.frame_size;
  // Whole blocks per second, rounded down: 44100 / 512 gives 86.
  const uint32_t block_rate = frames ? t.sample_rate / frames : 0;
  const uint32_t reference = kd::Config().Get(kd::config::SYNC_CtrlRateReference);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] TOKEN FRAME SIZE: %u", frames);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] TOKEN FRAME COUNT: %u", t.frame_count);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] TOKEN SRATE: %s", SampleRateToString(t.sample_rate).c_str());
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] TOKEN X-SAMPLING RATIO: %g", double{t.oversampling_ratio});
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] TOKEN NOISE FLOOR: %u", t.noise_floor);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] TOKEN FA CONTROL RATE: %u", block_rate);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] REFERENCE RBC CONTROL RATE: %u", reference);

  // The smallest power of two k that lifts the block rate to the reference; a block rate of 0 (a block
  // longer than a second) stops doubling once k reaches the frame size.
  uint32_t period = frames;
  // Shortens the control period until the reference is met. With 512 frames, a block rate of 86
  // and a reference of 300, k goes 1, 2, 4, since 86 x 4 = 344, and the period becomes 128. A
  // block rate already at the reference keeps the whole block as the period.
  if (block_rate < reference) {
    uint64_t k = 1;
    while (uint64_t{block_rate} * k < reference && k < frames) k *= 2;
    period = std::max<uint32_t>(1, static_cast<uint32_t>(frames / k));
  }
  // Guards the case of 0 frames, as the log line below divides by the period.
  t.control_period = std::max<uint32_t>(1, period);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] EFFECTIVE RBC CONTROL PERIOD: %u", t.control_period);
  TDELWIN::LogInfoF(LOG_GENERAL, "[ENGINE] EFFECTIVE RBC CONTROL RATE: %u",
                    (frames / t.control_period) * block_rate);
}

void TWaveEngine::ReportInputXRun() {
  input_xruns_.fetch_add(1, std::memory_order_relaxed);
  // Due() holds back the log line alone; the counter and the report to the master go on for each
  // x-run.
  if (input_xrun_line_.Due()) TDELWIN::LogInfo("[ENGINE] XI-RUN DETECTED", LOG_DSP);
  master_(kd::MCB_REPORT_INPUT_XRUN);
}

void TWaveEngine::ReportOutputXRun() {
  output_xruns_.fetch_add(1, std::memory_order_relaxed);
  // Output x-runs also count in the token, where RunOnce takes a snapshot after each block.
  if (token_) ++token_->xrun_count;
  if (output_xrun_line_.Due()) TDELWIN::LogInfo("[ENGINE] XO-RUN DETECTED", LOG_DSP);
  master_(kd::MCB_REPORT_OUTPUT_XRUN);
}

// The code is stored before is_ok_ falls with release order, so whoever sees the failure through
// an acquiring read also sees its code. The fallen flag then ends the loops of RunOnce and
// Execute.
void TWaveEngine::ReportFailure(uint32_t code) {
  last_error_.store(code, std::memory_order_relaxed);
  is_ok_.store(false, std::memory_order_release);
  TDELWIN::LogInfo("[ENGINE] FAILURE REPORT", LOG_DSP);
  master_(kd::MCB_NOTIFY_WE_FAIL);
}

void TWaveEngine::RequestGUIRefresh() { master_(kd::MCB_NOTIFY_GUI_REFRESH); }

void TWaveEngine::NotifyBlockDone() {
  // Counted before the master is told, so that its handler finds this block included.
  blocks_done_.fetch_add(1, std::memory_order_release);
  master_(kd::MCB_AUDIO_BLOCK_DONE);
}

void TWaveEngine::StatusDump(bool brief) const {
  TDELWIN::LogInfo("[WAVE-ENGINE - STATUS DUMP]");
  TDELWIN::LogInfoF(LOG_GENERAL, "NAME      : %s", name_.c_str());
  TDELWIN::LogInfoF(LOG_GENERAL, "ALIVE     : %s", Bool(IsAlive()));
  TDELWIN::LogInfoF(LOG_GENERAL, "PREPARED  : %s", Bool(prepared_));
  TDELWIN::LogInfoF(LOG_GENERAL, "OPENED    : %s", Bool(opened_));
  TDELWIN::LogInfoF(LOG_GENERAL, "RUNNING   : %s", Bool(IsRunning()));
  TDELWIN::LogInfoF(LOG_GENERAL, "IS OK     : %s", Bool(IsOk()));
  if (brief) return;
  TDELWIN::LogInfoF(LOG_GENERAL, "LASTERROR : %u", LastError());
  TDELWIN::LogInfoF(LOG_GENERAL, "GUI BOUND : %s", Bool(gui_bound_.load(std::memory_order_relaxed)));

  // Without a grid yet, the grid lines show every channel free and unmapped.
  const CONNECTION_GRID grid = grid_ ? *grid_ : CONNECTION_GRID{};
  struct SideLabels {
    const char *grid, *map, *offset, *rate, *depth, *count, *size, *xruns, *latency, *device;
  };
  static constexpr SideLabels kInput{
      "INPUT GRID       : ", "INPUT MAP        : ", "INPUT OFFSET     : ", "INPUT SRATE      : ",
      "INPUT BITDEPTH   : ", "INPUT BCOUNT     : ", "INPUT BSIZE      : ", "INPUT XRUNS      : ",
      "INPUT LATENCY    : ", "ADC LATENCY      : "};
  static constexpr SideLabels kOutput{
      "OUTPUT GRID      : ", "OUTPUT MAP       : ", "OUTPUT OFFSET    : ", "OUTPUT SRATE     : ",
      "OUTPUT BITDEPTH  : ", "OUTPUT BCOUNT    : ", "OUTPUT BSIZE     : ", "OUTPUT XRUNS     : ",
      "OUTPUT LATENCY   : ", "DAC LATENCY      : "};
  const auto side = [&](const SideLabels& label, const std::array<char, kGridChannels>& flags,
                        const std::array<uint32_t, kGridChannels>& map, uint32_t offset, uint32_t rate,
                        uint32_t format, uint32_t count, uint32_t size, uint32_t xruns, uint32_t latency,
                        uint32_t device_latency) {
    char pattern[kGridChannels + 1];
    // Monitor channels show as 0 here, although PrepareBuffers gives them an output buffer.
    for (int c = 0; c < kGridChannels; ++c) pattern[c] = flags[c] == kGridUsed ? '1' : '0';
    pattern[kGridChannels] = '\0';
    std::string entries;
    for (uint32_t m : map) entries += std::to_string(m) + " ";
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%s", label.grid, pattern);
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%s", label.map, entries.c_str());
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.offset, offset);
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.rate, ValidateUnsignedSampleRate(rate));
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%s", label.depth,
                      std::string(SampleFormatToStr(static_cast<SAMPLE_FORMAT>(format))).c_str());
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.count, count);
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.size, size);
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.xruns, xruns);
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.latency, latency);
    TDELWIN::LogInfoF(LOG_GENERAL, "%s%u", label.device, device_latency);
  };
  side(kInput, grid.input_flags, grid.input_map, grid.input_offset, input_sample_rate_, input_sample_format_,
       input_buffer_count_, input_buffer_size_, InputXRuns(), GetInputLatency(false), GetADCLatency());
  side(kOutput, grid.output_flags, grid.output_map, grid.output_offset, output_sample_rate_,
       output_sample_format_, output_buffer_count_, output_buffer_size_, OutputXRuns(),
       GetOutputLatency(false), GetDACLatency());
  TDELWIN::LogInfoF(LOG_GENERAL, "IDEAL CPU        : %u", ideal_processor_);
  TDELWIN::LogInfoF(LOG_GENERAL, "CPU MASK         : %u", cpu_mask_);
  TDELWIN::LogInfoF(LOG_GENERAL, "FRAME DURATION   : %u", frame_duration_);
}

// Runs the patch, then the monitor, each if set; a patch that fails skips the monitor. Exceptions
// are caught here and become WE_UNEXPECTED, because one that left the thread's function would end
// the program. The token must be set, which RunOnce checks before any block.
uint32_t TWaveEngine::RunPatch() {
  const auto thrown = [this] {
    // Null for an engine that words the failure itself, as TWE_NO_AUDIO does.
    if (patch_failure_text_) TDELWIN::LogUXError(patch_failure_text_, LOG_DSP);
    return WE_UNEXPECTED;
  };
  if (processing_) {
    int result;
    try {
      result = processing_(*token_);
    } catch (...) {
      return thrown();
    }
    if (result != 0) return WE_DSP_PROCESSING;
  }
  if (monitor_) {
    try {
      if (monitor_(*token_) != 0) return WE_UNEXPECTED;
    } catch (...) {
      return thrown();
    }
  }
  return WE_OK;
}

void TWaveEngine::LogDsp(const char* text) const {
  TDELWIN::LogInfoF(LOG_DSP, "%s %s", log_tag_.c_str(), text);
}

// Floating-point modes belong to a thread, so they are set here and not by the creator. Flushing
// tiny values to zero spares the patch the slow arithmetic of denormals.
void TWaveEngine::ThreadMain() {
  kd::platform::EnableFlushToZero();
  kd::platform::MaskFPUExceptions();
  Execute();
}

// Uses up one release of the semaphore, as Execute does; false means that the wake-up was for
// termination.
bool TWaveEngine::WaitForRun() {
  wake_.acquire();
  return !TerminationRequested();
}

void TWaveEngine::Execute() {
  alive_.store(true, std::memory_order_release);
  LogDsp("THREAD CREATED");
  while (IsOk() && !TerminationRequested()) {
    wake_.acquire();
    // Terminate wakes the thread through the same semaphore as Start, so the reason must be
    // checked before a run begins.
    if (TerminationRequested()) break;
    RunOnce();
    // Lowered after RunOnce has returned completely, since Stop takes it as leave to free the
    // buffers.
    run_pending_.store(false, std::memory_order_release);
  }
  LogDsp("ENGINE THREAD EXIT");
  // A failed pre-roll leaves RunOnce early with the sequencer still running; it is stopped here.
  if (sequencer_ && sequencer_->IsRunning()) sequencer_->Stop();
  if (midi_) midi_->EngineStop();
  running_.store(false, std::memory_order_release);
  // Also clears a run that was requested but never begun because termination came first; a waiting
  // Stop would otherwise run into its time-out.
  run_pending_.store(false, std::memory_order_release);
  alive_.store(false, std::memory_order_release);
}

// One run: from the wake-up of Start to the pause after the stop request or a failure.
void TWaveEngine::RunOnce() {
  running_.store(true, std::memory_order_release);
  if (!token_) {
    ReportFailure(WE_NOT_PREPARED);
    running_.store(false, std::memory_order_release);
    return;
  }
  const uint32_t frames = output_buffer_size_;
  // Comes before the pre-roll, which may already ask the sequencer for a block, as TWE_NO_AUDIO
  // does.
  if (sequencer_) sequencer_->Start();
  if (const uint32_t code = PreRollBuffers(); code != WE_OK) {
    ReportFailure(code);
    running_.store(false, std::memory_order_release);
    return;
  }
  // Stamps are taken just before the devices start and refined just after, so that they enclose
  // the moment of the start.
  if (sequencer_) sequencer_->TakeTimeStamps();
  const uint32_t started = StartDevices();
  if (sequencer_) {
    sequencer_->RefineTimeStamps();
    sequencer_->RebaseTimeStamps();
  }
  // A run whose blocks never started (its devices or its MIDI engine failed) ends without the pause line.
  bool blocks_started = false;
  if (started != WE_OK) {
    ReportFailure(started);
  } else {
    // The pre-rolled block is behind us, so the position moves to the next. With 512 frames, a run
    // stopped after its second block advances 512 here, 512 after the first wait and 512 at the
    // pause, 1536 in all.
    token_->sample_position += frames;
    if (sequencer_) sequencer_->NextBlock(*token_, false);
    if (midi_ && midi_->EngineStart() != 0) {
      TDELWIN::LogError("COULD NOT START MIDI ENGINE", LOG_DSP);
      ReportFailure(WE_MIDI_START);
    } else {
      LogDsp("ENGINE STARTED");
      blocks_started = true;
    }
  }

  // After a failed start is_ok_ is false, so no block runs, but the stopping steps below still do.
  while (IsOk() && !TerminationRequested()) {
    if (const uint32_t code = ProcessBlock(); code != WE_OK) {
      ReportFailure(code);
      break;
    }
    RefreshIfBound();
    NotifyBlockDone();
    token_->xrun_snapshot = token_->xrun_count;
    const Wait wait = WaitForDevice();
    // A stop request is honoured here, after a whole block and its wait, so Stop can take about a
    // block to succeed.
    if (wait == Wait::Failed || StopRequested()) break;
    token_->sample_position += frames;
    // The flag tells the sequencer whether the block came on time.
    if (sequencer_) sequencer_->NextBlock(*token_, wait == Wait::OnTime);
  }

  // The devices stop first, while the sequencer and the MIDI engine are still up.
  StopDevices();
  if (sequencer_) sequencer_->Stop();
  // Every pause moves the position on by one more block, as the devices' clocks do.
  token_->sample_position += frames;
  if (midi_ && midi_->EngineStop() != 0) {
    TDELWIN::LogError("COULD NOT STOP MIDI ENGINE", LOG_DSP);
  }
  if (IsOk() || (blocks_started && SaysPausedAfterFailure())) LogDsp("ENGINE PAUSED");
  running_.store(false, std::memory_order_release);
}
