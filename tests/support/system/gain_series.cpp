/*
 * Writes a song in which the tone is module 10 and each gain, from 11 on, takes its input from the
 * module numbered one lower.
 */
#include "support/system/gain_series.h"

#include "support/system/song_builder.h"

namespace kd::test {

std::string GainSeries(int gains) {
  SongBuilder song;
  song.Outputs("11").Module(10, kToneModule, "Tone", 20, 20);
  for (int i = 0; i < gains; ++i) {
    const int uid = 11 + i;
    // Twenty gains fill a row: i = 25 lies at x = 620, y = 180.
    song.Module(uid, kAmpGainModule, "Gain " + std::to_string(i + 1), 20 + (i % 20) * 120,
                100 + (i / 20) * 80);
    song.Link(uid, 0, uid - 1, 0);
  }
  // Without gains this links the tone itself.
  for (int c = 0; c < 2; ++c) song.Link(0, c, 10 + gains, 0);
  return song.Timecode(3, 3600000).Panel("MO", 0, 0, 0).Panel("MI", 0, 0, 3).Text();
}

}  // namespace kd::test
