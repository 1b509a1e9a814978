// The "Synchro" sheet: the internal clock's reference, where MIDI clock or time code is received from, what
// starts and stops the transport, and the fine latency offsets. The source lists name the eight MIDI input
// slots of the MIDI sheet; the sources, the scheme and the two device ids are working copies that survive a
// change of protocol. GUI thread only.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "base/config.h"
#include "base/types.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/forms/number_fields.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Edits the synchronisation settings partly through rows that the base class loads and stores, and
// partly by hand. For the manual part, Fill() copies the stored sources, scheme and device ids
// into members, selects the protocols, and calls the two protocol handlers. These rebuild the
// source and scheme lists from the members, since what the lists offer depends on the protocol. A
// user's pick in a list goes back into its member, and Apply() stores the members instead of the
// list positions, because a list may at that time hold only a placeholder. The members must
// therefore be loaded before the handlers run.
struct ClockReference {
  // The text shown in the list; the note below it appears under the list while the item is
  // selected.
  const char* item;
  const char* note;
};
// The position decides the stored value, which counts from 1: the first entry is stored as 1 and
// the last as 4. Fill(), Apply() and the note's handler rely on there being four entries in this
// order.
constexpr ClockReference kClockReferences[] = {
    {"Low performance interpolated sample position",
     "Note: this is the safest mode, but it doesn't offer real sample accuracy (minimum resolution is 1ms)"},
    {"High performance interpolated sample position",
     "Note: this mode gives good results (almost sample accurate) at the cost of more processing overhead "},
    {"Max performance interpolated sample position",
     "Note: most accurate with least overhead, but it might not work properly when CPU frequency is dynamic"},
    {"Force frame-accurate mode (FA)",
     "Note: this mode forces frame accuracy. Select it to reduce system load when using very small audio "
     "buffer sizes"},
};

// The index is the stored scheme. The clock and time code tables share that one number, so entry i
// has to mean the same degree of smoothing in both: scheme 2 is "Medium convergence" in either.
constexpr const char* kClockSchemes[] = {
    "Full slave, follow exactly input (much jitter if clock is not precise)",
    "Fast convergence (select if external tempo changes often or wildly)",
    "Medium convergence (recommended for most situations)",
    "Slow convergence (select if external tempo changes rarely or slowly)",
    "Steady source (select if external tempo is steady or near steady)"};
// Must have as many entries as the clock table. The loop that fills the list picks one of the two
// arrays with a conditional expression, which keeps an array type only if both types are the same;
// with unequal lengths it would not compile.
constexpr const char* kTimecodeSchemes[] = {
    "Full slave, follow exactly input (much jitter if TC is not precise)",
    "Fast convergence (select for varirate TC with fast changes)",
    "Medium convergence (recommended for most situations)",
    "Slow convergence (select if external TC speed changes slowly)",
    "Steady source (select if external TC is steady or near steady)"};

// This and the next constant are item positions in the transport protocol list and also the stored
// protocol numbers, so a new entry in front of them would shift both.
constexpr int kTransportMMC = 4;
constexpr int kTransportMSC = 5;
// Slots occupy items 0 to 7, so this count is also the index of the "any MIDI device" item that
// follows them.
constexpr int kSourceSlots = 8;

// Shown as the sole item of a disabled source or scheme list, and also used as the first entry of
// both protocol lists.
const QString kNoneDisabled = QStringLiteral("None (disabled)");
const QString kNoConfiguration = QStringLiteral("Protocol configuration: none for this protocol");

class SynchroSheet : public SettingsSheet {
 public:
  // Builds the four groups from top to bottom. The source and scheme lists start empty, since
  // their items follow from the protocol that Fill() selects.
  explicit SynchroSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_SYNCHRO) {
    // Internal clock reference.
    QGroupBox* clock = Group(QStringLiteral("Internal Clock Reference"), "group_SYNC_INT_CLK");
    auto* clock_grid = new QGridLayout(clock);
    clock_grid->setContentsMargins(8, 6, 8, 6);
    QStringList references;
    for (const ClockReference& reference : kClockReferences) references << QString::fromUtf8(reference.item);
    combo_SYNC_INT_CLK_REF = Combo("combo_SYNC_INT_CLK_REF", references);
    // The signal comes from a user's choice only, so Fill() calls the handler itself to show the
    // matching note.
    connect(combo_SYNC_INT_CLK_REF, &QComboBox::activated, this, [this] { combo_SYNC_INT_CLK_REFChange(); });
    lbl_SYNC_REF_NOTE = Note(QStringLiteral("Note: "));
    lbl_SYNC_REF_NOTE->setObjectName(QStringLiteral("lbl_SYNC_REF_NOTE"));
    clock_grid->addWidget(WarningIcon(), 0, 0);
    clock_grid->addWidget(Label(QStringLiteral("Sample position")), 0, 1);
    clock_grid->addWidget(combo_SYNC_INT_CLK_REF, 0, 2, Qt::AlignLeft);
    clock_grid->addWidget(lbl_SYNC_REF_NOTE, 1, 0, 1, 3);
    clock_grid->setColumnStretch(2, 1);
    Page()->addWidget(clock);

    // Synchro input.
    QGroupBox* input = Group(QStringLiteral("Synchro Input"), "group_SYNC_INPUT");
    auto* input_grid = new QGridLayout(input);
    input_grid->setContentsMargins(8, 6, 8, 6);
    input_grid->setVerticalSpacing(4);
    combo_SYNC_TYPE =
        Combo("combo_SYNC_TYPE", {kNoneDisabled, QStringLiteral("MIDI Clock (musical time synchro)"),
                                  QStringLiteral("MIDI Timecode (MTC, absolute time synchro)")});
    connect(combo_SYNC_TYPE, &QComboBox::activated, this, [this] { combo_SYNC_TYPEChange(); });
    combo_SYNC_SOURCE = Combo("combo_SYNC_SOURCE", {});
    combo_SYNC_SOURCE->setMinimumWidth(300);
    // Keeps the choice in the working copy at once. Because activated is not emitted by clear(),
    // addItem() or setCurrentIndex(), rebuilding the list or showing its placeholder cannot
    // overwrite the copy. Item 3 is kept as slot 3, and item 8 as ZN_NONE.
    connect(combo_SYNC_SOURCE, &QComboBox::activated, this, [this](int item) {
      ClockSource = item == kSourceSlots ? ZN_NONE : static_cast<uint32_t>(item);
      Mark();
    });
    combo_SYNC_SCHEME = Combo("combo_SYNC_SCHEME", {});
    combo_SYNC_SCHEME->setMinimumWidth(300);
    // Takes the index as it is, since the items follow the order of the scheme tables.
    connect(combo_SYNC_SCHEME, &QComboBox::activated, this, [this](int item) {
      SyncScheme = static_cast<uint32_t>(item);
      Mark();
    });
    // A row of the base class loads and stores this box; the sheet itself only switches it on and
    // off with the protocol.
    cb_SYNC_FREEWHEEL =
        CheckRow("cb_SYNC_FREEWHEEL", QStringLiteral("Free-wheeling"), cfg::SYNC_ClockInFreewheeling);
    source_label_ = Label(QStringLiteral("Sync source"));
    scheme_label_ = Label(QStringLiteral("Sync scheme"));
    input_grid->addWidget(
        Note(QStringLiteral(
            "When 'synchro input' is enabled, clock and timing can be received from an ext. source")),
        0, 0, 1, 2);
    input_grid->addWidget(Label(QStringLiteral("Protocol type")), 1, 0);
    input_grid->addWidget(combo_SYNC_TYPE, 1, 1, Qt::AlignLeft);
    input_grid->addWidget(source_label_, 2, 0);
    input_grid->addWidget(combo_SYNC_SOURCE, 2, 1, Qt::AlignLeft);
    input_grid->addWidget(scheme_label_, 3, 0);
    input_grid->addWidget(combo_SYNC_SCHEME, 3, 1, Qt::AlignLeft);
    input_grid->addWidget(cb_SYNC_FREEWHEEL, 4, 1);
    input_grid->setColumnStretch(1, 1);
    Page()->addWidget(input);

    // Transport input.
    QGroupBox* transport = Group(QStringLiteral("Transport Input"), "group_SYNC_CONTROL");
    auto* transport_grid = new QGridLayout(transport);
    transport_grid->setContentsMargins(8, 6, 8, 6);
    transport_grid->setVerticalSpacing(4);
    combo_SYNC_CONTROL_TYPE =
        Combo("combo_SYNC_CONTROL_TYPE",
              {kNoneDisabled, QStringLiteral("Start / Stop with space key, Ctrl+Space to Restart"),
               QStringLiteral("Start when first MIDI note is received"),
               QStringLiteral("Standard MIDI Control (Start, Stop, Continue, SongPositionPtr)"),
               QStringLiteral("MIDI Machine Control (Play, Stop/Pause, Reset, Locate)"),
               QStringLiteral("MIDI Show Control (Start, Stop, Zero, Set)")});
    connect(combo_SYNC_CONTROL_TYPE, &QComboBox::activated, this,
            [this] { combo_SYNC_CONTROL_TYPEChange(); });
    combo_SYNC_CONTROL_SOURCE = Combo("combo_SYNC_CONTROL_SOURCE", {});
    combo_SYNC_CONTROL_SOURCE->setMinimumWidth(300);
    // Follows the same rule as the clock source, but keeps its own copy, so clock and transport
    // can listen to different devices.
    connect(combo_SYNC_CONTROL_SOURCE, &QComboBox::activated, this, [this](int item) {
      ControlSource = item == kSourceSlots ? ZN_NONE : static_cast<uint32_t>(item);
      Mark();
    });
    // One field serves both device ids. Which of them it shows and which Apply() writes depends on
    // the transport protocol.
    ed_SYNCHRO_OPTION = new kd::forms::IntField(0, 127, this);
    ed_SYNCHRO_OPTION->setObjectName(QStringLiteral("ed_SYNCHRO_OPTION"));
    ed_SYNCHRO_OPTION->setFixedWidth(48);
    MarkOnChange(ed_SYNCHRO_OPTION);
    control_source_label_ = Label(QStringLiteral("Control source"));
    lbl_SYNC_CONTROL_CONFIG = Label(QStringLiteral("Protocol configuration:"), "lbl_SYNC_CONTROL_CONFIG");
    transport_grid->addWidget(
        Note(QStringLiteral("When 'transport input' is enabled, transport control can be "
                            "received from an ext. source")),
        0, 0, 1, 2);
    transport_grid->addWidget(Label(QStringLiteral("Protocol type")), 1, 0);
    transport_grid->addWidget(combo_SYNC_CONTROL_TYPE, 1, 1, Qt::AlignLeft);
    transport_grid->addWidget(control_source_label_, 2, 0);
    transport_grid->addWidget(combo_SYNC_CONTROL_SOURCE, 2, 1, Qt::AlignLeft);
    // The text spans both columns and the field shares the right one, aligned to the other edge,
    // so the two sit on one line.
    transport_grid->addWidget(lbl_SYNC_CONTROL_CONFIG, 3, 0, 1, 2);
    transport_grid->addWidget(ed_SYNCHRO_OPTION, 3, 1, Qt::AlignRight);
    transport_grid->setColumnStretch(1, 1);
    Page()->addWidget(transport);

    // Fine latencies.
    QGroupBox* latencies = Group(QStringLiteral("Fine Latencies"), "group_SYNC_LATENCIES");
    auto* latency_grid = new QGridLayout(latencies);
    latency_grid->setContentsMargins(8, 6, 8, 6);
    latency_grid->addWidget(
        Note(QStringLiteral(
            "These values are offsets relative to the ASIO driver reported latencies. Other driver "
            "types don't report any base value and must be set by hand. Note that these values "
            "must be changed everytime the sampling rate or audio buffer size is changed.")),
        0, 0, 1, 4);
    // The two latency fields differ only in name and key; their loading and storing is registered
    // in LatencyField().
    ed_SYNC_ADC_LATENCY = LatencyField("ed_SYNC_ADC_LATENCY", cfg::SYNC_FineADCLatency);
    ed_SYNC_DAC_LATENCY = LatencyField("ed_SYNC_DAC_LATENCY", cfg::SYNC_FineDACLatency);
    latency_grid->addWidget(WarningIcon(), 1, 0);
    latency_grid->addWidget(Label(QStringLiteral("ADC latency (samples)")), 1, 1);
    latency_grid->addWidget(ed_SYNC_ADC_LATENCY, 1, 2, Qt::AlignLeft);
    latency_grid->addWidget(WarningIcon(), 2, 0);
    latency_grid->addWidget(Label(QStringLiteral("DAC latency (samples)")), 2, 1);
    latency_grid->addWidget(ed_SYNC_DAC_LATENCY, 2, 2, Qt::AlignLeft);
    latency_grid->setColumnStretch(3, 1);
    Page()->addWidget(latencies);
    Page()->addStretch();
  }

  void Fill() override {
    SettingsSheet::Fill();  // the latencies and free-wheeling
    const uint32_t reference = kd::Config().Get(cfg::SYNC_IntClkReference);
    // Converts the stored 1 to 4 into items 0 to 3. Any other value, such as 0 or 5, selects
    // nothing, and Apply() then skips the setting, so it is not replaced by a default.
    combo_SYNC_INT_CLK_REF->setCurrentIndex(reference >= 1 && reference <= 4 ? static_cast<int>(reference - 1)
                                                                             : -1);
    combo_SYNC_INT_CLK_REFChange();
    // The copies are loaded before the protocol handlers below are called, which read them to
    // select the items of the lists they rebuild.
    ClockSource = kd::Config().Get(cfg::SYNC_ClockInMIDISource);
    SyncScheme = kd::Config().Get(cfg::SYNC_ClockInSyncScheme);
    ControlSource = kd::Config().Get(cfg::SYNC_ControlInMIDISource);
    MMCId = kd::Config().Get(cfg::SYNC_ControlInMMCID);
    MSCId = kd::Config().Get(cfg::SYNC_ControlInMSCID);
    SelectIndex(*combo_SYNC_TYPE, kd::Config().Get(cfg::SYNC_ClockInProtocol));
    // Needed after the selection because setting an index from code does not emit activated, so
    // the lists would keep their earlier contents.
    combo_SYNC_TYPEChange();
    SelectIndex(*combo_SYNC_CONTROL_TYPE, kd::Config().Get(cfg::SYNC_ControlInProtocol));
    // Comes after the two device ids are loaded, since this handler may put one of them into the
    // shared field.
    combo_SYNC_CONTROL_TYPEChange();
  }

  // Stores every setting of the sheet, including the sources and scheme of a protocol that is
  // switched off, so they are there when it is enabled again. The protocols are written only if an
  // item is selected.
  void Apply() override {
    if (const int item = combo_SYNC_INT_CLK_REF->currentIndex(); item >= 0)
      kd::Config().Set(cfg::SYNC_IntClkReference, static_cast<uint32_t>(item + 1));
    SettingsSheet::Apply();  // the latencies and free-wheeling; clears the flag at the end below as well
    // Taken from the copy and not from the list: with the protocol off, the list's item 0 is the
    // placeholder, and storing that index would select the first device.
    kd::Config().Set(cfg::SYNC_ClockInMIDISource, ClockSource);
    kd::Config().Set(cfg::SYNC_ClockInSyncScheme, SyncScheme);
    if (const int item = combo_SYNC_TYPE->currentIndex(); item >= 0)
      kd::Config().Set(cfg::SYNC_ClockInProtocol, static_cast<uint32_t>(item));
    if (const int item = combo_SYNC_CONTROL_TYPE->currentIndex(); item >= 0)
      kd::Config().Set(cfg::SYNC_ControlInProtocol, static_cast<uint32_t>(item));
    kd::Config().Set(cfg::SYNC_ControlInMIDISource, ControlSource);
    // Read back from the configuration after the write above. This gives the new protocol if one
    // is selected, and the stored one if the list has no selection.
    const uint32_t protocol = kd::Config().Get(cfg::SYNC_ControlInProtocol);
    const auto id = static_cast<uint32_t>(ed_SYNCHRO_OPTION->Value());
    // Only the id of the active protocol is written. With protocol 4 the MSC id keeps its stored
    // value, and with protocols 0 to 3 both ids do, as the field is disabled and its number
    // belongs to neither.
    if (protocol == kTransportMMC) kd::Config().Set(cfg::SYNC_ControlInMMCID, id);
    if (protocol == kTransportMSC) kd::Config().Set(cfg::SYNC_ControlInMSCID, id);
    Dialog().flags.modified_SYNCHRO = false;
  }

  // Working copies: the clock and transport sources (an input slot, or ZN_NONE for any device), the sync
  // scheme and the two device ids.
  uint32_t ClockSource = ZN_NONE;
  uint32_t SyncScheme = 2;
  uint32_t ControlSource = ZN_NONE;
  uint32_t MMCId = 127;
  uint32_t MSCId = 127;

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_SYNCHRO; }

 private:
  kd::forms::IntField* LatencyField(const char* name, cfg::Key<cfg::Kind::Int> key) {
    // The range includes negative numbers because the value corrects a reported latency in either
    // direction. At 48 kHz the limit of 50000 samples is about 1.04 seconds.
    auto* field = new kd::forms::IntField(-50000, 50000, this);
    field->setObjectName(QString::fromUtf8(name));
    field->setFixedWidth(72);
    MarkOnChange(field);
    // The functions outlive this call, so they hold copies of the pointer and the key. The cast
    // cannot lose anything as long as the field stays within its bounds.
    AddRow({[field, key] { field->SetValue(kd::Config().Get(key)); },
            [field, key] { kd::Config().Set(key, static_cast<int32_t>(field->Value())); }});
    return field;
  }

  // The eight input slots and "any device"; shows the working copy's slot.
  static void FillSources(QComboBox& combo, uint32_t source) {
    // The text counts from 1 while the stored slot counts from 0: slot 2 appears as "MIDI device
    // #3 (channels #3.1 to #3.16)". One arg() call replaces all three markers, as they have the
    // same number.
    for (int n = 1; n <= kSourceSlots; ++n)
      combo.addItem(QStringLiteral("MIDI device #%1 (channels #%1.1 to #%1.16)").arg(n));
    combo.addItem(QStringLiteral("Receive from any MIDI device"));
    // Every value from 8 up selects the last item, "any device". This is why ZN_NONE has to lie
    // outside 0 to 7.
    combo.setCurrentIndex(source < static_cast<uint32_t>(kSourceSlots) ? static_cast<int>(source)
                                                                       : kSourceSlots);
  }

  void combo_SYNC_INT_CLK_REFChange() {
    const int item = combo_SYNC_INT_CLK_REF->currentIndex();
    // With nothing selected the index is -1 and the label keeps its earlier text; the check also
    // keeps the index inside the table.
    if (item >= 0 && item < 4) lbl_SYNC_REF_NOTE->setText(QString::fromUtf8(kClockReferences[item].note));
    Mark();
  }

  // Rebuilds the source and scheme lists for the selected protocol, reading the working copies but
  // not changing them. Switching from MIDI clock to none and back therefore shows the same source
  // and scheme again. Without a selected protocol both lists end up empty and the enabled states
  // stay as they were.
  void combo_SYNC_TYPEChange() {
    combo_SYNC_SOURCE->clear();
    combo_SYNC_SCHEME->clear();
    const int type = combo_SYNC_TYPE->currentIndex();
    if (type == 0) {
      // The placeholder makes the disabled lists say why they are disabled, where an empty box
      // would say nothing.
      combo_SYNC_SOURCE->addItem(kNoneDisabled);
      combo_SYNC_SCHEME->addItem(kNoneDisabled);
      combo_SYNC_SOURCE->setCurrentIndex(0);
      combo_SYNC_SCHEME->setCurrentIndex(0);
      SetInputEnabled(false);
    } else if (type == 1 || type == 2) {
      FillSources(*combo_SYNC_SOURCE, ClockSource);
      for (const char* scheme : type == 2 ? kTimecodeSchemes : kClockSchemes)
        combo_SYNC_SCHEME->addItem(QString::fromUtf8(scheme));
      // A scheme beyond the five entries is shown as no selection. The copy still holds the
      // number, so Apply() writes it back unchanged unless the user picks an item.
      combo_SYNC_SCHEME->setCurrentIndex(SyncScheme < 5 ? static_cast<int>(SyncScheme) : -1);
      SetInputEnabled(true);
    }
    Mark();
  }

  // Leaves the protocol list out on purpose of use: it must stay enabled, or the user could not
  // switch the input on again.
  void SetInputEnabled(bool enabled) {
    for (QWidget* control : {static_cast<QWidget*>(combo_SYNC_SOURCE),
                             static_cast<QWidget*>(combo_SYNC_SCHEME), static_cast<QWidget*>(source_label_),
                             static_cast<QWidget*>(scheme_label_), static_cast<QWidget*>(cb_SYNC_FREEWHEEL)})
      control->setEnabled(enabled);
  }

  // Rebuilds the transport source list and settles the shared id field. Protocols 0 and 1 take no
  // MIDI device, 2 to 5 do, and only 4 and 5 have an id. Without a selected protocol the source
  // list is left empty and the other controls are untouched.
  void combo_SYNC_CONTROL_TYPEChange() {
    combo_SYNC_CONTROL_SOURCE->clear();
    const int type = combo_SYNC_CONTROL_TYPE->currentIndex();
    if (type == 0 || type == 1) {
      // The space key works on the computer's own keyboard, so the list names that single fixed
      // source and is disabled. ControlSource keeps the MIDI slot for a later change of protocol.
      combo_SYNC_CONTROL_SOURCE->addItem(type == 0 ? kNoneDisabled : QStringLiteral("Local keyboard"));
      combo_SYNC_CONTROL_SOURCE->setCurrentIndex(0);
      combo_SYNC_CONTROL_SOURCE->setEnabled(false);
      control_source_label_->setEnabled(false);
      ed_SYNCHRO_OPTION->setEnabled(false);
      lbl_SYNC_CONTROL_CONFIG->setEnabled(false);
      lbl_SYNC_CONTROL_CONFIG->setText(kNoConfiguration);
    } else if (type >= 2 && type <= 5) {
      FillSources(*combo_SYNC_CONTROL_SOURCE, ControlSource);
      combo_SYNC_CONTROL_SOURCE->setEnabled(true);
      control_source_label_->setEnabled(true);
      // The note and song position protocols, 2 and 3, need a source but no id, so the field is
      // enabled for the other two only.
      const bool device_id = type == kTransportMMC || type == kTransportMSC;
      ed_SYNCHRO_OPTION->setEnabled(device_id);
      lbl_SYNC_CONTROL_CONFIG->setEnabled(device_id);
      if (device_id) {
        // The choice between two ids is complete only because device_id is already known to be
        // true here.
        ed_SYNCHRO_OPTION->SetValue(type == kTransportMMC ? MMCId : MSCId);
        lbl_SYNC_CONTROL_CONFIG->setText(
            QStringLiteral("Protocol configuration: select device ID (127 = omni)"));
      } else {
        // Resets the text, which may still ask for a device id from an earlier choice of protocol.
        lbl_SYNC_CONTROL_CONFIG->setText(kNoConfiguration);
      }
    }
    Mark();
  }

  // The constructor sets each of these pointers. The handlers reach several of them at once, such
  // as a list and its label, to keep both in the same enabled state.
  QComboBox* combo_SYNC_INT_CLK_REF;
  QLabel* lbl_SYNC_REF_NOTE;
  QComboBox* combo_SYNC_TYPE;
  QComboBox* combo_SYNC_SOURCE;
  QComboBox* combo_SYNC_SCHEME;
  QCheckBox* cb_SYNC_FREEWHEEL;
  QLabel* source_label_;
  QLabel* scheme_label_;
  QComboBox* combo_SYNC_CONTROL_TYPE;
  QComboBox* combo_SYNC_CONTROL_SOURCE;
  QLabel* control_source_label_;
  kd::forms::IntField* ed_SYNCHRO_OPTION;
  QLabel* lbl_SYNC_CONTROL_CONFIG;
  kd::forms::IntField* ed_SYNC_ADC_LATENCY;
  kd::forms::IntField* ed_SYNC_DAC_LATENCY;
};

}  // namespace

// The caller owns the new sheet and has to call Fill() before its lists show stored values; until
// then the working copies hold their defaults.
std::unique_ptr<SettingsSheet> MakeSynchroSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<SynchroSheet>(dialog);
}

}  // namespace kd::settings
