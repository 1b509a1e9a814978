/*
 * Reads a sound file's header through libsndfile and translates it into the program's own codes
 * for container, encoding and sample format. The path is checked with the file system first, then
 * opened, and each failure becomes an AFI_ result. One table ties the library's encodings to the
 * program's; a file that opens but cannot be played still gives AFI_OK, only without a sample
 * format. The name functions turn the resulting codes into display text.
 */
#include "audio/audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/sample_format.h"

namespace kd::audio {
namespace {

// One row per encoding with a code of its own; a subtype without a row stays AEC_NONE.
struct Encoding {
  int subtype;
  AUDIO_ENCODING code;
  SAMPLE_FORMAT format;
};
constexpr Encoding kEncodings[] = {
    {SF_FORMAT_PCM_U8, AEC_PCM_U8, SAMPLE_FORMAT::UINT8},
    {SF_FORMAT_PCM_S8, AEC_PCM_S8, SAMPLE_FORMAT::INT8},
    {SF_FORMAT_PCM_16, AEC_PCM_16, SAMPLE_FORMAT::INT16},
    {SF_FORMAT_PCM_24, AEC_PCM_24, SAMPLE_FORMAT::INT24PACK},
    {SF_FORMAT_PCM_32, AEC_PCM_32, SAMPLE_FORMAT::INT32},
    {SF_FORMAT_FLOAT, AEC_FLOAT32, SAMPLE_FORMAT::FLOAT32},
    {SF_FORMAT_DOUBLE, AEC_FLOAT64, SAMPLE_FORMAT::INVALID},  // no converter reads 64-bit floats
};

// Plain, extensible and RF64 headers count as one format; AFF_NONE makes the reader turn the file
// away.
AUDIO_FILE_FORMAT FileFormat(int major) {
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      return AFF_RIFF_WAVE;
    case SF_FORMAT_AIFF:
      return AFF_AIFF;
    case SF_FORMAT_AU:
      return AFF_AU;
    default:
      return AFF_NONE;
  }
}

// The file begins as a RIFF, RF64, AIFF or AU file does.
bool HasKnownMagic(const std::string& path) {
  char magic[4] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  if (got != sizeof magic) return false;
  const std::string_view head(magic, sizeof magic);
  return head == "RIFF" || head == "RF64" || head == "FORM" || head == ".snd";
}

}  // namespace

int ReadAudioFileInfo(const std::string& path, DIO_SAMPLE_FILE_INFO& info, bool) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? AFI_NOT_FOUND : AFI_NOT_READABLE;
  // Only a regular file is opened: a named pipe or a device under a sample's name would hold the reader
  // until something wrote to it.
  if (!S_ISREG(status.st_mode) || ::access(path.c_str(), R_OK) != 0) return AFI_NOT_READABLE;

  // libsndfile wants the format field zero before it opens a file for reading.
  SF_INFO header{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &header);
  if (!file) {
    // With no handle to ask, a null one gives the error of the last failed open.
    switch (sf_error(nullptr)) {
      case SF_ERR_UNRECOGNISED_FORMAT:
      case SF_ERR_UNSUPPORTED_ENCODING:
        return AFI_UNKNOWN_FORMAT;
      case SF_ERR_MALFORMED_FILE:
        return AFI_INVALID_DATA;
      case SF_ERR_SYSTEM:
        return AFI_NOT_READABLE;
      default:
        // The library's finer codes: a known container that ends or breaks inside its header is a file cut
        // off or damaged, not an error of the program.
        return HasKnownMagic(path) ? AFI_INVALID_DATA : AFI_UNEXPECTED;
    }
  }
  // Up to here the caller's `info` is untouched; from here on it is overwritten, even when the
  // container turns out to be unknown.
  info = DIO_SAMPLE_FILE_INFO{};
  info.path = path;
  info.file_format = FileFormat(header.format & SF_FORMAT_TYPEMASK);
  if (info.file_format == AFF_NONE) {
    sf_close(file);
    return AFI_UNKNOWN_FORMAT;
  }
  info.encoding = AEC_NONE;
  uint32_t bytes_per_sample = 0;
  for (const Encoding& encoding : kEncodings) {
    if ((header.format & SF_FORMAT_SUBMASK) != encoding.subtype) continue;
    info.encoding = encoding.code;
    info.sample_format = static_cast<uint32_t>(encoding.format);
    // Doubles have no SAMPLE_FORMAT to look a size up from, so their 8 bytes are given here.
    bytes_per_sample = encoding.code == AEC_FLOAT64 ? 8 : SampleFormatBytes(encoding.format);
  }
  info.sample_rate = header.samplerate > 0 ? static_cast<uint32_t>(header.samplerate) : 0;
  info.channel_count = header.channels > 0 ? static_cast<uint32_t>(header.channels) : 0;
  info.frame_count = header.frames > 0 ? static_cast<uint64_t>(header.frames) : 0;
  // 48000 stereo frames of 64-bit floats give 48000 * 2 * 8 = 768000 bytes; an encoding without a
  // row gives 0.
  info.data_size = info.frame_count * info.channel_count * bytes_per_sample;
  const bool swapped = sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) != 0;
  // The library only tells whether the file's order differs from the machine's: a swap on a
  // little-endian machine means a big-endian file, and so does no swap on a big-endian one.
  info.big_endian = swapped == (std::endian::native == std::endian::little);
  sf_close(file);
  // A recognised encoding that cannot be played becomes AEC_UNSUPPORTED, while AEC_NONE stays, so
  // the two keep different display names. The rate, counts and size remain filled in.
  if (info.encoding == AEC_FLOAT64 || info.sample_format == 0 || info.channel_count == 0 ||
      ValidateUnsignedSampleRate(info.sample_rate) == 0) {
    if (info.encoding != AEC_NONE) info.encoding = AEC_UNSUPPORTED;
    info.sample_format = 0;
  }
  return AFI_OK;
}

std::string_view GetAudioFileFormatName(uint32_t format) {
  switch (format) {
    case AFF_RIFF_WAVE:
      return "Microsoft RIFF / WAVE";
    case AFF_AIFF:
      return "Audio Interchange File Format";
    case AFF_AU:
      return "Sun / NeXT Audio";
    default:
      return "Unsupported file format";
  }
}

// Signed and unsigned 8-bit data share one text; AEC_NONE falls through to the unknown one.
std::string_view GetAudioEncodingName(uint32_t encoding) {
  switch (encoding) {
    case AEC_PCM_U8:
    case AEC_PCM_S8:
      return "Linear PCM data - 8 bit";
    case AEC_PCM_16:
      return "Linear PCM data - 16 bit";
    case AEC_PCM_24:
      return "Linear PCM data - 24 bit";
    case AEC_PCM_32:
      return "Linear PCM data - 32 bit";
    case AEC_FLOAT32:
      return "Linear PCM data - Float 32 bit";
    case AEC_FLOAT64:
      return "Linear PCM data - Float 64 bit";
    case AEC_UNSUPPORTED:
      return "Unsupported data encoding";
    default:
      return "Unknown data encoding";
  }
}

}  // namespace kd::audio
