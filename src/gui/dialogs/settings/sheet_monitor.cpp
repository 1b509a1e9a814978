// The "Monitor / Preview" sheet: whether the audio monitor works on output channels reserved for it or
// overlays the document's outputs, which channels it reserves, how a mono source is spread, how an overlay
// mixes, and its default volume. The volume has a flag of its own: the cinematic hands it to the running
// monitor without a restart.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "audio/monitor/preview_engine.h"
#include "base/config.h"
#include "core/zarnow.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/forms/number_fields.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Builds a page of Qt controls and moves its values between them and the configuration: Fill()
// reads the stored values in and Apply() writes them back. Two handlers hold the logic in between:
// the mode handler enables one group of controls and disables the other, and the channel count
// handler rebuilds the list of channel positions, whose length depends on the count. Fill() relies
// on an order: the count must build that list before a stored position can be selected, and the
// mode comes last because it settles what is enabled. Code outside creates the sheet through the
// factory function at the end.
constexpr int kOutputChannels = 32;

// The lists are stored by item index, so the order of the texts in each Combo() call belongs to
// the configuration format. Swapping two entries would change the meaning of values that are
// already stored.
class MonitorSheet : public SettingsSheet {
 public:
  // Builds and connects the controls without reading the configuration here. The channel list
  // stays empty and the enabled states unsettled until Fill() has run.
  explicit MonitorSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_MONITOR) {
    QGroupBox* group = Group(QString(), "group_MONITOR");
    auto* box = new QVBoxLayout(group);
    box->setContentsMargins(8, 6, 8, 6);
    box->setSpacing(4);
    QLabel* caption = Label(QStringLiteral("Monitoring and Preview"));
    SetBold(caption, true);
    box->addWidget(caption);
    auto* description = new QPlainTextEdit(this);
    description->setObjectName(QStringLiteral("memo_MONITOR_DESC"));
    description->setReadOnly(true);
    description->setPlainText(QStringLiteral(
        "Dedicated channel(s) monitor: the monitor plays on output channels reserved for it. This mode is "
        "recommended with a multi-channel sound card: it allows any-point monitoring and monitor groups.\n"
        "Dynamic overlay monitor: the monitor shares the document's outputs. This is no true monitoring, but "
        "it serves file preview."));
    description->setFixedHeight(78);
    box->addWidget(description);

    combo_MONITOR_MODE = Combo("combo_MONITOR_MODE", {QStringLiteral("Dedicated channel(s) monitor"),
                                                      QStringLiteral("Dynamic overlay monitor")});
    combo_MONITOR_MODE->setToolTip(QStringLiteral("Select monitoring mode"));
    // activated is emitted for a user's choice only, not for setCurrentIndex(), so Fill() has to
    // call the handler itself.
    connect(combo_MONITOR_MODE, &QComboBox::activated, this, [this] { combo_MONITOR_MODEChange(); });
    // The slider works in whole decibels. Its low end is labelled "- inf", but the value that
    // Apply() stores there is the number -150.
    tb_MONITOR_VOLUME = TrackBar("tb_MONITOR_VOLUME", -150, 12);
    tb_MONITOR_VOLUME->setPageStep(6);
    tb_MONITOR_VOLUME->setTickInterval(6);
    tb_MONITOR_VOLUME->setTickPosition(QSlider::TicksBelow);
    tb_MONITOR_VOLUME->setToolTip(
        QStringLiteral("Monitor volume can be changed easily afterwards, this just sets the default value"));
    // valueChanged, unlike activated, also fires when setValue() changes the position from code.
    // This marks the volume's own flag instead of the one that ModifiedFlag() names.
    connect(tb_MONITOR_VOLUME, &QSlider::valueChanged, this,
            [this] { Mark(&SettingsFlags::modified_MONITOR_VOLUME); });
    auto* top = new QGridLayout;
    top->setVerticalSpacing(3);
    top->addWidget(Label(QStringLiteral("Monitoring mode")), 0, 0);
    top->addWidget(combo_MONITOR_MODE, 0, 1, 1, 3, Qt::AlignLeft);
    top->addWidget(Label(QStringLiteral("Monitor volume (dB)")), 1, 0);
    top->addWidget(Label(QStringLiteral("- inf")), 1, 1);
    top->addWidget(tb_MONITOR_VOLUME, 1, 2);
    top->addWidget(Label(QStringLiteral("+12")), 1, 3);
    top->setColumnStretch(2, 1);
    box->addLayout(top);

    // Dedicated mode.
    group_MONITOR_DEDICATED = Group(QString(), "group_MONITOR_DEDICATED");
    auto* dedicated = new QGridLayout(group_MONITOR_DEDICATED);
    dedicated->setContentsMargins(8, 4, 8, 6);
    dedicated->setVerticalSpacing(3);
    dedicated_caption_ = Label(QStringLiteral("Dedicated Mode Options"));
    // The upper bound of 31 is one less than the number of outputs, so the position list has at
    // least two entries: for 31 channels, "Channels 1 to 31" and "Channels 2 to 32".
    ed_MONITOR_ALLOCATED_CHANS = new kd::forms::IntField(1, 31, this);
    ed_MONITOR_ALLOCATED_CHANS->setObjectName(QStringLiteral("ed_MONITOR_ALLOCATED_CHANS"));
    ed_MONITOR_ALLOCATED_CHANS->setFixedWidth(48);
    ed_MONITOR_ALLOCATED_CHANS->setToolTip(QStringLiteral("Multi-channel monitoring is possible"));
    // Also when leaving the field settles a number typed beyond the bounds: the list must fit the count.
    connect(ed_MONITOR_ALLOCATED_CHANS, &QLineEdit::textChanged, this,
            [this] { ed_MONITOR_ALLOCATED_CHANSChange(); });
    // Starts without items because they depend on the count; ed_MONITOR_ALLOCATED_CHANSChange()
    // fills it.
    combo_MONITOR_CHAN_SELECTION = Combo("combo_MONITOR_CHAN_SELECTION", {});
    combo_MONITOR_CHAN_SELECTION->setMaxVisibleItems(16);
    combo_MONITOR_CHAN_SELECTION->setMinimumWidth(150);
    combo_MONITOR_CHAN_SELECTION->setToolTip(
        QStringLiteral("Physical audio output channels used by the monitor"));
    combo_MONITOR_MONO_MIXMODE =
        Combo("combo_MONITOR_MONO_MIXMODE", {QStringLiteral("Use only first source channel"),
                                             QStringLiteral("Mix and scale all source channels")});
    combo_MONITOR_MONO_MIXMODE->setToolTip(
        QStringLiteral("This setting only applies when operating in mono mode"));
    // The mode and the channel count are not listed here because their handlers call Mark()
    // themselves.
    MarkOnChange({combo_MONITOR_CHAN_SELECTION, combo_MONITOR_MONO_MIXMODE});
    count_label_ = Label(QStringLiteral("Number of audio channels allocated for the monitor"));
    selection_label_ = Label(QStringLiteral("Allocated audio channel(s) selection"));
    mix_label_ = Label(QStringLiteral("Channel mix mode for mono mode"));
    dedicated->addWidget(dedicated_caption_, 0, 0, 1, 2);
    dedicated->addWidget(count_label_, 1, 0);
    dedicated->addWidget(ed_MONITOR_ALLOCATED_CHANS, 1, 1, Qt::AlignLeft);
    dedicated->addWidget(selection_label_, 2, 0);
    dedicated->addWidget(combo_MONITOR_CHAN_SELECTION, 2, 1, Qt::AlignLeft);
    dedicated->addWidget(mix_label_, 3, 0);
    dedicated->addWidget(combo_MONITOR_MONO_MIXMODE, 3, 1, Qt::AlignLeft);
    dedicated->setColumnStretch(1, 1);
    box->addWidget(group_MONITOR_DEDICATED);

    // Overlay mode.
    group_MONITOR_OVERLAY = Group(QString(), "group_MONITOR_OVERLAY");
    auto* overlay = new QGridLayout(group_MONITOR_OVERLAY);
    overlay->setContentsMargins(8, 4, 8, 6);
    overlay->setVerticalSpacing(3);
    overlay_caption_ = Label(QStringLiteral("Dynamic Overlay Mode Options"));
    memo_MONITOR_OVERLAY = new QPlainTextEdit(this);
    memo_MONITOR_OVERLAY->setObjectName(QStringLiteral("memo_MONITOR_OVERLAY"));
    memo_MONITOR_OVERLAY->setReadOnly(true);
    memo_MONITOR_OVERLAY->setPlainText(QStringLiteral(
        "In overlay mode the monitor shares the document's outputs: an N-channel source uses the first N "
        "channels from channel 1, and a mono source goes to channels 1 and 2. When fewer channels are "
        "available, only those already open are used."));
    memo_MONITOR_OVERLAY->setFixedHeight(64);
    overlay_type_label_ = Label(QStringLiteral("Overlay type selection (mix-mode)"));
    combo_MONITOR_OVERLAY_TYPE =
        Combo("combo_MONITOR_OVERLAY_TYPE", {QStringLiteral("Mix channels"), QStringLiteral("Talk-over ")});
    combo_MONITOR_OVERLAY_TYPE->setToolTip(
        QStringLiteral("Select how sound preview should overlay with document output"));
    MarkOnChange(combo_MONITOR_OVERLAY_TYPE);
    overlay->addWidget(overlay_caption_, 0, 0, 1, 2);
    overlay->addWidget(memo_MONITOR_OVERLAY, 1, 0, 1, 2);
    overlay->addWidget(overlay_type_label_, 2, 0);
    overlay->addWidget(combo_MONITOR_OVERLAY_TYPE, 2, 1, Qt::AlignLeft);
    overlay->setColumnStretch(1, 1);
    box->addWidget(group_MONITOR_OVERLAY);
    Page()->addWidget(group);
    Page()->addStretch();
  }

  void Fill() override {
    // The explicit call on the next line is needed because QLineEdit does not emit textChanged
    // when the text stays the same, and the list would then not be built on a first fill.
    ed_MONITOR_ALLOCATED_CHANS->SetValue(kd::Config().Get(cfg::MON_DedicatedChanCount));
    ed_MONITOR_ALLOCATED_CHANSChange();
    SelectStored(*combo_MONITOR_MODE, cfg::MON_MonitorMode);
    // Must follow the rebuild of the channel list. Against an empty list a stored position would
    // count as out of range and be dropped.
    SelectStored(*combo_MONITOR_CHAN_SELECTION, cfg::MON_DedicatedBaseChan);
    SelectStored(*combo_MONITOR_MONO_MIXMODE, cfg::MON_DedicatedMonoMixMode);
    SelectStored(*combo_MONITOR_OVERLAY_TYPE, cfg::MON_OverlayType);
    // The running monitor's volume, else the stored one.
    TZarnow* core = Dialog().Core();
    // The level can differ from the stored default while the monitor runs. Because Apply() stores
    // the slider's position, applying the sheet turns the running level, cut to whole decibels,
    // into the new default.
    const float volume = core ? core->Monitor().VolumePort().Value().AsFloat()
                              : static_cast<float>(kd::Config().Get(cfg::MON_Volume));
    // Whole decibels toward zero, of the volume to a thousandth: the port's value has come back through its
    // fader curve, which leaves -6 dB a hair above it.
    tb_MONITOR_VOLUME->setValue(static_cast<int>(std::trunc(std::round(volume * 1000.0f) / 1000.0f)));
    // Last, because the count handler above has enabled the mono mix controls by count alone, and
    // only this call disables them again in overlay mode.
    combo_MONITOR_MODEChange();
  }

  void Apply() override {
    // A list with no selection keeps the stored value: -1 would be read later as a channel or a mode.
    auto store = [](const QComboBox& combo, cfg::Key<cfg::Kind::UInt> key) {
      // The item index is the stored number, so the second entry of a list is saved as 1.
      if (combo.currentIndex() >= 0) kd::Config().Set(key, static_cast<uint32_t>(combo.currentIndex()));
    };
    store(*combo_MONITOR_MODE, cfg::MON_MonitorMode);
    // Written without a check for a selection, as the field yields a number where a list can have
    // none.
    kd::Config().Set(cfg::MON_DedicatedChanCount, static_cast<uint32_t>(ed_MONITOR_ALLOCATED_CHANS->Value()));
    store(*combo_MONITOR_CHAN_SELECTION, cfg::MON_DedicatedBaseChan);
    store(*combo_MONITOR_MONO_MIXMODE, cfg::MON_DedicatedMonoMixMode);
    kd::Config().Set(cfg::MON_Volume, static_cast<float>(tb_MONITOR_VOLUME->value()));
    store(*combo_MONITOR_OVERLAY_TYPE, cfg::MON_OverlayType);
    SettingsSheet::Apply();
  }

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_MONITOR; }

 private:
  // Selects the item whose index is stored. The comparison is unsigned, so a huge stored value
  // cannot turn into a negative index: with two items, 1 selects the second, while 2 or 4294967295
  // selects nothing. Apply() then leaves a value without an item as it was.
  static void SelectStored(QComboBox& combo, cfg::Key<cfg::Kind::UInt> key) {
    const uint32_t value = kd::Config().Get(key);
    combo.setCurrentIndex(value < static_cast<uint32_t>(combo.count()) ? static_cast<int>(value) : -1);
  }

  // Runs after a user's choice and at the end of Fill(). The controls of the inactive mode are
  // disabled but keep their values, so Apply() stores the settings of both modes whichever is
  // chosen.
  void combo_MONITOR_MODEChange() {
    // A list with no selection, index -1, counts as dedicated mode here.
    const bool overlay = combo_MONITOR_MODE->currentIndex() == 1;
    SetBold(overlay_caption_, overlay);
    SetBold(dedicated_caption_, !overlay);
    // Enables the mono mix controls for dedicated mode whatever the channel count is; the count
    // handler called below corrects that.
    for (QWidget* control :
         {static_cast<QWidget*>(ed_MONITOR_ALLOCATED_CHANS),
          static_cast<QWidget*>(combo_MONITOR_CHAN_SELECTION),
          static_cast<QWidget*>(combo_MONITOR_MONO_MIXMODE), static_cast<QWidget*>(count_label_),
          static_cast<QWidget*>(selection_label_), static_cast<QWidget*>(mix_label_)})
      control->setEnabled(!overlay);
    for (QWidget* control :
         {static_cast<QWidget*>(memo_MONITOR_OVERLAY), static_cast<QWidget*>(overlay_type_label_),
          static_cast<QWidget*>(combo_MONITOR_OVERLAY_TYPE)})
      control->setEnabled(overlay);
    // Must come after the loops: it switches the mono mix controls off again unless exactly one
    // channel is reserved. In overlay mode it is skipped, since it could enable them there.
    if (!overlay) ed_MONITOR_ALLOCATED_CHANSChange();
    Mark();
  }

  // The positions a block of n reserved channels can take in the 32 outputs: 33 - n of them.
  void ed_MONITOR_ALLOCATED_CHANSChange() {
    const std::optional<int64_t> typed = ed_MONITOR_ALLOCATED_CHANS->Parse();
    // While the field gives no number, for instance when it is empty during typing, the list and
    // its selection stay as they are.
    if (!typed) return;
    const int n = static_cast<int>(*typed);
    // Read before clear(), which resets the current index to -1.
    const int previous = combo_MONITOR_CHAN_SELECTION->currentIndex();
    combo_MONITOR_CHAN_SELECTION->clear();
    if (n > 1) {
      // Item i is the block that starts at output i + 1, so the index doubles as the zero-based
      // first channel. For n = 2, i runs from 0 to 30, which gives 31 items from "Channels 1 to 2"
      // to "Channels 31 to 32".
      for (int i = 0; i <= kOutputChannels - n; ++i)
        combo_MONITOR_CHAN_SELECTION->addItem(QStringLiteral("Channels %1 to %2").arg(i + 1).arg(i + n));
    } else {
      for (int i = 0; i < kOutputChannels; ++i)
        combo_MONITOR_CHAN_SELECTION->addItem(QStringLiteral("Channel #%1").arg(i + 1));
    }
    // Mixing source channels down matters only with a single reserved channel, so a larger count
    // disables the choice without changing it.
    mix_label_->setEnabled(n == 1);
    combo_MONITOR_MONO_MIXMODE->setEnabled(n == 1);
    const int count = combo_MONITOR_CHAN_SELECTION->count();
    // Keeps the first channel if the new block still fits there, else takes the last position.
    // Going from 2 channels at item 30 to 4 leaves 29 items, so item 28, "Channels 29 to 32", is
    // selected. With no previous selection the last item is taken as well.
    combo_MONITOR_CHAN_SELECTION->setCurrentIndex(previous >= 0 && previous < count ? previous : count - 1);
    Mark();
  }

  // These pointers have no initial values; the constructor assigns each one, and the handlers use
  // them without a null check.
  QComboBox* combo_MONITOR_MODE;
  QSlider* tb_MONITOR_VOLUME;
  QGroupBox* group_MONITOR_DEDICATED;
  QGroupBox* group_MONITOR_OVERLAY;
  QLabel* dedicated_caption_;
  QLabel* overlay_caption_;
  kd::forms::IntField* ed_MONITOR_ALLOCATED_CHANS;
  QComboBox* combo_MONITOR_CHAN_SELECTION;
  QComboBox* combo_MONITOR_MONO_MIXMODE;
  QLabel* count_label_;
  QLabel* selection_label_;
  QLabel* mix_label_;
  QPlainTextEdit* memo_MONITOR_OVERLAY;
  QLabel* overlay_type_label_;
  QComboBox* combo_MONITOR_OVERLAY_TYPE;
};

}  // namespace

// The class has internal linkage, so other source files get a sheet from here and see it only as a
// SettingsSheet.
std::unique_ptr<SettingsSheet> MakeMonitorSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<MonitorSheet>(dialog);
}

}  // namespace kd::settings
