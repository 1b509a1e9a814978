#include "engines/no_audio_engine.h"

#include <algorithm>
#include <thread>

#include "base/config.h"
#include "base/log.h"
#include "midi/engine_links.h"

namespace {
constexpr uint32_t kMinFrames = 32;
constexpr uint32_t kMaxFrames = 32768;
}  // namespace

TWE_NO_AUDIO::TWE_NO_AUDIO(const kd::MasterCallback& master) : TWaveEngine(master) {
  name_ = "No-Audio Engine (NOA)";
  description_ = "This engine is used when no audio I/O is required.";
  log_tag_ = "[NOA]";
  patch_failure_text_ = nullptr;  // the sub-process words it itself
  output_buffer_size_ = std::clamp(kd::Config().Get(kd::config::NOA_fsize), kMinFrames, kMaxFrames);
  output_sample_rate_ = kRate;
  output_sample_format_ = kFormat;
  multiplicity_ = DEVICES_NONE;
  io_class_ = IO_NONE;
  GetConverters();
}

uint32_t TWE_NO_AUDIO::OpenDevices() {
  opened_ = true;
  return WE_OK;
}

uint32_t TWE_NO_AUDIO::CloseDevices() {
  opened_ = false;
  return WE_OK;
}

uint32_t TWE_NO_AUDIO::PrepareBuffers() {
  prepared_ = true;
  ComputeFrameDuration();
  return WE_OK;
}

uint32_t TWE_NO_AUDIO::UnprepareBuffers() {
  prepared_ = false;
  return WE_OK;
}

StreamPosition TWE_NO_AUDIO::GetSamplePosition() const {
  return token_ ? token_->sample_position - output_buffer_size_ : 0;
}

std::chrono::nanoseconds TWE_NO_AUDIO::Period() const {
  return std::chrono::nanoseconds(int64_t{output_buffer_size_} * 1'000'000'000 / kRate);
}

uint32_t TWE_NO_AUDIO::SubProcess() {
  const uint32_t code = RunPatch();
  if (code == WE_UNEXPECTED) TDELWIN::LogInfo("[UX-ERROR] NO-AUDIO ENGINE SUB PROCESS", LOG_DSP);
  return code;
}

uint32_t TWE_NO_AUDIO::PreRollBuffers() {
  if (!prepared_) return WE_OK;
  TDELWIN::LogInfo("[NOA] PRE-ROLLING BUFFERS...", LOG_DSP);
  frame_index_ = 0;
  if (sequencer_) sequencer_->NextBlock(*token_, false);
  if (const uint32_t code = SubProcess(); code != WE_OK) {
    TDELWIN::LogError("PRE-ROLLING BUFFERS", LOG_DSP);
    return code;
  }
  NotifyBlockDone();
  TDELWIN::LogInfo("[OK] BUFFERS PRE-ROLLED", LOG_DSP);
  return WE_OK;
}

uint32_t TWE_NO_AUDIO::StartDevices() {
  deadline_ = std::chrono::steady_clock::now();
  return WE_OK;
}

uint32_t TWE_NO_AUDIO::ProcessBlock() {
  frame_index_ = 1 - frame_index_;
  TDELWIN::LogInfoF(LOG_DSP, "[NOA] CURRENT FRAME :%u", frame_index_);
  return SubProcess();
}

// Blocks follow absolute deadlines one period apart, so the clock keeps time whatever the processing costs;
// after a stall of more than a block the deadlines start again from now instead of racing to catch up.
TWaveEngine::Wait TWE_NO_AUDIO::WaitForDevice() {
  const auto period = Period();
  const auto now = std::chrono::steady_clock::now();
  deadline_ += period;
  if (now > deadline_ + period) deadline_ = now + period;
  std::this_thread::sleep_until(deadline_);
  return Wait::OnTime;
}

void TWE_NO_AUDIO::StopDevices() {
  // The pause lasts one block period, as a device would take to drain.
  RefreshIfBound();
  std::this_thread::sleep_for(std::chrono::milliseconds(int64_t{output_buffer_size_} * 1000 / kRate));
}
