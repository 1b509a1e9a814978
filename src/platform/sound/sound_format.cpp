/*
 * Maps sample encodings to their size and silent byte, and error codes to text. The switches carry
 * no default label, so a compiler can warn of a missing enumerator, and a value outside the
 * enumeration falls through to the return below.
 */
#include "platform/sound/sound_format.h"

#include <cstring>

namespace kd::sound {

std::size_t BytesPerSample(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kUnsigned8:
      return 1;
    case SampleEncoding::kSigned16:
      return 2;
    case SampleEncoding::kSigned24Packed:
      return 3;
    // The 24 valid bits still occupy a whole word: a stereo frame takes 8 bytes here, against 6
    // when packed.
    case SampleEncoding::kSigned24In32:
    case SampleEncoding::kSigned32:
    case SampleEncoding::kFloat32:
      return 4;
    case SampleEncoding::kFloat64:
      return 8;
  }
  return 0;
}

std::uint8_t SilenceByte(SampleEncoding encoding) {
  return encoding == SampleEncoding::kUnsigned8 ? 0x80 : 0;
}

void FillSilence(std::byte* bytes, std::size_t count, SampleEncoding encoding) {
  // One repeated byte is enough because zero is all zero bits in the signed and float encodings,
  // so `count` need not end on a sample.
  std::memset(bytes, SilenceByte(encoding), count);
}

std::string_view SoundErrorText(SoundError error) {
  switch (error) {
    case SoundError::kOk:
      return "no error";
    case SoundError::kAbsentDevice:
      return "the sound device is absent";
    case SoundError::kUnsupportedRate:
      return "the sample rate is not supported";
    case SoundError::kUnsupportedFormat:
      return "the sample format is not supported";
    case SoundError::kBusy:
      return "the sound device is busy";
    case SoundError::kServerGone:
      return "the sound server has gone";
    case SoundError::kServerUnanswered:
      return "the sound server does not answer";
    case SoundError::kNotOpen:
      return "the sound device is not open";
    case SoundError::kInvalidArgument:
      return "invalid argument";
  }
  return "unknown error";
}

}  // namespace kd::sound
