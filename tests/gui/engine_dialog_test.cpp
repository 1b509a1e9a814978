// The engines' own settings dialogs: what they say of their engine, the lists and their edge values, the
// figures the pending choices give, Enter as OK, and the engines filling them from their keys, answering
// from them while they are open and storing them on request.
#include <gmock/gmock.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/requests.h"
#include "core/zarnow.h"
#include "engines/asio/asio_engine.h"
#include "engines/device/device_engine.h"
#include "engines/device/device_engine_row.h"
#include "gui/dialogs/engines/engine_settings_form.h"
#include "gui/dialogs/settings/settings_flags.h"
#include "gui/forms/form_style.h"
#include "gui/forms/message_box.h"
#include "gui/main/main_window.h"
#include "support/gui/application.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

namespace cfg = kd::config;

struct Fixture {
  Fixture() {
    kd::forms::ApplyProgramStyle(application);
    InstallEngineSettingsDialogs();
  }
  // A device engine by display name, with its keys set first.
  WaveEnginePtr Device(const char* name, uint32_t rate, uint32_t size, uint32_t count, uint32_t format) {
    const DeviceEngineRow* row = FindDeviceEngineRow(name);
    EXPECT_TRUE(row) << name;
    kd::Config().Set(row->srate, rate);
    kd::Config().Set(row->bsize, size);
    if (row->bcount) kd::Config().Set(*row->bcount, count);
    kd::Config().Set(row->bitdepth, format);
    return MakeWaveEngine<TDeviceEngine>(master, *row);
  }
  // Runs the engine's DoConfig, acting on its dialog while it is shown, then closing it with Enter.
  void Configure(TWaveEngine& engine, const std::function<void(EngineSettingsForm&)>& act) {
    kd::test::RunWhileModal(
        [&engine] { EXPECT_EQ(engine.DoConfig(), 0u); },
        {[&engine, &act] { act(Form(engine)); }, [] { kd::test::TypeKey(Qt::Key_Return); }});
  }
  static EngineSettingsForm& Form(const TWaveEngine& engine) {
    return dynamic_cast<EngineSettingsForm&>(*engine.ConfigDialog());
  }

  QApplication& application = kd::test::TestApplication();
  kd::CoreCallback core;
  kd::MasterCallback master{core};
};

TEST(EngineDialog, NamesWithoutTheirModeAndInterfaceSuffixes) {
  using K = EngineDialogKind;
  const struct {
    K kind;
    const char* name;
    const char* shown;
  } cases[] = {{K::MmeMultiBuffered, "Rudo Riridiv ERI (single)", "Rudo Riridiv ERI"},
               {K::MmeMultiBuffered, "Vir Ovividu DUZ (multi)", "Vir Ovividu DUZ"},
               {K::MmeDoubleBuffered, "Dade Deriv MME (multi)", "Dade Deriv"},
               {K::MmeDoubleBuffered, "Riviv Ivud MME", "Riviv Ivud"},
               {K::DxMultiBuffered, "Vavuvo RO (multi)", "Vavuvo RO"},
               {K::DxDoubleBuffered, "Sono DX (single)", "Sono"},
               {K::DxDoubleBuffered, "Riviv Ivud MME", "Riviv Ivud MME"},
               {K::Callback, "Zeruz Azur ERAD", "Zeruz Azur ERAD"},
               {K::Callback, "Zeruz ASIO", "Zeruz"}};
  for (const auto& c : cases)
    EXPECT_EQ(EngineSettingsForm::ShortName(c.kind, c.name).toStdString(), c.shown) << c.name;
}

TEST(EngineDialog, LimitsByDeviceCountAndIOClass) {
  Fixture f;
  const struct {
    const char* engine;
    const char* api;
    const char* inputs;
    const char* outputs;
    const char* devices;
    const char* buffers;
  } cases[] = {
      {"Ruredov IR (multi)", "Driver + API type : DSound / MD", "Max number of input devices (stereo) : 16",
       "Max number of output devices (stereo) : 16", "I/O Devices", "Buffers (per device)"},
      {"Vodo VE (single)", "Driver + API type : DSound / SD", "Max number of input channels : 0",
       "Max number of output channels : 32", "Output Device", "Buffers"},
      {"Rudo Riridiv ERI (single)", "Driver + API type : MME / SD", "Max number of input channels : 32",
       "Max number of output channels : 32", "I/O Devices", "Buffers (per device)"},
      {"Dade Deriv MME (multi)", "Driver + API type : MME / MD", "Max number of input devices (stereo) : 0",
       "Max number of output devices (stereo) : 16", "Output Devices", "Buffers (per device)"},
      {"Riviv Ivud MME", "Driver + API type : MME / MD", "Max number of input devices (stereo) : 1",
       "Max number of output devices (stereo) : 1", "I/O Devices", "Buffers (per device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    WaveEnginePtr engine = f.Device(c.engine, 44100, 4096, 4, 2);
    f.Configure(*engine, [&c](EngineSettingsForm& form) {
      EXPECT_EQ(form.windowTitle(), "Korvanda - Wave Engine Configuration");
      EXPECT_EQ(form.lbl_API->text().toStdString(), c.api);
      EXPECT_EQ(form.lbl_WI_COUNT->text().toStdString(), c.inputs);
      EXPECT_EQ(form.lbl_WO_COUNT->text().toStdString(), c.outputs);
      EXPECT_EQ(form.group_DEVICES->title().toStdString(), c.devices);
      EXPECT_EQ(form.group_BUFFERS->title().toStdString(), c.buffers);
      EXPECT_FALSE(form.pic_ENGINE->pixmap().isNull());
    });
    engine->EndConfig(false);
  }
}

TEST(EngineDialog, FiguresOfThePendingChoices) {
  Fixture f;
  // A three-buffer duplex MME engine: input one block, output two.
  WaveEnginePtr duplex = f.Device("Vuza Zeva RIR", 44100, 512, 3, 2);
  f.Configure(*duplex, [](EngineSettingsForm& form) {
    EXPECT_EQ(form.lbl_MODE->text(), "Mode : single threaded / callbacks");
    EXPECT_EQ(form.lbl_LATENCY->text(), "I/O: 12ms/23ms");
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): 86/44100");
    EXPECT_EQ(form.lbl_XRUNS->text(), "X-Runs detected: 0");
    form.SetBufferSize(32768);
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): 1/44100");
    form.SetSampleRate(22050);
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): N/A");
    // The bit depth changes no figure, and the pending choices are what the engine answers for the dialog.
    form.SetSampleFormat(5);
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): N/A");
    form.combo_SRATE->setCurrentIndex(-1);
    EXPECT_EQ(form.lbl_LATENCY->text(), "I/O: N/A");
  });
  EXPECT_EQ(duplex->GetOutputBufferSize(true), 32768u);
  EXPECT_EQ(duplex->GetOutputBufferSize(false), 512u);
  EXPECT_EQ(duplex->GetOutputSampleFormat(true), 5u);
  duplex->EndConfig(false);

  // Output only: "Output : " and the output milliseconds; 2 x 4096 frames at 48 kHz ring one block late.
  WaveEnginePtr output = f.Device("Vodo VE (single)", 48000, 8192, 2, 2);
  f.Configure(*output, [](EngineSettingsForm& form) {
    EXPECT_EQ(form.lbl_MODE->text(), "Mode : single threaded / events");
    EXPECT_EQ(form.combo_BCOUNT->currentText(), "2");
    EXPECT_EQ(form.GetBufferSize(), 4096u);
    EXPECT_EQ(form.lbl_LATENCY->text(), "Output : 85ms");
  });
  output->EndConfig(false);
}

// One picture of each kind of device engine's dialog, as first shown.
TEST(EngineDialog, GalleryEveryDeviceKind) {
  Fixture f;
  const struct {
    const char* engine;
    uint32_t count;
    const char* picture;
  } cases[] = {{"Dade Deriv MME (multi)", 2, "engine_dialog_mme_2b"},
               {"Vuza Zeva RIR", 3, "engine_dialog_mme_mb"},
               {"Varure Zezovu VEV", 2, "engine_dialog_mme_polling"},
               {"Ruredov IR (multi)", 2, "engine_dialog_dx_2b"},
               {"Vavuvo RO (multi)", 4, "engine_dialog_dx_mb"},
               {"Rudovura Zoraruviv IDU", 3, "engine_dialog_mme_long_name"}};
  for (const auto& c : cases) {
    WaveEnginePtr engine = f.Device(c.engine, 44100, 4 * 512, c.count, 2);
    f.Configure(*engine, [&c](EngineSettingsForm& form) {
      // Every text whole, the engine's name beside its picture included.
      EXPECT_THAT(kd::test::CutTexts(form), testing::IsEmpty()) << c.engine;
      kd::test::SaveToGallery(form, c.picture);
    });
    engine->EndConfig(false);
  }
}

TEST(EngineDialog, ListsLeaveValuesTheyDoNotOffer) {
  Fixture f;
  WaveEnginePtr engine = f.Device("Vuza Zeva RIR", 44100, 100, 2, 0);
  f.Configure(*engine, [](EngineSettingsForm& form) {
    EXPECT_EQ(form.GetBufferSize(), 0u);   // 100 is not in the list
    EXPECT_EQ(form.GetBufferCount(), 0u);  // the designed list starts at 3
    EXPECT_EQ(form.GetSampleFormat(), 0u);
    // First shown with the engine's own figures, which keep a block to at least 32 frames.
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): 441/44100");
    form.SetSampleRate(11025);
    EXPECT_EQ(form.GetSampleRate(), 44100u);
    form.SetSampleFormat(6);
    EXPECT_EQ(form.GetSampleFormat(), 0u);
    form.SetBufferCount(32);
    EXPECT_EQ(form.GetBufferCount(), 32u);
    form.SetBufferCount(33);
    EXPECT_EQ(form.GetBufferCount(), 0u);
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): N/A");
  });
  // Storing lists without a selection keeps what the keys hold.
  const DeviceEngineRow& row = *FindDeviceEngineRow("Vuza Zeva RIR");
  engine->EndConfig(true);
  EXPECT_EQ(kd::Config().Get(row.bsize), 100u);
  EXPECT_EQ(kd::Config().Get(*row.bcount), 2u);
  EXPECT_EQ(kd::Config().Get(row.srate), 44100u);
}

TEST(EngineDialog, PollingEnginesOfferTwoBuffers) {
  Fixture f;
  for (const char* name : {"Varure Zezovu VEV", "Vuzud UZ", "Zidev ED"}) {
    SCOPED_TRACE(name);
    const bool dx = FindDeviceEngineRow(name)->api == DRIVER_DX;
    for (uint32_t count : {2u, 32u}) {
      WaveEnginePtr engine = f.Device(name, 44100, dx ? 512 * count : 512, count, 2);
      f.Configure(*engine, [count](EngineSettingsForm& form) {
        EXPECT_EQ(form.lbl_MODE->text(), "Mode : single threaded / polling");
        EXPECT_EQ(form.combo_BCOUNT->itemText(0), "2");
        EXPECT_EQ(form.combo_BCOUNT->itemText(30), "32");
        EXPECT_EQ(form.combo_BCOUNT->count(), 31);
        EXPECT_EQ(form.GetBufferCount(), count);
        EXPECT_EQ(form.GetBufferSize(), 512u);
      });
      engine->EndConfig(false);
    }
  }
  // Choosing two buffers stores the count and, for DirectSound, a ring of two blocks.
  const DeviceEngineRow& row = *FindDeviceEngineRow("Vuzud UZ");
  WaveEnginePtr engine = f.Device("Vuzud UZ", 44100, 4096, 4, 2);
  f.Configure(*engine, [](EngineSettingsForm& form) { form.combo_BCOUNT->setCurrentIndex(0); });
  engine->EndConfig(true);
  EXPECT_EQ(kd::Config().Get(*row.bcount), 2u);
  EXPECT_EQ(kd::Config().Get(row.bsize), 2u * 1024u);
}

TEST(EngineDialog, ChoicesStayPendingUntilStored) {
  Fixture f;
  const DeviceEngineRow& row = *FindDeviceEngineRow("Vavuvo RO (multi)");
  // A DirectSound "bsize" holds the ring: 4 blocks of 1024 frames.
  WaveEnginePtr engine = f.Device("Vavuvo RO (multi)", 48000, 4096, 4, 2);
  EXPECT_FALSE(engine->HasConfigDialog());
  f.Configure(*engine, [](EngineSettingsForm& form) {
    EXPECT_EQ(form.lbl_NAME->text(), "Vavuvo RO");
    EXPECT_EQ(form.GetBufferSize(), 1024u);
    EXPECT_EQ(form.GetBufferCount(), 4u);
    form.SetBufferCount(8);
    form.SetBufferSize(256);
    form.SetSampleRate(96000);
  });
  ASSERT_TRUE(engine->HasConfigDialog());
  EXPECT_EQ(engine->GetOutputBufferCount(true), 8u);
  EXPECT_EQ(engine->GetOutputLatency(true), 7u * 256u);
  EXPECT_EQ(kd::Config().Get(row.bsize), 4096u);
  // A second look shows the pending choices, not the keys'.
  f.Configure(*engine, [](EngineSettingsForm& form) {
    EXPECT_EQ(form.GetBufferSize(), 256u);
    EXPECT_EQ(form.GetSampleRate(), 96000u);
  });
  engine->EndConfig(true);
  EXPECT_FALSE(engine->HasConfigDialog());
  EXPECT_EQ(kd::Config().Get(row.bsize), 8u * 256u);
  EXPECT_EQ(kd::Config().Get(*row.bcount), 8u);
  EXPECT_EQ(kd::Config().Get(row.srate), 96000u);
  // Without storing, the keys stay.
  f.Configure(*engine, [](EngineSettingsForm& form) { form.SetBufferCount(3); });
  engine->EndConfig(false);
  EXPECT_EQ(kd::Config().Get(*row.bcount), 8u);
}

TEST(EngineDialog, EnterAnywhereClosesWithOk) {
  Fixture f;
  WaveEnginePtr engine = f.Device("Vuza Zeva RIR", 44100, 512, 3, 2);
  kd::test::RunWhileModal([&engine] { engine->DoConfig(); }, {[&engine] {
                            Fixture::Form(*engine).combo_BSIZE->setFocus();
                            kd::test::TypeKey(Qt::Key_Return);
                          }});
  EXPECT_EQ(Fixture::Form(*engine).Result(), kd::forms::kModalOk);
  EXPECT_FALSE(Fixture::Form(*engine).isVisible());
  engine->EndConfig(false);
}

// Escape and the other keys reach the control and close nothing, in every kind; Enter then closes.
TEST(EngineDialog, EscapeAndOtherKeysCloseNothing) {
  Fixture f;
  WaveEnginePtr engines[] = {f.Device("Vuza Zeva RIR", 44100, 512, 3, 2),
                             f.Device("Ruredov IR (single)", 44100, 1024, 2, 2),
                             MakeWaveEngine<TWE_ASIO_2B_CBK_IO>(f.master)};
  for (WaveEnginePtr& engine : engines) {
    SCOPED_TRACE(engine->Name());
    bool open_after_keys = false;
    kd::test::RunWhileModal([&engine] { engine->DoConfig(); },
                            {[&engine] {
                               Fixture::Form(*engine).combo_SRATE->setFocus();
                               kd::test::TypeKey(Qt::Key_Escape);
                             },
                             [] { kd::test::TypeKey(Qt::Key_Space, QStringLiteral(" ")); },
                             [] { kd::test::TypeKey(Qt::Key_Escape); },
                             [&engine, &open_after_keys] {
                               open_after_keys = Fixture::Form(*engine).IsRunningModal();
                               QWidget* popup = QApplication::activePopupWidget();
                               if (popup) popup->close();
                               Fixture::Form(*engine).btn_OK->setFocus();
                               kd::test::TypeKey(Qt::Key_Return);
                             }});
    EXPECT_TRUE(open_after_keys);
    EXPECT_EQ(Fixture::Form(*engine).Result(), kd::forms::kModalOk);
    engine->EndConfig(false);
  }
}

// The count and size lists drop down 16 rows at most: the 30 counts scroll.
TEST(EngineDialog, ListsDropDownSixteenRowsAtMost) {
  Fixture f;
  WaveEnginePtr engine = f.Device("Vuza Zeva RIR", 44100, 512, 3, 2);
  kd::test::RunWhileModal([&engine] { engine->DoConfig(); }, {[&engine] {
                            EngineSettingsForm& form = Fixture::Form(*engine);
                            for (QComboBox* list : {form.combo_BCOUNT, form.combo_BSIZE}) {
                              list->showPopup();
                              QApplication::processEvents();
                              QAbstractItemView* view = list->view();
                              const int row = view->sizeHintForRow(0);
                              ASSERT_GT(row, 0);
                              // Rows wholly or partly visible in the drop-down.
                              const int shown = (view->viewport()->height() + row - 1) / row;
                              EXPECT_LE(shown, 16) << list->objectName().toStdString();
                              EXPECT_GE(shown, std::min(list->count(), 16) - 1)
                                  << list->objectName().toStdString();
                              list->hidePopup();
                            }
                            form.btn_OK->click();
                          }});
  engine->EndConfig(false);
}

TEST(EngineDialog, CallbackEngineDriverOrCustomConfiguration) {
  Fixture f;
  kd::Config().Set(cfg::ASIO_TLconfOverride, false);
  kd::Config().Set(cfg::ASIO_TLbsize, 512u);
  kd::Config().Set(cfg::ASIO_TLsrate, 44100u);
  WaveEnginePtr engine = MakeWaveEngine<TWE_ASIO_2B_CBK_IO>(f.master);
  f.Configure(*engine, [](EngineSettingsForm& form) {
    EXPECT_EQ(form.lbl_NAME->text(), "Zeruz Azur ERAD");
    EXPECT_EQ(form.lbl_MODE->text(), "Mode : single threaded / callback");
    EXPECT_EQ(form.lbl_WI_COUNT->text(), "Max number of input channels : 2");
    EXPECT_EQ(form.group_BUFFERS->title(), "Buffers (per channel)");
    EXPECT_TRUE(form.rb_DCONFIG->isChecked());
    EXPECT_TRUE(form.btn_CPANEL->isEnabled());
    EXPECT_FALSE(form.combo_BSIZE->isEnabled());
    EXPECT_FALSE(form.combo_SRATE->isEnabled());
    EXPECT_EQ(form.lbl_LATENCY->text(), "I/O: N/A");
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): N/A");
    form.rb_CCONFIG->click();
    EXPECT_FALSE(form.btn_CPANEL->isEnabled());
    EXPECT_TRUE(form.combo_BSIZE->isEnabled());
    EXPECT_TRUE(form.combo_SRATE->isEnabled());
    EXPECT_EQ(form.lbl_LATENCY->text(), "I/O: 12ms/12ms");
    EXPECT_EQ(form.lbl_CRATE->text(), "Control rate (FA/SA): 86/44100");
    QApplication::processEvents();  // the new figures laid out
    kd::test::SaveToGallery(form, "engine_dialog_callback");
    form.SetBufferSize(100);
    EXPECT_EQ(form.lbl_LATENCY->text(), "I/O: N/A");
    form.SetBufferSize(256);
    form.SetSampleRate(48000);
  });
  EXPECT_EQ(engine->GetOutputBufferSize(true), 256u);
  EXPECT_EQ(engine->GetOutputBufferSize(false), 0u);  // this engine runs on the driver's configuration
  engine->EndConfig(true);
  EXPECT_TRUE(kd::Config().Get(cfg::ASIO_TLconfOverride));
  EXPECT_EQ(kd::Config().Get(cfg::ASIO_TLbsize), 256u);
  EXPECT_EQ(kd::Config().Get(cfg::ASIO_TLsrate), 48000u);
  kd::Config().Set(cfg::ASIO_TLconfOverride, false);
}

// The main window with a core, its settings reachable: ConfigureRow opens the settings on the "Wave Engines"
// sheet, lets `look` see the sheet, presses the Configure button of a class's row, sets the buffer size in
// the engine's own dialog and closes it with Enter, checks the row's figure and closes the settings with OK.
// It answers the name that the engine's dialog showed.
struct SettingsHost {
  explicit SettingsHost(Fixture& f)
      : served((f.core.Serve(kd::CCB_MESSAGE_BOX, [](MESSAGE_BOX_PARAMS&) {}), true)),
        window(f.master, f.core),
        core(f.master, f.core) {
    window.SetCore(&core);
    window.PreCreateDialogs();
  }
  ~SettingsHost() {
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }

  std::string ConfigureRow(const QString& word, uint32_t frames,
                           const std::function<void(QWidget&)>& look = {}) {
    std::string engine_name;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* form = dynamic_cast<EngineSettingsForm*>(kd::test::ActiveModal());
      if (!form || !form->IsRunningModal()) return;
      answer.stop();
      engine_name = form->lbl_NAME->text().toStdString();
      form->SetBufferSize(frames);
      kd::test::TypeKey(Qt::Key_Return);
    });
    kd::test::RunWhileModal(
        [&] { window.ConfigCinematic(kd::settings::SHEET_WAVE_ENGINES); },
        {[&] {
           QWidget* dialog = kd::test::ActiveModal();
           ASSERT_NE(dialog, nullptr);
           if (look) look(*dialog);
           auto* configure = dialog->findChild<QPushButton*>(QStringLiteral("btn_WE_%1_CONFIGURE").arg(word));
           ASSERT_NE(configure, nullptr);
           ASSERT_TRUE(configure->isEnabled());
           answer.start(10);
           configure->click();
           EXPECT_FALSE(engine_name.empty());
           auto* size = dialog->findChild<QLabel*>(QStringLiteral("lbl_WE_%1_BUFFER_SIZE").arg(word));
           ASSERT_NE(size, nullptr);
           EXPECT_EQ(size->text(), QStringLiteral("Buffer size (samples): %1").arg(frames));
         },
         [&] {
           QWidget* dialog = kd::test::ActiveModal();
           ASSERT_NE(dialog, nullptr);
           dialog->findChild<QPushButton*>("btn_OK")->click();
         }});
    return engine_name;
  }

  bool served;
  TZNGUI_MainMenu window;
  TZarnow core;
};

// From the settings' "Wave Engines" sheet: Configure opens the engine's own dialog, the sheet's figures show
// its pending choices, and applying the settings stores them.
TEST(EngineDialog, ReachedFromTheWaveEnginesSheetAndStoredWithIt) {
  kd::Config().ResetToDefaults();
  Fixture f;
  {
    SettingsHost host(f);
    const std::string engine_name = host.ConfigureRow(QStringLiteral("NISO"), 1024);
    const std::string stored = kd::Config().Get(cfg::MME_PrefNISO);
    const DeviceEngineRow* row = FindDeviceEngineRow(stored);
    ASSERT_NE(row, nullptr) << stored;
    EXPECT_EQ(EngineSettingsForm::ShortName(EngineDialogKind::MmeDoubleBuffered, stored).toStdString(),
              engine_name);
    EXPECT_EQ(kd::Config().Get(row->bsize), row->api == DRIVER_MME ? 1024u : 2048u);
  }
  kd::Config().ResetToDefaults();
}

// With a document that plays only outputs, the settings offer the output-only rows: the row of the class the
// document needs has each output-only device engine's own dialog behind its Configure button (the duplex rows
// stay greyed), and applying the settings stores what was chosen in it.
TEST(EngineDialog, EachOutputOnlyEngineIsConfiguredFromTheRowOfItsClass) {
  Fixture f;
  SettingsHost host(f);
  int configured = 0;
  for (auto family : {MMEEngineRows(), DXEngineRows()}) {
    for (const DeviceEngineRow& row : family) {
      if (row.duplex) continue;
      SCOPED_TRACE(row.name);
      kd::Config().ResetToDefaults();
      const bool mme = row.api == DRIVER_MME;
      const bool multi = row.layout == DeviceLayoutKind::Multi;
      const bool many = row.io_class == IO_NIMO;
      kd::Config().Set(cfg::CORE_PrefDriverType, static_cast<uint32_t>(row.api));
      kd::Config().Set(mme ? cfg::MME_PrefWEST : cfg::DX_PrefWEST, multi ? 1u : 0u);
      const cfg::Key<cfg::Kind::String> preference = !many   ? (mme ? cfg::MME_PrefNISO : cfg::DX_PrefNISO)
                                                     : multi ? (mme ? cfg::MME_PrefNIMO : cfg::DX_PrefNIMO)
                                                             : (mme ? cfg::SMME_PrefNIMO : cfg::SDX_PrefNIMO);
      kd::Config().Set(preference, std::string(row.name));
      // Two or four outputs, no input.
      CONNECTION_GRID grid;
      for (int c = 0; c < (many ? 4 : 2); ++c) grid.output_flags[c] = kGridUsed;
      host.core.WaveEngines().DetermineEngineClass(grid);
      ASSERT_EQ(host.core.WaveEngines().IOClass(), static_cast<uint32_t>(row.io_class));
      const QString word = many ? QStringLiteral("NIMO") : QStringLiteral("NISO");
      const uint32_t chosen = kd::Config().Get(row.bsize) == 1024 ? 512 : 1024;
      host.ConfigureRow(word, chosen, [&](QWidget& dialog) {
        auto* engine = dialog.findChild<QComboBox*>(QStringLiteral("combo_WE_%1_ENGINE").arg(word));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->currentText().toStdString(), row.name);
        for (const char* duplex : {"SISO", "MIMO"}) {
          auto* other = dialog.findChild<QPushButton*>(QStringLiteral("btn_WE_%1_CONFIGURE").arg(duplex));
          ASSERT_NE(other, nullptr);
          EXPECT_FALSE(other->isEnabled()) << duplex;
        }
      });
      if (testing::Test::HasFatalFailure()) break;
      // A DirectSound key holds the whole ring: the block the dialog shows times the block count.
      const uint32_t blocks = row.bcount ? kd::Config().Get(*row.bcount) : 2;
      EXPECT_EQ(kd::Config().Get(row.bsize), mme ? chosen : blocks * chosen) << blocks;
      EXPECT_EQ(kd::Config().Get(preference), row.name);
      ++configured;
    }
  }
  EXPECT_EQ(configured, 14);
  kd::Config().ResetToDefaults();
}

// Another engine picked in a class after Configure: the sheet asks whether to save the first engine's
// choices only when they differ from what is stored.
TEST(EngineDialog, SwitchingEnginesAsksToSaveOnlyChangedChoices) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "changed" : "unchanged");
    Fixture f;
    kd::Config().ResetToDefaults();
    SettingsHost host(f);
    std::string first;
    const uint32_t stored = kd::Config().Get(FindDeviceEngineRow(kd::Config().Get(cfg::MME_PrefNISO))->bsize);
    // Answers each engine dialog: the first one's size changed or left, both closed with Enter.
    QTimer answer;
    int dialogs = 0;
    std::vector<std::string> asked;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = dynamic_cast<TZNGUI_MessageBox*>(kd::test::ActiveModal());
          box && box->IsRunningModal()) {
        asked.push_back(box->TextMemo()->toPlainText().toStdString());
        box->Button(1)->click();  // No: the engine's choices are dropped
        return;
      }
      auto* form = dynamic_cast<EngineSettingsForm*>(kd::test::ActiveModal());
      if (!form || !form->IsRunningModal()) return;
      if (dialogs++ == 0 && change) form->SetBufferSize(stored == 1024 ? 512 : 1024);
      kd::test::TypeKey(Qt::Key_Return);
    });
    answer.start(10);
    kd::test::RunWhileModal([&] { host.window.ConfigCinematic(kd::settings::SHEET_WAVE_ENGINES); },
                            {[&] {
                               QWidget* dialog = kd::test::ActiveModal();
                               ASSERT_NE(dialog, nullptr);
                               auto* engine = dialog->findChild<QComboBox*>("combo_WE_NISO_ENGINE");
                               auto* configure = dialog->findChild<QPushButton*>("btn_WE_NISO_CONFIGURE");
                               ASSERT_TRUE(engine && configure);
                               first = engine->currentText().toStdString();
                               configure->click();
                               engine->setCurrentIndex((engine->currentIndex() + 1) % engine->count());
                               ASSERT_NE(engine->currentText().toStdString(), first);
                               configure->click();
                             },
                             [&] {
                               QWidget* dialog = kd::test::ActiveModal();
                               ASSERT_NE(dialog, nullptr);
                               dialog->findChild<QPushButton*>("btn_CANCEL")->click();
                             }});
    EXPECT_EQ(dialogs, 2);
    const std::string question = "Save " + first + " engine config?";
    EXPECT_EQ(std::count(asked.begin(), asked.end(), question), change ? 1 : 0);
    // No was answered: the stored size stands.
    EXPECT_EQ(kd::Config().Get(FindDeviceEngineRow(first)->bsize), stored);
  }
  kd::Config().ResetToDefaults();
}

}  // namespace
