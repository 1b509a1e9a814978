// Sample encodings, stream formats and the error codes of the sound devices. Plain values, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kd::sound {

// How one sample is stored in a device buffer; all little-endian.
enum class SampleEncoding : std::uint8_t {
  kUnsigned8,  // offset binary, silence is 0x80
  kSigned16,
  kSigned24Packed,  // three bytes
  kSigned24In32,    // 24 valid bits in the low three bytes of a 32-bit word
  kSigned32,        // also 24 valid bits in the high three bytes
  kFloat32,
  kFloat64,  // converted to and from 32-bit floats on its way to the server
};

std::size_t BytesPerSample(SampleEncoding encoding);
// The byte that fills silent samples: 0x80 for unsigned 8-bit, 0 otherwise.
std::uint8_t SilenceByte(SampleEncoding encoding);

inline constexpr std::uint32_t kMaxChannels = 32;
inline constexpr std::uint32_t kMinRate = 1000;
inline constexpr std::uint32_t kMaxRate = 384000;

struct StreamFormat {
  std::uint32_t rate = 44100;
  std::uint32_t channels = 2;
  SampleEncoding encoding = SampleEncoding::kSigned16;
  // Device channel of each frame channel: frame channel k goes to the k-th set bit. 0, or a mask that names
  // fewer channels than the frame has or channels the device lacks, packs the frame from device channel 0.
  std::uint32_t channel_mask = 0;

  std::size_t FrameBytes() const { return BytesPerSample(encoding) * channels; }
};

// What a device operation can answer. Never thrown: every operation of the layer returns one.
enum class SoundError : std::uint8_t {
  kOk,
  kAbsentDevice,  // no device with that number or name, or no server to ask
  kUnsupportedRate,
  kUnsupportedFormat,  // channel count, encoding or block size that cannot be served
  kBusy,               // already open or running, or the server refused the stream
  kServerGone,         // the sound server has gone
  kServerUnanswered,   // the sound server is there but has left a request unanswered for the line's limit
  kNotOpen,
  kInvalidArgument,
};

std::string_view SoundErrorText(SoundError error);

// Fills `bytes` with silence of `encoding`.
void FillSilence(std::byte* bytes, std::size_t count, SampleEncoding encoding);

}  // namespace kd::sound
