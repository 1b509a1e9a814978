/*
 * Builds the configuration dialog of a wave engine as one form whose controls depend on the engine
 * kind: the callback kind gets a choice between driver and custom configuration, the others a
 * buffer count and a bit depth. Setters select rows in the lists and getters read them back, with
 * 0 for nothing selected. A change that affects the figures ends in UpdateDisplay, which asks the
 * engine, not the lists, for latency, rate and buffer size. The engine side obtains such forms
 * through a factory, which has to be installed first.
 */
#include "gui/dialogs/engines/engine_settings_form.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "base/numeric.h"
#include "base/sample_format.h"
#include "engines/wave_engine.h"
#include "gui/dialogs/settings/sheet_wave_engines.h"
#include "gui/forms/window_caption.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"

namespace {

// Row i here belongs to row i of both text lists below, and the rate getter and setter work by
// that index. A rate added to or taken from one table must change in all three at the same place.
constexpr std::array<uint32_t, 11> kRates{22050, 24000, 32000, 33075,  44100, 48000,
                                          66150, 88200, 96000, 176400, 192000};
constexpr std::array<const char*, 11> kRateItems{"22050 (22 kHz)",  "24000 (24 kHz)", "32000 (32 kHz)",
                                                 "33075 (33 kHz)",  "44100 (44 kHz)", "48000 (48 kHz)",
                                                 "66150 (66 kHz)",  "88200 (88 kHz)", "96000 (96 kHz)",
                                                 "176400 (176kHz)", "192000 (192kHz)"};
// The same rates in the same order as kRateItems, with different spacing in the texts, so kRates
// serves both lists.
constexpr std::array<const char*, 11> kCallbackRateItems{
    "22050 (22kHz)", "24000 (24kHz)", "32000 (32kHz)", "33075 (33kHz)",   "44100 (44kHz)",  "48000 (48kHz)",
    "66150 (66kHz)", "88200 (88kHz)", "96000 (96kHz)", "176400 (176kHz)", "192000 (192kHz)"};
// The order is part of the format code, which is the row plus one: "8 bit" is 1, "24bit" is 3 and
// "32 bit (IEEE Float)" is 5. Reordering would change what the getter reports.
constexpr std::array<const char*, 5> kBitDepths{"8 bit", "16 bit", "24bit", "32 bit", "32 bit (IEEE Float)"};
// Shown as bare numbers, because the selected text itself is parsed back into the size.
constexpr uint32_t kSizes[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

// What the dialog says of an engine's limits, by device multiplicity and I/O class.
struct LimitsRow {
  // Title of the device group; the callback form keeps its own title instead.
  const char* devices_caption;
  // Whether the buffer group's title gains " (per device)".
  bool per_device;
  // Ends the line on inputs, as outputs does for the other. The figure counts channels in
  // kOneDevice but stereo devices in kSeveralDevices.
  const char* inputs;
  const char* outputs;
};
// Indexed directly by the engine's I/O class, so the rows must keep the order of those constants.
// The callback form uses this table too, whatever its multiplicity.
constexpr LimitsRow kOneDevice[] = {{"Output Device", false, "0", "2"},
                                    {"I/O Devices", true, "2", "2"},
                                    {"Output Device", false, "0", "32"},
                                    {"I/O Devices", true, "32", "32"}};
// Same index as kOneDevice. Row 2, for example, gives the title "Output Devices", buffers per
// device, 0 inputs and 16 outputs.
constexpr LimitsRow kSeveralDevices[] = {{"Output Device", false, "0", "1"},
                                         {"I/O Devices", true, "1", "1"},
                                         {"Output Devices", true, "0", "16"},
                                         {"I/O Devices", true, "16", "16"}};

bool IsDx(EngineDialogKind kind) {
  return kind == EngineDialogKind::DxMultiBuffered || kind == EngineDialogKind::DxDoubleBuffered;
}
// These kinds have a count list with the single entry "2", which SetBufferCount leaves alone.
bool IsDoubleBuffered(EngineDialogKind kind) {
  return kind == EngineDialogKind::MmeDoubleBuffered || kind == EngineDialogKind::DxDoubleBuffered;
}

// The row limit matters for the buffer counts: 3 to 32 makes 30 entries, of which 16 show at a
// time.
QComboBox* List(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromUtf8(name));
  combo->setEditable(false);
  combo->setMaxVisibleItems(16);
  // The program's style drops a list down whole; this one scrolls past its 16 rows.
  combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  return combo;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromUtf8(name));
  return label;
}

// Gives 0 for a list this form does not have, for no selection and for a text that is not a plain
// number. Callers can thus ask for a buffer count on the callback form, too.
uint32_t SelectedNumber(const QComboBox* combo) {
  return combo && combo->currentIndex() >= 0 ? combo->currentText().toUInt() : 0;
}

QString Milliseconds(float ms) { return QString::fromStdString(kd::FixedPointText(ms, 7, 0)); }

}  // namespace

// Strips the driver and multiplicity markers for the heading. The markers are searched for
// anywhere but cut from the end, so they are expected to stand last.
QString EngineSettingsForm::ShortName(EngineDialogKind kind, const std::string& name) {
  QString shown = QString::fromStdString(name);
  if (kind == EngineDialogKind::Callback) {
    if (shown.contains(QStringLiteral(" ASIO"))) shown.chop(5);
    return shown;
  }
  // This marker goes first, since it follows the driver suffix: "Wave MME (multi)" loses 8
  // characters, and only then does " MME" stand at the end, where the next cut leaves "Wave".
  if (shown.contains(QStringLiteral(" (single)"))) shown.chop(9);
  if (shown.contains(QStringLiteral(" (multi)"))) shown.chop(8);
  const QString suffix = IsDx(kind) ? QStringLiteral(" DX") : QStringLiteral(" MME");
  if (shown.contains(suffix)) shown.chop(suffix.size());
  return shown;
}

// Builds every control for the given kind and connects the lists at the end. Controls that belong
// to other kinds are not created, which is why the methods below test some pointers before use.
EngineSettingsForm::EngineSettingsForm(EngineDialogKind kind, TWaveEngine& engine)
    : Form(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), kind_(kind), engine_(engine) {
  const bool callback = kind == EngineDialogKind::Callback;
  const bool dx = IsDx(kind);
  setObjectName(QStringLiteral("EngineSettingsForm"));
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  setWindowTitle(QStringLiteral("Korvanda - Wave Engine Configuration"));
  // Wider than designed if the window caption needs more room, so the title is not cut off.
  setFixedWidth(std::max(kClientWidth, kd::forms::CaptionWidth(*this)));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* bvl_BORDER = new QFrame(this);
  bvl_BORDER->setObjectName(QStringLiteral("bvl_BORDER"));
  bvl_BORDER->setFrameStyle(QFrame::Panel | QFrame::Raised);
  outer->addWidget(bvl_BORDER);
  auto* content = new QVBoxLayout(bvl_BORDER);
  content->setContentsMargins(8, 6, 8, 6);
  content->setSpacing(4);

  // Identity on the left, the picture and the x-runs on the right.
  auto* head = new QHBoxLayout;
  auto* facts = new QVBoxLayout;
  facts->setSpacing(2);
  lbl_NAME = Caption(bvl_BORDER, "lbl_NAME", ShortName(kind, engine.Name()));
  lbl_NAME->setFixedWidth(220);
  // The name in its large bold face, a pixel smaller at a time where a long one would run into the picture.
  for (int pixels = 19;; --pixels) {
    const QFont face = kd::skin::PixelFont(kd::skin::kSans, pixels, true);
    lbl_NAME->setFont(face);
    // The floor of 11 pixels also ends the loop: a name still too wide at that size is shown at it
    // anyway.
    if (pixels <= 11 || QFontMetrics(face).horizontalAdvance(lbl_NAME->text()) <= lbl_NAME->width()) break;
  }
  QString api = callback ? QStringLiteral("Driver + API type : ASIO / SD")
                         : (dx ? QStringLiteral("Driver + API type : DSound / ")
                               : QStringLiteral("Driver + API type : MME / "));
  // The callback text above already ends in SD and does not depend on the engine's multiplicity.
  if (!callback) api += engine.Multiplicity() == DEVICES_ONE ? QStringLiteral("SD") : QStringLiteral("MD");
  lbl_API = Caption(bvl_BORDER, "lbl_API", api);
  // Left open at the colon; AppendMode supplies the rest.
  lbl_MODE = Caption(bvl_BORDER, "lbl_MODE", QStringLiteral("Mode : "));
  lbl_WO_COUNT = Caption(bvl_BORDER, "lbl_WO_COUNT", QString());
  lbl_WI_COUNT = Caption(bvl_BORDER, "lbl_WI_COUNT", QString());
  facts->addWidget(lbl_NAME);
  facts->addSpacing(6);
  for (QLabel* label : {lbl_API, lbl_MODE, lbl_WO_COUNT, lbl_WI_COUNT}) facts->addWidget(label);
  facts->addStretch();
  head->addLayout(facts, 1);
  auto* pictures = new QVBoxLayout;
  auto* bvl_PICBORDER = new QFrame(bvl_BORDER);
  bvl_PICBORDER->setObjectName(QStringLiteral("bvl_PICBORDER"));
  bvl_PICBORDER->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bvl_PICBORDER->setFixedSize(102, 102);
  pic_ENGINE = new QLabel(bvl_PICBORDER);
  pic_ENGINE->setObjectName(QStringLiteral("pic_ENGINE"));
  // Placed by hand, as the frame has no layout: 100 by 100 pixels at offset 1 leaves a one-pixel
  // rim inside the 102-pixel frame.
  pic_ENGINE->setGeometry(1, 1, 100, 100);
  // Looked up by the engine's full name, not by the shortened one in the heading.
  pic_ENGINE->setPixmap(
      kd::skin::Pixmap(kd::settings::EnginePictureName(engine.Name()), devicePixelRatioF()));
  lbl_XRUNS = Caption(bvl_BORDER, "lbl_XRUNS", QStringLiteral("X-Runs detected : "));
  pictures->addWidget(bvl_PICBORDER, 0, Qt::AlignRight);
  pictures->addWidget(lbl_XRUNS, 0, Qt::AlignRight);
  head->addLayout(pictures);
  content->addLayout(head);

  // Limits: channels or, for engines of several devices, stereo devices.
  const bool several = !callback && engine.Multiplicity() != DEVICES_ONE;
  QString inputs = several ? QStringLiteral("Max number of input devices (stereo) : ")
                           : QStringLiteral("Max number of input channels : ");
  QString outputs = several ? QStringLiteral("Max number of output devices (stereo) : ")
                            : QStringLiteral("Max number of output channels : ");
  // The class is checked before it is used as an index. An engine outside the known classes gets
  // no row: its limit lines end at the colon and the group titles stay as they are.
  const LimitsRow* limits =
      engine.IOClass() <= IO_MIMO ? &(several ? kSeveralDevices : kOneDevice)[engine.IOClass()] : nullptr;
  if (limits) {
    inputs += QString::fromUtf8(limits->inputs);
    outputs += QString::fromUtf8(limits->outputs);
  }
  lbl_WI_COUNT->setText(inputs);
  lbl_WO_COUNT->setText(outputs);

  group_DEVICES =
      new QGroupBox(callback ? QStringLiteral("Device Configuration") : QStringLiteral("Device"), bvl_BORDER);
  group_DEVICES->setObjectName(callback ? QStringLiteral("group_OUTPUT") : QStringLiteral("group_DEVICES"));
  auto* devices = new QVBoxLayout(group_DEVICES);
  devices->setSpacing(4);
  content->addWidget(group_DEVICES, 1);

  if (callback) {
    rb_DCONFIG = new QRadioButton(QStringLiteral("Use driver configuration"), group_DEVICES);
    rb_DCONFIG->setObjectName(QStringLiteral("rb_DCONFIG"));
    btn_CPANEL = new QPushButton(QStringLiteral("ASIO control panel"), group_DEVICES);
    btn_CPANEL->setObjectName(QStringLiteral("btn_CPANEL"));
    btn_CPANEL->setAutoDefault(false);
    rb_CCONFIG = new QRadioButton(QStringLiteral("Use custom configuration"), group_DEVICES);
    rb_CCONFIG->setObjectName(QStringLiteral("rb_CCONFIG"));
    auto* driver_row = new QHBoxLayout;
    driver_row->addWidget(rb_DCONFIG);
    driver_row->addStretch();
    driver_row->addWidget(btn_CPANEL);
    devices->addLayout(driver_row);
    devices->addWidget(rb_CCONFIG);
    // Both buttons report the same thing, whether the driver's configuration is the chosen one;
    // the custom button therefore passes its state inverted.
    connect(rb_DCONFIG, &QRadioButton::clicked, this,
            [this] { ConfigChoiceClicked(rb_DCONFIG->isChecked()); });
    connect(rb_CCONFIG, &QRadioButton::clicked, this,
            [this] { ConfigChoiceClicked(!rb_CCONFIG->isChecked()); });
    // The action is looked up at the time of the click, so it may be set after the form is built;
    // without one the button does nothing.
    connect(btn_CPANEL, &QPushButton::clicked, this, [this] {
      if (control_panel_) control_panel_();
    });
  }

  group_BUFFERS = new QGroupBox(
      callback ? QStringLiteral("Buffers (per channel)") : QStringLiteral("Buffers"), group_DEVICES);
  group_BUFFERS->setObjectName(QStringLiteral("group_BUFFERS"));
  auto* buffers = new QGridLayout(group_BUFFERS);
  buffers->setVerticalSpacing(3);
  int row = 0;
  if (!callback) {
    combo_BCOUNT = List(group_BUFFERS, dx ? "combo_FCOUNT" : "combo_BCOUNT");
    // With one possible count, it is selected at once and GetBufferCount returns 2 from the start.
    // The longer list starts with no selection and returns 0 until a count is set.
    if (IsDoubleBuffered(kind)) {
      combo_BCOUNT->addItem(QStringLiteral("2"));
      combo_BCOUNT->setCurrentIndex(0);
    } else {
      for (int count = 3; count <= 32; ++count) combo_BCOUNT->addItem(QString::number(count));
      combo_BCOUNT->setCurrentIndex(-1);
    }
    // Caption and list share a grid row; the counter moves on only with the list. On the callback
    // form this block is skipped, and the buffer size takes row 0.
    buffers->addWidget(Caption(group_BUFFERS, dx ? "lbl_1" : "lbl_BCOUNT", QStringLiteral("Buffer count")),
                       row, 0);
    buffers->addWidget(combo_BCOUNT, row++, 1);
  }
  combo_BSIZE = List(group_BUFFERS, dx ? "combo_FSIZE" : "combo_BSIZE");
  for (uint32_t size : kSizes) combo_BSIZE->addItem(QString::number(size));
  combo_BSIZE->setCurrentIndex(-1);
  buffers->addWidget(
      Caption(group_BUFFERS, dx ? "lbl_2" : "lbl_BSIZE", QStringLiteral("Buffer size (samples)")), row, 0);
  buffers->addWidget(combo_BSIZE, row++, 1);
  if (callback) {
    lbl_SIZE_NOTE = Caption(group_BUFFERS, "lbl_SIZE_NOTE",
                            QStringLiteral("(Note : your sound-card may not support all buffer sizes)"));
    lbl_SIZE_NOTE->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 9));
    lbl_SIZE_NOTE->setWordWrap(true);
    buffers->addWidget(lbl_SIZE_NOTE, row++, 0, 1, 2);
  }
  buffers->setColumnStretch(1, 1);
  devices->addWidget(group_BUFFERS);
  if (!limits || !limits->per_device || callback) {
    // Captions stay as designed.
  } else {
    // Reached only outside the callback form, for rows marked per device: "Buffers" becomes
    // "Buffers (per device)".
    group_BUFFERS->setTitle(group_BUFFERS->title() + QStringLiteral(" (per device)"));
  }
  if (limits && !callback) group_DEVICES->setTitle(QString::fromUtf8(limits->devices_caption));

  group_FORMAT =
      new QGroupBox(callback ? QStringLiteral("Audio Format (all channels)") : QStringLiteral("Audio Format"),
                    group_DEVICES);
  group_FORMAT->setObjectName(QStringLiteral("group_FORMAT"));
  auto* format = new QGridLayout(group_FORMAT);
  format->setVerticalSpacing(3);
  row = 0;
  // The callback form offers no bit depth, so its GetSampleFormat returns 0 and SetSampleFormat
  // does nothing.
  if (!callback) {
    combo_BITDEPTH = List(group_FORMAT, "combo_BITDEPTH");
    for (const char* item : kBitDepths) combo_BITDEPTH->addItem(QString::fromUtf8(item));
    combo_BITDEPTH->setCurrentIndex(-1);
    format->addWidget(Caption(group_FORMAT, "lbl_BITDEPTH", QStringLiteral("Bitdepth")), row, 0);
    format->addWidget(combo_BITDEPTH, row++, 1);
  }
  combo_SRATE = List(group_FORMAT, "combo_SRATE");
  for (const char* item : callback ? kCallbackRateItems : kRateItems)
    combo_SRATE->addItem(QString::fromUtf8(item));
  combo_SRATE->setCurrentIndex(-1);
  format->addWidget(Caption(group_FORMAT, "lbl_SRATE", QStringLiteral("Sampling rate")), row, 0);
  format->addWidget(combo_SRATE, row++, 1);
  lbl_NOTE = Caption(
      group_FORMAT, "lbl_NOTE",
      callback ? QStringLiteral("(Note : your sound-card may not support all sampling rates)")
               : QStringLiteral("(Note : your sound-card may not support all sample formats and rates)"));
  lbl_NOTE->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 9));
  lbl_NOTE->setWordWrap(true);
  format->addWidget(lbl_NOTE, row++, 0, 1, 2);
  format->setColumnStretch(1, 1);
  devices->addWidget(group_FORMAT);

  group_LATENCY = new QGroupBox(QStringLiteral("Latency"), group_DEVICES);
  group_LATENCY->setObjectName(QStringLiteral("group_LATENCY"));
  auto* latency = new QHBoxLayout(group_LATENCY);
  lbl_LATENCY = Caption(group_LATENCY, "lbl_LATENCY", QStringLiteral("I/O :"));
  lbl_CRATE = Caption(group_LATENCY, "lbl_CRATE", QStringLiteral("Control rate (FA/SA) :"));
  // Both figures take the room their longest texts need, whatever they read when the form was laid out.
  for (QLabel* figure : {lbl_LATENCY, lbl_CRATE})
    figure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  lbl_CRATE->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  latency->addWidget(lbl_LATENCY, 2);
  latency->addWidget(lbl_CRATE, 3);
  devices->addWidget(group_LATENCY);

  btn_OK = new QPushButton(QStringLiteral("OK"), bvl_BORDER);
  btn_OK->setObjectName(QStringLiteral("btn_OK"));
  btn_OK->setAutoDefault(false);
  btn_OK->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btn_OK);
  content->addLayout(bottom);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });

  // The lists that change the figures; the bit depth changes none, nor does the fixed count of two MME
  // buffers.
  for (QComboBox* combo :
       {kind == EngineDialogKind::MmeDoubleBuffered ? nullptr : combo_BCOUNT, combo_BSIZE, combo_SRATE}) {
    // Connected only now, when the lists are filled and the labels UpdateDisplay writes exist.
    // Earlier, adding the first item and clearing the selection would each have triggered a
    // refresh on a half-built form.
    if (combo) connect(combo, &QComboBox::currentIndexChanged, this, [this] { UpdateDisplay(true); });
  }
  // Puts the controls in the state for the driver's configuration and fills in the figures. It
  // checks neither radio button; SetCustomConfiguration does that.
  if (callback) ConfigChoiceClicked(true);
  // The designed height, or more where the style's controls need it.
  const int height = callback ? kCallbackClientHeight : kClientHeight;
  // Read after the last widget is in, so the hint covers the whole content.
  setFixedHeight(std::max(height, outer->sizeHint().height()));
}

// Adds to the line without clearing it, so a second call extends the first one's text. The length
// is passed on because a string_view need not end in a zero byte.
void EngineSettingsForm::AppendMode(std::string_view text) {
  lbl_MODE->setText(lbl_MODE->text() + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Moves the existing entries down one row, so row 0 is "2" and row 1 is "3". GetBufferCount is
// unaffected, as it reads the text, but SetBufferCount works by row. Each call adds another entry,
// so call it once, on a list that begins at three.
void EngineSettingsForm::InsertCountTwo() {
  if (combo_BCOUNT) combo_BCOUNT->insertItem(0, QStringLiteral("2"));
}

uint32_t EngineSettingsForm::GetBufferSize() const { return SelectedNumber(combo_BSIZE); }
uint32_t EngineSettingsForm::GetBufferCount() const { return SelectedNumber(combo_BCOUNT); }

// Goes by row, not by text: "44100 (44 kHz)" would not parse as a number. Row 4 gives 44100, no
// selection gives 0.
uint32_t EngineSettingsForm::GetSampleRate() const {
  const int index = combo_SRATE->currentIndex();
  return index >= 0 && index < static_cast<int>(kRates.size()) ? kRates[static_cast<size_t>(index)] : 0;
}

// The row plus one, which leaves 0 free for no selection or no list.
uint32_t EngineSettingsForm::GetSampleFormat() const {
  return combo_BITDEPTH && combo_BITDEPTH->currentIndex() >= 0
             ? static_cast<uint32_t>(combo_BITDEPTH->currentIndex()) + 1
             : 0;
}

// A size not in the list, such as 480, is not found; that gives index -1, which clears the
// selection, and GetBufferSize then returns 0.
void EngineSettingsForm::SetBufferSize(uint32_t frames) {
  combo_BSIZE->setCurrentIndex(combo_BSIZE->findText(QString::number(frames), Qt::MatchExactly));
}

void EngineSettingsForm::SetBufferCount(uint32_t count) {
  // The list as designed begins at three; a polling engine's longer list is given its count plus one.
  if (!combo_BCOUNT || IsDoubleBuffered(kind_)) return;
  // Counts from the designed first entry: 4 gives row 1, which reads "4". On a list extended by
  // InsertCountTwo the same row reads "3", hence the extra one its callers add. The signed type
  // keeps a count below 3 negative, and like one past the end it clears the selection.
  const int64_t position = static_cast<int64_t>(count) - 3;
  combo_BCOUNT->setCurrentIndex(position >= 0 && position < combo_BCOUNT->count() ? static_cast<int>(position)
                                                                                  : -1);
}

// A rate outside the table leaves the current selection as it was, unlike the size and format
// setters, which clear theirs.
void EngineSettingsForm::SetSampleRate(uint32_t rate) {
  for (size_t i = 0; i < kRates.size(); ++i)
    if (kRates[i] == rate) combo_SRATE->setCurrentIndex(static_cast<int>(i));
}

void EngineSettingsForm::SetSampleFormat(uint32_t code) {
  if (!combo_BITDEPTH) return;
  // Code 1 selects "8 bit" and 5 the float format; 0 becomes -1 rather than wrapping round, and
  // like a code above 5 it clears the list.
  const int64_t position = static_cast<int64_t>(code) - 1;
  combo_BITDEPTH->setCurrentIndex(
      position >= 0 && position < combo_BITDEPTH->count() ? static_cast<int>(position) : -1);
}

// False on forms without the radio buttons, so it can be asked of each kind.
bool EngineSettingsForm::CustomConfiguration() const { return rb_CCONFIG && rb_CCONFIG->isChecked(); }

void EngineSettingsForm::SetCustomConfiguration(bool custom) {
  if (!rb_CCONFIG) return;
  (custom ? rb_CCONFIG : rb_DCONFIG)->setChecked(true);
  // Needed because setChecked does not emit clicked: without this call the controls would keep the
  // state of the previous choice.
  ConfigChoiceClicked(!custom);
}

// Replaces any earlier action; an empty function turns the button's effect off.
void EngineSettingsForm::SetControlPanelAction(std::function<void()> action) {
  control_panel_ = std::move(action);
}

// Makes the two choices exclusive: the driver's own panel is usable only with its configuration,
// the lists only with a custom one. Needs the callback form, as the other kinds lack some of these
// controls.
void EngineSettingsForm::ConfigChoiceClicked(bool driver_checked) {
  btn_CPANEL->setEnabled(driver_checked);
  // The lists and notes are switched along with their groups in both directions: a child disabled
  // on its own would stay disabled when just its group is enabled again.
  for (QWidget* control : std::initializer_list<QWidget*>{group_BUFFERS, group_FORMAT, lbl_SIZE_NOTE,
                                                          combo_BSIZE, combo_SRATE, lbl_NOTE})
    control->setEnabled(!driver_checked);
  UpdateDisplay(true);
}

// Rewrites the latency, control rate and x-run texts from what the engine reports now. The flag is
// passed on to the engine's queries to choose which of its figures are meant; the lists are not
// read here.
void EngineSettingsForm::UpdateDisplay(bool pending) {
  const bool callback = kind_ == EngineDialogKind::Callback;
  if (callback) pending = true;  // the callback form always shows what its choices give
  const float out = engine_.GetOutputLatencyMs(pending);
  const float in = engine_.GetInputLatencyMs(pending);
  const uint32_t rate = ValidateUnsignedSampleRate(engine_.GetOutputSampleRate(pending));
  const uint32_t size = engine_.GetOutputBufferSize(pending);
  // Buffers per second, in whole numbers: 44100 with 512 samples gives 86, shown as "86/44100". A
  // size of 0 must not reach the division, and it reads N/A, as does a rate smaller than the
  // buffer.
  const uint32_t control = size == 0 ? 0 : rate / size;
  // Output decides first: without an output latency the line reads N/A even if there is an input
  // figure. An input latency of 0 drops the input part, except on the callback form, which shows
  // both.
  if (out == 0.0f) {
    lbl_LATENCY->setText(QStringLiteral("I/O: N/A"));
  } else if (in != 0.0f || callback) {
    lbl_LATENCY->setText(QStringLiteral("I/O: ") + Milliseconds(in) + QStringLiteral("ms/") +
                         Milliseconds(out) + QStringLiteral("ms"));
  } else {
    lbl_LATENCY->setText(QStringLiteral("Output : ") + Milliseconds(out) + QStringLiteral("ms"));
  }
  lbl_CRATE->setText(control == 0 ? QStringLiteral("Control rate (FA/SA): N/A")
                                  : QStringLiteral("Control rate (FA/SA): %1/%2").arg(control).arg(rate));
  // The count has no pending variant and is read only here, so it does not run on by itself while
  // the dialog is open.
  lbl_XRUNS->setText(QStringLiteral("X-Runs detected: %1").arg(engine_.OutputXRuns()));
}

// Both the main Enter key and the keypad's give the same result as the OK button, whichever
// control has the focus.
bool EngineSettingsForm::PreviewKey(QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    EndModal(kd::forms::kModalOk);
    return true;
  }
  return false;
}

// Only Enter and the OK button close the dialog: it has no Cancel, and an Escape meant for a list closes
// nothing.
void EngineSettingsForm::EscapePressed() {}

// Brings the callback form's figures up to date when it appears, as the engine may have changed
// since the constructor read them. Other kinds keep what the last UpdateDisplay wrote.
void EngineSettingsForm::Shown() {
  if (kind_ == EngineDialogKind::Callback) UpdateDisplay(true);
}

// Has to run before the first engine dialog is requested. The factory captures nothing, makes a
// new form per request, centres it and passes its ownership to the caller.
void InstallEngineSettingsDialogs() {
  SetEngineDialogFactory(
      [](EngineDialogKind kind, TWaveEngine& engine) -> std::unique_ptr<EngineSettingsDialog> {
        auto form = std::make_unique<EngineSettingsForm>(kind, engine);
        kd::forms::CenterOnPointerScreen(*form);
        return form;
      });
}
