/*
 * Runs the MME and DirectSound engines through one class, whose DeviceEngineRow decides the
 * family, the layout and the optional features. SetConnectionGrid turns the channel grid into
 * device plans for each side, OpenDevices opens a port per plan, PrepareBuffers readies the memory
 * and CloseDevices drops the ports. An MME port is a queue fed from blocks in the port's own
 * memory; a DirectSound port is a ring that holds the memory itself. The grid must be set before
 * opening, and opened_ and prepared_ tell the later steps whether they have anything to do.
 */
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
#include "engines/device/device_family_texts.h"
#include "engines/engine_settings_dialog.h"
#include "midi/engine_links.h"

namespace {

using kd::Config;
using kd::sound::Direction;
using kd::sound::SampleEncoding;
using kd::sound::SoundError;
namespace key = kd::config;

// An unknown stored format gives no value, which OpenDevices turns into WE_INVALID_FORMAT before
// it touches a device.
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
    // A 24-bit sample in the upper bytes of a 32-bit word is also a valid 32-bit sample of the
    // same level, so both formats share one encoding.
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
    // Everything else, a server that did not answer included, becomes the general open error.
    default:
      return WE_CANNOT_OPEN;
  }
}

void LogIf(const char* text) {
  if (text) TDELWIN::LogInfo(text);
}

// The engines whose log names one device: the output-only ones with a stereo pair or one interleaved device.
bool OpensOneDevice(const DeviceEngineRow& row) {
  return row.api == DRIVER_MME && !row.duplex && row.layout != DeviceLayoutKind::Multi;
}

}  // namespace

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
  // Engines without multiple buffers work with two blocks. For the others a stored count of 1 is
  // raised to 2 when the engine polls and to 3 when it does not.
  blocks_ = !row.MultiBuffered() ? 2 : std::clamp<uint32_t>(count, row.polling ? 2 : 3, kMaxBlocks);
  const uint32_t size = Config().Get(row.bsize);
  // Needs blocks_ from above, which is at least 2 and so a valid divisor. A DirectSound ring of
  // 4096 frames in 4 blocks gives blocks of 1024 frames, while an MME size of 1024 is the block
  // itself; both are then held to the limits.
  block_frames_ = std::clamp<uint32_t>(mme ? size : size / blocks_, kMinFrames, kMaxFrames);

  output_buffer_size_ = input_buffer_size_ = block_frames_;
  output_buffer_count_ = blocks_;
  input_buffer_count_ = row.duplex ? blocks_ : 0;
  output_sample_rate_ = input_sample_rate_ = Config().Get(row.srate);
  output_sample_format_ = input_sample_format_ = Config().Get(row.bitdepth);
  GetConverters();
}

TDeviceEngine::~TDeviceEngine() {
  // Terminate comes before ClosePorts, so that the ports still exist while the engine winds down.
  Terminate();
  ClosePorts();
}

float TDeviceEngine::GetInputLatencyMs(bool from_dialog) const {
  const uint32_t rate = ValidateUnsignedSampleRate(GetInputSampleRate(from_dialog));
  // A rate that does not validate comes back as 0 and gives a latency of 0 instead of a division
  // by zero. 441 frames at 44100 Hz give 10 ms.
  return rate ? 1000.0f * static_cast<float>(GetInputLatency(from_dialog)) / static_cast<float>(rate) : 0.0f;
}

float TDeviceEngine::GetOutputLatencyMs(bool from_dialog) const {
  const uint32_t rate = ValidateUnsignedSampleRate(GetOutputSampleRate(from_dialog));
  return rate ? 1000.0f * static_cast<float>(GetOutputLatency(from_dialog)) / static_cast<float>(rate) : 0.0f;
}

uint32_t TDeviceEngine::Blocks(bool from_dialog) const {
  // With from_dialog the getters answer with the values currently set in the open settings dialog;
  // without a dialog they fall back to the engine's own.
  if (!from_dialog || !config_dialog_) return blocks_;
  return row_.MultiBuffered() ? config_dialog_->GetBufferCount() : 2;
}

uint32_t TDeviceEngine::Frames(bool from_dialog) const {
  return from_dialog && config_dialog_ ? config_dialog_->GetBufferSize() : block_frames_;
}

uint32_t TDeviceEngine::GetOutputSampleRate(bool from_dialog) const {
  return from_dialog && config_dialog_ ? config_dialog_->GetSampleRate() : output_sample_rate_;
}

uint32_t TDeviceEngine::GetOutputSampleFormat(bool from_dialog) const {
  return from_dialog && config_dialog_ ? config_dialog_->GetSampleFormat() : output_sample_format_;
}

void TDeviceEngine::LogTagged(const char* text) const {
  TDELWIN::LogInfoF(LOG_DSP, "%s %s", log_tag_.c_str(), text);
}

// Single-device engines take the single-device keys; the others those of the family's device mode.
uint32_t TDeviceEngine::DeviceOfPair(int side, uint32_t pair) const {
  // Returns the backend's id for the device that serves one channel pair. Whenever the settings
  // lead to no device, the answer is 0, the default device, so a removed device does not by itself
  // prevent opening.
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
  // DirectSound settings hold a name, and the record's own number is only its place in the list.
  // The path is therefore name to stored record, record to GUID, and GUID to the device the
  // backend lists now, whose id can be opened.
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
  // A null grid leaves the present grid and layouts as they are.
  if (!grid) return;
  grid_ = std::move(grid);
  TZN_ConfigObject& config = Config();
  const bool mme = row_.api == DRIVER_MME;
  // The same choice of keys as in DeviceOfPair. The two must agree, or the layout options would
  // come from one device mode and the device ids from the other.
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
    // An output-only engine gets an empty input layout, so OpenPorts finds no input to open, and
    // an input map without a single channel.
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
    // Summed after the list has been cut, so only devices that will be opened count: two plans of
    // 2 channels give 4.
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
  // OpenDevices has already refused an output format without an encoding, so the 16-bit fallback
  // does not decide the format of an output port.
  format.encoding = EncodingOf(side == kOut ? output_sample_format_ : input_sample_format_)
                        .value_or(SampleEncoding::kSigned16);
  format.channel_mask = plan.mask;
  return format;
}

uint32_t TDeviceEngine::OpenDevices() {
  if (opened_) return WE_ALREADY_OPENED;
  // Empty layouts mean that SetConnectionGrid has not run or found no device to use. A duplex
  // engine needs both sides.
  if (layouts_[kOut].devices.empty()) return WE_UNEXPECTED;
  if (row_.duplex && layouts_[kIn].devices.empty()) return WE_UNEXPECTED;
  const bool mme = row_.api == DRIVER_MME;
  const FamilyTexts& texts = TextsOf(row_);
  const std::string guard = mme ? std::string("(") + row_.open_guard_tag + "543223)" : texts.open_guard;
  return kd::GuardedStepOr(
      guard,
      [&]() -> uint32_t {
        if (mme) {
          TDELWIN::LogInfoF(LOG_GENERAL, "%s OPENING MME DEVICE%s...", log_tag_.c_str(),
                            OpensOneDevice(row_) ? "" : "S");
        } else {
          TDELWIN::LogInfo(texts.opening);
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
        // Set only once all ports are open, so a failed attempt can be repeated without running
        // into WE_ALREADY_OPENED. The x-run counts start anew with each opening.
        opened_ = true;
        input_xruns_ = 0;
        output_xruns_ = 0;
        TDELWIN::LogInfo(mme ? (OpensOneDevice(row_) ? "[OK] OPENED MME DEVICE" : "[OK] OPENED MME DEVICES")
                             : texts.opened);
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

// Stops at the first failure and returns its code. Ports opened until then stay in ports_ for the
// caller to close; the failed one is still local and goes away on return.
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
      // The size of one block on this device: 512 frames of 16-bit stereo at 4 bytes a frame make
      // 2048 bytes. PrepareBuffers and BlockOf step through the memory by it.
      port->block_bytes = port->format.FrameBytes() * block_frames_;
      SoundError error;
      if (mme) {
        port->queue = std::make_unique<kd::sound::QueuedDevice>(backend_);
        error = port->queue->Open(kDirections[side], plan.device_id, port->format, block_frames_, this);
      } else {
        port->ring = std::make_unique<kd::sound::RingDevice>(backend_);
        error = port->ring->Open(block_frames_, this);
        if (error == SoundError::kOk) {
          // The ring holds all the blocks in one piece: 3 blocks of 1024 frames need 3072.
          error = port->ring->Add(kDirections[side], plan.device_id, port->format, blocks_ * block_frames_);
        }
        if (error == SoundError::kOk && !row_.polling) {
          // An engine that does not poll is notified at the start of each block and when the ring
          // stops. Three blocks of 1024 frames give the offsets 0, 1024, 2048 and kStopOffset; the
          // extra array element keeps room for the stop mark at the highest block count.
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
        if (error == SoundError::kServerUnanswered)
          driver_loss_.store(kUnanswered, std::memory_order_release);
        LogOpenError(row_.api, error);
        TDELWIN::LogErrorF(LOG_GENERAL, "%s DEVICE %u: %s", log_tag_.c_str(), plan.device_id,
                           std::string(kd::sound::SoundErrorText(error)).c_str());
        return EngineErrorOf(error);
      }
      ports_[side].push_back(std::move(port));
    }
  }
  return WE_OK;
}

// A port has either a queue or a ring, and it is closed before the port is destroyed. With no
// ports this does nothing, so the destructor may call it after CloseDevices.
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
  // An MME engine closes only what it opened; a DirectSound one lets go of its objects whatever its state.
  if (row_.api == DRIVER_MME && !opened_) return WE_OK;
  const FamilyTexts& texts = TextsOf(row_);
  return kd::GuardedStepOr(
      texts.close_guard,
      [&]() -> uint32_t {
        TDELWIN::LogInfo(texts.closing);
        ClosePorts();
        opened_ = false;
        // The port memory went away with the ports, so the buffers must be prepared again after
        // the next opening.
        prepared_ = false;
        TDELWIN::LogInfo(texts.closed);
        return WE_OK;
      },
      WE_UNEXPECTED);
}

uint32_t TDeviceEngine::PrepareBuffers() {
  // A DirectSound engine prepares once, so that its buffers never change under a running engine.
  if (!opened_ || (row_.api == DRIVER_DX && prepared_)) return WE_OK;
  const FamilyTexts& texts = TextsOf(row_);
  return kd::GuardedStepOr(
      texts.prepare_guard,
      [&]() -> uint32_t {
        TDELWIN::LogInfo(texts.preparing);
        if (const uint32_t code = TWaveEngine::PrepareBuffers(); code != WE_OK) return code;
        for (int side : {kOut, kIn}) {
          for (auto& port : ports_[side]) {
            // A ring brings its own memory; only queue ports need blocks here.
            if (!port->queue) continue;
            port->memory.assign(port->block_bytes * blocks_, std::byte{0});
            // Zero bytes are not silence in every encoding: unsigned 8-bit samples rest at 128.
            kd::sound::FillSilence(port->memory.data(), port->memory.size(), port->format.encoding);
            for (uint32_t b = 0; b < blocks_; ++b) {
              // The spans point into port->memory, which must not be resized while the queue may
              // use them. With blocks of 2048 bytes, block 2 starts at byte 4096.
              port->buffers[b].bytes =
                  std::span(port->memory.data() + b * port->block_bytes, port->block_bytes);
              // Carries the port's address along with the buffer. Ports are held by unique_ptr, so
              // the address stays valid when the list of ports grows.
              port->buffers[b].user = reinterpret_cast<std::uintptr_t>(port.get());
            }
          }
        }
        prepared_ = true;
        TDELWIN::LogInfo(texts.prepared);
        return WE_OK;
      },
      WE_UNEXPECTED);
}

uint32_t TDeviceEngine::UnprepareBuffers() {
  const bool mme = row_.api == DRIVER_MME;
  if (mme && !opened_) return WE_OK;
  const FamilyTexts& texts = TextsOf(row_);
  return kd::GuardedStepOr(
      texts.unprepare_guard,
      [&]() -> uint32_t {
        // MME says what it does before it stops a running engine, DirectSound once it has stopped.
        if (mme) TDELWIN::LogInfo(texts.unpreparing);
        if (const uint32_t code = TWaveEngine::UnprepareBuffers(); code != WE_OK) return code;
        if (!mme) TDELWIN::LogInfo(texts.unpreparing);
        for (auto& side : ports_) {
          for (auto& port : side) {
            if (!port->queue) continue;
            // The queue is reset before its memory is freed, since it may still hold blocks that
            // point into it.
            port->queue->Reset();
            port->memory = {};
            for (auto& buffer : port->buffers) buffer.bytes = {};
          }
        }
        prepared_ = false;
        TDELWIN::LogInfo(texts.unprepared);
        return WE_OK;
      },
      WE_UNEXPECTED);
}

// Brings opened and prepared ports back to silence without giving up their memory. prepared_ stays
// set, so a new run needs no further PrepareBuffers.
uint32_t TDeviceEngine::Reset() {
  if (!opened_ || !prepared_) return WE_OK;
  const FamilyTexts& texts = TextsOf(row_);
  return kd::GuardedStepOr(
      texts.reset_guard,
      [&]() -> uint32_t {
        LogIf(texts.resetting);
        if (const uint32_t code = TWaveEngine::Reset(); code != WE_OK) return code;
        for (int side : {kOut, kIn}) {
          for (auto& port : ports_[side]) {
            if (port->queue) {
              port->queue->Reset();
              kd::sound::FillSilence(port->memory.data(), port->memory.size(), port->format.encoding);
            } else {
              // Stopped and rewound before it is filled, so the ring is not playing while its
              // contents are overwritten and the next start begins at its first block.
              port->ring->Stop();
              port->ring->Rewind(kDirections[side]);
              const auto ring = port->ring->Ring(kDirections[side]);
              kd::sound::FillSilence(ring.data(), ring.size(), port->format.encoding);
            }
          }
        }
        LogIf(texts.reset);
        return WE_OK;
      },
      WE_UNEXPECTED);
}

std::byte* TDeviceEngine::BlockOf(Port& port, int side, uint64_t block) const {
  // The block number keeps counting up while the memory is used in a circle: with 3 blocks, block
  // 7 lies in slot 1, one block_bytes from the start.
  const std::size_t at = static_cast<std::size_t>(block % blocks_) * port.block_bytes;
  if (port.queue) return port.memory.data() + at;
  return port.ring->Ring(kDirections[side]).data() + at;
}

uint64_t TDeviceEngine::Played(const Port& port, int side) const {
  if (port.queue) return port.queue->Position();
  // The ring's count is taken relative to start_frames: 10000 frames with a start at 4000 mean
  // 6000 played.
  return port.ring->Frames(kDirections[side]) - port.start_frames.load(std::memory_order_acquire);
}

StreamPosition TDeviceEngine::GetSamplePosition() const {
  // Without an output port nothing has been played, so the token's position stands in, or 0
  // without a token.
  if (ports_[kOut].empty()) return token_ ? token_->sample_position : 0;
  // A block the queue never had is not played: what it plays next lies that much further on.
  const Port& port = *ports_[kOut].front();
  const uint64_t missed = port.skipped.load(std::memory_order_acquire) * block_frames_;
  return position_base_.load(std::memory_order_acquire) +
         static_cast<StreamPosition>(Played(port, kOut) + missed);
}
