// The sampler's panel and the sample dialogs: the panel's widgets in their order, the status line shown only
// while powered, the eject key asking for a sample only when powered and unlocked, Play and Stop sending
// their values; the loading-mode and missing-file questions with their answers; the open dialog's filters
// and its information panel.
#include <gmock/gmock.h>
#include <sndfile.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "audio/samples/sample_manager.h"
#include "base/core_requests.h"
#include "gui/dialogs/samples/sample_dialogs.h"
#include "gui/forms/form_style.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/sampler/sampler_panel.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "modules/control/sampler/one_shot_sampler.h"
#include "support/gui/application.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

namespace fs = std::filesystem;

// Member order matters here: the application exists before any widget, and the host is declared
// before the module that is built on it, so it is also destroyed after the module.
struct Fixture {
  Fixture() {
    host.Serve(kd::CCB_FOCUS_MODULE, [](TModule&, TMod_GUI*) {});
    // Counts the request and answers with no ticket, so the tests can see that the panel asked
    // without a sample being loaded.
    host.Serve(kd::CCB_REQUEST_SAMPLE, [this](SAMPLE_TICKET_REQUEST&) -> SAMPLE_TICKET* {
      ++requests;
      return nullptr;
    });
    module = std::make_unique<TModule_OSMTS1>(host);
    InstallPanelMakers();
  }
  // The cast to a reference throws std::bad_cast if the module's panel is of another type, so
  // callers need no null check.
  TModule_OSMTS1_GUI& Panel() const { return dynamic_cast<TModule_OSMTS1_GUI&>(*module->GetGUI()); }

  QApplication& application = kd::test::TestApplication();
  kd::CoreCallback host;
  int requests = 0;
  std::unique_ptr<TModule_OSMTS1> module;
};

TEST(SamplerPanel, ShowsItsControlsAndTheStatusLineOnlyWhilePowered) {
  Fixture f;
  TModule_OSMTS1_GUI& panel = f.Panel();
  EXPECT_EQ(panel.WidthUnits(), 2u);
  EXPECT_EQ(panel.HeightUnits(), 2u);
  EXPECT_EQ(panel.BackgroundName(), "MOD_ROVUDUZ-MTS1_BACK_BMP");
  ASSERT_EQ(panel.Widgets().size(), 7u);  // the eject key is not among them
  // Two neighbouring widgets share the play status port; they differ in the value they send, not
  // in where they send it.
  EXPECT_EQ(panel.Widgets()[1]->BoundPort(), f.module->controlPorts[MTS_PLAY_STATUS].get());
  EXPECT_EQ(panel.Widgets()[2]->BoundPort(), f.module->controlPorts[MTS_PLAY_STATUS].get());
  EXPECT_EQ(panel.Widgets()[4]->BoundPort(), f.module->controlPorts[MTS_VOLUME].get());
  EXPECT_EQ(panel.PlayKey().HintText(), "Play");
  EXPECT_EQ(panel.StopKey().HintText(), "Stop");
  for (const auto& widget : panel.Widgets()) EXPECT_TRUE(panel.rect().contains(widget->geometry()));
  EXPECT_TRUE(panel.rect().contains(panel.StatusLine().geometry()));
  // A tick without power must leave the line empty, which shows that the later caption comes from
  // PowerOn and not from refreshing alone.
  panel.RefreshTick(0);
  EXPECT_EQ(panel.StatusLine().ShownCaption(), "");
  panel.PowerOn();
  panel.RefreshTick(1);
  EXPECT_EQ(panel.StatusLine().ShownCaption(), "RovUduz - please load a sample");
  kd::test::SaveToGallery(panel, "sampler_panel");
  panel.PowerOff();
  // Read with no tick in between: switching off has to clear the text at once.
  EXPECT_TRUE(panel.StatusLine().text().isEmpty());
}

TEST(SamplerPanel, TheEjectKeyAsksForASampleOnlyWhenPoweredAndUnlocked) {
  Fixture f;
  TModule_OSMTS1_GUI& panel = f.Panel();
  auto click = [&] { QTest::mouseClick(&panel.EjectKey(), Qt::LeftButton, {}, {5, 5}); };
  click();
  EXPECT_EQ(f.requests, 0);
  // The module's own flag and the panel's power state are both set before the key is expected to
  // work, here and in the Play and Stop test.
  f.module->powered = true;
  panel.PowerOn();
  // Power is already on, so the lock alone accounts for the count staying at 0.
  panel.Lock();
  click();
  EXPECT_EQ(f.requests, 0);
  panel.Unlock();
  click();
  EXPECT_EQ(f.requests, 1);
}

TEST(SamplerPanel, WidgetsSitAndTuneAsTheirRows) {
  Fixture f;
  TModule_OSMTS1_GUI& panel = f.Panel();
  // One row for each widget, in the panel's order. The first four rows leave out the knob fields,
  // which are then zero and not compared. As an example of the frame, 7 + 57 x 0.7037 = 47.11
  // gives 47, and 7 + 57 x 0.0999991 = 12.69995 gives 13.
  const struct {
    QPoint at;
    uint32_t options;
    float initial, lms, lds;  // knobs only
    int frame;                // 7 + 57 x initial, halves up
  } rows[] = {{{33, 12}, 0},
              {{63, 48}, CO_CONTROL_POPUP},
              {{93, 48}, CO_CONTROL_POPUP},
              {{123, 48}, CO_CONTROL_POPUP},
              {{167, 48}, CO_CONTROL_POPUP, 0.7037f, 0.005f, 0.00005f, 47},
              {{218, 48}, CO_CONTROL_POPUP, 0.0999991f, 0.005f, 0.00001f, 13},
              {{270, 48}, CO_CONTROL_POPUP, 0.0f, 0.01f, 0.00001f, 7}};
  // Checked before the loop, which indexes both lists with the same counter.
  ASSERT_EQ(panel.Widgets().size(), std::size(rows));
  for (size_t idc = 0; idc < std::size(rows); ++idc) {
    const TGUI_Compo& widget = *panel.Widgets()[idc];
    EXPECT_EQ(widget.pos(), rows[idc].at) << idc;
    EXPECT_EQ(widget.Options(), rows[idc].options) << idc;
    // Widgets 0 to 3 are not knobs, and the cast below would throw on them.
    if (idc < 4) continue;
    const auto& knob = dynamic_cast<const TGUI_GPot&>(widget);
    EXPECT_FLOAT_EQ(knob.Position(), rows[idc].initial) << idc;
    EXPECT_FLOAT_EQ(knob.lms, rows[idc].lms) << idc;
    EXPECT_FLOAT_EQ(knob.lds, rows[idc].lds) << idc;
    EXPECT_EQ(knob.Frame(), rows[idc].frame) << idc;
    // The knobs follow the first control ports in order: widget 4 goes with port 0, widget 6 with
    // port 2.
    EXPECT_EQ(knob.BoundPort(), f.module->controlPorts[idc - 4].get()) << idc;
  }
  EXPECT_EQ(panel.Widgets()[0]->BoundPort(), f.module->presets.get());
  EXPECT_EQ(panel.Widgets()[3]->BoundPort(), f.module->controlPorts[MTS_LOOP].get());
  EXPECT_TRUE(dynamic_cast<TGUI_GClickBtnLED&>(*panel.Widgets()[3]).toggle);
  EXPECT_EQ(panel.Widgets()[3]->HintText(), "Loop");
  EXPECT_EQ(panel.EjectKey().pos(), QPoint(36, 49));
  EXPECT_EQ(panel.EjectKey().Options(), uint32_t{CO_CONTROL_POPUP});
  EXPECT_EQ(panel.EjectKey().HintText(), "Load sample...");
  EXPECT_EQ(panel.StatusLine().pos(), QPoint(88, 17));
  EXPECT_EQ(panel.StatusLine().MaxLength(), 30);
}

// Play sends 1 and stop 0 at their press, whatever the port holds; each is lit while the port holds its own.
TEST(SamplerPanel, PlayAndStopSendTheirValuesAndLightByThePort) {
  Fixture f;
  TModule_OSMTS1_GUI& panel = f.Panel();
  TMod_CPORT& status = *f.module->controlPorts[MTS_PLAY_STATUS];
  std::vector<uint32_t> sent;
  // Replaces the port's posting with a recorder that does not store the value, so the port keeps
  // what SetValue gave it, whatever the keys send.
  status.postValue = [&sent](TMod_CPORT&, PostTime, kd::ControlValue value) {
    sent.push_back(value.AsUInt());
  };
  f.module->powered = true;
  panel.PowerOn();
  const auto press = [](TGUI_Compo& key) {
    QTest::mousePress(&key, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(&key, Qt::LeftButton, {}, {5, 5});
  };
  // With the port already at 1, the Play press below would send nothing if the key skipped values
  // that the port holds.
  status.SetValue(kd::ControlValue::FromUInt(1));
  panel.RefreshTick(10);
  EXPECT_EQ(panel.PlayKey().Face(), 1);
  EXPECT_EQ(panel.StopKey().Face(), 0);
  press(panel.PlayKey());
  press(panel.StopKey());
  press(panel.StopKey());
  // The second 0 shows that a repeated Stop is sent again and not merged with the one before.
  EXPECT_EQ(sent, (std::vector<uint32_t>{1, 0, 0}));
  status.SetValue(kd::ControlValue::FromUInt(0));
  panel.RefreshTick(20);
  EXPECT_EQ(panel.PlayKey().Face(), 0);
  EXPECT_EQ(panel.StopKey().Face(), 1);
}

TEST(SampleDialogs, TheModeDialogShowsTheSizesAndLoadsInMemoryMode) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  // The unit changes just above each limit, not on it: 1024 is still in bytes, and 1025 / 1024 =
  // 1.001 shows as 1.00 Kbytes. 1152 / 1024 is exactly 1.125, a tie expected to round up to 1.13.
  // The largest 32-bit value falls one byte short of 4096 Mbytes and rounds to it.
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0.00 bytes"},
               {1024, "1024.00 bytes"},
               {1025, "1.00 Kbytes"},
               {1152, "1.13 Kbytes"},
               {1048576, "1024.00 Kbytes"},
               {1572864, "1.50 Mbytes"},
               {4294967295u, "4096.00 Mbytes"}};
  for (const auto& size : sizes) EXPECT_EQ(ModeSizeText(size.bytes).toStdString(), size.text);
  TZNGUI_SampleManagerModeSelDialog dialog(1572864, 100, 200);
  EXPECT_EQ(dialog.rb_MEM_MODE->text().toStdString(), "Memory resampling mode - size in RAM : 1.50 Mbytes");
  // The other two modes are shown but cannot be chosen, so Return is expected to answer with the
  // memory mode.
  EXPECT_FALSE(dialog.rb_MIX_MODE->isEnabled());
  EXPECT_FALSE(dialog.rb_RT_MODE->isEnabled());
  kd::test::SaveToGallery(dialog, "sample_mode_dialog");
  EXPECT_EQ(kd::test::RunModal(dialog, {[] { kd::test::TypeKey(Qt::Key_Return); }}),
            uint32_t{SDR_MEMORY_MODE});
}

TEST(SampleDialogs, TheMissingFileDialogAnswersByItsButtons) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  // A name of 300 letters without a space gives the memo a text with no blank to wrap at, which
  // the gallery picture then shows.
  const std::string path(300, 'x');
  TZNGUI_SampleManagerFindDialog dialog("/samples/" + path + ".wav");
  EXPECT_FALSE(dialog.btn_AUTO_FIND->isEnabled());
  EXPECT_TRUE(dialog.memo->isReadOnly());
  EXPECT_EQ(dialog.memo->focusPolicy(), Qt::NoFocus);
  kd::test::SaveToGallery(dialog, "sample_missing_dialog");
  EXPECT_EQ(kd::test::RunModal(dialog, {[&] { dialog.btn_MANUAL_FIND->click(); }}),
            uint32_t{SDR_MANUAL_FIND});
  // The same dialog object runs a second time and must give the new button's answer, not the one
  // left from the first run.
  EXPECT_EQ(kd::test::RunModal(dialog, {[&] { dialog.btn_SKIP_ALL->click(); }}), uint32_t{SDR_SKIP_ALL});
}

// A 16-bit WAV file of silence.
void WriteSilentWav(const fs::path& path, int rate, int channels, sf_count_t frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion leaves just this helper, not the test that called it; callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE so that they stop too.
  ASSERT_NE(file, nullptr);
  // Lengths are in frames, with one sample per channel in each: 88200 stereo frames need 176400
  // shorts.
  const std::vector<short> silence(static_cast<size_t>(frames * channels), 0);
  sf_writef_short(file, silence.data(), frames);
  // Closing completes the file, so it has to happen before a dialog reads it.
  sf_close(file);
}

TEST(SampleDialogs, TheOpenDialogDescribesTheSelectedFile) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  // The process id keeps test processes running side by side out of each other's folders.
  const fs::path folder = fs::temp_directory_path() / ("open-audio-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path wav = folder / "TWO.WAV";
  // 88200 frames at 44100 a second make the 2.000 seconds expected below.
  ASSERT_NO_FATAL_FAILURE(WriteSilentWav(wav, 44100, 2, 88200));
  // The temporary stream closes at the end of the statement, so the file is whole by then. Its
  // name fits the filters but its content is no WAV, and "Open" must stay off for it.
  std::ofstream(folder / "bytes.wav") << std::string(1025, 'z');

  TZNGUI_OpenAudioDlg dialog;
  EXPECT_EQ(dialog.nameFilters().size(), 7);
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  dialog.ShowFileInfo(QString::fromStdString(wav.string()));
  EXPECT_EQ(dialog.lbl_LENGTH->text().toStdString(), "Lenght : 2.000 seconds");
  EXPECT_EQ(dialog.lbl_CHANNELS->text().toStdString(), "Channels : 2");
  EXPECT_EQ(dialog.lbl_FORMAT->text().toStdString(), "Format : Linear PCM data - 16 bit @ 44100 Hz");
  ASSERT_NE(dialog.OpenButton(), nullptr);
  EXPECT_TRUE(dialog.OpenButton()->isEnabled());
  // A folder must wipe the facts of the file described before it, leaving the bare label texts.
  dialog.ShowFileInfo(QString::fromStdString(folder.string()));
  EXPECT_EQ(dialog.lbl_TYPE->text().toStdString(), "File type :");
  EXPECT_EQ(dialog.lbl_LENGTH->text().toStdString(), "Lenght :");
  EXPECT_FALSE(dialog.OpenButton()->isEnabled());
  dialog.ShowFileInfo(QString::fromStdString((folder / "bytes.wav").string()));
  EXPECT_FALSE(dialog.OpenButton()->isEnabled());
  dialog.setDirectory(QString::fromStdString(folder.string()));
  // Back to the readable file, so that the labels are filled when their texts are checked for
  // being cut.
  dialog.ShowFileInfo(QString::fromStdString(wav.string()));
  // At its first size, with the folder listed, every text is whole: the list's sizes and types too.
  dialog.show();
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex listed = model->index(QString::fromStdString(folder.string()));
  // The file system model reads folders in the background, so the two files may not be listed yet
  // when the dialog appears.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(listed) == 2; }, 20000));
  // Lets events still pending after the rows arrive be handled before the texts are measured.
  QApplication::processEvents();
  EXPECT_THAT(kd::test::CutTexts(dialog), testing::IsEmpty());
  kd::test::SaveToGallery(dialog, "open_audio_dialog");
  dialog.hide();
  fs::remove_all(folder);
}

// The supported-files entry lists every supported extension whatever its case, the others only their own;
// each run starts on it with the panel's own texts and "Open" off, and Cancel answers no file.
TEST(SampleDialogs, TheOpenDialogFiltersByExtensionAndStartsEachRunAfresh) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  const fs::path folder = fs::temp_directory_path() / ("open-filter-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The content is the same for every file and is no audio, so the lists below can differ by name
  // alone. f.txt should appear under none of the filters tried.
  for (const char* name : {"a.WAVE", "b.aifc", "c.AIF", "d.Wav", "e.ogg", "f.txt"})
    std::ofstream(folder / name) << "x";

  TZNGUI_OpenAudioDlg dialog;
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  // The names the list offers under the filter chosen, once the model has them; the last ones seen else.
  const auto listed = [&](const QString& filter, const QStringList& expected) {
    dialog.selectNameFilter(filter);
    const QModelIndex parent = model->index(QString::fromStdString(folder.string()));
    QStringList names;
    static_cast<void>(QTest::qWaitFor(
        [&] {
          names.clear();
          for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->index(row, 0, parent).data().toString();
          names.sort();
          return names == expected;
        },
        20000));
    return names.join(QLatin1Char(' ')).toStdString();
  };
  dialog.setDirectory(QString::fromStdString(folder.string()));
  const QStringList filters = dialog.nameFilters();
  ASSERT_EQ(filters.size(), 7);
  // Each pair is a position in the filter list and the names it should leave; 0 is the
  // supported-files entry.
  for (const auto& [filter, expected] :
       {std::pair{0, QStringList{"a.WAVE", "b.aifc", "c.AIF", "d.Wav", "e.ogg"}},
        std::pair{1, QStringList{"a.WAVE", "d.Wav"}}, std::pair{2, QStringList{"b.aifc", "c.AIF"}},
        std::pair{4, QStringList{"e.ogg"}}}) {
    EXPECT_EQ(listed(filters[filter], expected), expected.join(QLatin1Char(' ')).toStdString())
        << filters[filter].toStdString();
  }

  // A readable file chosen in the last run leaves nothing behind.
  const fs::path readable = folder / "d.Wav";
  // Overwrites the one-letter d.Wav with real audio, since "Open" has to be on before the run for
  // its reset to show.
  ASSERT_NO_FATAL_FAILURE(WriteSilentWav(readable, 48000, 1, 480));
  dialog.ShowFileInfo(QString::fromStdString(readable.string()));
  ASSERT_NE(dialog.OpenButton(), nullptr);
  ASSERT_TRUE(dialog.OpenButton()->isEnabled());
  // Leaves another filter chosen, so the run has to go back to the first one by itself.
  dialog.selectNameFilter(filters[4]);
  // Queued now but fired from the event loop inside Run, so the checks see the dialog as it has
  // just opened. The reject at the end is what lets Run return.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(dialog.selectedNameFilter(), filters[0]);
    EXPECT_EQ(dialog.lbl_TYPE->text(), "File type :");
    EXPECT_EQ(dialog.lbl_CHANNELS->text(), "Channels :");
    EXPECT_FALSE(dialog.OpenButton()->isEnabled());
    EXPECT_FALSE(dialog.cb_AUTO_PLAY->isEnabled());
    EXPECT_FALSE(dialog.combo_FAVORITES->isEnabled());
    dialog.reject();
  });
  EXPECT_EQ(dialog.Run(folder.string()), "");
  fs::remove_all(folder);
}

// Typing a name with Return takes the file; the completion list that the typing opened goes with the dialog
// instead of staying on screen over whatever comes next.
TEST(SampleDialogs, NoCompletionListOutlivesTheOpenDialog) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  const fs::path folder = fs::temp_directory_path() / ("open-typed-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path wav = folder / "TWO.WAV";
  ASSERT_NO_FATAL_FAILURE(WriteSilentWav(wav, 44100, 2, 441));
  // A second name starting with TW gives the completion two candidates, so the typed letters do
  // not yet settle on one file.
  ASSERT_NO_FATAL_FAILURE(WriteSilentWav(folder / "TWIN.WAV", 44100, 2, 441));

  constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds
  TZNGUI_OpenAudioDlg dialog;
  // This is the object name Qt's own file dialog gives its name field; the search returns null if
  // no child bears it.
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  ASSERT_NE(name->completer(), nullptr);
  // Kept from before the run, so that the same list can be checked once the dialog has closed.
  QWidget* list = name->completer()->popup();
  // The user's hands, inside the dialog's own loop; whatever goes wrong, the dialog is ended.
  QTimer::singleShot(0, &dialog, [&] {
    name->setFocus();
    // The list opens once the folder's names are known; typing again asks anew.
    const bool opened = QTest::qWaitFor(
        [&] {
          name->clear();
          QTest::keyClicks(name, QStringLiteral("TW"));
          return list->isVisible();
        },
        kGuard);
    EXPECT_TRUE(opened) << "typing opened no completion list";
    // Completes the TW left in the field by the last poll to TWO.WAV.
    QTest::keyClicks(name, QStringLiteral("O.WAV"));
    const bool readable = QTest::qWaitFor([&] { return dialog.OpenButton()->isEnabled(); }, kGuard);
    EXPECT_TRUE(readable) << "the typed file was not taken as readable";
    // Without this exit a failed step would leave the dialog open and Run waiting.
    if (!opened || !readable) return dialog.reject();
    QTest::keyClick(name, Qt::Key_Return);
    // Taking the file closes the dialog, so one still visible means that Return was not accepted;
    // it is rejected here to end the loop.
    if (dialog.isVisible()) {
      ADD_FAILURE() << "Return did not take the typed file";
      dialog.reject();
    }
  });
  const std::string chosen = dialog.Run(folder.string());
  EXPECT_EQ(fs::path(chosen), wav);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(list->isVisible());
  fs::remove_all(folder);
}

// Reopened on the file it chose last, the dialog describes that file at once and offers to open it.
TEST(SampleDialogs, TheOpenDialogReopenedOnItsLastFileDescribesIt) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  const fs::path folder = fs::temp_directory_path() / ("open-again-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path wav = folder / "ONE.WAV";
  ASSERT_NO_FATAL_FAILURE(WriteSilentWav(wav, 44100, 1, 44100));
  TZNGUI_OpenAudioDlg dialog;
  // Run 0 chooses the file; run 1 selects nothing and must find it described already, which is why
  // both use one dialog object.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    QTimer::singleShot(0, &dialog, [&] {
      if (run == 0) {
        dialog.selectFile(QString::fromStdString(wav.string()));
        // Called by name because accept is protected in QFileDialog; the meta-object call reaches
        // it as a slot.
        QMetaObject::invokeMethod(&dialog, "accept");
        return;
      }
      // 44100 frames at 44100 a second are exactly one second.
      EXPECT_EQ(dialog.lbl_LENGTH->text().toStdString(), "Lenght : 1.000 seconds");
      EXPECT_EQ(dialog.lbl_CHANNELS->text().toStdString(), "Channels : 1");
      ASSERT_NE(dialog.OpenButton(), nullptr);
      EXPECT_TRUE(dialog.OpenButton()->isEnabled());
      QMetaObject::invokeMethod(&dialog, "accept");
    });
    // Both runs must answer the same path: the first from the selection just made, the second from
    // what the dialog kept.
    EXPECT_EQ(dialog.Run(folder.string()), wav.string());
  }
  fs::remove_all(folder);
}

}  // namespace
