/*
 * Two editors over copies of filter records. Each dialog is filled by its caller in a fixed order:
 * build it, hand it the data, load the boxes, run it modally, and only on OK store the boxes and
 * copy the result back. In the matrix a single number, the tag, links a Configure button to its
 * record and to the name in the nested dialog's caption. The channel row shows one record at a
 * time, so its box writes into the working array at each click, while the other "Enabled" boxes
 * are collected by StoreFilters.
 */
#include "gui/dialogs/midi_filters/midi_filter_dialogs.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "base/guard.h"
#include "base/log.h"

namespace {

// With CustomizeWindowHint, Qt adds no title-bar parts of its own, so these flags ask for a
// caption but no close button.
constexpr Qt::WindowFlags kToolFlags = Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint;

// The seven boxes of the single dialog: the class a box shows, and the classes it stores into. The notes box
// shows the note-off flag and stores both note flags.
struct FilterCheck {
  // Used as the box's Qt object name, not shown to the user.
  const char* name;
  const char* caption;
  // A pointer to member, so one loop in the constructor can fill all seven public box fields.
  QCheckBox* TZNGUI_MIDIFilterConfigDlg::*box;
  MIDIMessageClass shown;
  uint8_t stored;  // bit i: class i
};

// A class value serves both as a bit position here and as an index into the record's `filters`, so
// it has to stay below 8 to fit the byte.
constexpr uint8_t Bit(MIDIMessageClass c) { return static_cast<uint8_t>(1u << c); }

// The row order is the order on screen and also the index into `checks_`, so the two stay in step
// by themselves. Only the notes row has two bits: after OK both note flags equal the box, even if
// they differed when the record was loaded.
const FilterCheck kChecks[TZNGUI_MIDIFilterConfigDlg::kCheckCount] = {
    {"cb_NOTES", "Note velocity (note on + note off)", &TZNGUI_MIDIFilterConfigDlg::cb_NOTES,
     MIDI_CLASS_NOTE_OFF, Bit(MIDI_CLASS_NOTE_OFF) | Bit(MIDI_CLASS_NOTE_ON)},
    {"cb_AFTERTOUCH", "Note aftertouch", &TZNGUI_MIDIFilterConfigDlg::cb_AFTERTOUCH,
     MIDI_CLASS_POLY_AFTERTOUCH, Bit(MIDI_CLASS_POLY_AFTERTOUCH)},
    {"cb_CC", "Control change (CC)", &TZNGUI_MIDIFilterConfigDlg::cb_CC, MIDI_CLASS_CONTROL_CHANGE,
     Bit(MIDI_CLASS_CONTROL_CHANGE)},
    {"cb_PROGRAM_CHANGE", "Program change", &TZNGUI_MIDIFilterConfigDlg::cb_PROGRAM_CHANGE,
     MIDI_CLASS_PROGRAM_CHANGE, Bit(MIDI_CLASS_PROGRAM_CHANGE)},
    {"cb_CHAN_PRESSURE", "Channel pressure", &TZNGUI_MIDIFilterConfigDlg::cb_CHAN_PRESSURE,
     MIDI_CLASS_CHANNEL_PRESSURE, Bit(MIDI_CLASS_CHANNEL_PRESSURE)},
    {"cb_PITCH_WHEEL", "Pitch wheel", &TZNGUI_MIDIFilterConfigDlg::cb_PITCH_WHEEL, MIDI_CLASS_PITCH_BEND,
     Bit(MIDI_CLASS_PITCH_BEND)},
    {"cb_SYSTEM", "System messages (incl. synchro)", &TZNGUI_MIDIFilterConfigDlg::cb_SYSTEM,
     MIDI_CLASS_SYSTEM, Bit(MIDI_CLASS_SYSTEM)},
};

QPushButton* NamedButton(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

QCheckBox* NamedCheck(const QString& name, const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

QGroupBox* NamedGroup(const char* name, const QString& caption, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(QString::fromUtf8(name));
  return group;
}

// OK and Cancel at the right of a row, OK the default button.
QHBoxLayout* OkCancelRow(kd::forms::Form& form, QPushButton*& ok, QPushButton*& cancel) {
  // The buttons are handed back through references to pointers, so each dialog's own btn_OK and
  // btn_CANCEL fields are set here.
  ok = NamedButton("btn_OK", QStringLiteral("OK"), &form);
  cancel = NamedButton("btn_CANCEL", QStringLiteral("Cancel"), &form);
  ok->setDefault(true);
  // Capturing `form` by reference holds because the form is the buttons' parent and therefore
  // outlives them.
  QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.EndModal(kd::forms::kModalOk); });
  QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.EndModal(kd::forms::kModalCancel); });
  // Created without a parent; the caller's addLayout call takes ownership of it.
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// An "Enabled" box and its Configure button on one row of a group.
void AddEnabledRow(QGridLayout& grid, int row, QCheckBox* box, QPushButton* button) {
  grid.addWidget(box, row, 0);
  grid.addWidget(button, row, 1, Qt::AlignRight);
}

}  // namespace

// ---- The single record ----

TZNGUI_MIDIFilterConfigDlg::TZNGUI_MIDIFilterConfigDlg(const MIDI_FILTER& record)
    : Form(nullptr, kToolFlags), filter(record) {
  setObjectName(QStringLiteral("ZNGUI_MIDIFilterConfigDlg"));
  setWindowTitle(QString::fromUtf8(kCaption));
  group_FILTERED = NamedGroup("group_FILTERED", QStringLiteral("Filtered MIDI Messages "), this);
  auto* boxes = new QVBoxLayout(group_FILTERED);
  boxes->setContentsMargins(10, 8, 10, 8);
  boxes->setSpacing(6);
  for (size_t i = 0; i < kCheckCount; ++i) {
    const FilterCheck& check = kChecks[i];
    // One new box goes to two places: the named public field, reached through the member pointer,
    // and `checks_[i]`, which the load and store loops use.
    checks_[i] = this->*check.box = NamedCheck(QString::fromUtf8(check.name),
                                               QString::fromUtf8(check.caption), group_FILTERED);
    boxes->addWidget(checks_[i]);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  layout->addWidget(group_FILTERED);
  layout->addLayout(OkCancelRow(*this, btn_OK, btn_CANCEL));
  // Wide enough for the caption with a module's name behind it.
  setFixedSize(std::max(sizeHint().width(), 280), sizeHint().height());
}

// The constructor does not call this, so the caller has to, before showing the dialog; until then
// all boxes are unticked whatever the record holds.
void TZNGUI_MIDIFilterConfigDlg::LoadChecks() {
  for (size_t i = 0; i < kCheckCount; ++i) checks_[i]->setChecked(filter.filters[kChecks[i].shown]);
}

void TZNGUI_MIDIFilterConfigDlg::StoreChecks() {
  for (size_t i = 0; i < kCheckCount; ++i) {
    // Walks every class and writes those whose bit is in the row's mask. A class that no row's
    // mask contains keeps the flag it had, and still counts towards `active` below.
    for (size_t c = 0; c < kMIDIMessageClassCount; ++c)
      if (kChecks[i].stored & (1u << c)) filter.filters[c] = checks_[i]->isChecked();
  }
  // Worked out afresh from the flags, so the record's earlier value is lost: seven unticked boxes
  // and no other flag set give false, and one ticked box is enough for true.
  filter.active = false;
  for (bool dropped : filter.filters) filter.active = filter.active || dropped;
}

bool RunMIDIFilterDialog(MIDI_FILTER& record, const QString& name, kd::forms::AppModalMode* mode) {
  TZNGUI_MIDIFilterConfigDlg dialog(record);
  // The constructor has set only the fixed first part, so the name "Device #3" gives "MIDI Filter
  // - Device #3".
  dialog.setWindowTitle(dialog.windowTitle() + name);
  dialog.LoadChecks();
  // Any result other than kModalOk counts as a cancel and leaves `record` as it was.
  if (kd::forms::RunCinematic(dialog, mode) != kd::forms::kModalOk) return false;
  dialog.StoreChecks();
  record = dialog.filter;
  return true;
}

// ---- The matrix ----

TZNGUI_MIDIFiltersConfigDlg::TZNGUI_MIDIFiltersConfigDlg() : Form(nullptr, kToolFlags) {
  setObjectName(QStringLiteral("ZNGUI_MIDIFiltersConfigDlg"));
  setWindowTitle(QStringLiteral("MIDI Filters Configuration"));
  const QString configure = QStringLiteral("Configure");
  // Makes a Configure button that carries its tag as a dynamic property and reads it back when
  // clicked. The connected lambda holds `this` and `b` by value, because it runs long after this
  // helper and its arguments are gone.
  auto button = [&](const char* name, QWidget* parent, uint32_t tag) {
    QPushButton* b = NamedButton(name, configure, parent);
    b->setProperty("tag", tag);
    connect(b, &QPushButton::clicked, this, [this, b] { btn_CONFIGClick(b->property("tag").toUInt()); });
    return b;
  };

  group_GLOBAL = NamedGroup("group_GLOBAL", QStringLiteral("Global Filter (for all input devices)"), this);
  auto* global = new QGridLayout(group_GLOBAL);
  cb_ENABLE_GLOBAL = NamedCheck(QStringLiteral("cb_ENABLE_GLOBAL"), QStringLiteral("Enabled"), group_GLOBAL);
  btn_CONFIG_GLOBAL = button("btn_CONFIG_GLOBAL", group_GLOBAL, kTagGlobal);
  AddEnabledRow(*global, 0, cb_ENABLE_GLOBAL, btn_CONFIG_GLOBAL);

  group_DEVICES = NamedGroup("group_DEVICES", QStringLiteral("Per-Device Filters"), this);
  auto* devices = new QGridLayout(group_DEVICES);
  devices->setVerticalSpacing(4);
  for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d) {
    // Names and captions count from 1 while arrays and tags count from 0: d = 0 gives
    // cb_ENABLE_DEVICE1, btn_CONFIG_DEVICE1 and tag 128.
    const QString number = QString::number(d + 1);
    cb_ENABLE_DEVICE[d] =
        NamedCheck(QStringLiteral("cb_ENABLE_DEVICE") + number,
                   QStringLiteral("Enabled      -      MIDI input device #") + number, group_DEVICES);
    // Kept in a local so that the pointer from constData() stays valid during the call.
    const QByteArray name = (QStringLiteral("btn_CONFIG_DEVICE") + number).toUtf8();
    btn_CONFIG_DEVICE[d] =
        button(name.constData(), group_DEVICES, kTagFirstDevice + static_cast<uint32_t>(d));
    AddEnabledRow(*devices, static_cast<int>(d), cb_ENABLE_DEVICE[d], btn_CONFIG_DEVICE[d]);
  }

  group_CHANNELS = NamedGroup("group_CHANNELS", QStringLiteral("Per-Channel Filters"), this);
  auto* channels = new QGridLayout(group_CHANNELS);
  lbl_SELECT_CHANNEL = new QLabel(QStringLiteral("Select channel to edit"), group_CHANNELS);
  lbl_SELECT_CHANNEL->setObjectName(QStringLiteral("lbl_SELECT_CHANNEL"));
  combo_SELECT_CHANNEL = new QComboBox(group_CHANNELS);
  combo_SELECT_CHANNEL->setObjectName(QStringLiteral("combo_SELECT_CHANNEL"));
  // Filled device by device, so that an item's index is also its tag: index 17 is "Channel #2.2".
  // Another order would make the selection edit the wrong record.
  for (size_t d = 1; d <= kMIDIDeviceSlotCount; ++d)
    for (size_t c = 1; c <= kMIDIChannelCount; ++c)
      combo_SELECT_CHANNEL->addItem(QStringLiteral("Channel #%1.%2").arg(d).arg(c));
  combo_SELECT_CHANNEL->setMaxVisibleItems(16);
  combo_SELECT_CHANNEL->setCurrentIndex(0);
  // Connected only after the list is filled. Adding the first item already changes the current
  // index, and the handler uses cb_ENABLE_CHANNEL and btn_CONFIG_CHANNEL, which do not exist at
  // that point.
  connect(combo_SELECT_CHANNEL, &QComboBox::currentIndexChanged, this,
          [this] { combo_SELECT_CHANNELChange(); });
  cb_ENABLE_CHANNEL =
      NamedCheck(QStringLiteral("cb_ENABLE_CHANNEL"), QStringLiteral("Enabled"), group_CHANNELS);
  // `clicked` and not `toggled`: setChecked does not emit it, so showing another channel's state
  // is not taken for an edit.
  connect(cb_ENABLE_CHANNEL, &QCheckBox::clicked, this, [this] { cb_ENABLE_CHANNELClick(); });
  btn_CONFIG_CHANNEL = NamedButton("btn_CONFIG_CHANNEL", configure, group_CHANNELS);
  // Reads `channel_tag_` at the moment of the click, so this one button serves whichever channel
  // is selected.
  connect(btn_CONFIG_CHANNEL, &QPushButton::clicked, this, [this] { btn_CONFIGClick(channel_tag_); });
  channels->addWidget(lbl_SELECT_CHANNEL, 0, 0);
  channels->addWidget(combo_SELECT_CHANNEL, 0, 1);
  channels->addWidget(cb_ENABLE_CHANNEL, 1, 0);
  channels->addWidget(btn_CONFIG_CHANNEL, 1, 1, Qt::AlignRight);

  group_MODULE = NamedGroup("group_MODULE", QStringLiteral("Default Per-Module Filter"), this);
  auto* module = new QGridLayout(group_MODULE);
  cb_ENABLE_MODULE = NamedCheck(QStringLiteral("cb_ENABLE_MODULE"), QStringLiteral("Enabled"), group_MODULE);
  btn_CONFIG_MODULE = button("btn_CONFIG_MODULE", group_MODULE, kTagModule);
  AddEnabledRow(*module, 0, cb_ENABLE_MODULE, btn_CONFIG_MODULE);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  for (QGroupBox* group : {group_GLOBAL, group_DEVICES, group_CHANNELS, group_MODULE}) {
    group->layout()->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(group);
  }
  layout->addLayout(OkCancelRow(*this, btn_OK, btn_CANCEL));
  setFixedSize(std::max(sizeHint().width(), 340), sizeHint().height());
  // Sets the channel tag and box from the still empty records; LoadFilters does it again once the
  // real ones are in place.
  combo_SELECT_CHANNELChange();
}

// Tag 35 is 35 / 16 = 2 and 35 % 16 = 3, the third device's fourth channel; tag 130 is device
// index 2. Any tag above kTagGlobal ends at the default module record.
size_t TZNGUI_MIDIFiltersConfigDlg::RecordOfTag(uint32_t tag) {
  if (tag < kTagFirstDevice) return MIDIChannelFilterIndex(tag / kMIDIChannelCount, tag % kMIDIChannelCount);
  if (tag < kTagGlobal) return MIDIDeviceFilterIndex(tag - kTagFirstDevice);
  if (tag == kTagGlobal) return kMIDIFilterGlobal;
  return kMIDIFilterDefaultModule;
}

QString TZNGUI_MIDIFiltersConfigDlg::NameOfTag(uint32_t tag) {
  // The literal 16 has to agree with kMIDIChannelCount, which RecordOfTag divides by; tag 35 reads
  // "Channel #3.4".
  if (tag < kTagFirstDevice) return QStringLiteral("Channel #%1.%2").arg(tag / 16 + 1).arg(tag % 16 + 1);
  // 127 is kTagFirstDevice less one, which makes the number count from 1: tag 130 is "Device #3".
  if (tag < kTagGlobal) return QStringLiteral("Device #%1").arg(tag - 127);
  if (tag == kTagGlobal) return QStringLiteral("All Devices");
  return QStringLiteral("Modules Default");
}

// Expects `filters` to have been assigned already. The last call brings the channel row into line
// with the selected record.
void TZNGUI_MIDIFiltersConfigDlg::LoadFilters() {
  cb_ENABLE_GLOBAL->setChecked(filters[kMIDIFilterGlobal].active);
  for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d)
    cb_ENABLE_DEVICE[d]->setChecked(filters[MIDIDeviceFilterIndex(d)].active);
  cb_ENABLE_MODULE->setChecked(filters[kMIDIFilterDefaultModule].active);
  combo_SELECT_CHANNELChange();
}

// The channel flags need no collecting, because cb_ENABLE_CHANNELClick has already put them into
// `filters`.
void TZNGUI_MIDIFiltersConfigDlg::StoreFilters() {
  filters[kMIDIFilterGlobal].active = cb_ENABLE_GLOBAL->isChecked();
  for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d)
    filters[MIDIDeviceFilterIndex(d)].active = cb_ENABLE_DEVICE[d]->isChecked();
  filters[kMIDIFilterDefaultModule].active = cb_ENABLE_MODULE->isChecked();
}

void TZNGUI_MIDIFiltersConfigDlg::combo_SELECT_CHANNELChange() {
  const int k = combo_SELECT_CHANNEL->currentIndex();
  // A combo box without a selection reports -1; the previous tag is then kept rather than turned
  // into a huge unsigned index.
  if (k < 0) return;
  channel_tag_ = static_cast<uint32_t>(k);
  cb_ENABLE_CHANNEL->setChecked(filters[RecordOfTag(channel_tag_)].active);
  btn_CONFIG_CHANNEL->setProperty("tag", channel_tag_);
}

void TZNGUI_MIDIFiltersConfigDlg::cb_ENABLE_CHANNELClick() {
  filters[RecordOfTag(channel_tag_)].active = cb_ENABLE_CHANNEL->isChecked();
}

void TZNGUI_MIDIFiltersConfigDlg::btn_CONFIGClick(uint32_t tag) {
  kd::GuardedAction("MIDI FILTER CONFIG CINEMATIC", [&] {
    MIDI_FILTER& record = filters[RecordOfTag(tag)];
    // The matrix steps aside while the record is edited, and comes back however that ended.
    hide();
    // The destructor does the showing, so it happens on a normal return and also when the nested
    // dialog throws.
    struct ShowAgain {
      QWidget& window;
      ~ShowAgain() { window.show(); }
    } show_again{*this};
    RunMIDIFilterDialog(record, NameOfTag(tag), nullptr);
  });
}

bool RunMIDIFiltersDialog(std::array<MIDI_FILTER, kMIDIFilterCount>& records) {
  bool accepted = false;
  kd::GuardedAction("MIDI FILTERS CONFIGURATION", [&] {
    TZNGUI_MIDIFiltersConfigDlg dialog;
    // The copy has to come before LoadFilters, which reads the boxes' states from it.
    dialog.filters = records;
    dialog.LoadFilters();
    // primaryScreen() returns null when there is no screen; the dialog is then left where the
    // window system puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      kd::forms::CenterOnMonitor(dialog, screen->geometry());
    if (dialog.ShowModal() != kd::forms::kModalOk) return;
    dialog.StoreFilters();
    records = dialog.filters;
    // Set last, so a cancel or a failure on the way leaves the answer false.
    accepted = true;
  });
  return accepted;
}
