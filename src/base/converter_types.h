// The shape of a sample converter: a plain function that converts a block of samples between the internal
// format (32-bit float) and a device's or a file's format, keeping no state of its own. Strides count samples
// of their own side's format. Only the dithering converters read the dither state; callers that do not
// dither pass null. Any thread; the engines call converters on the engine thread once a block and channel.
#pragma once

#include <cstdint>

// The per-output-channel state of the dithering converters, advanced once a sample.
struct DITHER_STATE {
  int32_t previous_sum = 0;
  uint32_t generator_a = 0;
  uint32_t generator_b = 0;
};

using SampleConverter = void (*)(uint32_t count, const void* source, uint32_t source_stride,
                                 void* destination, uint32_t destination_stride, DITHER_STATE* dither);
