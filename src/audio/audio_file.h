// What a sample file's header says, read without loading its data, and the display names of its format and
// encoding. Any thread but the audio thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kd::audio {

enum AUDIO_FILE_FORMAT : uint32_t {
  AFF_NONE = 0,
  AFF_RIFF_WAVE = 2,  // RIFF/WAVE and its RF64 form
  AFF_AIFF = 3,
  AFF_AU = 4,
};

enum AUDIO_ENCODING : uint32_t {
  AEC_NONE = 0,
  AEC_UNSUPPORTED = 1,
  AEC_PCM_U8 = 2,
  AEC_PCM_S8 = 3,
  AEC_PCM_16 = 4,
  AEC_PCM_24 = 5,
  AEC_PCM_32 = 6,
  AEC_FLOAT32 = 10,
  AEC_FLOAT64 = 11,
};

struct DIO_SAMPLE_FILE_INFO {
  std::string path;
  uint32_t file_format = AFF_NONE;
  uint32_t encoding = AEC_NONE;
  uint32_t sample_format = 0;  // SAMPLE_FORMAT code; 0 when the encoding is not supported
  uint32_t sample_rate = 0;
  uint32_t channel_count = 0;
  uint64_t frame_count = 0;
  uint64_t data_size = 0;  // bytes of sample data
  bool big_endian = false;
};

enum AUDIO_FILE_INFO_RESULT : int {
  AFI_OK = 0,
  AFI_NOT_FOUND = 1,
  AFI_NOT_READABLE = 2,
  AFI_UNKNOWN_FORMAT = 3,
  AFI_UNEXPECTED = 4,
  AFI_INVALID_DATA = 5,
};

// Fills the description from the file's header; the path is set once the file opens. An encoding that
// exists but cannot be played, a rate that is not supported or no channel give encoding 1.
int ReadAudioFileInfo(const std::string& path, DIO_SAMPLE_FILE_INFO& info, bool flag = false);

std::string_view GetAudioFileFormatName(uint32_t format);
std::string_view GetAudioEncodingName(uint32_t encoding);

}  // namespace kd::audio
