// Timecode formats, the conversions of readings and locations, and the five text forms of a position, against
// cases worked out by hand from the conversion rules.
#include <gmock/gmock.h>

#include <string>

#include "dsp/timecode/timecode.h"

namespace {

// Codes 0 to 13 carry a rate. 14 and 0xFFFFFFFF stand for whatever lies beyond and must give zero
// rates, no flags and an empty caption. Pull-down and drop are separate properties: code 2 has
// only the first, code 5 only the second, code 4 both. Codes 6 to 9 have rates but no caption.
TEST(TimecodeTest, FourteenFormatsAndNoMore) {
  struct Row {
    uint32_t code;
    double actual, nominal;
    bool pulled, drop;
    const char* caption;
  };
  const Row rows[] = {
      {0, 24, 24, false, false, "24 fps"},
      {1, 25, 25, false, false, "25 fps"},
      {2, 29.97002997002997, 30, true, false, "29.97 fps"},
      {3, 30, 30, false, false, "30 fps"},
      {4, 29.97002997002997, 30, true, true, "29.97 drop"},
      {5, 30, 30, false, true, "30 drop (non std)"},
      {6, 24, 24, false, false, ""},
      {7, 24, 24, false, false, ""},
      {8, 1, 1, false, false, ""},
      {9, 1, 1, false, false, ""},
      {10, 23.976023976023978, 24, true, false, "23.976 fps"},
      {11, 24.975024975024976, 25, true, false, "24.975 fps"},
      {12, 59.94005994005994, 60, true, false, "59.94 fps"},
      {13, 60, 60, false, false, "60 fps"},
      {14, 0, 0, false, false, ""},
      {0xFFFFFFFF, 0, 0, false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // The comparison is exact, so a pulled-down rate must come out as the very double in the row,
    // nominal x 1000 / 1001.
    EXPECT_EQ(TimecodeActualRate(row.code), row.actual);
    EXPECT_EQ(TimecodeNominalRate(row.code), row.nominal);
    EXPECT_EQ(TimecodeIsPulledDown(row.code), row.pulled);
    EXPECT_EQ(TimecodeIsDropFrame(row.code), row.drop);
    EXPECT_EQ(TimecodeCaption(row.code), row.caption);
  }
}

// The dropped frames are taken off at the actual rate's frame length, and the pull-down factor
// comes after. For the first row that is 60000 - 2 x 33.3667 = 59933.2667, and x 1.001 gives
// 59993.2. The last digits count: EXPECT_DOUBLE_EQ allows 4 ULPs, far less than the 1e-8 by which
// 60060.00000000999 differs from a plain 60060.
TEST(TimecodeTest, ReadingsBecomeElapsedTime) {
  struct Row {
    double reading;
    uint32_t format;
    double elapsed;
  };
  const Row rows[] = {
      {60000, 4, 59993.19993334333},   // one minute of 29.97 drop: 2 frames dropped, then pulled down
      {600000, 4, 599998.7994000099},  // ten minutes: 18 frames dropped, not 20
      {60000, 5, 59933.333333333336},  // dropped at 30 fps, not pulled down
      {60000, 2, 60060.00000000999},   // pulled down only
      {60000, 3, 60000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_DOUBLE_EQ(TimecodeToLinearMs(row.reading, row.format), row.elapsed);
  }
}

TEST(TimecodeTest, LocationsBecomeSamples) {
  CLOCK_LOCATION musical;
  musical.mode = LOCATION_MUSICAL;
  musical.bar = 2;
  musical.beat = 1.5f;
  // The low half is the numerator and the high half the denominator, so a bar is 6 x 4 / 8 = 3
  // quarter notes.
  musical.timeSignature = 0x00080006;  // 6/8: bars of 3 quarter notes
  musical.tempo = 90.0f;
  musical.rate = 48000.0f;
  // (2 + 1.5 / 6) x 3 = 6.75 quarter notes = 4500 ms = 216000 samples.
  EXPECT_DOUBLE_EQ(LocationToSamples(musical), 216000.0);
  // The conversion also writes the elapsed milliseconds back into the location it was given.
  EXPECT_DOUBLE_EQ(musical.value, 4500.0);

  CLOCK_LOCATION ppqn;
  ppqn.mode = LOCATION_PPQN;
  ppqn.value = 2.0;
  ppqn.tempo = 120.0f;
  ppqn.rate = 44100.0f;
  // 2 quarter notes at 120 a minute last one second, which is the rate itself in samples.
  EXPECT_DOUBLE_EQ(LocationToSamples(ppqn), 44100.0);
  // Mode and value are set again because a conversion can overwrite its argument, as the musical
  // case shows.
  ppqn.mode = LOCATION_PPQN;
  ppqn.value = 2.0;
  ppqn.tempo = 0.0f;  // no tempo: no infinite position
  EXPECT_EQ(LocationToSamples(ppqn), 0.0);

  CLOCK_LOCATION linear;
  linear.mode = LOCATION_TIMECODE;
  linear.value = 1500.0;
  linear.rate = 96000.0f;
  EXPECT_DOUBLE_EQ(LocationToSamples(linear), 144000.0);
  // No rate is set here: a value already in samples passes through unchanged.
  CLOCK_LOCATION samples;
  samples.mode = LOCATION_SAMPLES;
  samples.value = 123.0;
  EXPECT_EQ(LocationToSamples(samples), 123.0);
}

std::string Text(const CLOCK_POSITION& position) {
  // The marker text shows whether PositionToText wrote anything; a mode without a text form must
  // leave it in place.
  std::string text = "untouched";
  PositionToText(position, text);
  return text;
}

// For timecode, `parameter` is the format code. Bar and beat keep their defaults, which the first
// musical check expects to print as bar 1, beat 1.
CLOCK_POSITION At(uint32_t mode, double value, uint32_t parameter = 0) {
  CLOCK_POSITION position;
  position.mode = mode;
  position.value = value;
  position.parameter = parameter;
  return position;
}

TEST(TimecodeTest, PositionTextInEachMode) {
  CLOCK_POSITION musical = At(LOCATION_MUSICAL, 0);
  EXPECT_EQ(Text(musical), "1.01.000 b");
  musical.bar = 11;
  musical.beat = 3.5f;
  EXPECT_EQ(Text(musical), "12.04.500 b");
  musical.bar = 0;
  // Bar and beat are stored from 0 and printed from 1. A large beat is not carried into the bar:
  // 9.25 prints as 10.250.
  musical.beat = 9.25f;
  EXPECT_EQ(Text(musical), "1.10.250 b");

  EXPECT_EQ(Text(At(LOCATION_LINEAR, 0)), "00:00:00.000 t");
  EXPECT_EQ(Text(At(LOCATION_LINEAR, 3723456)), "01:02:03.456 t");
  EXPECT_EQ(Text(At(LOCATION_LINEAR, 45)), "00:00:00.045 t");
  EXPECT_EQ(Text(At(LOCATION_LINEAR, 5)), "00:00:00.005 t");
  // Hours do not wrap at 24, and the field grows to a third digit.
  EXPECT_EQ(Text(At(LOCATION_LINEAR, 360000000)), "100:00:00.000 t");
  EXPECT_EQ(Text(At(LOCATION_LINEAR, 691200000)), "00:00:00.000 t");  // 8 days wrap
  // Played backward past zero.
  EXPECT_EQ(Text(At(LOCATION_LINEAR, -250)), "-00:00:00.250 t");
  EXPECT_EQ(Text(At(LOCATION_LINEAR, -61005)), "-00:01:01.005 t");
  // The sign goes in front and the magnitude is split as usual: 1040 ms at 25 fps is 1 second and
  // one 40 ms frame.
  EXPECT_EQ(Text(At(LOCATION_TIMECODE, -1040, 1)), "-00:00:01:01.00 tc");

  EXPECT_EQ(Text(At(LOCATION_TIMECODE, 0, 3)), "00:00:00:00.00 tc");
  EXPECT_EQ(Text(At(LOCATION_TIMECODE, 3723500, 3)), "01:02:03:15.00 tc");
  EXPECT_EQ(Text(At(LOCATION_TIMECODE, 1040, 1)), "00:00:01:01.00 tc");

  EXPECT_EQ(Text(At(LOCATION_SAMPLES, 4800)), "4800.0 smp");
  EXPECT_EQ(Text(At(LOCATION_PPQN, 3)), "3.000 PPQN");
  EXPECT_EQ(Text(At(LOCATION_BAR_PHASE, 3)), "untouched");
  EXPECT_EQ(Text(At(77, 3)), "untouched");
}

TEST(TimecodeTest, DropFrameLabelsAddTheDroppedFramesBack) {
  // Frame 1800 at 29.97 fps is labelled 00:01:00;02, frame 18000 00:10:00;18: frames are dropped in every
  // minute but the tenth.
  EXPECT_EQ(Text(At(LOCATION_TIMECODE, 60060, 4)), "00:01:00:02.00 tc");
  // 600600 ms is frame 18000, and 18 labels are added back. The .02 fits adding them at the
  // pulled-down frame length: 18 x 1.001 = 18.018 nominal frames.
  EXPECT_EQ(Text(At(LOCATION_TIMECODE, 600600, 4)), "00:10:00:18.02 tc");
  // 30 drop is not pulled down.
  EXPECT_EQ(Text(At(LOCATION_TIMECODE, 60000, 5)), "00:01:00:02.00 tc");
}

// The result is 0 on success and 1 on refusal. Refused text must not disturb the field read
// before, so the bar stays 11 and the timecode value stays as it was.
TEST(TimecodeTest, TextToPositionReadsTheFourteenCells) {
  CLOCK_LOCATION location;
  location.mode = LOCATION_MUSICAL;
  ASSERT_EQ(TextToPosition("0000001.01.000", location), 0);
  EXPECT_EQ(location.bar, 0u);
  EXPECT_EQ(location.beat, 0.0f);
  ASSERT_EQ(TextToPosition("0000012.04.500", location), 0);
  EXPECT_EQ(location.bar, 11u);
  EXPECT_EQ(location.beat, 3.5f);
  EXPECT_EQ(TextToPosition("000001.01.000", location), 1);   // 13 cells
  EXPECT_EQ(TextToPosition("0000000.01.000", location), 1);  // bars count from 1
  EXPECT_EQ(location.bar, 11u);

  location.mode = LOCATION_LINEAR;
  ASSERT_EQ(TextToPosition("0001:02:03.456", location), 0);
  EXPECT_DOUBLE_EQ(location.value, 3723456.0);

  location.mode = LOCATION_TIMECODE;
  location.parameter = 3;
  ASSERT_EQ(TextToPosition("01:02:03:15.00", location), 0);
  EXPECT_DOUBLE_EQ(location.value, 3723500.0);
  location.parameter = 4;  // a reading: drop-frame corrections come later
  ASSERT_EQ(TextToPosition("00:01:00:02.00", location), 0);
  EXPECT_DOUBLE_EQ(location.value, (60 + 2.0 / 30) * 1000);
  EXPECT_EQ(TextToPosition("00:0x:00:02.00", location), 1);
  EXPECT_DOUBLE_EQ(location.value, (60 + 2.0 / 30) * 1000);
  // Format 14 has a nominal rate of 0, so a frame number cannot be turned into time.
  location.parameter = 14;
  EXPECT_EQ(TextToPosition("00:01:00:02.00", location), 1);

  location.mode = LOCATION_SAMPLES;
  ASSERT_EQ(TextToPosition("   4800.500000", location), 0);
  EXPECT_EQ(location.value, 4800.5);
  location.mode = LOCATION_PPQN;
  ASSERT_EQ(TextToPosition("00000000003.25", location), 0);
  EXPECT_EQ(location.value, 3.25);
  // This text has the full 14 cells, so it is refused for its letters and not for its length.
  EXPECT_EQ(TextToPosition("000000000nan00", location), 1);

  location.mode = LOCATION_BAR_PHASE;
  EXPECT_EQ(TextToPosition("00000000003.25", location), 1);
}

TEST(TimecodeTest, TextsRoundTripThroughTheDialog) {
  // What the transport bar shows, cut to the dialog's cells, reads back as the same position.
  CLOCK_LOCATION location;
  location.mode = LOCATION_TIMECODE;
  // 25 fps has neither drop nor pull-down, so the reading equals the elapsed time. With format 4
  // the trip would not close: 60060 ms prints as 00:01:00:02, which reads back as about 60066.67.
  location.parameter = 1;
  location.value = 7322000.0;  // 02:02:02:00 at 25 fps
  std::string text;
  PositionToText(location, text);
  ASSERT_EQ(text, "02:02:02:00.00 tc");
  CLOCK_LOCATION back = location;
  // Clearing the value makes sure the final check sees what was parsed and not the copy.
  back.value = 0;
  // The first 14 characters leave out the " tc" suffix, which would break the required length.
  ASSERT_EQ(TextToPosition(text.substr(0, 14), back), 0);
  EXPECT_DOUBLE_EQ(back.value, location.value);
}

}  // namespace
