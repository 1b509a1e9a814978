// The sample file header reader (RIFF/WAVE, RF64, AIFF, AU).
#include "audio/audio_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kd::audio::DIO_SAMPLE_FILE_INFO info;
  kd::audio::ReadAudioFileInfo(WriteScratchFile(data, size, ".wav"), info);
  return 0;
}
