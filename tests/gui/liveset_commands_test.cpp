// The live-set from the main window: a set whose files are gone sends the user to the manager, whose Cancel
// aborts the load even after entries were mended in the working copy; a repaired set is saved with the
// mappings it stored, which were never installed, and plays its song with them.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "base/config.h"
#include "core/liveset/document_set_file.h"
#include "core/zarnow.h"
#include "gui/dialogs/liveset/liveset_manager.h"
#include "gui/forms/form_style.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/main_window.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/key_map.h"
#include "support/engines/silent_devices.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

class LiveSetCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    folder_ = fs::temp_directory_path() / ("liveset_commands_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    window_ = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core_ = std::make_unique<TZarnow>(master, core_callback);
    window_->SetCore(core_.get());
    window_->PreCreateDialogs();
    confirmations_off_ = Config().Get(config::GUI_DisableLoadConfirmations);
    Config().Set(config::GUI_DisableLoadConfirmations, true);
  }
  void TearDown() override {
    Config().Set(config::GUI_DisableLoadConfirmations, confirmations_off_);
    window_->ReleaseDialogs();
    window_->SetCore(nullptr);
    core_.reset();
    window_.reset();
    fs::remove_all(folder_);
  }
  std::string WriteSet(const std::vector<std::string>& files) {
    std::string text = "<KDS-document version=\"1\"><live-files>";
    for (const std::string& file : files) {
      std::string encoded;
      EXPECT_EQ(Base64EncodeText(file, encoded), 0);
      text += "<live-file base64=\"" + encoded + "\"/>";
    }
    text +=
        "</live-files><mappings mode=\"1\"><keyboard-mappings><key-mapping x=\"3\" y=\"1\" type=\"10\" "
        "cpid=\"22\"/></keyboard-mappings></mappings></KDS-document>";
    const fs::path path = folder_ / "show.kds";
    std::ofstream(path) << text;
    return path.string();
  }
  // Steps for the next modal window of a cinematic, once the current one has closed.
  static void Then(std::vector<ModalStep> steps) {
    RunWhileModal([] {}, std::move(steps));
  }
  static TZNGUI_LivesetManager* Manager() { return dynamic_cast<TZNGUI_LivesetManager*>(ActiveModal()); }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  // Made once the application exists.
  std::unique_ptr<TZNGUI_MainMenu> window_;
  std::unique_ptr<TZarnow> core_;
  fs::path folder_;
  bool confirmations_off_ = false;
};

TEST_F(LiveSetCommandsTest, CancellingTheRepairAbortsTheLoadEvenAfterMendingTheCopy) {
  const std::string mended = (folder_ / "found.kdl").string();
  std::ofstream(mended) << "x";
  const std::string path = WriteSet({(folder_ / "lost.kdl").string()});
  int result = -1;
  RunWhileModal([&] { result = window_->LiveSets().LoadDocumentSet(path); }, {[&] {
                  // The broken-references warning, then the manager.
                  Then({[&] {
                    ASSERT_NE(Manager(), nullptr);
                    EXPECT_EQ(Manager()->list_LIVE_FILES->topLevelItem(0)->text(1).toStdString(),
                              "(missing) lost.kdl");
                    Manager()->ReplaceLiveFile(mended, 0);
                    TypeKey(Qt::Key_Escape);
                  }});
                  TypeKey(Qt::Key_Return);
                }});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_EQ(window_->StatusText().toStdString(), "Error while loading document (unresolved file paths)");
}

TEST_F(LiveSetCommandsTest, ARepairedSetKeepsTheMappingsItStored) {
  const std::string mended = (folder_ / "found.kdl").string();
  std::ofstream(mended) << "not a live file";
  const std::string path = WriteSet({(folder_ / "lost.kdl").string()});
  int result = -1;
  const ModalStep repair = [&] {
    ASSERT_NE(Manager(), nullptr);
    Manager()->ReplaceLiveFile(mended, 0);
    Manager()->btn_SAVE->click();
  };
  // With the file still missing, Ok only brings the warning back.
  const ModalStep save_too_early = [&] {
    ASSERT_NE(Manager(), nullptr);
    Then({[&] {
      Then({repair});
      TypeKey(Qt::Key_Return);
    }});
    Manager()->btn_SAVE->click();
  };
  RunWhileModal([&] { result = window_->LiveSets().LoadDocumentSet(path); }, {[&] {
                  Then({save_too_early});
                  TypeKey(Qt::Key_Return);
                }});
  // The song itself is no live file: the set is saved, then its load fails.
  EXPECT_EQ(result, 1);
  const LIVESET_READ saved = ReadDocumentSet(path);
  ASSERT_EQ(saved.result, LSR_OK);
  EXPECT_THAT(saved.set->live_files, testing::ElementsAre(mended));
  EXPECT_EQ(saved.set->mode, 1u);
  ASSERT_EQ(saved.set->KeyMappingCount(), 1u);
  EXPECT_STREQ(saved.set->key_mappings[0]->Attribute("type"), "10");
  EXPECT_STREQ(saved.set->key_mappings[0]->Attribute("cpid"), "22");
}

// The same repair with a song that loads: the set plays it, its stored key mapping installed.
TEST_F(LiveSetCommandsTest, ARepairedSetLoadsItsSongWithTheMappingsItStored) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  const std::string song = (folder_ / "song.kdl").string();
  std::ofstream(song)
      << R"(<?xml version="1.0" encoding="UTF-8" ?><KDL-document version="1"><patch>)"
      << R"(<connections inputs="00000000000000000000000000000000" in_offset="0" )"
      << R"(outputs="00000000000000000000000000000000" out_offset="0" /><module-list><module type="MASTER" cname="MASTMUSE" /></module-list>)"
      << R"(<patch-links/><clock-links masterclk="none" /></patch></KDL-document>)";
  const std::string path = WriteSet({(folder_ / "lost.kdl").string()});
  int result = -1;
  RunWhileModal([&] { result = window_->LiveSets().LoadDocumentSet(path); }, {[&] {
                  Then({[&] {
                    ASSERT_NE(Manager(), nullptr);
                    Manager()->ReplaceLiveFile(song, 0);
                    Manager()->btn_SAVE->click();
                  }});
                  TypeKey(Qt::Key_Return);
                }});
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  ASSERT_EQ(result, 0) << window_->StatusText().toStdString();
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_THAT(window_->LiveSets().LiveSet()->live_files, testing::ElementsAre(song));
  TMod_CPORT* select = core_callback(CCB_GET_GLOBAL_PORT, 22u);
  ASSERT_NE(select, nullptr);
  const KEY_MAPPING* previous = core_->KBDMapper().FindMapping(*select, KMT_DECREMENT_VALUE);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(core_->KBDMapper().FindKeyOfMapping(*core_->KBDMapper().RootMap(), *previous),
            (kd::keys::KeyPosition{3, 1}));
  const LIVESET_READ saved = ReadDocumentSet(path);
  ASSERT_EQ(saved.result, LSR_OK);
  ASSERT_EQ(saved.set->KeyMappingCount(), 1u);
  EXPECT_STREQ(saved.set->key_mappings[0]->Attribute("type"), "10");
  window_->CloseDocument();
}

}  // namespace
}  // namespace kd::test
