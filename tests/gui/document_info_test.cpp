/*
 * Runs the information dialog, the comments dialog and the main window's Live menu as real
 * widgets, and reads the results back from label texts, document fields and the configuration. The
 * dialog tests build a dialog on a plain document, with no engine or with a stub engine whose
 * figures each test sets, since the labels are filled while the dialog is constructed. The menu
 * tests instead drive a full window and core, whose live document is separate from that plain one.
 * Modal dialogs block their caller, so input reaches them as a list of steps carried out while the
 * dialog runs. The configuration is shared between tests and is reset after each one.
 */
#include "gui/dialogs/document_info.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "dsp/timecode/timecode.h"
#include "engines/wave_engine.h"
#include "gui/dialogs/document_comments.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace {

namespace cfg = kd::config;
using kd::test::RunModal;
using kd::test::TypeKey;

// An engine that reports the figures it is given.
class FigureEngine final : public TWaveEngine {
 public:
  explicit FigureEngine(const kd::MasterCallback& master) : TWaveEngine(master) {}
  uint32_t OpenDevices() override { return WE_OK; }
  uint32_t CloseDevices() override { return WE_OK; }
  // Takes ownership of the grid in the inherited grid_. Until a test calls this the engine has no
  // grid, and the dialog counts the channels of the document's grid instead.
  void SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) override { grid_ = std::move(grid); }
  StreamPosition GetSamplePosition() const override { return 0; }
  uint32_t DoConfig() override { return WE_OK; }
  uint32_t EndConfig(bool) override { return WE_OK; }
  // Milliseconds and samples come from separate fields, and neither is worked out from the other.
  // A test that changes one has to change its partner too, or the dialog shows a pair that does
  // not agree.
  float GetInputLatencyMs(bool) const override { return in_ms; }
  float GetOutputLatencyMs(bool) const override { return out_ms; }
  uint32_t GetInputLatency(bool) const override { return in; }
  uint32_t GetOutputLatency(bool) const override { return out; }
  uint32_t GetInputBufferSize(bool) const override { return frames; }
  uint32_t GetOutputBufferSize(bool) const override { return frames; }
  uint32_t GetInputBufferCount(bool) const override { return 2; }
  uint32_t GetOutputBufferCount(bool) const override { return 2; }
  uint32_t GetInputSampleRate(bool) const override { return rate; }
  uint32_t GetOutputSampleRate(bool) const override { return rate; }
  uint32_t GetInputSampleFormat(bool) const override { return 2; }
  uint32_t GetOutputSampleFormat(bool) const override { return 3; }  // int24pack
  uint32_t GetADCLatency() const override { return adc; }
  uint32_t GetDACLatency() const override { return dac; }

  // The defaults belong together at 44100 Hz: 512 / 44100 x 1000 = 11.61 ms for the input and 256
  // / 44100 x 1000 = 5.80 ms for the output. The expected label texts rest on these numbers, so a
  // change here changes several tests.
  uint32_t rate = 44100, frames = 256, in = 512, out = 256, adc = 0, dac = 0;
  float in_ms = 11.61f, out_ms = 5.80f;

 private:
  // The engine is never started by these tests, so the processing steps only have to exist and
  // report success.
  uint32_t PreRollBuffers() override { return WE_OK; }
  uint32_t ProcessBlock() override { return WE_OK; }
  Wait WaitForDevice() override { return Wait::OnTime; }
};

class DocumentDialogs : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }
  // Tests write latencies, monitor settings, a default author and a default timecode format into
  // the configuration. Without the reset those values would carry over into the next test in the
  // same process.
  void TearDown() override { kd::Config().ResetToDefaults(); }

  // The declaration order matters: master is constructed from core_callback, so core_callback has
  // to come first.
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZN_Document document;
};

// A null engine is a valid argument. The counts taken from the document still show numbers, here 0
// modules and 0 links, while whatever depends on an engine reads N/A.
TEST_F(DocumentDialogs, WithoutAnEngineTheFiguresReadNotAvailable) {
  TZNGUI_DocumentInfo dialog(document, nullptr);
  EXPECT_EQ(dialog.lbl_FILENAME->text(), "File : Untitled.kdl");
  EXPECT_EQ(dialog.group_MODULES->title(), "Modules (0)");
  EXPECT_EQ(dialog.lbl_LINKS->text(), "Links : 0");
  EXPECT_EQ(dialog.lbl_INPUTS->text(), "Inputs : N/A");
  EXPECT_EQ(dialog.lbl_OUTPUTS->text(), "Outputs : N/A");
  EXPECT_EQ(dialog.lbl_FORMAT_INT->text(), "Internal : N/A");
  EXPECT_EQ(dialog.lbl_CONTROL_RATE->text(), "Control rate (FA/SA) : N/A");
  EXPECT_EQ(dialog.lbl_ADC_LATENCY->text(), "ADC latency : N/A");
  EXPECT_EQ(dialog.lbl_TOTAL_LATENCY->text(), "Total latency : N/A");
  EXPECT_FALSE(dialog.btn_ENABLE_AUDIO->isEnabled());  // no master module
  EXPECT_EQ(dialog.windowTitle(), "Korvanda - Info and Latencies");
}

TEST_F(DocumentDialogs, TheEngineFiguresMakeTheLatencyChain) {
  // Together with the next line this gives the "+2" in the output count: two dedicated monitor
  // channels are listed apart from the two outputs the document uses.
  kd::Config().Set(cfg::MON_MonitorMode, 0u);
  kd::Config().Set(cfg::MON_DedicatedChanCount, 2u);
  // The fine ADC setting is added to the converter's own latency, which is 0 in the stub, so the
  // ADC line shows 0 + 64 = 64 samples.
  kd::Config().Set(cfg::SYNC_FineADCLatency, 64);
  kd::Config().Set(cfg::SYNC_FineDACLatency, -10);  // more than the converter's 0: none
  document.grid.output_flags[0] = document.grid.output_flags[1] = kGridUsed;
  document.grid.input_flags[3] = kGridUsed;
  FigureEngine engine(master);
  TZNGUI_DocumentInfo dialog(document, &engine);
  EXPECT_EQ(dialog.lbl_INPUTS->text(), "Inputs : 1");
  EXPECT_EQ(dialog.lbl_OUTPUTS->text(), "Outputs : 2+2");
  EXPECT_EQ(dialog.lbl_FORMAT_INT->text(), "Internal : float32 @ 44100 Hz");
  EXPECT_EQ(dialog.lbl_FORMAT_OUT->text(), "Output : N/A");  // no master module
  // The first rate agrees with one step per buffer of 256 frames: 44100 / 256 = 172.27, shown
  // without its fraction. The second is the sample rate itself.
  EXPECT_EQ(dialog.lbl_CONTROL_RATE->text(), "Control rate (FA/SA) : 172/44100 Hz");
  // 64 / 44100 x 1000 = 1.451 ms.
  EXPECT_EQ(dialog.lbl_ADC_LATENCY->text(), "ADC latency : 1.45 ms (64 samples)");
  EXPECT_EQ(dialog.lbl_IN_LATENCY->text(), "Input latency : 11.61 ms (512 samples)");
  EXPECT_EQ(dialog.lbl_PATCH_LATENCY->text(), "Patch latency : 0.00 ms (0 samples)");
  EXPECT_EQ(dialog.lbl_OUT_LATENCY->text(), "Output latency : 5.80 ms (256 samples)");
  EXPECT_EQ(dialog.lbl_DAC_LATENCY->text(), "DAC latency: N/A");
  // 1.451 + 11.61 + 0 + 5.80 + 0 ms; 64 + 512 + 0 + 256 + 0 samples.
  EXPECT_EQ(dialog.lbl_TOTAL_LATENCY->text(), "Total latency : 18.86 ms (832 samples)");

  // An engine that has been given its grid counts the channels on it, the monitor's aside.
  auto grid = std::make_unique<CONNECTION_GRID>();
  // Three used outputs and two marked for the monitor read as "3+2". The grid has no input in use,
  // so "Inputs : 0" also proves that the document's grid, with its one used input, is no longer
  // consulted.
  grid->output_flags[2] = grid->output_flags[3] = grid->output_flags[4] = kGridUsed;
  grid->output_flags[0] = grid->output_flags[1] = kGridMonitor;
  engine.SetConnectionGrid(std::move(grid));
  TZNGUI_DocumentInfo powered(document, &engine);
  EXPECT_EQ(powered.lbl_INPUTS->text(), "Inputs : 0");
  EXPECT_EQ(powered.lbl_OUTPUTS->text(), "Outputs : 3+2");

  // An engine without input latency and with an unsupported rate.
  engine.in = 0;
  // The label texts are made at construction, so the changed figures need a new dialog to show up.
  engine.rate = 12345;
  TZNGUI_DocumentInfo odd(document, &engine);
  EXPECT_EQ(odd.lbl_IN_LATENCY->text(), "Input latency: N/A");
  EXPECT_EQ(odd.lbl_CONTROL_RATE->text(), "Control rate (FA/SA) : 0/0 Hz");
  // The rate the engine reports, 12345, does not appear: the format line falls back to 44100 Hz
  // while the control rates above read 0.
  EXPECT_EQ(odd.lbl_FORMAT_INT->text(), "Internal : float32 @ 44100 Hz");
}

TEST_F(DocumentDialogs, ThePatchLatencyIsWhatTheMasterTraced) {
  // A module of 64 samples' latency on the way to the first output: the master's trace finds 64.
  kd::test::PatchRig rig;
  auto& source = rig.Add<kd::test::TestSource>(1);
  auto& slow = rig.Add<kd::test::TestScale>(1.0f, 64);
  // The chain is source, slow module, master, each joined at its pin 0. The delay of 64 given to
  // the slow module is then the only one on the path.
  rig.Link(source, 0, slow, 0);
  rig.Link(slow, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);
  // Checks the trace itself before the dialog is involved, so that a failure here points to the
  // rig and not to the label.
  ASSERT_EQ(rig.master->PatchDelay(), 64u);
  document.master = rig.master.get();
  FigureEngine engine(master);
  engine.out = 0;  // no output latency: the line still shows its numbers
  engine.out_ms = 0.0f;
  TZNGUI_DocumentInfo dialog(document, &engine);
  // The labels are already filled, so the pointer is no longer needed for them. The document is a
  // fixture member and outlives the rig that owns the master, so a pointer left here would dangle
  // after the test body.
  document.master = nullptr;
  EXPECT_EQ(dialog.lbl_FORMAT_OUT->text(), "Output : int24pack @ 44100 Hz");
  // 64 / 44100 x 1000 = 1.451 ms.
  EXPECT_EQ(dialog.lbl_PATCH_LATENCY->text(), "Patch latency : 1.45 ms (64 samples)");
  EXPECT_EQ(dialog.lbl_OUT_LATENCY->text(), "Output latency : 0.00 ms (0 samples)");
  // 0 + 11.61 + 1.451 + 0 + 0 ms; 0 + 512 + 64 + 0 + 0 samples.
  EXPECT_EQ(dialog.lbl_TOTAL_LATENCY->text(), "Total latency : 13.06 ms (576 samples)");
  EXPECT_TRUE(dialog.btn_ENABLE_AUDIO->isEnabled());  // a master, and the engine does not run
}

TEST_F(DocumentDialogs, ALongPathIsShortenedFromItsFolders) {
  document.file_path = "/home/performer/shows/2024/winter-tour/rehearsals/second-set/opening_number.kdl";
  TZNGUI_DocumentInfo dialog(document, nullptr);
  // Cuts off the "File : " prefix, because the width limit applies to the path alone and not to
  // the whole label.
  const QString shown = dialog.lbl_FILENAME->text().mid(QStringLiteral("File : ").size());
  EXPECT_TRUE(shown.startsWith("/.../")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/opening_number.kdl")) << shown.toStdString();
  // Measured with the dialog's own font, since the same path can fit or not depending on the font
  // in use.
  EXPECT_LE(QFontMetrics(dialog.font()).horizontalAdvance(shown), TZNGUI_DocumentInfo::kFileNameWidth);
  // A short one stands as it is.
  EXPECT_EQ(ShortenPathToWidth("/shows/a.kdl", dialog.font(), 204), "/shows/a.kdl");
}

TEST_F(DocumentDialogs, ReturnInAFieldStaysThereAndDoneStoresTheFields) {
  document.info.author = "Ann";
  TZNGUI_DocumentInfo dialog(document, nullptr);
  // Each step runs in turn inside the dialog's loop. The first Return goes to the author field and
  // must leave the dialog open, which the third step verifies before it moves the focus to Done
  // for the second Return.
  const kd::forms::ModalResult result = RunModal(dialog, {[&] {
                                                            dialog.ed_AUTHOR->setFocus();
                                                            dialog.ed_AUTHOR->setText("Bea");
                                                          },
                                                          [] { TypeKey(Qt::Key_Return); },
                                                          [&] {
                                                            EXPECT_TRUE(dialog.IsRunningModal());
                                                            dialog.btn_OK->setFocus();
                                                          },
                                                          [] { TypeKey(Qt::Key_Return); }});
  EXPECT_EQ(result, kd::forms::kModalOk);
  EXPECT_EQ(document.info.author, "Ann");  // only StoreFields writes
  // Closing with Done only yields the result; the caller has to call StoreFields afterwards. That
  // call also saves the author as the default name for later documents.
  dialog.StoreFields();
  EXPECT_EQ(document.info.author, "Bea");
  EXPECT_EQ(kd::Config().Get(cfg::CORE_DefaultAuthorName), "Bea");
}

TEST_F(DocumentDialogs, CommentsChangeOnlyAfterDone) {
  document.info.comments = "Start with the pads.";
  {
    // The inner scope destroys the dialog before the document is checked, so a write made as late
    // as its destruction would be noticed too.
    TZNGUI_DocumentComments dialog(document);
    // Escape while the memo has the focus is the memo's; once it has left, Escape cancels.
    const kd::forms::ModalResult result = RunModal(dialog, {[&] {
                                                              dialog.Comments->setFocus();
                                                              dialog.Comments->setPlainText("Changed");
                                                            },
                                                            [] { TypeKey(Qt::Key_Escape); },
                                                            [&] {
                                                              EXPECT_TRUE(dialog.IsRunningModal());
                                                              dialog.btn_OK->setFocus();
                                                            },
                                                            [] { TypeKey(Qt::Key_Escape); }});
    EXPECT_EQ(result, kd::forms::kModalCancel);
  }
  EXPECT_EQ(document.info.comments, "Start with the pads.");
  {
    TZNGUI_DocumentComments dialog(document);
    EXPECT_EQ(dialog.windowTitle(), "Korvanda - Comments");
    RunModal(dialog, {[&] {
                        dialog.Comments->setFocus();
                        dialog.Comments->setPlainText("Line one");
                        // setPlainText leaves the cursor at the start of the text. Without this
                        // move Return would put the new line first and give "\nLine one" instead
                        // of "Line one\n".
                        dialog.Comments->moveCursor(QTextCursor::End);
                      },
                      [] { TypeKey(Qt::Key_Return, "\r"); },  // a new line in the memo, not Done
                      [&] { dialog.btn_OK->click(); }});
  }
  // Unlike the information dialog, this one needs no separate store call: the text is in the
  // document once the dialog has ended with Done.
  EXPECT_EQ(document.info.comments, "Line one\n");
}

TEST_F(DocumentDialogs, ATutorialIsReadOnly) {
  // Set before either dialog is constructed, so both are built for a tutorial. One disables its
  // fields; the other keeps its memo but refuses edits.
  document.tutorial = true;
  TZNGUI_DocumentInfo info(document, nullptr);
  EXPECT_FALSE(info.ed_TITLE->isEnabled());
  EXPECT_FALSE(info.ed_AUTHOR->isEnabled());
  EXPECT_FALSE(info.ed_DATE->isEnabled());
  TZNGUI_DocumentComments comments(document);
  EXPECT_TRUE(comments.Comments->isReadOnly());
}

// Makes no expectations of its own. The dialogs are shown without a modal loop, just long enough
// for SaveToGallery to take each of them with every text field filled.
TEST_F(DocumentDialogs, Gallery) {
  document.file_path = "/home/performer/shows/2024/winter-tour/opening_number.kdl";
  // The values are assigned by position, so reordering the members of the info structure would put
  // these texts into the wrong fields without a compile error.
  document.info = {"Opening", "Ann Example", "Two pads and a pulse.", "1", "2024-11-02"};
  // Gives the ADC line a figure instead of N/A: 32 / 44100 x 1000 = 0.73 ms.
  kd::Config().Set(cfg::SYNC_FineADCLatency, 32);
  FigureEngine engine(master);
  TZNGUI_DocumentInfo info(document, &engine);
  info.show();
  kd::test::SaveToGallery(info, "document_info");
  info.hide();
  TZNGUI_DocumentComments comments(document);
  comments.show();
  kd::test::SaveToGallery(comments, "document_comments");
  comments.hide();
}

// ---- The Live menu's commands ----

class LiveMenu : public DocumentDialogs {
 protected:
  // The order matters: the base SetUp creates the application, which must exist before any widget.
  // The window then gets its dialogs and the core, and the menus are shown last, when there is a
  // document for them to reflect.
  void SetUp() override {
    DocumentDialogs::SetUp();
    owned_window = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    Window().PreCreateDialogs();
    Window().SetCore(&core);
    core.NewDocument();
    Window().ShowDocumentMenus();
  }
  // Undoes SetUp in reverse. The window lets go of the core and is destroyed while core, master
  // and the application still exist, and only then is the configuration reset.
  void TearDown() override {
    Window().SetCore(nullptr);
    owned_window.reset();
    DocumentDialogs::TearDown();
  }
  bool Checked(const char* item) { return Window().Items().Checked(item); }
  // The document the menu commands act on. The inherited member named document is a different
  // object and plays no part in these tests. The reference is valid only while the core has a
  // document, which SetUp ensures.
  TZN_Document& Live() { return *core.Document(); }

  TZarnow core{master, core_callback};
  std::unique_ptr<TZNGUI_MainMenu> owned_window;  // made once the application exists
  TZNGUI_MainMenu& Window() { return *owned_window; }
};

TEST_F(LiveMenu, TimecodeItemsFollowTheLiveFileAndItsDefault) {
  // The items in menu order, each named after the format it chooses.
  QStringList captions;
  // The items are looked up by name, with numbers from 1 to 10 that follow the menu order. The
  // captions pin down which name belongs to which frame rate for the rest of the test.
  for (int n = 1; n <= 10; ++n) captions << Window().Items()["mit_LIVE_TC_" + std::to_string(n)].text();
  EXPECT_EQ(captions, QStringList({"23.976 fps", "24 fps", "24.975 fps", "25 fps", "29.97 fps", "29.97 drop",
                                   "30 fps", "30 drop (non std)", "59.94 fps", "60 fps"}));
  // A new live file takes the defaults (30 fps, one hour): its item and "Set as default" are checked.
  EXPECT_TRUE(Checked("mit_LIVE_TC_7"));
  EXPECT_TRUE(Checked("mit_LIVE_TC_DEFAULT"));
  Window().Items()["mit_LIVE_TC_2"].trigger();  // "24 fps"
  // The stored format number is not the item's position: item 2 stores 0, and item 1, further
  // down, stores 10.
  EXPECT_EQ(Live().timecode_format, 0u);
  EXPECT_TRUE(Checked("mit_LIVE_TC_2"));
  EXPECT_FALSE(Checked("mit_LIVE_TC_7"));
  EXPECT_FALSE(Checked("mit_LIVE_TC_DEFAULT"));

  Window().Items()["mit_LIVE_TC_DEFAULT"].trigger();
  EXPECT_EQ(kd::Config().Get(cfg::CORE_DefaultTimecodeFormat), 0u);
  EXPECT_TRUE(Checked("mit_LIVE_TC_DEFAULT"));
  // A checked item cannot unset the default.
  Window().Items()["mit_LIVE_TC_DEFAULT"].trigger();
  EXPECT_TRUE(Checked("mit_LIVE_TC_DEFAULT"));
  EXPECT_EQ(kd::Config().Get(cfg::CORE_DefaultTimecodeFormat), 0u);

  Window().Items()["mit_LIVE_TC_4"].trigger();  // "25 fps"
  EXPECT_FALSE(Checked("mit_LIVE_TC_DEFAULT"));
  Window().Items()["mit_LIVE_TC_2"].trigger();
  // The check mark is worked out by comparison, not remembered: it went away with 25 fps and
  // returns as soon as the live format equals the stored default again.
  EXPECT_TRUE(Checked("mit_LIVE_TC_DEFAULT"));

  // A format without an item shows none checked, and choosing one then unchecks nothing else.
  Live().timecode_format = 7;
  // The format was written straight into the document, past the menu, so the check marks have to
  // be brought up to date by hand.
  Window().UpdateTimecodeItems();
  EXPECT_EQ(Window().GetTimecodeMenuItem(7), nullptr);
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(Checked(("mit_LIVE_TC_" + std::to_string(i)).c_str())) << i;
  Window().Items()["mit_LIVE_TC_1"].trigger();
  EXPECT_EQ(Live().timecode_format, 10u);
  EXPECT_TRUE(Checked("mit_LIVE_TC_1"));
}

TEST_F(LiveMenu, StartOffsetComesFromTheLockedLocationDialog) {
  std::vector<CLOCK_LOCATION> asked;
  bool confirm = false;
  // Takes the place of the location dialog. The location comes by reference and is overwritten
  // even when the answer is false, so the test can tell whether a cancelled value is wrongly kept.
  // It is copied into asked before the overwrite, to preserve what the window passed in.
  core_callback.Serve(kd::CCB_LOCATION_DIALOG, [&](CLOCK_LOCATION& location, bool locked) {
    EXPECT_TRUE(locked);
    asked.push_back(location);
    location.value = 1000.0;
    return confirm;
  });
  const double before = Live().timecode_offset;
  Window().Items()["mit_LIVE_TC_OFFSET"].trigger();  // cancelled
  EXPECT_EQ(Live().timecode_offset, before);
  confirm = true;
  Window().Items()["mit_LIVE_TC_OFFSET"].trigger();
  EXPECT_EQ(Live().timecode_offset, 1000.0);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].mode, static_cast<uint32_t>(LOCATION_TIMECODE));
  EXPECT_EQ(asked[0].parameter, 3u);
  EXPECT_EQ(asked[0].value, before);
  // The format stays checked; the default no longer matches.
  EXPECT_TRUE(Checked("mit_LIVE_TC_7"));
  // The default covers format and offset together, so the new offset alone is enough to uncheck it
  // although the format is untouched.
  EXPECT_FALSE(Checked("mit_LIVE_TC_DEFAULT"));
}

TEST_F(LiveMenu, EnableAudioPowersOnAndShowsTheInformationAgain) {
  int power_ons = 0;
  // Answers the power-on request in place of a real engine and counts it; the 0 lets the command
  // carry on as after a successful start.
  master.Serve(kd::MCB_POWER_ON, [&]() -> int {
    ++power_ons;
    return 0;
  });
  // Builds a step that presses the button with the given caption in whichever dialog is active
  // when the step runs. If no button matches, it does nothing.
  auto click = [](const char* button) {
    return [button] {
      for (QPushButton* found : kd::test::ActiveModal()->findChildren<QPushButton*>()) {
        if (found->text() == button) found->click();
      }
    };
  };
  // No master: "Enable Audio" is off, so Done is the way out; it stores the title and renames the caption.
  kd::test::RunWhileModal([&] { Window().DocumentInfoCinematic(); },
                          {[] {
                             // Relies on the title being the first line edit among the dialog's
                             // children. Another field placed before it would receive the text
                             // instead.
                             auto* title = kd::test::ActiveModal()->findChildren<QLineEdit*>().at(0);
                             title->setText("Opening");
                           },
                           click("Done")});
  EXPECT_EQ(Live().info.title, "Opening");
  EXPECT_EQ(Window().windowTitle(), "Korvanda - Opening - Untitled.kdl");
  EXPECT_EQ(power_ons, 0);

  // With "Enable Audio" pressed the dialog comes back; Escape then closes it with nothing changed.
  kd::forms::Form* first = nullptr;
  kd::test::RunWhileModal([&] { Window().DocumentInfoCinematic(); }, {[&] {
                            first = dynamic_cast<kd::forms::Form*>(kd::test::ActiveModal());
                            for (QPushButton* found : first->findChildren<QPushButton*>()) {
                              if (found->text() == "Enable Audio") {
                                found->setEnabled(true);  // as with a master module
                                // The dialog that follows is a new one; it is cancelled once it runs.
                                kd::test::RunWhileModal([] {}, {[] {
                                                          // Puts the focus on the dialog itself, so that
                                                          // Escape reaches it and is not taken by one of its
                                                          // fields.
                                                          kd::test::ActiveModal()->setFocus();
                                                          TypeKey(Qt::Key_Escape);
                                                        }});
                                // Pressed only after the steps for the second dialog are set up.
                                // The click ends this dialog, and the next one opens within the
                                // same DocumentInfoCinematic call, leaving no later point to
                                // prepare for it.
                                found->click();
                              }
                            }
                          }});
  // Exactly one request: leaving the second dialog with Escape must not power on again.
  EXPECT_EQ(power_ons, 1);
  EXPECT_EQ(Window().Mode(), GM_PATCH);
}

TEST_F(LiveMenu, CommentsAfterOpeningOnlyWhenThereAreAny) {
  // Without comments nothing is shown: the call returns at once.
  Window().DocumentCommentsCinematic();
  Live().info.comments = "Read me.";
  // Stays false both when no dialog opens and when a dialog of another type does, so the check at
  // the end covers the two cases.
  bool shown = false;
  kd::test::RunWhileModal([&] { Window().DocumentCommentsCinematic(); }, {[&] {
                            shown =
                                dynamic_cast<TZNGUI_DocumentComments*>(kd::test::ActiveModal()) != nullptr;
                            TypeKey(Qt::Key_Escape);
                          }});
  EXPECT_TRUE(shown);
}

}  // namespace
