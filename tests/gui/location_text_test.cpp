/*
 * Checks how typed time locations become fixed-width texts, and how those texts are snapped and
 * edited digit by digit. A table of typed entries goes through NormalizeLocation, which answers
 * the canonical text or nothing. A second test hands such texts on to TextToPosition, so the
 * layout written and the layout read must stay in step. The remaining tests call the snapping and
 * digit functions directly and share no state.
 */
#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "dsp/timecode/timecode.h"
#include "gui/console/location_text.h"

namespace {

using kd::location::NormalizeLocation;
using kd::location::SnapLocation;

struct Entry {
  // Modes 0 to 4 each have their own layout; 5 has none, so even a plain "1" is refused there.
  uint32_t mode;
  const char* typed;
  const char* canonical;  // null: invalid
};

// Typed entries and their canonical texts, worked out by hand from the cut-and-pad rules.
constexpr Entry kEntries[] = {
    {0, "5", "0000005.01.000"},
    {0, "0", nullptr},
    {0, "12345678", "2345678.01.000"},  // cut before validation
    {0, "3.2", "0000003.02.000"},
    {0, "3.2.5", "0000003.02.500"},
    {0, "1.0.5", nullptr},
    {0, "1.100", nullptr},
    {0, "1.99.999", "0000001.99.999"},
    {0, "1.001", "0000001.01.000"},
    {0, "", nullptr},
    {0, "-5", nullptr},
    {0, "1.01.000 b", "0000001.01.000"},
    {1, "5", "0000:05:00.000"},
    {1, "75", nullptr},
    {1, "1:30", "0000:01:30.000"},
    {1, "2:3:4.5", "0002:03:04.500"},
    {1, "10000:00:00", "0000:00:00.000"},
    {1, "1:60", nullptr},
    {1, "005:00", "0000:05:00.000"},
    {1, "1:2:3:4", nullptr},
    {1, "0:123:00", "0000:23:00.000"},
    {1, ":5", "0000:00:05.000"},
    {1, "00:01:30.061 t", "0000:01:30.061"},
    {1, "0:1e1", nullptr},
    {2, "5", "00:05:00:00.00"},
    {2, "1:2:3", "01:02:03:00.00"},
    {2, "1:2:3:4", "01:02:03:04.00"},
    {2, "1:2:3:4.5", "01:02:03:04.50"},
    {2, "24:00:00:00", nullptr},
    {2, "0:0:0:59.99", "00:00:00:59.99"},
    {2, "0:0:60", nullptr},
    {2, "01:02:03:04.50 tc", "01:02:03:04.50"},
    {3, "44100", "00000044100.00"},
    {3, "12.345", "00000000012.34"},
    {3, "12345678901234", "45678901234.00"},
    {3, "1234567890123.4567", "34567890123.45"},
    {3, "44100.0 smp", "00000044100.0 "},
    {3, "1e5", nullptr},
    {3, "+5", nullptr},
    {4, "480", "0000000480.000"},
    {4, "1.5", "0000000001.500"},
    {4, "1234567890", "1234567890.000"},
    {4, "1920.000 PPQN", "0000001920.000"},
    {5, "1", nullptr},
};

TEST(LocationText, TypedEntriesNormaliseToTheCanonicalLayoutOrAreRefused) {
  // Whole parts lose digits on the left, fractions on the right and without rounding: in mode 3
  // "12345678901234" keeps its last 11 digits and "12.345" ends as 12.34. The cut comes before the
  // range check, so in mode 1 the minutes of "0:123:00" pass as 23.
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(testing::Message() << "mode " << entry.mode << " typed \"" << entry.typed << "\"");
    const std::optional<std::string> result = NormalizeLocation(entry.mode, entry.typed);
    if (entry.canonical) {
      // Stops here on a refusal, since the next line reads the optional.
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, entry.canonical);
    } else {
      EXPECT_FALSE(result.has_value()) << *result;
    }
  }
}

TEST(LocationText, CanonicalTextsAreWhatTheClockReadsBack) {
  struct Case {
    uint32_t mode;
    const char* typed;
    double value;  // what the clock makes of the canonical text (bar and beat from 0 for musical time)
    uint32_t bar;
    float beat;
  };
  // "12.3.5" becomes "0000012.03.500": bar 12 counted from 0 is 11, and beat 3.5 is 2.5. "1:30" is
  // 90 seconds, read back in milliseconds.
  const Case cases[] = {
      {0, "12.3.5", 0, 11, 2.5f},
      {1, "1:30", 90000.0, 0, 0},
      {3, "44100", 44100.0, 0, 0},
      {4, "1.5", 1.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CLOCK_LOCATION location;
    location.mode = c.mode;
    const std::string text = NormalizeLocation(c.mode, c.typed).value();
    ASSERT_EQ(TextToPosition(text, location), 0);
    if (c.mode == 0) {
      EXPECT_EQ(location.bar, c.bar);
      EXPECT_FLOAT_EQ(location.beat, c.beat);
    } else {
      EXPECT_DOUBLE_EQ(location.value, c.value);
    }
  }
}

TEST(LocationText, SnapZeroesTheFinestField) {
  EXPECT_EQ(SnapLocation(0, "0000012.03.456"), "0000012.03.000");
  EXPECT_EQ(SnapLocation(1, "0000:01:30.061"), "0000:01:30.000");
  // Frames and their hundredths are cleared together here, while the other layouts lose only the
  // digits after the last point.
  EXPECT_EQ(SnapLocation(2, "12:34:56:12.34"), "12:34:56:00.00");
  EXPECT_EQ(SnapLocation(3, "00000044100.50"), "00000044100.00");
  EXPECT_EQ(SnapLocation(3, "00000044100.0 "), "00000044100.00");
  EXPECT_EQ(SnapLocation(4, "0000001920.125"), "0000001920.000");
  // An unknown mode hands the text back unchanged.
  EXPECT_EQ(SnapLocation(7, "anything"), "anything");
}

TEST(LocationText, DigitsStepWithoutCarry) {
  using kd::location::StepDigit;
  EXPECT_EQ(StepDigit('0', true), '1');
  EXPECT_EQ(StepDigit('9', true), '0');
  // A character that is no digit enters the range at its end: 0 going up, 9 going down.
  EXPECT_EQ(StepDigit(':', true), '0');
  EXPECT_EQ(StepDigit('1', false), '0');
  EXPECT_EQ(StepDigit('0', false), '9');
  EXPECT_EQ(StepDigit('.', false), '9');
}

}  // namespace
