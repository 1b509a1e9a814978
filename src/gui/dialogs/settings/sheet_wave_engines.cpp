/*
 * Lets the user pick, inspect and configure a wave engine for each of four input/output classes,
 * with one panel per class. Choices are kept in PendingEngineNames, which Fill loads from sixteen
 * configuration keys and Apply writes back; PendingIndex maps class, driver family and device mode
 * to an entry. UpdateDriver refills the engine lists and passes each on to UpdateEngineDisplay,
 * which records the selection and shows the figures. Engines being configured live in one slot per
 * class, either owned by the slot or borrowed by name from the running core. A timer refreshes the
 * x-run counts and the coloured frame of the running engine.
 */
#include "gui/dialogs/settings/sheet_wave_engines.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "base/config.h"
#include "base/log.h"
#include "base/request_types.h"
#include "base/sample_format.h"
#include "base/types.h"
#include "core/zarnow.h"
#include "engines/engine_catalogue.h"
#include "gui/dialogs/engines/engine_settings_form.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/dialogs/settings/sheet_audio_devices.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// This table and kClassWords are indexed by the ENGINE_IO_CLASS value, so their order must follow
// the enum: NISO, SISO, NIMO, MIMO.
constexpr std::array<const char*, 4> kClassTitles{
    "No input single output engine (NISO)", "Single input single output engine (SISO)",
    "No input multiple outputs engine (NIMO)", "Multiple inputs multiple outputs engine (MIMO)"};
constexpr std::array<const char*, 4> kClassWords{"NISO", "SISO", "NIMO", "MIMO"};
constexpr ENGINE_IO_CLASS kClasses[] = {IO_NISO, IO_SISO, IO_NIMO, IO_MIMO};

// The sixteen keys: per family NISO, SISO, then NIMO and MIMO with several devices and with one device (the
// callback family has one key for each class).
constexpr std::array<cfg::Key<cfg::Kind::String>, 16> kEngineKeys{
    cfg::MME_PrefNISO,  cfg::MME_PrefSISO,  cfg::MME_PrefNIMO,  cfg::SMME_PrefNIMO,
    cfg::MME_PrefMIMO,  cfg::SMME_PrefMIMO, cfg::DX_PrefNISO,   cfg::DX_PrefSISO,
    cfg::DX_PrefNIMO,   cfg::SDX_PrefNIMO,  cfg::DX_PrefMIMO,   cfg::SDX_PrefMIMO,
    cfg::ASIO_PrefNISO, cfg::ASIO_PrefSISO, cfg::ASIO_PrefNIMO, cfg::ASIO_PrefMIMO};

// Classes with inputs; for the others the input figures are shown as zero or N/A and the engine is
// not asked for them.
bool Duplex(ENGINE_IO_CLASS io_class) { return io_class == IO_SISO || io_class == IO_MIMO; }
// Classes for which the device mode matters. They have separate lists and separate keys for one
// and for several devices in the MME and DirectSound families.
bool ManyChannels(ENGINE_IO_CLASS io_class) { return io_class == IO_NIMO || io_class == IO_MIMO; }

// Whether a catalogue row belongs to a class's list.
bool Offers(const ENGINE_ENTRY& row, ENGINE_IO_CLASS io_class, uint32_t family, uint32_t device_mode) {
  // A row without a make entry is never offered, whatever its class.
  if (row.driver_type != family || !row.make) return false;
  if (family == DRIVER_ASIO) {
    // The callback engines serve the output-only classes with their duplex engine.
    return row.io_class == (ManyChannels(io_class) ? IO_MIMO : IO_SISO);
  }
  if (row.io_class != io_class) return false;
  if (!ManyChannels(io_class)) return true;
  // Mode 1 asks for the engines that drive several devices; any other value gives the
  // single-device ones. PendingIndex and EnginePictureName use the same reading of 1.
  return row.device_mode == (device_mode == 1 ? DeviceMode::Multiple : DeviceMode::Single);
}

// A figure in whole milliseconds, or N/A for none.
QString Milliseconds(const char* what, float ms) {
  // Only an exact zero is N/A. The rest is rounded to whole numbers, so 11.6 shows as "12 ms" and
  // 0.3 as "0 ms".
  if (ms == 0.0f) return QStringLiteral("%1: N/A").arg(QString::fromUtf8(what));
  return QStringLiteral("%1: %2 ms").arg(QString::fromUtf8(what)).arg(static_cast<double>(ms), 0, 'f', 0);
}

}  // namespace

// Names come out in catalogue order, and EnginePictureName numbers its pictures by position in
// this list, so reordering the catalogue changes which picture an engine gets. A class or family
// out of range gives an empty list.
QStringList EngineNames(ENGINE_IO_CLASS io_class, uint32_t family, uint32_t device_mode) {
  QStringList names;
  if (io_class > IO_MIMO || family > DRIVER_ASIO) return names;
  for (const ENGINE_ENTRY& row : EngineCatalogue())
    if (Offers(row, io_class, family, device_mode)) names << QString::fromUtf8(row.name);
  return names;
}

// Up to two x-runs on either side are tolerated before the frame turns red. Otherwise the frame is
// the picture's corner colour with 10 added to each channel and capped at 255: (250, 100, 0)
// becomes (255, 110, 10).
QColor EngineStatusFrameColour(uint32_t input_xruns, uint32_t output_xruns, bool failed, QColor corner) {
  if (failed || input_xruns > 2 || output_xruns > 2) return QColor(255, 0, 0);
  auto lighter = [](int channel) { return std::min(channel + 0x0A, 255); };
  return QColor(lighter(corner.red()), lighter(corner.green()), lighter(corner.blue()));
}

// Builds a resource name from class, family and the engine's 1-based place in its list. The second
// engine for NIMO on MME gives "BMP_WE_NIMO_MME_2" with several devices and "BMP_WE_NIMO_SMME_2"
// with one. A name that is found in neither lookup gets the "no engine" picture.
std::string EnginePictureName(const std::string& name) {
  // A name without an engine follows the engines of its ASIO group.
  if (const ENGINE_PICTURE_ONLY* extra = FindPictureOnlyEntry(name)) {
    // The number is one past the last listed engine: with three names in the list the picture is
    // number 4.
    const auto number = EngineNames(extra->io_class, DRIVER_ASIO, 0).size() + 1;
    return "BMP_WE_" + std::string(kClassWords[extra->io_class]) + "_ASIO_" + std::to_string(number);
  }
  const ENGINE_ENTRY* entry = FindEngineEntry(name);
  if (!entry || entry->io_class > IO_MIMO || entry->driver_type > DRIVER_ASIO) return "WE_NO_ENGINE_PIX";
  static constexpr const char* kFamilies[] = {"MME", "DX", "ASIO"};
  std::string family = kFamilies[entry->driver_type];
  uint32_t mode = 0;
  if (entry->device_mode == DeviceMode::Single) family = "S" + family;
  // The list is asked for with the entry's own mode, not the one pending in the dialog, so the
  // picture does not depend on the current device settings.
  if (entry->device_mode == DeviceMode::Multiple) mode = 1;
  const QStringList list = EngineNames(entry->io_class, entry->driver_type, mode);
  const auto number = list.indexOf(QString::fromUtf8(entry->name)) + 1;
  return "BMP_WE_" + std::string(kClassWords[entry->io_class]) + "_" + family + "_" + std::to_string(number);
}

// Creates the four panels with empty texts and lists; Fill and UpdateDriver supply the contents.
// Each panel is stored at the index of its class, and the connected lambdas capture the class by
// value because they run long after the loop has ended.
WaveEnginesSheet::WaveEnginesSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_WAVE_ENGINES) {
  InstallEngineSettingsDialogs();
  Page()->setSpacing(3);
  const QFont small = kd::skin::PixelFont(kd::skin::kSansCondensed, 10);
  for (ENGINE_IO_CLASS io_class : kClasses) {
    Panel& panel = panels_[io_class];
    const QString word = QString::fromUtf8(kClassWords[io_class]);
    panel.group = new QFrame(this);
    panel.group->setObjectName(QStringLiteral("group_WE_") + word);
    panel.group->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(panel.group);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    panel.img = new QLabel(panel.group);
    panel.img->setObjectName(QStringLiteral("img_WE_") + word);
    panel.img->setFixedSize(104, 104);
    panel.img->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel.img->setAlignment(Qt::AlignCenter);
    panel.title = Label(QString(), nullptr);
    panel.title->setObjectName(QStringLiteral("lbl_WE_%1_ENGINE").arg(word));
    panel.engine = Combo(QStringLiteral("combo_WE_%1_ENGINE").arg(word).toUtf8().constData(), {});
    panel.engine->setToolTip(QStringLiteral("Press \"Description\" to learn more about the selected engine"));
    panel.driver =
        Combo(QStringLiteral("combo_WE_%1_DRIVER_TYPE").arg(word).toUtf8().constData(),
              {QStringLiteral("Windows MME"), QStringLiteral("DirectSound 8"), QStringLiteral("ASIO 2.0")});
    panel.driver->setToolTip(
        QStringLiteral("If available ASIO devices should be selected, otherwise chose DirectSound or MME"));
    panel.info = Button(QStringLiteral("btn_WE_%1_INFO").arg(word).toUtf8().constData(),
                        QStringLiteral("Description"));
    panel.configure = Button(QStringLiteral("btn_WE_%1_CONFIGURE").arg(word).toUtf8().constData(),
                             QStringLiteral("Configure"));
    for (QComboBox* combo : {panel.engine, panel.driver}) {
      combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The order is fixed by other methods: UpdateEngineDisplay fills the figures by position, and
    // entries 2 and 3 are addressed directly as input and output x-runs in UpdateEngineDisplay and
    // ShowXRuns.
    static constexpr const char* kFigureNames[] = {"BUFFER_COUNT", "BUFFER_SIZE",  "XIRUNS",
                                                   "XORUNS",       "CONTROL_RATE", "IN_LATENCY",
                                                   "OUT_LATENCY",  "TOTAL_LATENCY"};
    for (size_t i = 0; i < panel.figures.size(); ++i) {
      panel.figures[i] = Label(QString(), nullptr);
      panel.figures[i]->setObjectName(
          QStringLiteral("lbl_WE_%1_%2").arg(word, QString::fromUtf8(kFigureNames[i])));
      panel.figures[i]->setFont(small);
    }
    grid->addWidget(panel.img, 0, 0, 7, 1, Qt::AlignTop);
    grid->addWidget(panel.title, 0, 1, 1, 3);
    grid->addWidget(panel.engine, 1, 1, 1, 2);
    grid->addWidget(panel.info, 1, 3);
    grid->addWidget(panel.driver, 2, 1, 1, 2);
    grid->addWidget(panel.configure, 2, 3);
    // Figures 0 to 3 go into the left column and 4 to 7 beside them, so buffer count shares a line
    // with control rate.
    for (int i = 0; i < 4; ++i) {
      grid->addWidget(panel.figures[static_cast<size_t>(i)], 3 + i, 1);
      grid->addWidget(panel.figures[static_cast<size_t>(i) + 4], 3 + i, 2, 1, 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    Page()->addWidget(panel.group);

    // The activated signal comes from user choices only. UpdateDriver sets the combos by code, and
    // with currentIndexChanged those calls would run these handlers again in the middle of an
    // update.
    connect(panel.driver, &QComboBox::activated, this, [this, io_class] { UpdateDriver(io_class, true); });
    connect(panel.engine, &QComboBox::activated, this, [this, io_class] { UpdateEngineDisplay(io_class); });
    connect(panel.configure, &QPushButton::clicked, this, [this, io_class] { Configure(io_class); });
    connect(panel.info, &QPushButton::clicked, this, [this, io_class] { Describe(io_class); });
  }
  Page()->addStretch();

  timer_XRUNS = new QTimer(this);
  // Ten refreshes a second. The timer keeps running while the sheet is hidden, and ShowXRuns then
  // returns at once.
  timer_XRUNS->setInterval(100);
  connect(timer_XRUNS, &QTimer::timeout, this, [this] { ShowXRuns(); });
  timer_XRUNS->start();
}

WaveEnginesSheet::~WaveEnginesSheet() {
  // Engines made here only to be configured go without storing what their dialogs hold.
  for (Slot& slot : slots_) ReleaseSlot(slot);
}

void WaveEnginesSheet::Fill() {
  for (ENGINE_IO_CLASS io_class : kClasses) {
    panels_[io_class].title->setText(QString::fromUtf8(kClassTitles[io_class]));
    // A pending family above 2 is shown as the last item, since the combo has three.
    panels_[io_class].driver->setCurrentIndex(
        static_cast<int>(std::min<uint32_t>(Dialog().PendingDriverType, 2)));
  }
  // This has to come before UpdateDriver. It switches whole panels on or off, and
  // UpdateEngineDisplay then narrows the Configure and Description buttons; the other way round,
  // they would be enabled again for a panel without an engine.
  HighlightActiveEngineClass();
  // The names must be loaded first, because UpdateDriver both selects from them and, through
  // UpdateEngineDisplay, writes the selection back. The one call for NISO then spreads to the
  // other three panels.
  for (size_t i = 0; i < kEngineKeys.size(); ++i) PendingEngineNames[i] = kd::Config().Get(kEngineKeys[i]);
  UpdateDriver(IO_NISO, true);
}

// All sixteen names are stored, including those of families and device modes not on display, so a
// choice made before switching the driver is kept as well.
void WaveEnginesSheet::Apply() {
  kd::Config().Set(cfg::CORE_PrefDriverType, Dialog().PendingDriverType);
  for (size_t i = 0; i < kEngineKeys.size(); ++i) kd::Config().Set(kEngineKeys[i], PendingEngineNames[i]);
  // Engines whose own settings dialog is open store its choices and leave their slots.
  for (Slot& slot : slots_) {
    TWaveEngine* engine = SlotEngine(slot);
    // An engine without an open settings dialog has nothing to store here and stays in its slot.
    if (!engine || !engine->HasConfigDialog()) continue;
    engine->EndConfig(true);
    ReleaseSlot(slot);
  }
  SettingsSheet::Apply();
}

// Position in kEngineKeys and PendingEngineNames. MME starts at 0, DirectSound at 6 and ASIO at
// 12; within the first two, NIMO and MIMO take two entries each, several devices first.
// DirectSound MIMO is 6 + 4 = 10 with mode 1 and 11 otherwise, while ASIO NIMO is 12 + 2 = 14. The
// family must be 0 to 2, and the key table must keep this order.
size_t WaveEnginesSheet::PendingIndex(ENGINE_IO_CLASS io_class, uint32_t family) const {
  if (family == DRIVER_ASIO) return 12 + io_class;
  const uint32_t mode = family == DRIVER_MME ? Dialog().PendingMMEDeviceMode : Dialog().PendingDXDeviceMode;
  static constexpr size_t kOffsets[] = {0, 1, 2, 4};
  size_t index = family * 6 + kOffsets[io_class];
  if (ManyChannels(io_class) && mode != 1) ++index;
  return index;
}

// Null when there is no core or the core has no engine, so callers test the result before use. The
// pointer is fetched anew each time and not kept.
TWaveEngine* WaveEnginesSheet::CurrentEngine() const {
  return Dialog().Core() ? Dialog().Core()->Engine() : nullptr;
}

uint32_t WaveEnginesSheet::CurrentClass() const {
  return Dialog().Core() ? Dialog().Core()->WaveEngines().IOClass() : ZN_NONE;
}

// Refills one panel's list for its driver and selects the pending name. With spread set, it copies
// the driver family to the other panels and calls itself for them with spread off, which ends the
// recursion after one level. No selection in the driver combo counts as family 0.
void WaveEnginesSheet::UpdateDriver(ENGINE_IO_CLASS io_class, bool spread) {
  Panel& panel = panels_[io_class];
  const uint32_t family = static_cast<uint32_t>(std::max(panel.driver->currentIndex(), 0));
  uint32_t mode = 0;
  if (ManyChannels(io_class) && family != DRIVER_ASIO)
    mode = family == DRIVER_MME ? Dialog().PendingMMEDeviceMode : Dialog().PendingDXDeviceMode;
  panel.engine->clear();
  panel.engine->addItems(EngineNames(io_class, family, mode));
  // Adding items to an empty combo makes Qt select the first one. Without this reset a pending
  // "none" would show, and then record, an engine nobody chose.
  panel.engine->setCurrentIndex(-1);
  Dialog().PendingDriverType = family;
  const std::string& pending = PendingEngineNames[PendingIndex(io_class, family)];
  // A pending name missing from the list makes findText return -1, which leaves the combo empty;
  // UpdateEngineDisplay then records "none" for this entry.
  if (pending != "none")
    panel.engine->setCurrentIndex(panel.engine->findText(QString::fromStdString(pending)));
  UpdateEngineDisplay(io_class);
  if (!spread) return;
  for (ENGINE_IO_CLASS other : kClasses) {
    if (other == io_class) continue;
    panels_[other].driver->setCurrentIndex(static_cast<int>(family));
    UpdateDriver(other, false);
  }
  // Told once, after all panels have switched, and only if that sheet is attached.
  if (Dialog().IsAttached(SHEET_AUDIO_DEVICES))
    Dialog().SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES).TakeDriverType(family);
}

// Brings a panel in line with its engine combo: picture, pending name, figures and buttons. It
// writes PendingEngineNames as well as reading the widgets, so a call made with an unfilled combo
// would replace the stored choice by "none".
void WaveEnginesSheet::UpdateEngineDisplay(ENGINE_IO_CLASS io_class) {
  Panel& panel = panels_[io_class];
  const std::string selected =
      panel.engine->currentIndex() < 0 ? "" : panel.engine->currentText().toStdString();
  panel.picture = kd::skin::Pixmap(EnginePictureName(selected), devicePixelRatioF());
  panel.corner = panel.picture.isNull() ? QColor() : panel.picture.toImage().pixelColor(0, 0);
  panel.img->setPixmap(panel.picture);
  // Forgets the frame drawn on the previous picture, so DrawEngineStatusFrame paints it again on
  // the new one. The plain picture has to be set above, because a panel that needs no frame is
  // then skipped there.
  panel.frame.reset();
  const uint32_t family = static_cast<uint32_t>(std::max(panel.driver->currentIndex(), 0));
  PendingEngineNames[PendingIndex(io_class, family)] = selected.empty() ? "none" : selected;

  // Slots first, the running engine between the multi-channel slots and the others.
  TWaveEngine* described = nullptr;
  if (!selected.empty()) {
    // The match is by name, so a panel can show figures from an engine held in another class's
    // slot. Null candidates are passed over.
    for (TWaveEngine* candidate : {SlotEngine(slots_[IO_MIMO]), CurrentEngine(), SlotEngine(slots_[IO_NIMO]),
                                   SlotEngine(slots_[IO_SISO]), SlotEngine(slots_[IO_NISO])}) {
      if (candidate && candidate->Name() == selected) {
        described = candidate;
        break;
      }
    }
  }
  std::array<QString, 8> texts;
  std::array<bool, 2> bold{false, false};  // input and output x-runs
  if (described) {
    // While the engine's own settings dialog is open, the figures are those of its pending choices.
    const bool pending = described->HasConfigDialog();
    const uint32_t in_count = Duplex(io_class) ? described->GetInputBufferCount(pending) : 0;
    const uint32_t out_count = described->GetOutputBufferCount(pending);
    const uint32_t in_size = Duplex(io_class) ? described->GetInputBufferSize(pending) : 0;
    const uint32_t out_size = described->GetOutputBufferSize(pending);
    texts[0] = in_count != 0 ? QStringLiteral("Buffer count: %1/%2").arg(in_count).arg(out_count)
                             : QStringLiteral("Buffer count: %1").arg(out_count);
    if (in_size != 0) {
      texts[1] = QStringLiteral("Buffer size (samples): %1/%2").arg(in_size).arg(out_size);
    } else if (out_size != 0) {
      texts[1] = QStringLiteral("Buffer size (samples): %1").arg(out_size);
    } else {
      texts[1] = QStringLiteral("Buffer size (samples): N/A");
    }
    texts[2] = in_count != 0 ? QStringLiteral("Input XRuns: %1").arg(described->InputXRuns())
                             : QStringLiteral("Input XRuns: N/A");
    texts[3] = QStringLiteral("Output XRuns: %1").arg(described->OutputXRuns());
    bold = {in_count != 0 && described->InputXRuns() != 0, described->OutputXRuns() != 0};
    const uint32_t rate = ValidateSampleRate(static_cast<int32_t>(described->GetOutputSampleRate(pending)));
    // Whole buffers per second, rounded down: 44100 with 512 samples gives 86, shown as
    // "86/44100". A buffer size of zero gives 0 instead of a division by zero.
    const uint32_t control = out_size == 0 ? 0 : rate / out_size;
    texts[4] = QStringLiteral("Control rate (FA/SA): %1/%2").arg(control).arg(rate);
    const float in_ms = Duplex(io_class) ? described->GetInputLatencyMs(pending) : 0.0f;
    const float out_ms = described->GetOutputLatencyMs(pending);
    texts[5] = Milliseconds("Input latency", in_ms);
    texts[6] = Milliseconds("Output latency", out_ms);
    // Summed before rounding, so the total can differ from the two figures above it: 10.4 and 10.4
    // show as 10 and 10, but 21 in total.
    texts[7] = Milliseconds("Total latency", in_ms + out_ms);
  } else {
    texts = {QStringLiteral("Buffer count: engine not loaded..."),
             QStringLiteral("Buffer size (samples): ?"),
             QStringLiteral("Input XRuns: ?"),
             QStringLiteral("Output XRuns: ?"),
             QStringLiteral("Control rate (FA/SA): ?"),
             QStringLiteral("Input latency: ?"),
             QStringLiteral("Output latency: ?"),
             QStringLiteral("Total latency: ?")};
  }
  for (size_t i = 0; i < texts.size(); ++i) panel.figures[i]->setText(texts[i]);
  SetBold(panel.figures[2], bold[0]);
  SetBold(panel.figures[3], bold[1]);

  const uint32_t current = CurrentClass();
  // While an engine class is active, only its own panel may configure or describe; with none
  // active, any panel with a selection may.
  const bool usable = !selected.empty() && (current == io_class || current == ZN_NONE);
  panel.configure->setEnabled(usable);
  panel.info->setEnabled(usable);
  DrawEngineStatusFrame();
  Mark();
}

void WaveEnginesSheet::UpdateAllDisplays() {
  for (ENGINE_IO_CLASS io_class : kClasses) UpdateEngineDisplay(io_class);
}

// A class value above IO_MIMO means that no single class is active: all panels are enabled and no
// title is bold. Otherwise only the active class's panel can be used.
void WaveEnginesSheet::HighlightActiveEngineClass() {
  const uint32_t current = CurrentClass();
  const bool one = current <= IO_MIMO;
  for (ENGINE_IO_CLASS io_class : kClasses) {
    Panel& panel = panels_[io_class];
    const bool enabled = !one || current == io_class;
    for (QWidget* control : {static_cast<QWidget*>(panel.title), static_cast<QWidget*>(panel.engine),
                             static_cast<QWidget*>(panel.driver), static_cast<QWidget*>(panel.info),
                             static_cast<QWidget*>(panel.configure)})
      control->setEnabled(enabled);
    for (QLabel* figure : panel.figures) figure->setEnabled(enabled);
    SetBold(panel.title, one && current == io_class);
  }
}

// An owned engine wins over a borrowed name. A borrowed engine is looked up by name at every call,
// so once the core runs a different engine the slot reads as empty instead of pointing to one that
// is gone.
TWaveEngine* WaveEnginesSheet::SlotEngine(const Slot& slot) const {
  if (slot.owned) return slot.owned.get();
  TWaveEngine* current = CurrentEngine();
  return !slot.borrowed.empty() && current && current->Name() == slot.borrowed ? current : nullptr;
}

// Destroys an owned engine, but only forgets the name of a borrowed one, which belongs to the
// core. Nothing is stored here; callers that want the choices kept must call EndConfig first.
void WaveEnginesSheet::ReleaseSlot(Slot& slot) {
  slot.owned.reset();
  slot.borrowed.clear();
}

// Makes the panel's slot hold the selected engine and opens its settings. A different engine in
// the slot is let go first, then the running engine is borrowed if it has the right name, and a
// new one is created only if that fails. An engine already held under the same name is reused
// together with its pending choices.
void WaveEnginesSheet::Configure(ENGINE_IO_CLASS io_class) {
  Panel& panel = panels_[io_class];
  const std::string name = panel.engine->currentIndex() < 0 ? "" : panel.engine->currentText().toStdString();
  if (name.empty()) return;
  Slot& slot = slots_[io_class];
  if (TWaveEngine* held = SlotEngine(slot); held && held->Name() != name) {
    // Choices left as they are stored are not worth a question.
    if (held->HasConfigDialog() && held != CurrentEngine() && held->HasChangedChoices()) {
      const int32_t answer =
          Dialog().Ask(MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1,
                       "Save " + held->Name() + " engine config?", "Configuration saving", MBA_OK);
      if (held->EndConfig(answer == MBA_YES) != WE_OK) TDELWIN::LogUXError("COULD NOT SAVE ENGINE CONFIG");
    }
    ReleaseSlot(slot);
  }
  if (TWaveEngine* current = CurrentEngine(); !SlotEngine(slot) && current && current->Name() == name) {
    slot.owned.reset();
    slot.borrowed = name;
  }
  if (!SlotEngine(slot) && Dialog().Core())
    slot.owned = Dialog().Core()->WaveEngines().CreateEngineByName(name);
  TWaveEngine* engine = SlotEngine(slot);
  if (!engine) {
    Dialog().Ask(MBF_OK | MBF_ICON_ERROR, "Could not create selected engine!", "Unexpected Error");
    return;
  }
  // Hidden while the engine's configuration is started and shown again whether or not it succeeds.
  // The failure return above happens before this point, so the dialog is still visible then.
  Dialog().hide();
  if (engine->DoConfig() != WE_OK) {
    TDELWIN::LogUXError("PROBLEM WHILE CONFIGURING WAVE ENGINE");
    Dialog().Ask(MBF_OK | MBF_ICON_ERROR, "Could not configure selected engine!", "Unexpected Error");
  } else {
    // All panels are refreshed, because another one may be describing the same engine.
    UpdateAllDisplays();
  }
  Dialog().show();
  Dialog().raise();
}

void WaveEnginesSheet::Describe(ENGINE_IO_CLASS io_class) {
  Panel& panel = panels_[io_class];
  if (panel.engine->currentIndex() < 0) return;
  const std::string name = panel.engine->currentText().toStdString();
  Dialog().Ask(MBF_OK | MBF_ICON_INFORMATION, GetEngineDescription(name), name);
}

// Timer handler that updates the x-run texts without the full work of UpdateEngineDisplay, which
// would also rewrite the pending name and mark the sheet ten times a second.
void WaveEnginesSheet::ShowXRuns() {
  if (!isVisible()) return;
  // Bold is cleared on every panel first, so that a panel no longer showing the running engine
  // does not stay highlighted.
  for (const Panel& panel : panels_) {
    SetBold(panel.figures[2], false);
    SetBold(panel.figures[3], false);
  }
  TWaveEngine* engine = CurrentEngine();
  if (!engine) return;
  const bool failed = !engine->IsOk() || !engine->IsAlive();
  if (failed) Dialog().flags.modified_WAVE_ENGINES = true;
  for (ENGINE_IO_CLASS io_class : kClasses) {
    Panel& panel = panels_[io_class];
    // Only the first panel whose selection carries the running engine's name is updated; each path
    // below ends in a break.
    if (panel.engine->currentIndex() < 0 || panel.engine->currentText().toStdString() != engine->Name())
      continue;
    const bool duplex = Duplex(io_class);
    if (failed) {
      panel.figures[3]->setText(QStringLiteral("Output XRuns: FAILED"));
      SetBold(panel.figures[3], true);
      if (duplex) {
        panel.figures[2]->setText(QStringLiteral("Input XRuns: FAILED"));
        SetBold(panel.figures[2], true);
      }
      break;
    }
    panel.figures[3]->setText(QStringLiteral("Output XRuns: %1").arg(engine->OutputXRuns()));
    SetBold(panel.figures[3], engine->OutputXRuns() != 0);
    if (duplex) {
      // Asks for the buffers in use, not the pending ones, because the x-runs counted are those of
      // the running engine.
      const bool inputs = engine->GetInputBufferCount(false) != 0;
      panel.figures[2]->setText(inputs ? QStringLiteral("Input XRuns: %1").arg(engine->InputXRuns())
                                       : QStringLiteral("Input XRuns: N/A"));
      SetBold(panel.figures[2], inputs && engine->InputXRuns() != 0);
    }
    break;
  }
  DrawEngineStatusFrame();
}

// Frames the picture of the panel whose class matches the running engine and restores the plain
// picture elsewhere. The panel is found by class and not by name, so the frame appears even if
// another engine is selected there.
void WaveEnginesSheet::DrawEngineStatusFrame() {
  const TWaveEngine* engine = CurrentEngine();
  const uint32_t framed_class = engine ? static_cast<uint32_t>(engine->IOClass()) : ZN_NONE;
  for (ENGINE_IO_CLASS io_class : kClasses) {
    Panel& panel = panels_[io_class];
    std::optional<QRgb> colour;
    if (framed_class == static_cast<uint32_t>(io_class) && !panel.picture.isNull()) {
      const bool failed = !engine->IsOk() || !engine->IsAlive();
      colour =
          EngineStatusFrameColour(engine->InputXRuns(), engine->OutputXRuns(), failed, panel.corner).rgb();
    }
    // The picture is set again only when its frame changes.
    if (colour == panel.frame) continue;
    panel.frame = colour;
    if (!colour) {
      panel.img->setPixmap(panel.picture);
      continue;
    }
    // Painting goes onto a copy: panel.picture must stay without a frame, as it is the base for
    // the next colour and for taking the frame away.
    QPixmap framed = panel.picture.copy();
    // QPainter works in logical units, so the device pixel ratio must be taken out: a 208 pixel
    // picture at ratio 2 is 104 wide, and the right bar starts at 102. With raw pixels the right
    // and bottom bars would fall outside the picture.
    const QSizeF size = framed.deviceIndependentSize();
    const int width = static_cast<int>(size.width()), height = static_cast<int>(size.height());
    QPainter painter(&framed);
    const QColor ink = QColor::fromRgb(*colour);
    painter.fillRect(0, 0, width, 2, ink);
    painter.fillRect(0, height - 2, width, 2, ink);
    // The side bars start below the top bar and end above the bottom one, so at a height of 104
    // they are 100 long.
    painter.fillRect(0, 2, 2, height - 4, ink);
    painter.fillRect(width - 2, 2, 2, height - 4, ink);
    // The painter must let go of the pixmap before the label takes it.
    painter.end();
    panel.img->setPixmap(framed);
  }
}

std::unique_ptr<SettingsSheet> MakeWaveEnginesSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<WaveEnginesSheet>(dialog);
}

}  // namespace kd::settings
