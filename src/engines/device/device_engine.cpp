#include "engines/device/device_engine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "engines/engine_settings_dialog.h"
#include "midi/engine_links.h"

namespace {

using kd::Config;
using kd::sound::Direction;
using kd::sound::SampleEncoding;
using kd::sound::SoundError;
namespace key = kd::config;

constexpr int kOut = 0;
constexpr int kIn = 1;
constexpr Direction kDirections[2] = {Direction::kPlay, Direction::kCapture};
// A wait for the device that lasts this many blocks ends as if the device had signalled.
constexpr int64_t kWaitBlocks = 100;
constexpr std::chrono::nanoseconds kWaitSlice = std::chrono::milliseconds(5);

std::optional<SampleEncoding> EncodingOf(uint32_t format) {
  switch (static_cast<SAMPLE_FORMAT>(format)) {
    case SAMPLE_FORMAT::UINT8:
      return SampleEncoding::kUnsigned8;
    case SAMPLE_FORMAT::INT16:
      return SampleEncoding::kSigned16;
    case SAMPLE_FORMAT::INT24PACK:
      return SampleEncoding::kSigned24Packed;
    case SAMPLE_FORMAT::INT24LSB:
      return SampleEncoding::kSigned24In32;
    case SAMPLE_FORMAT::INT24MSB:
    case SAMPLE_FORMAT::INT32:
      return SampleEncoding::kSigned32;
    case SAMPLE_FORMAT::FLOAT32:
      return SampleEncoding::kFloat32;
    case SAMPLE_FORMAT::FLOAT64:
      return SampleEncoding::kFloat64;
    default:
      return std::nullopt;
  }
}

uint32_t EngineErrorOf(SoundError error) {
  switch (error) {
    case SoundError::kOk:
      return WE_OK;
    case SoundError::kAbsentDevice:
      return WE_INVALID_DEVICE;
    case SoundError::kUnsupportedRate:
    case SoundError::kUnsupportedFormat:
      return WE_INVALID_FORMAT;
    case SoundError::kBusy:
      return WE_DEVICE_BUSY;
    default:
      return WE_CANNOT_OPEN;
  }
}

// The engines whose log names one device: the output-only ones with a stereo pair or one interleaved device.
bool OpensOneDevice(const DeviceEngineRow& row) {
  return row.api == DRIVER_MME && !row.duplex && row.layout != DeviceLayoutKind::Multi;
}

}  // namespace

struct TDeviceEngine::Port {
  DevicePlan plan;
  kd::sound::StreamFormat format;
  std::size_t sample_bytes = 0;
  std::size_t block_bytes = 0;
  std::unique_ptr<kd::sound::QueuedDevice> queue;
  std::unique_ptr<kd::sound::RingDevice> ring;
  std::vector<std::byte> memory;  // a queue's buffers, back to back
  std::array<kd::sound::SoundBuffer, kMaxBlocks> buffers;
  std::atomic<uint64_t> returned{0};
  uint32_t ahead = 0;  // wake-ups in a row at which the device was ahead of the slowest one
  std::atomic<uint64_t> start_frames{0};  // a ring's frame counter at the run's start
};

TDeviceEngine::TDeviceEngine(const kd::MasterCallback& master, const DeviceEngineRow& row,
                             kd::sound::SoundBackend& backend)
    : TWaveEngine(master), row_(row), backend_(backend) {
  const bool mme = row.api == DRIVER_MME;
  name_ = row.name;
  description_ = row.description;
  log_tag_ = std::string("[") + (mme ? "MME-" : "DX-") + row.tag + "]";
  io_class_ = row.io_class;
  driver_family_ = row.api;
  multiplicity_ = row.layout == DeviceLayoutKind::Single ? DEVICES_ONE : DEVICES_SEVERAL;

  // Stored counts and sizes may be anything: the count keeps to the dialog's range, the block to the frames
  // a block can have. A DirectSound size is the whole ring.
  const uint32_t count = row.bcount ? Config().Get(*row.bcount) : 2;
  blocks_ = !row.MultiBuffered() ? 2 : std::clamp<uint32_t>(count, row.polling ? 2 : 3, kMaxBlocks);
  const uint32_t size = Config().Get(row.bsize);
  block_frames_ = std::clamp<uint32_t>(mme ? size : size / blocks_, kMinFrames, kMaxFrames);

  output_buffer_size_ = input_buffer_size_ = block_frames_;
  output_buffer_count_ = blocks_;
  input_buffer_count_ = row.duplex ? blocks_ : 0;
  output_sample_rate_ = input_sample_rate_ = Config().Get(row.srate);
  output_sample_format_ = input_sample_format_ = Config().Get(row.bitdepth);
  GetConverters();
}

TDeviceEngine::~TDeviceEngine() {
  Terminate();
  ClosePorts();
}

float TDeviceEngine::GetInputLatencyMs(bool from_dialog) const {
  const uint32_t rate = ValidateUnsignedSampleRate(GetInputSampleRate(from_dialog));
  return rate ? 1000.0f * static_cast<float>(GetInputLatency(from_dialog)) / static_cast<float>(rate) : 0.0f;
}

float TDeviceEngine::GetOutputLatencyMs(bool from_dialog) const {
  const uint32_t rate = ValidateUnsignedSampleRate(GetOutputSampleRate(from_dialog));
  return rate ? 1000.0f * static_cast<float>(GetOutputLatency(from_dialog)) / static_cast<float>(rate) : 0.0f;
}

uint32_t TDeviceEngine::Blocks(bool from_dialog) const {
  if (!from_dialog || !config_dialog_) return blocks_;
  return row_.MultiBuffered() ? config_dialog_->GetBufferCount() : 2;
}

uint32_t TDeviceEngine::Frames(bool from_dialog) const {
  return from_dialog && config_dialog_ ? config_dialog_->GetBufferSize() : block_frames_;
}

uint32_t TDeviceEngine::GetInputSampleRate(bool from_dialog) const {
  return from_dialog && config_dialog_ ? config_dialog_->GetSampleRate() : input_sample_rate_;
}

uint32_t TDeviceEngine::GetInputSampleFormat(bool from_dialog) const {
  return from_dialog && config_dialog_ ? config_dialog_->GetSampleFormat() : input_sample_format_;
}

const char* TDeviceEngine::ModeText() const {
  if (row_.polling) return "single threaded / polling";
  if (row_.api == DRIVER_DX) return "single threaded / events";
  return row_.duplex ? "single threaded / callbacks" : "single threaded / callback";
}

uint32_t TDeviceEngine::DoConfig() {
  const std::string failure = log_tag_.substr(1, log_tag_.size() - 2) + " DOCONFIG";
  return kd::GuardedStepOr(
      failure,
      [this]() -> uint32_t {
        if (!config_dialog_) {
          const bool mme = row_.api == DRIVER_MME;
          const EngineDialogKind kind = mme ? (row_.MultiBuffered() ? EngineDialogKind::MmeMultiBuffered
                                                                    : EngineDialogKind::MmeDoubleBuffered)
                                            : (row_.MultiBuffered() ? EngineDialogKind::DxMultiBuffered
                                                                    : EngineDialogKind::DxDoubleBuffered);
          std::unique_ptr<EngineSettingsDialog> dialog = MakeEngineSettingsDialog(kind, *this);
          if (!dialog) return WE_NOT_IMPLEMENTED;
          dialog->AppendMode(ModeText());
          if (row_.polling) dialog->InsertCountTwo();
          TZN_ConfigObject& config = Config();
          const uint32_t count = row_.bcount ? config.Get(*row_.bcount) : 2;
          const uint32_t size = config.Get(row_.bsize);
          dialog->SetSampleRate(config.Get(row_.srate));
          // A DirectSound "bsize" holds the whole ring; the dialog shows one block of it.
          dialog->SetBufferSize(mme ? size : (count == 0 ? 0 : size / count));
          if (row_.MultiBuffered()) dialog->SetBufferCount(row_.polling ? count + 1 : count);
          dialog->SetSampleFormat(config.Get(row_.bitdepth));
          config_dialog_ = std::move(dialog);
          config_dialog_->UpdateDisplay(false);
        } else {
          config_dialog_->UpdateDisplay(true);
        }
        config_dialog_->ShowModal();
        return WE_OK;
      },
      1u);
}

uint32_t TDeviceEngine::EndConfig(bool store) {
  if (!config_dialog_) return WE_OK;
  if (store) {
    // A list left without a selection keeps what is stored: a size or count of 0 would divide later.
    TZN_ConfigObject& config = Config();
    const uint32_t size = config_dialog_->GetBufferSize();
    const uint32_t count = row_.MultiBuffered() ? config_dialog_->GetBufferCount() : 2;
    if (size != 0 && count != 0) config.Set(row_.bsize, row_.api == DRIVER_MME ? size : size * count);
    if (row_.bcount && count != 0) config.Set(*row_.bcount, count);
    if (const uint32_t format = config_dialog_->GetSampleFormat(); format != 0)
      config.Set(row_.bitdepth, format);
    if (const uint32_t rate = config_dialog_->GetSampleRate(); rate != 0) config.Set(row_.srate, rate);
  }
  config_dialog_.reset();
  return WE_OK;
}

void TDeviceEngine::LogTagged(const char* text) const {
  TDELWIN::LogInfoF(LOG_DSP, "%s %s", log_tag_.c_str(), text);
}

// Single-device engines take the single-device keys; the others those of the family's device mode.
uint32_t TDeviceEngine::DeviceOfPair(int side, uint32_t pair) const {
  TZN_ConfigObject& config = Config();
  const bool single = row_.layout == DeviceLayoutKind::Single ||
                      config.Get(row_.api == DRIVER_MME ? key::MME_PrefWEST : key::DX_PrefWEST) == 0;
  const auto direction = side == kOut ? DEVICE_OUTPUT : DEVICE_INPUT;
  if (row_.api == DRIVER_MME) {
    const uint32_t id = single ? config.Get(side == kOut ? key::SMME_woDeviceID : key::SMME_wiDeviceID)
                               : config.MMEDeviceIdMap(direction)[pair];
    return id == ZN_NONE ? 0 : id;
  }
  const std::string name = single ? config.Get(side == kOut ? key::SDX_woDeviceName : key::SDX_wiDeviceName)
                                  : config.DXDeviceNameMap(direction)[pair];
  const ZN_AUDIO_DRIVER_INFO* info =
      FindAudioDriverInfoByName(config.AudioDrivers(side == kOut ? DX_OUTPUTS : DX_INPUTS), name);
  if (!info) return 0;
  for (const kd::sound::DeviceInfo& device : backend_.Devices(kDirections[side])) {
    if (device.guid == info->guid) return device.id;
  }
  return 0;
}

uint32_t TDeviceEngine::SingleDevice(int side) const { return DeviceOfPair(side, 0); }

void TDeviceEngine::SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) {
  if (!grid) return;
  grid_ = std::move(grid);
  TZN_ConfigObject& config = Config();
  const bool mme = row_.api == DRIVER_MME;
  const bool single_keys =
      row_.layout == DeviceLayoutKind::Single || config.Get(mme ? key::MME_PrefWEST : key::DX_PrefWEST) == 0;
  LayoutOptions options;
  options.fill = single_keys ? config.Get(mme ? key::SMME_OpenFillChans : key::SDX_OpenFillChans)
                             : config.Get(mme ? key::MME_OpenFillChans : key::DX_OpenFillChans);
  options.use_mask = single_keys ? config.Get(mme ? key::SMME_UseChanMask : key::SDX_UseChanMask)
                                 : config.Get(mme ? key::MME_UseChanMask : key::DX_UseChanMask);

  for (int side : {kOut, kIn}) {
    auto& flags = side == kOut ? grid_->output_flags : grid_->input_flags;
    auto& map = side == kOut ? grid_->output_map : grid_->input_map;
    options.output = side == kOut;
    SideLayout& layout = layouts_[side];
    if (side == kIn && !row_.duplex) {
      layout = {};
      map.fill(ZN_NONE);
    } else if (row_.layout == DeviceLayoutKind::Single) {
      layout = BuildInterleavedLayout(flags, map, options, SingleDevice(side));
    } else {
      layout = BuildPairLayout(flags, map, options, [&](uint32_t pair) { return DeviceOfPair(side, pair); });
    }
    // Stereo engines serve one device a direction.
    if (row_.layout == DeviceLayoutKind::Stereo && layout.devices.size() > 2) layout.devices.resize(2);
    device_channels_[side] = 0;
    for (const DevicePlan& plan : layout.devices) device_channels_[side] += plan.channels;
  }
  output_left_ = layouts_[kOut].left;
  output_right_ = layouts_[kOut].right;
  input_left_ = layouts_[kIn].left;
  input_right_ = layouts_[kIn].right;
  GetConverters();
}

kd::sound::StreamFormat TDeviceEngine::FormatOf(int side, const DevicePlan& plan) const {
  kd::sound::StreamFormat format;
  format.rate = ValidateUnsignedSampleRate(side == kOut ? output_sample_rate_ : input_sample_rate_);
  format.channels = plan.channels;
  format.encoding = EncodingOf(side == kOut ? output_sample_format_ : input_sample_format_)
                        .value_or(SampleEncoding::kSigned16);
  format.channel_mask = plan.mask;
  return format;
}

uint32_t TDeviceEngine::OpenDevices() {
  if (opened_) return WE_ALREADY_OPENED;
  if (layouts_[kOut].devices.empty()) return WE_UNEXPECTED;
  if (row_.duplex && layouts_[kIn].devices.empty()) return WE_UNEXPECTED;
  const bool mme = row_.api == DRIVER_MME;
  const std::string guard = mme ? std::string("(") + row_.open_guard_tag + "543223)"
                                : std::string("PROBLEM WHILE OPENING DSOUND DEVICE(S) (DX178212)");
  return kd::GuardedStepOr(
      guard,
      [&]() -> uint32_t {
        if (mme) {
          TDELWIN::LogInfoF(LOG_GENERAL, "%s OPENING MME DEVICE%s...", log_tag_.c_str(),
                            OpensOneDevice(row_) ? "" : "S");
        } else {
          TDELWIN::LogInfo("[DSOUND-WE] OPENING DSOUND DEVICE(S)...");
        }
        if (!EncodingOf(output_sample_format_) || !ValidateUnsignedSampleRate(output_sample_rate_)) {
          TDELWIN::LogErrorF(LOG_GENERAL, "%s UNSUPPORTED AUDIO FORMAT", log_tag_.c_str());
          if (!mme) NotifyFormatError();
          return WE_INVALID_FORMAT;
        }
        if (const uint32_t code = OpenPorts(); code != WE_OK) {
          // Devices opened before the one that failed are not left busy.
          ClosePorts();
          if (!mme && code == WE_INVALID_FORMAT) NotifyFormatError();
          return code;
        }
        opened_ = true;
        input_xruns_ = 0;
        output_xruns_ = 0;
        TDELWIN::LogInfo(mme ? (OpensOneDevice(row_) ? "[OK] OPENED MME DEVICE" : "[OK] OPENED MME DEVICES")
                             : "[OK] OPENED DIRECT SOUND DEVICE(S)");
        return WE_OK;
      },
      WE_UNEXPECTED);
}

void TDeviceEngine::NotifyFormatError() const {
  MESSAGE_BOX_PARAMS box;
  box.Flags = 0x41;
  box.Text =
      "Can't set the DirectSound output format. It is probably not supported by your driver.\n\r\n\rPlease "
      "change it in the config.";
  box.Caption = "DirectX output format error";
  master_(kd::CCB_NOTIFY, box);
}

uint32_t TDeviceEngine::OpenPorts() {
  const bool mme = row_.api == DRIVER_MME;
  // MME opens its inputs first, DirectSound its outputs.
  const std::array<int, 2> order = mme ? std::array<int, 2>{kIn, kOut} : std::array<int, 2>{kOut, kIn};
  for (int side : order) {
    for (const DevicePlan& plan : layouts_[side].devices) {
      auto port = std::make_unique<Port>();
      port->plan = plan;
      port->format = FormatOf(side, plan);
      port->sample_bytes = kd::sound::BytesPerSample(port->format.encoding);
      port->block_bytes = port->format.FrameBytes() * block_frames_;
      SoundError error;
      if (mme) {
        port->queue = std::make_unique<kd::sound::QueuedDevice>(backend_);
        error = port->queue->Open(kDirections[side], plan.device_id, port->format, block_frames_, this);
      } else {
        port->ring = std::make_unique<kd::sound::RingDevice>(backend_);
        error = port->ring->Open(block_frames_, this);
        if (error == SoundError::kOk) {
          error = port->ring->Add(kDirections[side], plan.device_id, port->format, blocks_ * block_frames_);
        }
        if (error == SoundError::kOk && !row_.polling) {
          std::array<uint32_t, kMaxBlocks + 1> offsets{};
          for (uint32_t b = 0; b < blocks_; ++b) offsets[b] = b * block_frames_;
          offsets[blocks_] = kd::sound::RingDevice::kStopOffset;
          if (port->ring->SetNotifications(kDirections[side], std::span(offsets.data(), blocks_ + 1)) !=
              SoundError::kOk) {
            TDELWIN::LogErrorF(LOG_GENERAL, "SET NOTIFICATIONS%s",
                               row_.duplex ? (side == kOut ? " (WO)" : " (WI)") : "");
            return WE_BUFFER_PREPARATION;
          }
        }
      }
      if (error != SoundError::kOk) {
        TDELWIN::LogErrorF(LOG_GENERAL, "%s DEVICE %u: %s", log_tag_.c_str(), plan.device_id,
                           std::string(kd::sound::SoundErrorText(error)).c_str());
        return EngineErrorOf(error);
      }
      ports_[side].push_back(std::move(port));
    }
  }
  return WE_OK;
}

void TDeviceEngine::ClosePorts() {
  for (auto& side : ports_) {
    for (auto& port : side) {
      if (port->queue) port->queue->Close();
      if (port->ring) port->ring->Close();
    }
    side.clear();
  }
}

uint32_t TDeviceEngine::CloseDevices() {
  const bool mme = row_.api == DRIVER_MME;
  return kd::GuardedStepOr(
      mme ? "(SMME-WE543224)" : "PROBLEM WHILE CLOSING DSOUND DEVICE(S) (DX178213)",
      [&]() -> uint32_t {
        TDELWIN::LogInfo(mme ? "[MME-WE] CLOSING MME DEVICE(S)..."
                             : "[DSOUND-WE] CLOSING DSOUND DEVICE(S)...");
        ClosePorts();
        opened_ = false;
        prepared_ = false;
        TDELWIN::LogInfo(mme ? "[OK] CLOSED MME DEVICE(S)" : "[OK] CLOSED DSOUND DEVICE(S)");
        return WE_OK;
      },
      WE_UNEXPECTED);
}

uint32_t TDeviceEngine::PrepareBuffers() {
  if (!opened_) return WE_OK;
  const bool mme = row_.api == DRIVER_MME;
  return kd::GuardedStepOr(
      mme ? "PREPARING AUDIO BUFFERS {MME-WE}" : "DSOUND-WE PREPARING AUDIO BUFFERS",
      [&]() -> uint32_t {
        TDELWIN::LogInfo(mme ? "[MME-WE] PREPARING AUDIO BUFFERS..."
                             : "[DSOUND-WE] PREPARING AUDIO BUFFERS...");
        if (const uint32_t code = TWaveEngine::PrepareBuffers(); code != WE_OK) return code;
        for (int side : {kOut, kIn}) {
          for (auto& port : ports_[side]) {
            if (!port->queue) continue;
            port->memory.assign(port->block_bytes * blocks_, std::byte{0});
            kd::sound::FillSilence(port->memory.data(), port->memory.size(), port->format.encoding);
            for (uint32_t b = 0; b < blocks_; ++b) {
              port->buffers[b].bytes =
                  std::span(port->memory.data() + b * port->block_bytes, port->block_bytes);
              port->buffers[b].user = reinterpret_cast<std::uintptr_t>(port.get());
            }
          }
        }
        prepared_ = true;
        TDELWIN::LogInfo(mme ? "[OK] PREPARED MME AUDIO BUFFERS" : "[OK] PREPARED DSOUND AUDIO BUFFERS");
        return WE_OK;
      },
      WE_UNEXPECTED);
}

uint32_t TDeviceEngine::UnprepareBuffers() {
  const bool mme = row_.api == DRIVER_MME;
  return kd::GuardedStepOr(
      mme ? "UNPREPARING AUDIO BUFFERS {MME-WE}" : "DSOUND-WE UNPREPARING AUDIO BUFFERS",
      [&]() -> uint32_t {
        if (const uint32_t code = TWaveEngine::UnprepareBuffers(); code != WE_OK) return code;
        TDELWIN::LogInfo(mme ? "[MME-WE] UNPREPARING AUDIO BUFFERS..."
                             : "[DSOUND-WE] UNPREPARING AUDIO BUFFERS...");
        for (auto& side : ports_) {
          for (auto& port : side) {
            if (!port->queue) continue;
            port->queue->Reset();
            port->memory = {};
            for (auto& buffer : port->buffers) buffer.bytes = {};
          }
        }
        prepared_ = false;
        TDELWIN::LogInfo(mme ? "[OK] UNPREPARED MME AUDIO BUFFERS" : "[OK] UNPREPARED DIRECT SOUND BUFFERS");
        return WE_OK;
      },
      WE_UNEXPECTED);
}

uint32_t TDeviceEngine::Reset() {
  if (!opened_ || !prepared_) return WE_OK;
  if (const uint32_t code = TWaveEngine::Reset(); code != WE_OK) return code;
  const bool mme = row_.api == DRIVER_MME;
  if (mme) TDELWIN::LogInfo("[MME-WE] RESETING AUDIO BUFFERS...");
  for (int side : {kOut, kIn}) {
    for (auto& port : ports_[side]) {
      if (port->queue) {
        port->queue->Reset();
        kd::sound::FillSilence(port->memory.data(), port->memory.size(), port->format.encoding);
      } else {
        port->ring->Stop();
        port->ring->Rewind(kDirections[side]);
        const auto ring = port->ring->Ring(kDirections[side]);
        kd::sound::FillSilence(ring.data(), ring.size(), port->format.encoding);
      }
    }
  }
  if (mme) TDELWIN::LogInfo("[OK] RESETED MME AUDIO BUFFERS");
  return WE_OK;
}

std::byte* TDeviceEngine::BlockOf(Port& port, int side, uint64_t block) const {
  const std::size_t at = static_cast<std::size_t>(block % blocks_) * port.block_bytes;
  if (port.queue) return port.memory.data() + at;
  return port.ring->Ring(kDirections[side]).data() + at;
}

uint64_t TDeviceEngine::Played(const Port& port, int side) const {
  if (port.queue) return port.queue->Position();
  return port.ring->Frames(kDirections[side]) - port.start_frames.load(std::memory_order_acquire);
}

StreamPosition TDeviceEngine::GetSamplePosition() const {
  if (ports_[kOut].empty()) return token_ ? token_->sample_position : 0;
  return position_base_.load(std::memory_order_acquire) +
         static_cast<StreamPosition>(Played(*ports_[kOut].front(), kOut));
}

uint32_t TDeviceEngine::PreRollBuffers() {
  if (!prepared_ || !opened_) return WE_OK;
  return kd::GuardedStepOr(
      "WAVE ENGINE PRE-ROLL", [this] { return PreRoll(); }, WE_UNEXPECTED, LOG_DSP);
}

uint32_t TDeviceEngine::PreRoll() {
  LogTagged("PRE-ROLLING BUFFERS...");
  for (int side : {kOut, kIn}) {
    for (auto& port : ports_[side]) {
      port->returned.store(0, std::memory_order_relaxed);
      port->ahead = 0;
      const std::span<std::byte> bytes =
          port->queue ? std::span(port->memory) : port->ring->Ring(kDirections[side]);
      kd::sound::FillSilence(bytes.data(), bytes.size(), port->format.encoding);
    }
  }
  next_ = 0;
  position_base_.store(token_->sample_position, std::memory_order_release);
  waiting_for_.store(0, std::memory_order_relaxed);
  // Blocks 0 to N-2 are real blocks of the patch, written before the devices start.
  for (uint32_t b = 0; b + 1 < blocks_; ++b) {
    if (b > 0) token_->sample_position += block_frames_;
    if (sequencer_) sequencer_->NextBlock(*token_, false);
    if (const uint32_t code = ProcessBlock(); code != WE_OK) {
      TDELWIN::LogError("PRE-ROLLING BUFFERS", LOG_DSP);
      return code;
    }
    NotifyBlockDone();
  }
  if (row_.api == DRIVER_MME) {
    TDELWIN::LogInfo("[OK] BUFFERS PRE-ROLLED", LOG_DSP);
  } else {
    LogTagged("BUFFERS PRE-ROLLED");
  }
  return WE_OK;
}

uint32_t TDeviceEngine::StartDevices() {
  bool ok = true;
  if (row_.api == DRIVER_MME) {
    for (auto& port : ports_[kOut]) ok &= port->queue->Pause() == SoundError::kOk;
    for (auto& port : ports_[kIn]) ok &= port->queue->Start() == SoundError::kOk;
    for (auto& port : ports_[kOut]) ok &= port->queue->Restart() == SoundError::kOk;
  } else {
    for (int side : {kIn, kOut}) {
      for (auto& port : ports_[side]) {
        port->start_frames.store(port->ring->Frames(kDirections[side]), std::memory_order_release);
        ok &= port->ring->Start() == SoundError::kOk;
      }
    }
  }
  return ok ? WE_OK : WE_UNEXPECTED;
}

uint32_t TDeviceEngine::ProcessBlock() {
  const uint64_t block = next_;
  const uint32_t frames = block_frames_;
  if (input_converter_) {
    for (auto& port : ports_[kIn]) {
      // A buffer still with the device after a wait that timed out keeps its last block.
      if (port->queue && port->buffers[block % blocks_].queued.load(std::memory_order_acquire)) continue;
      const std::byte* source = BlockOf(*port, kIn, block);
      for (const DeviceChannel& channel : port->plan.used) {
        input_converter_(frames, source + channel.slot * port->sample_bytes, port->plan.channels,
                         InputChannel(static_cast<int>(channel.engine_channel)), 1, nullptr);
      }
    }
  }
  if (const uint32_t code = RunPatch(); code != WE_OK) return code;
  if (!output_converter_) return WE_INVALID_FORMAT;
  bool queued = true;
  for (auto& port : ports_[kOut]) {
    kd::sound::SoundBuffer& buffer = port->buffers[block % blocks_];
    if (port->queue && buffer.queued.load(std::memory_order_acquire)) continue;
    std::byte* target = BlockOf(*port, kOut, block);
    for (const DeviceChannel& channel : port->plan.used) {
      output_converter_(frames, OutputChannel(static_cast<int>(channel.engine_channel)), 1,
                        target + channel.slot * port->sample_bytes, port->plan.channels,
                        &dither_[channel.grid_channel]);
    }
    if (port->queue) {
      queued &= port->queue->Queue(buffer) == SoundError::kOk;
    } else {
      port->ring->Commit(kDirections[kOut]);
    }
  }
  for (auto& port : ports_[kIn]) {
    if (port->queue) queued &= port->queue->Queue(port->buffers[block % blocks_]) == SoundError::kOk;
  }
  next_ = block + 1;
  return queued ? WE_OK : WE_HARDWARE;
}

// Takes the pending wake-ups and then lets the next one through: a device that moves after this is either
// seen by the check that follows or wakes the sleep after it, never lost.
void TDeviceEngine::Rearm() {
  while (wake_.try_acquire()) {
  }
  signalled_.exchange(false, std::memory_order_acq_rel);
}

void TDeviceEngine::Wake() {
  if (!signalled_.exchange(true, std::memory_order_acq_rel)) wake_.release();
}

void TDeviceEngine::OnBufferDone(kd::sound::SoundBuffer& buffer) {
  reinterpret_cast<Port*>(buffer.user)->returned.fetch_add(1, std::memory_order_acq_rel);
  Wake();
}

void TDeviceEngine::OnPosition(Direction, std::size_t) { Wake(); }

void TDeviceEngine::OnFailure(SoundError) {
  device_failed_.store(true, std::memory_order_release);
  Wake();
}

bool TDeviceEngine::StepDevices() {
  // After a failure the engine thread stops the devices at once: none is stepped any more.
  for (int side : {kIn, kOut}) {
    for (auto& port : ports_[side]) {
      if (!(port->queue ? port->queue->Step() : port->ring->Step())) return false;
    }
  }
  return true;
}

namespace {
enum class PauseEnd { Woken, Ended, TimedOut };
}  // namespace

TWaveEngine::Wait TDeviceEngine::WaitForDevice() {
  const uint64_t block = next_ - 1;
  const Wait wait = row_.api == DRIVER_MME ? WaitQueues(block) : WaitRings(block);
  waiting_for_.store(0, std::memory_order_release);
  if (device_failed_.load(std::memory_order_acquire)) {
    TDELWIN::LogErrorF(LOG_DSP, "%s DEVICE FAILURE", log_tag_.c_str());
    ReportFailure(WE_HARDWARE);
    return Wait::Failed;
  }
  return wait;
}

// Blocks until a device wakes the thread or a poll step has passed. Ends early on a stop request or a device
// failure, and after `limit` (none when zero) since `since`.
bool TDeviceEngine::Pause(std::chrono::nanoseconds limit, std::chrono::steady_clock::time_point since) {
  if (StopRequested() || device_failed_.load(std::memory_order_acquire) || !IsOk()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (limit.count() > 0 && now - since >= limit) return false;
  if (row_.polling) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(row_.poll_step_ns));
    return true;
  }
  // Slices, so that a stop request ends the wait at once.
  const std::chrono::nanoseconds left = limit.count() > 0 ? limit - (now - since) : kWaitSlice;
  (void)wake_.try_acquire_for(std::min(left, kWaitSlice));
  return true;
}

TWaveEngine::Wait TDeviceEngine::WaitQueues(uint64_t block) {
  const int64_t need = static_cast<int64_t>(block) - blocks_ + 2;  // buffers each device must have given back
  const auto least = [&](int side) {
    uint64_t count = UINT64_MAX;
    for (const auto& port : ports_[side])
      count = std::min(count, port->returned.load(std::memory_order_acquire));
    return static_cast<int64_t>(count);
  };
  // Buffers back before the engine looks have waited: at N-2 of them (any, for two buffers or a poll) the
  // engine is late.
  bool missed = false;
  const int64_t late_at = row_.polling ? 1 : std::max<int64_t>(1, static_cast<int64_t>(blocks_) - 2);
  for (int side : {kOut, kIn}) {
    if (ports_[side].empty()) continue;
    if (least(side) - (need - 1) >= late_at) {
      missed = true;
      side == kOut ? ReportOutputXRun() : ReportInputXRun();
    }
  }
  const auto since = std::chrono::steady_clock::now();
  const auto limit = row_.polling ? std::chrono::nanoseconds(0)
                                  : std::chrono::nanoseconds(kWaitBlocks * 1'000'000'000LL * block_frames_ /
                                                             std::max<uint32_t>(1, output_sample_rate_));
  bool ready = false;
  for (;;) {
    Rearm();
    ready = least(kOut) >= need && (ports_[kIn].empty() || least(kIn) >= need);
    if (ready) break;
    waiting_for_.store(block + 1, std::memory_order_release);
    if (!Pause(limit, since)) break;
  }
  if (ready) KeepQueuesInStep();
  return missed ? Wait::Missed : Wait::OnTime;
}

// Devices that started together give their buffers back together. After an x-run that only some of them
// met (an output that ran dry while its input still had a buffer, say) the others would stay a block
// ahead for good: an input x-run reported at every block and an engine that queues just as the device
// needs the buffer. A device found ahead of the slowest at two wake-ups in a row (one is a device clock
// that was held up and catches up) lets one block of its clock pass without a buffer, and all are in step
// again.
void TDeviceEngine::KeepQueuesInStep() {
  if (ports_[kOut].size() + ports_[kIn].size() < 2) return;
  uint64_t slowest = UINT64_MAX;
  for (const auto& side : ports_) {
    for (const auto& port : side) {
      if (port->queue->Skipping()) return;
      slowest = std::min(slowest, port->returned.load(std::memory_order_acquire));
    }
  }
  for (const auto& side : ports_) {
    for (const auto& port : side) {
      const bool ahead = port->returned.load(std::memory_order_acquire) > slowest;
      port->ahead = ahead ? port->ahead + 1 : 0;
      if (port->ahead >= 2) {
        port->ahead = 0;
        port->queue->Skip();
      }
    }
  }
}

TWaveEngine::Wait TDeviceEngine::WaitRings(uint64_t block) {
  const int64_t frames = block_frames_;
  const int64_t n = blocks_;
  const auto cursor = [&](int side) -> int64_t {
    return ports_[side].empty() ? INT64_MAX : static_cast<int64_t>(Played(*ports_[side].back(), side));
  };
  const auto since = std::chrono::steady_clock::now();
  // Polls give up after 100 frame durations' worth of steps; event waits end as if signalled after 100
  // blocks.
  const auto limit = row_.polling
                         ? std::chrono::nanoseconds(int64_t{100} * frame_duration_ * row_.poll_step_ns)
                         : std::chrono::nanoseconds(kWaitBlocks * 1'000'000'000LL * frames /
                                                    std::max<uint32_t>(1, output_sample_rate_));
  bool timed_out = false;
  const auto wait_until = [&](int side, int64_t target) {
    for (;;) {
      Rearm();
      if (cursor(side) >= target) return;
      waiting_for_.store(block + 1, std::memory_order_release);
      if (!Pause(limit, since)) {
        timed_out = limit.count() > 0 && std::chrono::steady_clock::now() - since >= limit;
        return;
      }
    }
  };

  const int64_t b = static_cast<int64_t>(block);
  // The play cursor inside the block just written, or past it, is a lap: the ring went round under the
  // engine. With two blocks any lateness is one.
  const bool lapped = cursor(kOut) >= b * frames;
  if (lapped) {
    ReportOutputXRun();
    if (row_.duplex) ReportInputXRun();
    const int64_t at = cursor(kOut) / frames;
    int64_t resume = at + 1;
    // A two-block output ring that missed one boundary goes on from the next; the others wait for block 1
    // and write block 0 again.
    if (!(row_.half_lap_resume && cursor(kOut) < (b + 1) * frames)) {
      while (resume % n != 1 % n) ++resume;
    }
    wait_until(kOut, resume * frames);
    const int64_t next = resume - 1 + n;
    // The token goes on by one block; the block it is written to now lies elsewhere on the ring.
    position_base_.fetch_sub((next - b - 1) * frames, std::memory_order_acq_rel);
    next_ = static_cast<uint64_t>(next);
  } else {
    const int64_t target = (b - n + 2) * frames;
    if (!ports_[kIn].empty()) wait_until(kIn, target);
    wait_until(kOut, target);
  }
  if (timed_out && row_.polling) {
    TDELWIN::LogErrorF(LOG_DSP, "%s CURSOR POLL TIME OUT", log_tag_.c_str());
    ReportFailure(WE_INVALID_FORMAT);
    return Wait::Failed;
  }
  return lapped ? Wait::Missed : Wait::OnTime;
}

void TDeviceEngine::StopDevices() {
  if (row_.api == DRIVER_MME) {
    for (auto& port : ports_[kIn]) {
      port->queue->Stop();
      port->queue->Reset();
    }
    // What is queued plays out, unless the run failed; a device that its caller paces plays nothing alone.
    if (IsOk() && backend_.ClockPaced()) {
      const auto limit = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(int64_t{frame_duration_} * (blocks_ + 2));
      const auto drained = [&] {
        for (auto& port : ports_[kOut]) {
          for (uint32_t b = 0; b < blocks_; ++b) {
            if (port->buffers[b].queued.load(std::memory_order_acquire)) return false;
          }
        }
        return true;
      };
      while (!drained() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    for (auto& port : ports_[kOut]) {
      port->queue->Reset();
      port->queue->Pause();
    }
  } else {
    for (int side : {kIn, kOut}) {
      for (auto& port : ports_[side]) {
        port->ring->Stop();
        port->ring->Rewind(kDirections[side]);
      }
    }
  }
  RefreshIfBound();
}
