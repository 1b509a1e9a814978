/*
 * Checks the small conversion helpers against fixed tables: Base64, CRC-32, rounding of floats to
 * integers, numbers written as text, unsigned numbers read from text, and UTF-8 handling. The
 * tests share no state beyond the Bytes helper. Much of the weight lies on the edges: halves,
 * limits, malformed input and characters cut in the middle.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/base64.h"
#include "base/crc32.h"
#include "base/numeric.h"
#include "base/text.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The test vectors of RFC 4648, section 10.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
    // The decoder's answer can be empty-handed, which is not the same as an empty result: "" must
    // decode to zero bytes and still count as success.
    EXPECT_EQ(Base64Decode(encoded), Bytes(plain)) << encoded;
    std::string text;
    EXPECT_EQ(Base64EncodeText(plain, text), 0);
    EXPECT_EQ(text, encoded);
  }
  EXPECT_EQ(Base64Decode("Zm9vYg"), Bytes("foob")) << "padding may be left out";
  EXPECT_EQ(Base64Decode("Zm9v\nYmFy"), Bytes("foobar")) << "white space is skipped";
  // 256 bytes make 85 groups of three and one byte over, so this round trip covers each byte value
  // and also ends in padding.
  const std::vector<uint8_t> all = [] {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
  }();
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
  // In order: a lone character holds only 6 bits, too few for a byte; one pad too few; one too
  // many; a pad in front; data after the padding; a character outside the alphabet; the minus of
  // the URL alphabet; and a full group followed by a lone character.
  for (const char* bad : {"Z", "Zg=", "Zg===", "=Zg=", "Zg==Zg==", "Zm9v!", "Zm-v", "Zm9vY"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(Crc32, MatchesTheCheckValueOfTheStandardCrc) {
  EXPECT_EQ(ComputeCRC32(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(ComputeCRC32(Bytes("")), 0u);
  // The second argument is the checksum of the bytes before, so a text taken in pieces gives the
  // same value as in one go.
  EXPECT_EQ(ComputeCRC32(Bytes("56789"), ComputeCRC32(Bytes("1234"))), 0xCBF43926u);

  // The process id keeps test runs going on at the same time from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("crc-" + std::to_string(::getpid()));
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before it is read.
  std::ofstream(path, std::ios::binary) << "123456789";
  EXPECT_EQ(ComputeFileCRC32(path), 0xCBF43926u);
  std::filesystem::remove(path);
  // A missing file must give no value rather than 0, since 0 is the proper checksum of empty data.
  EXPECT_FALSE(ComputeFileCRC32(path));
}

TEST(Rounding, HalvesGoUpAndTruncationGoesTowardZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rounding agrees with floor(x + 0.5): -1.5 gives floor(-1.0) = -1, while -2.6 gives floor(-2.1)
  // = -3. Values beyond the range of int32_t stop at its limits, and NaN gives 0.
  const std::tuple<float, int32_t, int32_t> cases[] = {
      // x, RoundToInt, TruncToInt
      {0.0f, 0, 0},
      {0.5f, 1, 0},
      {1.5f, 2, 1},
      {2.5f, 3, 2},
      {-0.5f, 0, 0},
      {-1.5f, -1, -1},
      {-2.5f, -2, -2},
      {2.4f, 2, 2},
      {2.6f, 3, 2},
      {-2.6f, -3, -2},
      {-2.4f, -2, -2},
      {1e10f, INT32_MAX, INT32_MAX},
      {-1e10f, INT32_MIN, INT32_MIN},
      {nan, 0, 0},
  };
  for (const auto& [x, rounded, truncated] : cases) {
    EXPECT_EQ(RoundToInt(x), rounded) << x;
    EXPECT_EQ(TruncToInt(x), truncated) << x;
  }
}

TEST(FixedPointText, RoundsHalvesAwayFromZeroToTheDecimalsOrThePrecision) {
  struct Case {
    double value;
    int precision;
    int decimals;
    const char* text;
  };
  // The precision limits significant digits, the decimals set how many places are written.
  // 123456.789f keeps seven digits as 123456.8 and is filled up to "123456.80". 9999999.5 rounds
  // to 10000000, which has eight digits, and so takes the exponent form. Leading zeros do not
  // count as digits, as 0.000123456789 shows.
  const Case cases[] = {
      // Exact binary halves go away from zero, not to the even neighbour.
      {0.125, 7, 2, "0.13"},
      {-1.125, 7, 2, "-1.13"},
      {2.5, 7, 0, "3"},
      {0.03125, 7, 4, "0.0313"},
      {0.375, 7, 2, "0.38"},
      // The value as stored is rounded once: a float's 2.675 lies below the half.
      {2.675f, 7, 2, "2.67"},
      {0.005f, 7, 2, "0.00"},
      {0.995f, 7, 2, "1.00"},
      {999999.94f, 7, 2, "999999.90"},
      {123456.789f, 7, 2, "123456.80"},
      // Seven significant digits at most; the decimals are written in any case.
      {1234567.891, 7, 2, "1234568.00"},
      {9999999.0, 7, 2, "9999999.00"},
      {12.3456789, 7, 3, "12.346"},
      {0.000123456789, 7, 10, "0.0001234568"},
      {95.5, 7, 2, "95.50"},
      {120.0, 7, 2, "120.00"},
      // A sign only where a digit is not zero.
      {-0.001, 7, 2, "0.00"},
      {-0.0, 7, 1, "0.0"},
      {0.0, 7, 0, "0"},
      // Eighteen digits for sample positions.
      {123456789.0, 18, 1, "123456789.0"},
      {4503599627370497.0, 18, 3, "4503599627370497.000"},
      // Past the precision, before or after the rounding: the exponent form.
      {12345678.0, 7, 2, "1.234568E+07"},
      {-12345678.0, 7, 2, "-1.234568E+07"},
      {9999999.5, 7, 2, "1.000000E+07"},
      {std::numeric_limits<double>::quiet_NaN(), 7, 2, "NAN"},
      {std::numeric_limits<double>::infinity(), 7, 2, "INF"},
      {-std::numeric_limits<double>::infinity(), 7, 2, "-INF"},
  };
  for (const auto& [value, precision, decimals, text] : cases) {
    EXPECT_EQ(kd::FixedPointText(value, precision, decimals), text)
        << value << " " << precision << " " << decimals;
  }
}

TEST(StrToUInt, TakesDigitsOnly) {
  EXPECT_EQ(StrToUInt(""), 0u);
  EXPECT_EQ(StrToUInt("0042"), 42u);
  EXPECT_EQ(StrToUInt("4294967295"), 4294967295u);
  // The last entry is one above the largest 32-bit value, so overflow must be refused and not wrap
  // to 0.
  for (const char* bad : {"12a", "-1", " 1", "4294967296"}) {
    try {
      StrToUInt(bad);
      // Reached only when no exception came. It records the failure and lets the loop go on to the
      // next text.
      ADD_FAILURE() << bad << " was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid conversion");
    }
  }
}

TEST(Text, Utf8IsKeptAndAnythingElseIsReadAsLatin1) {
  EXPECT_TRUE(kd::IsValidUtf8("plain"));
  EXPECT_TRUE(kd::IsValidUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9"));  // e acute, euro, a keyboard
  // In order: a lead byte without its followers, a cut pair, an overlong slash, the surrogate
  // U+D800, U+110000, and a byte that UTF-8 never uses.
  for (const char* bad : {"\xe9", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"}) {
    EXPECT_FALSE(kd::IsValidUtf8(bad)) << "overlong, surrogate, beyond U+10FFFF or cut";
  }
  EXPECT_EQ(kd::TextFromStorage("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(kd::TextFromStorage("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(kd::TextFromStorage("\xff"), "\xc3\xbf");
  // The limit of 3 bytes falls inside the two-byte e acute, so the prefix ends before it, at 2.
  EXPECT_EQ(kd::Utf8PrefixLength("ab\xc3\xa9", 3), 2u);
  EXPECT_EQ(kd::Utf8PrefixLength("ab\xc3\xa9", 4), 4u);
  EXPECT_EQ(kd::Utf8PrefixLength("ab\xe2\x82\xac", 4), 2u);
  // Characters, not bytes: e acute and the euro sign count one each.
  EXPECT_EQ(kd::Utf8Left("\xc3\xa9t\xe2\x82\xac", 2), "\xc3\xa9t");
  EXPECT_EQ(kd::Utf8Left("\xc3\xa9t\xe2\x82\xac", 3), "\xc3\xa9t\xe2\x82\xac");
  EXPECT_EQ(kd::Utf8Left("abc", 9), "abc");
  EXPECT_EQ(kd::Utf8Left("abc", 0), "");
}

}  // namespace
