// The update check as the main window runs it: the silent start-up check that finds nothing, and the dialog
// opened from the Config menu, whose check box decides the start-up check.
#include <gmock/gmock.h>

#include <QAction>

#include "base/config.h"
#include "gui/dialogs/update_check_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"

namespace {

namespace cfg = kd::config;

class UpdateCheckCinematic : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().ResetToDefaults();
    kd::Config().RunTime().start_updater = false;
  }
  void TearDown() override { kd::Config().ResetToDefaults(); }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
};

TZNGUI_UpdateCheck& Dialog() {
  auto* dialog = dynamic_cast<TZNGUI_UpdateCheck*>(kd::test::ActiveModal());
  if (!dialog) throw std::runtime_error("no update check dialog");
  return *dialog;
}

TEST_F(UpdateCheckCinematic, SilentCheckThatFindsNothingShowsNothing) {
  TZNGUI_MainMenu window(master, core_callback);
  EXPECT_FALSE(window.UpdateCheckCinematic(true, true));
  EXPECT_FALSE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());
  EXPECT_FALSE(kd::Config().RunTime().start_updater);
  EXPECT_TRUE(kd::Config().Get(cfg::CORE_AutomaticUpdateCheck));
}

TEST_F(UpdateCheckCinematic, TheConfigItemOpensTheDialogIdleAndItsBoxTurnsTheStartUpCheckOff) {
  TZNGUI_MainMenu window(master, core_callback);
  std::string memo;
  bool box_was_ticked = false;
  kd::test::RunWhileModal([&] { window.Items()["mit_CONFIG_UPDATES"].trigger(); }, {[&] {
                            memo = Dialog().Memo->toPlainText().toStdString();
                            box_was_ticked = Dialog().cb_AUTO_CHECK->isChecked();
                            Dialog().cb_AUTO_CHECK->setChecked(false);
                            Dialog().btn_DONE->click();
                          }});
  EXPECT_EQ(memo, "Ready.");
  EXPECT_TRUE(box_was_ticked);
  EXPECT_FALSE(kd::Config().Get(cfg::CORE_AutomaticUpdateCheck));
  EXPECT_FALSE(kd::Config().RunTime().start_updater);
  EXPECT_FALSE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());
}

}  // namespace
