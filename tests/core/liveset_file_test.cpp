// The live-set file: roots and versions, the path beside the set, the mapping elements kept verbatim, the
// refusals; and the list edits that keep the current index on the same file.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "core/liveset/document_set.h"
#include "core/liveset/document_set_file.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder under the system's temporary directory. The process id and the
// test's name are both in the folder's name, so tests running at the same time do not see each
// other's files. Tests put their input there with Write and hand the returned path to
// ReadDocumentSet.
class LiveSetFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("liveset_file_" + std::to_string(::getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run skips TearDown, and a later process can get the same id, so a leftover folder
    // is cleared first. Removing a folder that does not exist is no error.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // A name may carry a subfolder, as "show/intro.kdl" does, and an output stream does not create
    // folders itself.
    fs::create_directories(fs::path(Path(name)).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is used. An existing file is overwritten, which lets the table of roots reuse
    // "set.kds" for each case.
    std::ofstream(Path(name)) << text;
    return Path(name);
  }
  // An encoding failure is recorded against the running test, but the text is still returned,
  // since a function with a result cannot use ASSERT.
  static std::string B64(const std::string& text) {
    std::string encoded;
    EXPECT_EQ(Base64EncodeText(text, encoded), 0);
    return encoded;
  }

  fs::path folder_;
};

TEST_F(LiveSetFile, RootsVersionsAndCorruptionsAreTold) {
  // The song exists at exactly the path that is encoded, so a good read must give that path back
  // unchanged.
  const std::string song = Write("song.kdl", "x");
  const std::string files = "<live-files><live-file base64=\"" + B64(song) + "\"/></live-files>";
  struct Case {
    const char* what;
    std::string text;
    LIVESET_READ_RESULT result;
    uint32_t native_format;
  };
  // The root's name decides native_format: 1 for KDS-document, 0 for ZNS-document. A missing
  // version reads like version 1, while version 2 is refused. The last column is not compared for
  // the refused cases.
  const Case cases[] = {
      {"current", "<KDS-document version=\"1\">" + files + "</KDS-document>", LSR_OK, 1},
      {"legacy", "<ZNS-document version=\"1\">" + files + "</ZNS-document>", LSR_OK, 0},
      {"no version", "<KDS-document>" + files + "</KDS-document>", LSR_OK, 1},
      {"version 2", "<KDS-document version=\"2\">" + files + "</KDS-document>", LSR_VERSION, 0},
      {"other root", "<KDL-document version=\"1\">" + files + "</KDL-document>", LSR_INVALID, 0},
      {"lower case root", "<kds-document>" + files + "</kds-document>", LSR_INVALID, 0},
      {"no live file", "<KDS-document><live-files/></KDS-document>", LSR_CORRUPTED, 0},
      {"no live-files", "<KDS-document><mappings/></KDS-document>", LSR_CORRUPTED, 0},
      {"not XML", "<KDS-document><live-files>", LSR_LOAD_FAILURE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("set.kds", c.text);
    const LIVESET_READ read = ReadDocumentSet(path);
    EXPECT_EQ(read.result, c.result);
    if (c.result == LSR_OK) {
      // The assertion ends the test here, because the lines after it dereference the set.
      ASSERT_TRUE(read.set);
      EXPECT_EQ(read.set->native_format, c.native_format);
      EXPECT_EQ(read.set->live_files, std::vector<std::string>{song});
      // The file carries no current entry, so a set just read has none; without a mappings element
      // the mode is 0.
      EXPECT_EQ(read.set->selection, ZN_NONE);
      EXPECT_EQ(read.set->mode, 0u);
    } else {
      // A refused file yields no set at all, not one filled halfway.
      EXPECT_FALSE(read.set);
    }
  }
  // A file that is not there gives the same result as text that does not parse.
  EXPECT_EQ(ReadDocumentSet(Path("nowhere.kds")).result, LSR_LOAD_FAILURE);
  EXPECT_STREQ(LiveSetFailureReport(LSR_VERSION).box_text, "Unsupported document version.");
  EXPECT_STREQ(LiveSetFailureReport(LSR_CORRUPTED).status, "Error while loading document (corrupted file)");
}

TEST_F(LiveSetFile, MovedFilesAreFoundBesideTheSetAndOthersStayMissing) {
  // This must lie in the folder where set.kds is written below. The set stores
  // "/old/place/intro.kdl", which does not exist, so the reader falls back to the same file name
  // beside the set: "show/intro.kdl".
  const std::string beside = Write("show/intro.kdl", "x");
  // This one exists at its stored path, outside the set's folder, and so keeps that path.
  const std::string kept = Write("elsewhere/ballad.kdl", "x");
  const std::string text =
      "<KDS-document version=\"1\"><live-files>"
      "<live-file base64=\"" +
      B64("/old/place/intro.kdl") +
      "\"/>"
      "<other base64=\"" +
      B64(kept) +
      "\"/>"
      "<live-file/>"
      "<live-file base64=\"" +
      B64("/old/place/gone.kdl") +
      "\"/>"
      "</live-files></KDS-document>";
  const std::string path = Write("show/set.kds", text);
  const LIVESET_READ read = ReadDocumentSet(path);
  ASSERT_EQ(read.result, LSR_OK);
  // Elements of any name after the first live file are live files too; an entry without a path is empty.
  EXPECT_THAT(read.set->live_files, testing::ElementsAre(beside, kept, "", "/old/place/gone.kdl"));
  EXPECT_FALSE(read.set->FileMissing(0));
  EXPECT_FALSE(read.set->FileMissing(1));
  // Entries that cannot be found keep their rows, so the indices of the others do not shift. An
  // empty path counts as missing, and "gone.kdl", found in neither place, still shows its stored
  // path.
  EXPECT_TRUE(read.set->FileMissing(2));
  EXPECT_TRUE(read.set->FileMissing(3));
  EXPECT_TRUE(read.set->AnyFileMissing());
}

TEST_F(LiveSetFile, SavingAndReadingBackKeepsOrderModeAndMappingsVerbatim) {
  const std::string text =
      "<ZNS-document version=\"1\"><live-files>"
      "<live-file base64=\"" +
      B64("/a/b/one.kdl") +
      "\"/>"
      "<live-file base64=\"" +
      B64("/a/b/two words é.kdl") +
      "\"/>"
      "</live-files><mappings mode=\"1\">"
      "<MIDI-mappings><MIDI-mapping port=\"22\" msg=\"CC\"><x y=\"1\"/></MIDI-mapping>"
      "<MIDI-mapping port=\"23\"/><MIDI-mapping port=\"99\"/></MIDI-mappings>"
      "<keyboard-mappings><key-mapping type=\"10\" key=\"P\"/><key-mapping type=\"14\" key=\"V\"/>"
      "<key-mapping type=\"9\"/><key-mapping type=\"1\"/></keyboard-mappings>"
      "</mappings></ZNS-document>";
  // The input has the former root, so the second read also shows that writing turns native_format
  // into 1.
  LIVESET_READ read = ReadDocumentSet(Write("in.zns", text));
  ASSERT_EQ(read.result, LSR_OK);
  // A third MIDI mapping and a fourth key mapping are not kept.
  EXPECT_EQ(read.set->MIDIMappingCount(), 2u);
  EXPECT_EQ(read.set->KeyMappingCount(), 3u);
  EXPECT_EQ(read.set->mode, 1u);

  ASSERT_EQ(WriteDocumentSet(*read.set, Path("out.kds")), 0);
  const LIVESET_READ back = ReadDocumentSet(Path("out.kds"));
  ASSERT_EQ(back.result, LSR_OK);
  EXPECT_EQ(back.set->native_format, 1u);
  EXPECT_EQ(back.set->live_files, read.set->live_files);
  EXPECT_EQ(back.set->mode, 1u);
  // Prints a whole element, attributes and children included, so that one comparison covers all of
  // it. The text is returned by value because Str() refers to a buffer that ends with the printer.
  auto print = [](const TiXmlElement* element) {
    TiXmlPrinter printer;
    element->Accept(&printer);
    return printer.Str();
  };
  // The nested x element and the attributes in their order must survive both reads and the write;
  // the spacing comes from the printer, not from the input.
  EXPECT_EQ(print(back.set->midi_mappings[0].get()),
            "<MIDI-mapping port=\"22\" msg=\"CC\">\n    <x y=\"1\" />\n</MIDI-mapping>\n");
  EXPECT_EQ(print(back.set->midi_mappings[1].get()), "<MIDI-mapping port=\"23\" />\n");
  EXPECT_EQ(print(back.set->key_mappings[0].get()), "<key-mapping type=\"10\" key=\"P\" />\n");
  EXPECT_EQ(print(back.set->key_mappings[2].get()), "<key-mapping type=\"9\" />\n");

  // The copy owns its elements.
  TZN_DocumentSet copy(*back.set);
  ASSERT_TRUE(copy.key_mappings[1]);
  EXPECT_NE(copy.key_mappings[1].get(), back.set->key_mappings[1].get());
  // Different pointers alone would not show that the content was copied too.
  EXPECT_EQ(print(copy.key_mappings[1].get()), print(back.set->key_mappings[1].get()));
}

TEST_F(LiveSetFile, ASetWithoutMappingsWritesNoMappingGroupsAndAnEmptySetIsNotWritten) {
  TZN_DocumentSet set;
  // Result 1 means refused, and no file is left behind. Such a file could not be read back anyway:
  // a set without a live file reads as LSR_CORRUPTED.
  EXPECT_EQ(WriteDocumentSet(set, Path("empty.kds")), 1);
  EXPECT_FALSE(fs::exists(Path("empty.kds")));
  set.Add("/x/one.kdl");
  ASSERT_EQ(WriteDocumentSet(set, Path("one.kds")), 0);
  std::ifstream in(Path("one.kds"));
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  // The mappings element is written even when it is empty, since it carries the mode.
  EXPECT_THAT(written, testing::HasSubstr("<mappings mode=\"0\" />"));
  EXPECT_THAT(written, testing::Not(testing::HasSubstr("MIDI-mappings")));
  EXPECT_THAT(written, testing::HasSubstr("live-file base64=\"" + B64("/x/one.kdl") + "\""));
}

TEST_F(LiveSetFile, TheWrittenFileIsTheSetInItsPublishedForm) {
  TZN_DocumentSet set;
  set.native_format = 0;  // read from a former-generation file: written in the current one all the same
  // The bytes C3 A9 are é in UTF-8. The escape ends at the n because that is no hexadecimal digit;
  // a letter from a to f there would be taken into it.
  set.Add("/show/\xC3\xA9\xC3\xA9n.kdl");
  set.Add("/show/two.kdl");
  set.mode = LSM_FREE_SELECT;
  TiXmlElement midi("MIDI-mapping");
  midi.SetAttribute("cpid", "22");
  ASSERT_TRUE(set.AddMIDIMapping(midi));
  for (const char* type : {"9", "10"}) {
    // The element lives for one pass of the loop only, so the set has to hold its own copy for the
    // write below to find it.
    TiXmlElement key("key-mapping");
    key.SetAttribute("type", type);
    ASSERT_TRUE(set.AddKeyMapping(key));
  }
  ASSERT_EQ(WriteDocumentSet(set, Path("set.kds")), 0);
  std::ifstream in(Path("set.kds"));
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  // The comparison is byte for byte, so a change of indentation, attribute order or element order
  // fails here. The paths are encoded from their UTF-8 bytes: the first has 15 and gives 20
  // characters without padding, the second has 13 and gives 20 with two equal signs.
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<KDS-document version=\"1\">\n"
            "    <live-files>\n"
            "        <live-file base64=\"L3Nob3cvw6nDqW4ua2Rs\" />\n"
            "        <live-file base64=\"L3Nob3cvdHdvLmtkbA==\" />\n"
            "    </live-files>\n"
            "    <mappings mode=\"1\">\n"
            "        <MIDI-mappings>\n"
            "            <MIDI-mapping cpid=\"22\" />\n"
            "        </MIDI-mappings>\n"
            "        <keyboard-mappings>\n"
            "            <key-mapping type=\"9\" />\n"
            "            <key-mapping type=\"10\" />\n"
            "        </keyboard-mappings>\n"
            "    </mappings>\n"
            "</KDS-document>\n");
}

TEST(LiveSetEdits, TheCurrentIndexFollowsItsFile) {
  auto make = [](uint32_t selection) {
    TZN_DocumentSet set;
    for (const char* file : {"a", "b", "c", "d"}) set.Add(file);
    set.selection = selection;
    return set;
  };
  // Needs a current entry: with ZN_NONE the index would lie outside the list, so the part without
  // a selection does not call it.
  auto current_file = [](const TZN_DocumentSet& set) { return set.live_files[set.selection]; };
  struct Case {
    const char* what;
    uint32_t selection;
    std::function<bool(TZN_DocumentSet&)> edit;
    bool done;
  };
  // With c current at index 2, Remove(0) leaves b, c, d and the index must become 1. With b
  // current at index 1, MoveUp(2) gives a, c, b, d and the index must become 2. The current entry
  // itself cannot be removed, and a move past either end is refused.
  const Case cases[] = {
      {"move current up", 2, [](TZN_DocumentSet& s) { return s.MoveUp(2); }, true},
      {"move row below current up", 1, [](TZN_DocumentSet& s) { return s.MoveUp(2); }, true},
      {"move current down", 1, [](TZN_DocumentSet& s) { return s.MoveDown(1); }, true},
      {"move row above current down", 2, [](TZN_DocumentSet& s) { return s.MoveDown(1); }, true},
      {"remove above current", 2, [](TZN_DocumentSet& s) { return s.Remove(0); }, true},
      {"remove below current", 0, [](TZN_DocumentSet& s) { return s.Remove(3); }, true},
      {"remove current", 1, [](TZN_DocumentSet& s) { return s.Remove(1); }, false},
      {"first up", 0, [](TZN_DocumentSet& s) { return s.MoveUp(0); }, false},
      {"last down", 0, [](TZN_DocumentSet& s) { return s.MoveDown(3); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZN_DocumentSet set = make(c.selection);
    const std::string before = current_file(set);
    EXPECT_EQ(c.edit(set), c.done);
    // The file is compared rather than the index, because the index is meant to change. This holds
    // for refused edits as well.
    EXPECT_EQ(current_file(set), before);
  }

  // Without a current entry, rows can be removed down to one, and none stays none.
  TZN_DocumentSet set = make(ZN_NONE);
  // The rows go from a, b, c, d to b, c, d, then c, b, d and back to b, c, d. Removing row 2 and
  // then row 0 leaves c, which the last call refuses to remove.
  EXPECT_TRUE(set.Remove(0));
  EXPECT_TRUE(set.MoveDown(0));
  EXPECT_TRUE(set.MoveUp(1));
  EXPECT_EQ(set.selection, ZN_NONE);
  EXPECT_TRUE(set.Remove(2));
  EXPECT_TRUE(set.Remove(0));
  EXPECT_FALSE(set.Remove(0));
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.selection, ZN_NONE);
}

TEST(LiveSetEdits, FileAndFolderParts) {
  EXPECT_EQ(LiveSetFileName("/home/me/show/one.kdl"), "one.kdl");
  // The folder keeps its closing separator, so folder and name put together give the path again.
  EXPECT_EQ(LiveSetFolder("/home/me/show/one.kdl"), "/home/me/show/");
  EXPECT_EQ(LiveSetFileName("C:\\songs\\two.znl"), "two.znl");
  // Slash, backslash and drive colon all end the folder part, whatever the platform; a bare name
  // has an empty folder.
  EXPECT_EQ(LiveSetFolder("C:two.znl"), "C:");
  EXPECT_EQ(LiveSetFileName("bare.kdl"), "bare.kdl");
  EXPECT_EQ(LiveSetFolder("bare.kdl"), "");
}

}  // namespace
}  // namespace kd::test
