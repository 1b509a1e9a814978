// The update path read from the server's answer: which packages the beacon lists, in which order, the
// release notes gathered along the way, and the answers that leave nothing to install.
#include <gmock/gmock.h>

#include <tinyxml.h>

#include "gui/dialogs/update_check_dialog.h"

namespace {

// The numbers go in as ready attribute text, so a case can leave one out or write it badly:
// `hi="x" lo="1" build="1"` reaches the parser as it stands. Nothing is escaped, in the inner
// elements either. The tag is written even when empty.
std::string Version(const std::string& numbers, const std::string& inner, const std::string& tag = "") {
  return std::string("<Version ") + numbers + " tag=\"" + tag + "\">" + inner + "</Version>";
}

// Puts the versions side by side under the one root the walk expects; their order in the string is
// the order in which the walk meets them.
std::string Answer(const std::string& versions) { return "<usd>" + versions + "</usd>"; }

// The beacon's elements, as the updater reads them.
struct ReadBack {
  std::string root;
  std::string product;
  // Filled in step with the signatures: the same index in both lists means the same package.
  std::vector<std::string> urls;
  std::vector<std::string> signatures;
  std::string notes;
  // True only when notes were found and no other element follows them.
  bool notes_last = false;
};

// A beacon without a root element gives back the defaults, so a comparison fails on empty values
// instead of following a null pointer. The strings are copied out because the elements belong to
// the local document and go with it.
ReadBack Read(const std::string& beacon) {
  TiXmlDocument document;
  document.Parse(beacon.c_str());
  ReadBack back;
  const TiXmlElement* root = document.RootElement();
  if (!root) return back;
  back.root = root->Value();
  // TinyXML returns null for an absent attribute, and a std::string must not be built from null.
  back.product = root->Attribute("product") ? root->Attribute("product") : "";
  for (const TiXmlElement* source = root->FirstChildElement("Download-source"); source;
       source = source->NextSiblingElement("Download-source")) {
    back.urls.push_back(source->Attribute("url"));
    // A package without a signature still adds an entry, which keeps both lists the same length.
    back.signatures.push_back(source->Attribute("signature") ? source->Attribute("signature") : "");
  }
  if (const TiXmlElement* notes = root->FirstChildElement("Release-notes")) {
    back.notes = notes->Attribute("text");
    back.notes_last = notes->NextSiblingElement() == nullptr;
  }
  return back;
}

// A chain of 1.1 build 1, the running version in these tests, to 1.2 build 3, to 1.3 build 5. The
// last tag carries its own leading space, and the notes hold both a raw line break and an escaped
// ampersand.
const std::string kThreeSteps =
    Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"",
                   "<Release-notes text=\"first\"/><Next-update hi=\"1\" lo=\"2\" build=\"3\"/>") +
           Version("hi=\"1\" lo=\"2\" build=\"3\"",
                   "<Release-notes text=\"Faster\r\nloading\"/>"
                   "<Download-source url=\"https://h/a.run\" size=\"10\" crc=\"7\" signature=\"S12\"/>"
                   "<Next-update hi=\"1\" lo=\"3\" build=\"5\"/>") +
           Version("hi=\"1\" lo=\"3\" build=\"5\"",
                   "<Release-notes text=\"Fix &amp; more\"/><Download-source url=\"https://h/b.run\" "
                   "size=\"4\" crc=\"1\" "
                   "signature=\"S13\"/>",
                   " beta"));

TEST(UpdatePath, StepsFollowThePathAndNotesComeNewestFirst) {
  const UPDATE_PATH path = WalkUpdatePath(kThreeSteps);
  // An assertion, not an expectation: the checks below make sense only with a beacon to read.
  ASSERT_EQ(path.outcome, UpdatePathOutcome::Found);
  const ReadBack back = Read(path.beacon);
  EXPECT_EQ(back.root, "Update-information");
  EXPECT_EQ(back.product, "KD");
  // Packages stand in the order of the steps, 1.2 before 1.3, while the notes run the other way.
  // Each note is followed by an empty line, and "first" is absent because it belongs to the
  // running version.
  EXPECT_THAT(back.urls, testing::ElementsAre("https://h/a.run", "https://h/b.run"));
  // The server's element travels whole, its signature with it.
  EXPECT_THAT(back.signatures, testing::ElementsAre("S12", "S13"));
  // The line break inside the notes survives the file.
  EXPECT_EQ(back.notes, "Fix & more\r\n\r\nFaster\r\nloading\r\n\r\n");
  EXPECT_TRUE(back.notes_last);
  // The tag is joined on unchanged: "1.3" and " beta" make "1.3 beta", so the space comes from the
  // server's text.
  EXPECT_EQ(path.last_version, "1.3 beta (build 5)");
  EXPECT_NE(path.beacon.find("<?xml version=\"1.0\" encoding=\"UTF-8\""), std::string::npos);
}

// An XML parser may turn a literal line break in an attribute into spaces; a character reference
// keeps it.
TEST(UpdatePath, LineBreaksInTheNotesAreWrittenAsCharacterReferences) {
  const std::string answer =
      Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"",
                     "<Release-notes text=\"\"/><Next-update hi=\"2\" lo=\"0\" build=\"1\"/>") +
             Version("hi=\"2\" lo=\"0\" build=\"1\"",
                     "<Release-notes text=\"a&#13;&#10;b\"/><Download-source url=\"https://h/c\" size=\"1\" "
                     "crc=\"0\"/>"));
  // The step from 1.1 to 2.0 climbs although the second number falls from 1 to 0 and the build
  // stays 1: the first number decides.
  const UPDATE_PATH path = WalkUpdatePath(answer);
  ASSERT_EQ(path.outcome, UpdatePathOutcome::Found);
  EXPECT_EQ(Read(path.beacon).notes, "a\r\nb\r\n\r\n");
  // Searches the whole beacon, so the line breaks added after each note are covered as well as the
  // one inside it.
  EXPECT_EQ(path.beacon.find('\r'), std::string::npos);
}

// 1.1 points straight to 1.3, so 1.2 is listed but never stepped on: its package would be a
// detour, yet its notes still tell the user what changed.
TEST(UpdatePath, VersionsOffThePathAddTheirNotesButNoPackage) {
  const std::string answer = Answer(
      Version("hi=\"1\" lo=\"1\" build=\"1\"",
              "<Release-notes text=\"old\"/><Next-update hi=\"1\" lo=\"3\" build=\"5\"/>") +
      Version(
          "hi=\"1\" lo=\"2\" build=\"3\"",
          "<Release-notes text=\"side\"/><Download-source url=\"https://h/side\" size=\"1\" crc=\"0\"/>") +
      Version("hi=\"1\" lo=\"3\" build=\"5\"",
              "<Release-notes text=\"new\"/><Download-source url=\"https://h/new\" size=\"1\" crc=\"0\"/>"));
  const UPDATE_PATH path = WalkUpdatePath(answer);
  ASSERT_EQ(path.outcome, UpdatePathOutcome::Found);
  EXPECT_THAT(Read(path.beacon).urls, testing::ElementsAre("https://h/new"));
  EXPECT_EQ(path.release_notes, "new\r\n\r\nside\r\n\r\n");
}

// The first listing of 1.1 has no next update and ends the search, although the second one leads
// to a complete 1.2.
TEST(UpdatePath, TheFirstListingOfTheRunningVersionCounts) {
  const std::string answer = Answer(
      Version("hi=\"1\" lo=\"1\" build=\"1\"", "<Release-notes text=\"\"/>") +
      Version("hi=\"1\" lo=\"1\" build=\"1\"",
              "<Release-notes text=\"\"/><Next-update hi=\"1\" lo=\"2\" build=\"1\"/>") +
      Version("hi=\"1\" lo=\"2\" build=\"1\"",
              "<Release-notes text=\"n\"/><Download-source url=\"https://h/x\" size=\"1\" crc=\"0\"/>"));
  EXPECT_EQ(WalkUpdatePath(answer).outcome, UpdatePathOutcome::UpToDate);
}

// An answer that never lists the running version is a special release; one that lists it without a
// next update is up to date. Damage met before the running version is an error even where that
// version has no next update.
TEST(UpdatePath, AnswersThatLeadNowhere) {
  const std::string next = "<Next-update hi=\"1\" lo=\"2\" build=\"3\"/>";
  // A complete target, notes and package both, so that a case using it fails for its own reason
  // and not for a missing part.
  const std::string step =
      "<Release-notes text=\"n\"/><Download-source url=\"https://h/x\" size=\"1\" crc=\"0\"/>";
  const struct {
    const char* what;
    std::string answer;
    UpdatePathOutcome outcome;
  } cases[] = {
      {"an empty text", "", UpdatePathOutcome::SpecialRelease},
      {"an HTML page", "<html><body>Not found</body></html>", UpdatePathOutcome::SpecialRelease},
      {"another version only", Answer(Version("hi=\"1\" lo=\"0\" build=\"9\"", "")),
       UpdatePathOutcome::SpecialRelease},
      {"the newest version", Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", "<Release-notes text=\"\"/>")),
       UpdatePathOutcome::UpToDate},
      {"a number that is not one", Answer(Version("hi=\"x\" lo=\"1\" build=\"1\"", next)),
       UpdatePathOutcome::Error},
      {"an absent number", Answer(Version("hi=\"1\" lo=\"1\"", next)), UpdatePathOutcome::Error},
      // Every version up to the running one is read whole, not only as far as its first differing number.
      {"a bad number in an earlier version",
       Answer(Version("hi=\"2\" lo=\"x\" build=\"1\"", "") + Version("hi=\"1\" lo=\"1\" build=\"1\"", "")),
       UpdatePathOutcome::Error},
      {"an earlier element of another name",
       Answer(Version("hi=\"1\" lo=\"0\" build=\"9\"", "") + "<Comment/>" +
              Version("hi=\"1\" lo=\"1\" build=\"1\"", "")),
       UpdatePathOutcome::Error},
      {"a target written differently",
       Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", next) +
              Version("hi=\"1\" lo=\"02\" build=\"3\"", step)),
       UpdatePathOutcome::Error},
      {"no version after the running one", Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", next)),
       UpdatePathOutcome::Error},
      {"a later version without notes",
       Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", next) +
              Version("hi=\"1\" lo=\"2\" build=\"3\"",
                      "<Download-source url=\"https://h/x\" size=\"1\" crc=\"0\"/>")),
       UpdatePathOutcome::Error},
      // The chain must climb: to an older version, to the running one again, or down after a step up.
      {"a next update that is older",
       Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", "<Next-update hi=\"1\" lo=\"0\" build=\"7\"/>") +
              Version("hi=\"1\" lo=\"0\" build=\"7\"", step)),
       UpdatePathOutcome::Error},
      {"a next update that is the running version",
       Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", "<Next-update hi=\"1\" lo=\"1\" build=\"1\"/>") +
              Version("hi=\"1\" lo=\"1\" build=\"1\"", step)),
       UpdatePathOutcome::Error},
      {"a chain that goes up, then down",
       Answer(
           Version("hi=\"1\" lo=\"1\" build=\"1\"", next) +
           Version("hi=\"1\" lo=\"2\" build=\"3\"", step + "<Next-update hi=\"1\" lo=\"2\" build=\"2\"/>") +
           Version("hi=\"1\" lo=\"2\" build=\"2\"", step)),
       UpdatePathOutcome::Error},
      {"a step without a package",
       Answer(Version("hi=\"1\" lo=\"1\" build=\"1\"", next) +
              Version("hi=\"1\" lo=\"2\" build=\"3\"", "<Release-notes text=\"n\"/>")),
       UpdatePathOutcome::Error},
  };
  for (const auto& c : cases) {
    const UPDATE_PATH path = WalkUpdatePath(c.answer);
    EXPECT_EQ(path.outcome, c.outcome) << c.what;
    // Holds for a chain that breaks late too: in the case that goes up, then down, 1.2 build 3
    // already offers a package before build 2 ends the walk.
    EXPECT_TRUE(path.beacon.empty()) << c.what;
  }
}

TEST(UpdateRequest, GoesOverHttpsToTheConfiguredHostOnly) {
  // The scheme and the path are supplied by the function; the setting gives just the host, with a
  // port if wanted.
  EXPECT_EQ(UpdateRequestAddress("localhost:8443"),
            "https://localhost:8443/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid=");
  // Apart from the empty text and the space, each of these brings a piece of URL syntax that would
  // shift the fixed path or change which part is the host. The refusal is an empty address.
  for (const char* refused : {"", "host/path", "user@host", "host?x=1", "host#x", "ho st", "http://host"}) {
    EXPECT_EQ(UpdateRequestAddress(refused), "") << refused;
  }
}

}  // namespace
