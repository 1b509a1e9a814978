// Saving: a failed save says so and leaves the old file and the document as they were; the demo loads.
#include <gmock/gmock.h>

#include <algorithm>

#include "support/core/live_file_rig.h"
#include "support/platform/full_disk.h"
#include "support/source_tree.h"

namespace kd::test {
namespace {

class LiveFileSave : public LiveFileTest {};

TEST_F(LiveFileSave, AFailedSaveLeavesTheOldFileAndTheDocument) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
  const std::filesystem::path path = Path("set.kdl");
  ASSERT_EQ(rig->Save(path), 0);
  const std::string before = ReadText(path);

  // A module whose state cannot be written makes the whole save fail before the file is touched.
  rig->AddModule(std::make_unique<TestUnsavable>(rig->core), "UNSAVABLE");
  const size_t modules = rig->Document()->modules.Count();
  rig->boxes.clear();
  EXPECT_EQ(rig->Save(path), 1);
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(rig->Document()->modules.Count(), modules);
  EXPECT_EQ(rig->Document()->file_path, LiveFileFixture("current.kdl").string());
  ASSERT_EQ(rig->boxes.size(), 1u);
  // The cause stands below the report, the file first.
  EXPECT_EQ(rig->boxes[0].Text, "Couldn't save the document, an unexpected error occured.\r\n\r\n" +
                                    path.string() + "\r\nstate lost");
  EXPECT_EQ(rig->boxes[0].Caption, "Unexpected error");
  EXPECT_EQ(rig->boxes[0].Flags, MBF_OK | MBF_ICON_ERROR);
  EXPECT_EQ(rig->statuses.back(), "Error while saving document (unexpected error)");
  EXPECT_TRUE(Logged("[UX-ERROR] SAVING DOCUMENT {$GUI055} (" + path.string() + ": state lost)"));

  // A place that cannot be written to fails the same way, and leaves nothing behind.
  const std::filesystem::path nowhere = Path("set.kdl") / "inside-a-file.kdl";
  rig->boxes.clear();
  EXPECT_EQ(rig->Save(nowhere), 1);
  EXPECT_EQ(rig->boxes.size(), 1u);
  EXPECT_EQ(ReadText(path), before);
}

TEST_F(LiveFileSave, AFullDiskSaysTheDiskIsFull) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
  // The document's own folder fills up, not the logs': the report must reach the log whenever it is written.
  std::filesystem::create_directories(Path("disk"));
  const std::filesystem::path path = Path("disk") / "set.kdl";
  ASSERT_EQ(rig->Save(path), 0);
  const std::string before = ReadText(path);
  rig->boxes.clear();
  {
    FullDisk full(path.parent_path());
    EXPECT_EQ(rig->Save(path), 1);
  }
  EXPECT_EQ(ReadText(path), before);
  ASSERT_EQ(rig->boxes.size(), 1u);
  EXPECT_EQ(rig->boxes[0].Caption, "Disk full");
  EXPECT_THAT(
      rig->boxes[0].Text,
      testing::StartsWith("Couldn't save the document, the disk is full.\r\n\r\n" + path.string() + "\r\n"));
  EXPECT_THAT(rig->boxes[0].Text, testing::HasSubstr("No space left on device"));
  EXPECT_EQ(rig->statuses.back(), "Error while saving document (disk full)");
  const std::vector<std::string> logged = LogTexts();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& text) {
    return text.starts_with("[UX-ERROR] SAVING DOCUMENT: DISK FULL {$GUI055} (");
  }));
}

TEST_F(LiveFileSave, ANewDocumentIsWrittenInTheCurrentGeneration) {
  TZN_Document& document = rig->zarnow.NewDocument();
  document.info.title = "Fresh";
  ASSERT_EQ(rig->Save(Path("fresh.kdl")), 0);
  const std::string text = ReadText(Path("fresh.kdl"));
  EXPECT_NE(text.find("<KDL-document version=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("<KD-data-section>"), std::string::npos);
  EXPECT_NE(text.find("<control-focus uid=\"none\" />"), std::string::npos);
  ASSERT_TRUE(rig->Load(Path("fresh.kdl")).Loaded());
  EXPECT_EQ(rig->Document()->info.title, "Fresh");
  EXPECT_EQ(rig->Document()->modules.Count(), 0u);
}

TEST_F(LiveFileSave, TheDemoLoads) {
  const std::filesystem::path demo = kd::test::SourceTree() / "examples" / "demo.kdl";
  const LIVEFILE_LOAD_RESULT result = rig->Load(demo);
  ASSERT_TRUE(result.Loaded());
  EXPECT_TRUE(result.missing_modules.empty());
  EXPECT_TRUE(rig->boxes.empty());
  ASSERT_NE(rig->Document()->master, nullptr);
  EXPECT_EQ(rig->Document()->modules.At(0).className, "MASTMUSE");
  // A test tone on both sides of the master.
  ASSERT_EQ(rig->Document()->modules.Count(), 2u);
  EXPECT_EQ(rig->Document()->modules.At(1).className, "SINTESTGEN1");
  EXPECT_TRUE(rig->Document()->links.LinkExists(0, 0, 10, 0));
  EXPECT_TRUE(rig->Document()->links.LinkExists(0, 1, 10, 0));
  ASSERT_EQ(rig->layout.size(), 1u);
  EXPECT_EQ(rig->layout[0].panels.size(), 3u);  // the master's two and the tone generator's
}

}  // namespace
}  // namespace kd::test
