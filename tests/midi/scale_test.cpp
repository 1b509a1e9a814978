/*
 * Checks the scale functions from three sides: the table that CreateDefaultScale builds for a
 * given tuning, a round trip through SaveMusicalScaleXML and LoadMusicalScaleXML, and loading from
 * hand-written XML. The hand-written cases go through Parse, which passes the root element to the
 * loader. A null result means that the element was refused, while a non-null scale may still be
 * empty. The tests share no state, so each can run alone.
 */
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <cmath>
#include <string>

#include "midi/musical_scale.h"

namespace {

using testing::ElementsAre;

// The document is local and its elements go with it on return, so the loaded scale must own its
// strings and tables and not point into the XML.
std::unique_ptr<MUSICAL_SCALE> Parse(const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  return LoadMusicalScaleXML(document.RootElement());
}

TEST(MusicalScaleTest, TheDefaultScaleNamesAndTunesEveryMidiNote) {
  // A tuning other than 440 Hz, so a table that ignored the argument would fail the frequency
  // checks.
  const auto scale = CreateDefaultScale(442.0);
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->name, "Twelve-tone equal temperament (12TET)");
  EXPECT_EQ(scale->root, 3u);
  EXPECT_EQ(scale->rootNote, 60u);
  EXPECT_EQ(scale->notesPerOctave, 12u);
  ASSERT_EQ(scale->notes.size(), 128u);
  struct Case {
    uint32_t note;
    const char* name;
    double frequency;
  };
  // Frequencies follow 442 * 2^((note - 69) / 12): note 57 is an octave below 69 and gives 221,
  // note 9 is five octaves below and gives 442 / 32. A frequency of 0 marks a row that checks just
  // the name.
  for (const Case& c : {Case{0, "C-1", 442.0 / 32.0 * std::pow(2.0, -9.0 / 12.0)}, Case{1, "C#-1", 0},
                        Case{9, "A-1", 442.0 / 32.0}, Case{12, "C0", 0}, Case{57, "A3", 221.0},
                        Case{60, "C4", 442.0 * std::pow(2.0, -9.0 / 12.0)}, Case{69, "A4", 442.0},
                        Case{127, "G9", 442.0 * std::pow(2.0, 58.0 / 12.0)}}) {
    EXPECT_EQ(scale->notes[c.note].name, c.name);
    if (c.frequency > 0) {
      EXPECT_FLOAT_EQ(scale->notes[c.note].frequency, static_cast<float>(c.frequency));
    }
  }
  EXPECT_NEAR(CreateDefaultScale(440.0)->notes[60].frequency, 261.63, 0.01);
  EXPECT_EQ(scale->mode.mask, std::vector<uint8_t>(12, 1));
  EXPECT_TRUE(scale->midiRange.enforced);
  EXPECT_FALSE(scale->instrumentRange.enforced);
}

TEST(MusicalScaleTest, AWrittenScaleReadsBackWhole) {
  auto scale = CreateDefaultScale(440.0);
  scale->description = "Stage tuning";
  scale->namingScheme = 2;
  // Both enforced flags are the reverse of what CreateDefaultScale sets, so they have to come from
  // the file.
  scale->midiRange = {21, 108, false};
  scale->instrumentRange = {28, 67, true};
  scale->mode = {"Dorian", {1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0}, true};
  scale->flatKeyboard = true;
  // Equal temperament puts note 61 near 277.18 Hz; reading back 277.5 shows that notes are stored
  // one by one and not recomputed from the reference.
  scale->notes[61] = {"Db4", 277.5f};

  TiXmlElement section("KD-data-section");
  SaveMusicalScaleXML(*scale, section);
  const auto back = LoadMusicalScaleXML(section.FirstChildElement("musical-scale"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, scale->name);
  EXPECT_EQ(back->description, "Stage tuning");
  EXPECT_EQ(back->namingScheme, 2u);
  EXPECT_EQ(back->root, 3u);
  EXPECT_EQ(back->reference, 440.0f);
  EXPECT_EQ(back->midiRange.lower, 21u);
  EXPECT_EQ(back->midiRange.upper, 108u);
  EXPECT_FALSE(back->midiRange.enforced);
  EXPECT_EQ(back->instrumentRange.lower, 28u);
  EXPECT_EQ(back->instrumentRange.upper, 67u);
  EXPECT_TRUE(back->instrumentRange.enforced);
  EXPECT_EQ(back->mode.name, "Dorian");
  EXPECT_EQ(back->mode.mask, scale->mode.mask);
  EXPECT_TRUE(back->mode.enforced);
  EXPECT_TRUE(back->flatKeyboard);
  EXPECT_EQ(back->notesPerOctave, 12u);
  EXPECT_EQ(back->rootNote, 60u);
  ASSERT_EQ(back->notes.size(), 128u);
  for (size_t n = 0; n < 128; ++n) {
    EXPECT_EQ(back->notes[n].name, scale->notes[n].name) << n;
    // The comparison is exact, so the written text must carry enough digits to give back the same
    // float.
    EXPECT_EQ(back->notes[n].frequency, scale->notes[n].frequency) << n;
  }
}

TEST(MusicalScaleTest, AnElementWithoutAttributesIsAnEmptyScaleNamedUndefined) {
  const auto scale = Parse("<musical-scale/>");
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->name, "undefined");
  EXPECT_EQ(scale->description, "");
  EXPECT_EQ(scale->midiRange.lower, 0u);
  EXPECT_EQ(scale->midiRange.upper, 127u);
  EXPECT_TRUE(scale->midiRange.enforced);
  EXPECT_TRUE(scale->notes.empty());
  EXPECT_TRUE(scale->mode.mask.empty());
  EXPECT_EQ(LoadMusicalScaleXML(nullptr), nullptr);
}

TEST(MusicalScaleTest, TheNoteTableAndTheMaskHaveTheirStatedSizes) {
  const auto few = Parse(R"(<musical-scale total="3"><notes><note name="a" freq="1"/><note name="b" freq="2"/>
      <note name="c" freq="3"/><note name="d" freq="4"/><note name="e" freq="5"/></notes></musical-scale>)");
  ASSERT_TRUE(few);
  // The stated total wins over the elements present: notes past the third are dropped.
  ASSERT_EQ(few->notes.size(), 3u);
  EXPECT_EQ(few->notes[2].name, "c");
  EXPECT_EQ(few->notes[2].frequency, 3.0f);

  const auto many = Parse(R"(<musical-scale total="5"><notes><note name="a" freq="1"/><note name="b"
      freq="2"/></notes><musical-mode size="5" mask="101"/></musical-scale>)");
  ASSERT_TRUE(many);
  // With too few elements the table still gets its stated size, and the rest are nameless notes at
  // 0 Hz. The mask "101" is likewise filled up with zeros to five steps.
  ASSERT_EQ(many->notes.size(), 5u);
  EXPECT_EQ(many->notes[4].name, "");
  EXPECT_EQ(many->notes[4].frequency, 0.0f);
  EXPECT_THAT(many->mode.mask, ElementsAre(1, 0, 1, 0, 0));

  // A size from a damaged file is no reason to reserve gigabytes: the scale is unreadable.
  EXPECT_EQ(Parse(R"(<musical-scale total="4294967295"/>)"), nullptr);
  // The size of the mask alone is enough to refuse the whole scale.
  EXPECT_EQ(Parse(R"(<musical-scale><musical-mode size="3000000000" mask="1"/></musical-scale>)"), nullptr);
  // A value that is not of its type keeps the empty scale's.
  const auto typed = Parse(R"(<musical-scale root="-3" flatkbd="yes" a4="x"/>)");
  ASSERT_TRUE(typed);
  // The -3 does not wrap round to a huge unsigned value, and unlike an excessive size a mistyped
  // value does not cost the whole scale.
  EXPECT_EQ(typed->root, 0u);
  EXPECT_FALSE(typed->flatKeyboard);
  EXPECT_EQ(typed->reference, 0.0f);
}

}  // namespace
