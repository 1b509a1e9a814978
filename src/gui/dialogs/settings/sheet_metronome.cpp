// The "Metronome" sheet: the metronome's mode and volume, the audio metronome's sound and output, and the
// MIDI metronome's channel and its beat, downbeat and rhythm notes. Only MIDI clicks are made: the mode list
// stays disabled on its MIDI item, and the audio group keeps its keys for files that carry them. The volume
// has a flag of its own, which the cinematic hands to the running metronome. GUI thread only.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <array>
#include <cmath>
#include <memory>

#include "base/config.h"
#include "base/core_requests.h"
#include "core/zarnow.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "midi/metronome/metronome.h"
#include "midi/musical_scale.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// The length of the single-channel list, which runs from "Channel #1" at item 0 to "Channel #32"
// at item 31.
constexpr int kAudioChannels = 32;

// One line of the MIDI group: its caption and the three configuration keys that its note list and
// its two sliders edit.
struct NoteRow {
  const char* caption;
  cfg::Key<cfg::Kind::UInt> note, velocity, duration;
};
// The position in this table decides both the grid row and the object name: entry 0 gets the
// suffix "_1", entry 2 the suffix "_3". Reordering the entries would therefore rename the controls
// as well as move them.
constexpr std::array<NoteRow, 3> kNoteRows{{
    {"Beat", cfg::MTRO_MIDInote1, cfg::MTRO_MIDIvelo1, cfg::MTRO_MIDItime1},
    {"Downbeat", cfg::MTRO_MIDInote2, cfg::MTRO_MIDIvelo2, cfg::MTRO_MIDItime2},
    {"Rhythm", cfg::MTRO_MIDInote3, cfg::MTRO_MIDIvelo3, cfg::MTRO_MIDItime3},
}};

}  // namespace

// The 128 note names from the scale's MIDI range; a note the scale does not describe shows its number.
QStringList MetronomeNoteNames(const MUSICAL_SCALE* scale) {
  QStringList names;
  // Without a scale the range starts at 0 and all the names are plain numbers. With a lower end of
  // 12 and 100 notes, item 60 takes its name from scale note 72; items 88 to 127 would need notes
  // 100 and up, so they show as "88" to "127".
  const uint64_t lower = scale ? scale->midiRange.lower : 0;
  // Each pass adds exactly one entry, so an item's index is the MIDI note number. Leaving out a
  // nameless note would shift all those after it.
  for (uint64_t n = 0; n < 128; ++n) {
    const uint64_t entry = lower + n;
    if (scale && entry < scale->notes.size() && !scale->notes[entry].name.empty())
      names << QString::fromStdString(scale->notes[entry].name);
    else
      names << QString::number(n);
  }
  return names;
}

namespace {

// The sheet's controls fall into two sorts. Lists and sliders made by IndexRow and SliderRow are
// tied to a configuration key when they are built, while the mode, the volume and the choice
// between one channel and all of them are read and written by hand in Fill and Apply.
class MetronomeSheet : public SettingsSheet {
 public:
  // Builds the controls without loading any setting. The note lists stay empty here, and the
  // enabled states that depend on the mode are set in Fill.
  explicit MetronomeSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_METRONOME) {
    QGroupBox* group = Group(QStringLiteral("Metronome"), "group_METRONOME");
    auto* box = new QGridLayout(group);
    box->setContentsMargins(8, 6, 8, 6);
    box->setVerticalSpacing(4);
    auto* info = new QPlainTextEdit(this);
    info->setObjectName(QStringLiteral("memo_METRO_INFO"));
    info->setReadOnly(true);
    info->setFocusPolicy(Qt::NoFocus);
    // Printed on the sheet's face, without a border.
    info->setFrameShape(QFrame::NoFrame);
    QPalette face = info->palette();
    // A text edit paints its background with the Base colour, so that role takes the window's
    // colour to blend in with the sheet.
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    info->setPalette(face);
    info->setPlainText(
        QStringLiteral("The metronome can operate in two different modes. In audio mode, the metronome \n"
                       "sound is mixed with document or monitor outputs. In MIDI mode, notes are sent \n"
                       "internally such that any module patched to receive MIDI from the selected channel \n"
                       "can act as a metronome (for instance, any synth or beat-box) "));
    // The four lines are held whole, with no margin to spare, so that the sheet needs no scrolling.
    info->document()->setDocumentMargin(1);
    info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info->setFixedHeight(64);
    box->addWidget(info, 0, 0, 1, 4);
    combo_METRO_MODE =
        Combo("combo_METRO_MODE", {QStringLiteral("Audio metronome"),
                                   QStringLiteral("MIDI metronome (notes are sent to internal MIDI)")});
    combo_METRO_MODE->setEnabled(false);
    // The activated signal comes from the user's choice only, not from an index set in code; that
    // is why Fill calls the handler itself.
    connect(combo_METRO_MODE, &QComboBox::activated, this, [this] { combo_METRO_MODEChange(); });
    box->addWidget(Label(QStringLiteral("Metronome mode"), "lbl_METRO_MODE"), 1, 0);
    box->addWidget(combo_METRO_MODE, 1, 1, 1, 3, Qt::AlignLeft);
    tb_METRO_VOLUME = TrackBar("tb_METRO_VOLUME", 0, 100);
    tb_METRO_VOLUME->setPageStep(5);
    tb_METRO_VOLUME->setTickInterval(5);
    tb_METRO_VOLUME->setTickPosition(QSlider::TicksBelow);
    tb_METRO_VOLUME->setToolTip(QStringLiteral(
        "Metronome volume can be changed easily afterwards, this just sets the default value"));
    // Unlike activated, valueChanged is also sent when code moves the slider, so a load that
    // changes the value comes through here too. The volume marks its own flag and not the one
    // ModifiedFlag names.
    connect(tb_METRO_VOLUME, &QSlider::valueChanged, this,
            [this] { Mark(&SettingsFlags::modified_METRONOME_VOLUME); });
    box->addWidget(Label(QStringLiteral("Metronome volume (%)"), "lbl_METRO_VOLUME"), 2, 0);
    box->addWidget(Label(QStringLiteral("0")), 2, 1);
    box->addWidget(tb_METRO_VOLUME, 2, 2);
    box->addWidget(Label(QStringLiteral("100")), 2, 3);
    box->setColumnStretch(2, 1);

    // Audio metronome.
    group_METRO_AUDIO = Group(QStringLiteral("Audio Metronome"), "group_METRO_AUDIO");
    auto* audio = new QGridLayout(group_METRO_AUDIO);
    audio->setContentsMargins(8, 6, 8, 6);
    audio->setVerticalSpacing(4);
    combo_METRO_SOUND = IndexRow(
        "combo_METRO_SOUND",
        {QStringLiteral("Classic wood-block metronome 1"), QStringLiteral("Classic wood-block metronome 2"),
         QStringLiteral("Electronic metronome "), QStringLiteral("Electronic beeps"),
         QStringLiteral("Human voice 1"), QStringLiteral("Human voice 2")},
        cfg::MTRO_AudioSoundType);
    combo_METRO_AUDIO_OUTPUT = IndexRow(
        "combo_METRO_AUDIO_OUTPUT",
        {QStringLiteral("Use main document output(s)"), QStringLiteral("Use (dedicated) monitor output(s) ")},
        cfg::MTRO_AudioOutputDest);
    QStringList channels;
    for (int c = 1; c <= kAudioChannels; ++c) channels << QStringLiteral("Channel #%1").arg(c);
    combo_METRO_SINGLE_CHAN = IndexRow("combo_METRO_SINGLE_CHAN", channels, cfg::MTRO_AudioMonoChannel);
    combo_METRO_SINGLE_CHAN->setMaxVisibleItems(16);
    rb_METRO_SINGLE_CHAN = Radio("rb_METRO_SINGLE_CHAN", QStringLiteral("Output on selected channel"));
    rb_METRO_ALL_CHANS = Radio("rb_METRO_ALL_CHANS", QStringLiteral("Output on all opened audio channels"));
    // Checked before the handlers are connected, so that this starting state does not mark the
    // sheet as modified.
    rb_METRO_ALL_CHANS->setChecked(true);
    // A switch from one radio button to the other sends toggled twice, once for each button.
    // Acting on the one that turns on runs the handler once per switch.
    for (QRadioButton* radio : {rb_METRO_SINGLE_CHAN, rb_METRO_ALL_CHANS})
      connect(radio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rb_METRO_SINGLE_CHANClick();
      });
    lbl_METRO_SOUND = Label(QStringLiteral("Select metronome sound type"), "lbl_METRO_SOUND");
    lbl_METRO_OUTPUT = Label(QStringLiteral("Select metronome output destination"), "lbl_METRO_OUTPUT");
    audio->addWidget(lbl_METRO_SOUND, 0, 0);
    audio->addWidget(combo_METRO_SOUND, 0, 1, Qt::AlignLeft);
    audio->addWidget(lbl_METRO_OUTPUT, 1, 0);
    audio->addWidget(combo_METRO_AUDIO_OUTPUT, 1, 1, Qt::AlignLeft);
    audio->addWidget(rb_METRO_SINGLE_CHAN, 2, 0);
    audio->addWidget(combo_METRO_SINGLE_CHAN, 2, 1, Qt::AlignLeft);
    audio->addWidget(rb_METRO_ALL_CHANS, 3, 0, 1, 2);
    audio->setColumnStretch(1, 1);
    box->addWidget(group_METRO_AUDIO, 3, 0, 1, 4);

    // MIDI metronome.
    group_METRO_MIDI = Group(QStringLiteral("MIDI Metronome (internal)"), "group_METRO_MIDI");
    auto* midi = new QGridLayout(group_METRO_MIDI);
    midi->setContentsMargins(8, 6, 8, 6);
    midi->setVerticalSpacing(4);
    QStringList midi_channels;
    // Eight devices of 16 channels give 128 items, and the index is (d - 1) * 16 + (c - 1):
    // "Channel #3.5" is item 36.
    for (int d = 1; d <= 8; ++d)
      for (int c = 1; c <= 16; ++c) midi_channels << QStringLiteral("Channel #%1.%2").arg(d).arg(c);
    combo_METRO_MIDI_CHAN = IndexRow("combo_METRO_MIDI_CHAN", midi_channels, cfg::MTRO_MIDIchannel);
    combo_METRO_MIDI_CHAN->setMaxVisibleItems(16);
    lbl_METRO_MIDI_CHAN = Label(QStringLiteral("Select MIDI channel"), "lbl_METRO_MIDI_CHAN");
    midi->addWidget(lbl_METRO_MIDI_CHAN, 0, 0, 1, 2);
    midi->addWidget(combo_METRO_MIDI_CHAN, 0, 2, 1, 2, Qt::AlignLeft);
    lbl_METRO_MIDI_NOTE = Label(QStringLiteral("Note"), "lbl_METRO_MIDI_NOTE");
    lbl_METRO_MIDI_VELOCITY = Label(QStringLiteral("Velocity"), "lbl_METRO_MIDI_VELOCITY");
    lbl_METRO_MIDI_DURATION = Label(QStringLiteral("Duration"), "lbl_METRO_MIDI_DURATION");
    midi->addWidget(lbl_METRO_MIDI_NOTE, 1, 1);
    midi->addWidget(lbl_METRO_MIDI_VELOCITY, 1, 2);
    midi->addWidget(lbl_METRO_MIDI_DURATION, 1, 3);
    for (size_t i = 0; i < kNoteRows.size(); ++i) {
      const NoteRow& row = kNoteRows[i];
      const std::string suffix = std::to_string(i + 1);
      row_labels_[i] = Label(QString::fromUtf8(row.caption), ("lbl_METRO_MIDI_" + suffix).c_str());
      // The list starts empty because its names depend on the scale that is active when the sheet
      // is filled.
      notes_[i] = IndexRow(("combo_METRO_MIDI_NOTE_" + suffix).c_str(), {}, row.note);
      notes_[i]->setMaxVisibleItems(16);
      notes_[i]->setMinimumWidth(90);
      // Velocity covers the whole MIDI data range, 0 to 127.
      velocities_[i] = SliderRow(("tb_METRO_MIDI_VELO_" + suffix).c_str(), 0, 127, row.velocity);
      durations_[i] = SliderRow(("tb_METRO_MIDI_TIME_" + suffix).c_str(), 5, 500, row.duration);
      // Rows 0 and 1 of the grid hold the channel list and the column captions, so the first note
      // row goes into row 2.
      const int r = static_cast<int>(i) + 2;
      midi->addWidget(row_labels_[i], r, 0);
      midi->addWidget(notes_[i], r, 1);
      midi->addWidget(velocities_[i], r, 2);
      midi->addWidget(durations_[i], r, 3);
    }
    midi->setColumnStretch(2, 1);
    midi->setColumnStretch(3, 1);
    box->addWidget(group_METRO_MIDI, 4, 0, 1, 4);
    // The mode shows in the weight of the two groups' captions only: their controls keep the regular weight.
    for (QGroupBox* mode_group : {group_METRO_AUDIO, group_METRO_MIDI})
      for (QWidget* child : mode_group->findChildren<QWidget*>()) {
        // A widget inherits its parent's font only for what it has not set itself. Setting the
        // weight explicitly here keeps it regular when combo_METRO_MODEChange later makes the
        // group bold. This has to run after both groups are complete, since findChildren sees only
        // the widgets that exist by then.
        QFont font = child->font();
        font.setBold(false);
        child->setFont(font);
      }
    Page()->addWidget(group);
    Page()->addStretch();
  }

  // Loads the sheet in a fixed order: note names, the keyed rows, the controls handled by hand,
  // and last the enabled states that follow from them.
  void Fill() override {
    MUSICAL_SCALE* scale = nullptr;
    // The core is asked only when the request is served; an unserved request and a null answer
    // both lead to the default scale below.
    if (Dialog().CoreCallback().Served(kd::CCB_GET_ACTIVE_SCALE))
      scale = Dialog().CoreCallback()(kd::CCB_GET_ACTIVE_SCALE);
    // Owns the default scale until Fill returns. The names are copied into the string list, so no
    // control refers to the scale afterwards. A scale that came from the core is not freed here.
    std::unique_ptr<MUSICAL_SCALE> fallback;
    if (!scale) {
      fallback = CreateDefaultScale(440.0);
      scale = fallback.get();
    }
    const QStringList names = MetronomeNoteNames(scale);
    // The items must be in place before the base class fills the rows: a combo box cannot select
    // an index it does not have, and clearing it later would lose the selection.
    for (QComboBox* notes : notes_) {
      notes->clear();
      notes->addItems(names);
    }
    SettingsSheet::Fill();
    SelectIndex(*combo_METRO_MODE, kd::Config().Get(cfg::MTRO_OperatingMode));
    // The running metronome's volume, else the stored one.
    TZarnow* core = Dialog().Core();
    // A null core means there is no metronome to ask, and the configured value is shown.
    const float volume = core ? core->Metronome().Port(METRONOME_VOLUME).Value().AsFloat()
                              : static_cast<float>(kd::Config().Get(cfg::MTRO_Volume));
    // The slider holds whole percents, so the fraction is dropped: 72.9 shows as 72. QSlider
    // itself limits the value to 0 to 100.
    tb_METRO_VOLUME->setValue(static_cast<int>(std::trunc(volume)));
    (kd::Config().Get(cfg::MTRO_MonoAudioOutput) ? rb_METRO_SINGLE_CHAN : rb_METRO_ALL_CHANS)
        ->setChecked(true);
    // Called by hand because a radio button that is already checked sends no toggled signal, and
    // the channel list must match the choice in that case too.
    rb_METRO_SINGLE_CHANClick();
    // This comes last because both handlers set the enabled state of the channel list. With a
    // single channel stored and the MIDI mode selected, the call above enables the list and this
    // one disables it again.
    combo_METRO_MODEChange();
  }

  // Writes the controls to the configuration. With no mode selected the index is -1, and the
  // stored mode is kept.
  void Apply() override {
    if (const int item = combo_METRO_MODE->currentIndex(); item >= 0)
      kd::Config().Set(cfg::MTRO_OperatingMode, static_cast<uint32_t>(item));
    kd::Config().Set(cfg::MTRO_Volume, static_cast<float>(tb_METRO_VOLUME->value()));
    SettingsSheet::Apply();
    kd::Config().Set(cfg::MTRO_MonoAudioOutput, rb_METRO_SINGLE_CHAN->isChecked());
  }

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_METRONOME; }

 private:
  // Makes a slider and registers a pair of functions for it: the first loads the key into the
  // slider, the second stores the slider in the key. Both capture the pointer and the key by
  // value, so they stay valid after this method returns. QSlider clamps what it is given: with the
  // range 5 to 500, a stored 2 shows as 5.
  QSlider* SliderRow(const char* name, int minimum, int maximum, cfg::Key<cfg::Kind::UInt> key) {
    QSlider* slider = TrackBar(name, minimum, maximum);
    slider->setMinimumWidth(90);
    MarkOnChange(slider);
    AddRow({[slider, key] { slider->setValue(static_cast<int>(kd::Config().Get(key))); },
            [slider, key] { kd::Config().Set(key, static_cast<uint32_t>(slider->value())); }});
    return slider;
  }

  // Lets the channel be chosen only while output goes to a single channel. It runs when the user
  // switches the radio buttons and from Fill.
  void rb_METRO_SINGLE_CHANClick() {
    combo_METRO_SINGLE_CHAN->setEnabled(!rb_METRO_ALL_CHANS->isChecked());
    Mark();
  }

  // Shows which mode is in force by caption weight and by enabled controls. Item 1 is the MIDI
  // mode; any other index, including -1 for no selection, counts as audio.
  void combo_METRO_MODEChange() {
    const bool midi = combo_METRO_MODE->currentIndex() == 1;
    // Both fonts start from the same group's font, so the two captions differ in weight and
    // nothing else.
    QFont bold = group_METRO_MIDI->font(), regular = bold;
    bold.setBold(true);
    regular.setBold(false);
    group_METRO_MIDI->setFont(midi ? bold : regular);
    group_METRO_AUDIO->setFont(midi ? regular : bold);
    for (QWidget* control :
         {static_cast<QWidget*>(lbl_METRO_SOUND), static_cast<QWidget*>(lbl_METRO_OUTPUT),
          static_cast<QWidget*>(combo_METRO_SOUND), static_cast<QWidget*>(combo_METRO_AUDIO_OUTPUT),
          static_cast<QWidget*>(combo_METRO_SINGLE_CHAN), static_cast<QWidget*>(rb_METRO_SINGLE_CHAN),
          static_cast<QWidget*>(rb_METRO_ALL_CHANS)})
      control->setEnabled(!midi);
    for (QWidget* control :
         {static_cast<QWidget*>(lbl_METRO_MIDI_CHAN), static_cast<QWidget*>(combo_METRO_MIDI_CHAN),
          static_cast<QWidget*>(lbl_METRO_MIDI_NOTE), static_cast<QWidget*>(lbl_METRO_MIDI_VELOCITY)})
      control->setEnabled(midi);
    for (size_t i = 0; i < kNoteRows.size(); ++i)
      for (QWidget* control : {static_cast<QWidget*>(row_labels_[i]), static_cast<QWidget*>(notes_[i]),
                               static_cast<QWidget*>(velocities_[i])})
        control->setEnabled(midi);
    Mark();
  }

  // Plain pointers that own nothing: the layouts place these widgets inside the sheet, and Qt
  // deletes them with it.
  QComboBox* combo_METRO_MODE;
  QSlider* tb_METRO_VOLUME;
  QGroupBox* group_METRO_AUDIO;
  QGroupBox* group_METRO_MIDI;
  QLabel* lbl_METRO_SOUND;
  QLabel* lbl_METRO_OUTPUT;
  QComboBox* combo_METRO_SOUND;
  QComboBox* combo_METRO_AUDIO_OUTPUT;
  QComboBox* combo_METRO_SINGLE_CHAN;
  QRadioButton* rb_METRO_SINGLE_CHAN;
  QRadioButton* rb_METRO_ALL_CHANS;
  QLabel* lbl_METRO_MIDI_CHAN;
  QComboBox* combo_METRO_MIDI_CHAN;
  QLabel* lbl_METRO_MIDI_NOTE;
  QLabel* lbl_METRO_MIDI_VELOCITY;
  QLabel* lbl_METRO_MIDI_DURATION;
  // These four arrays run parallel to kNoteRows: index 0 is the beat, 1 the downbeat and 2 the
  // rhythm. Their size has to follow the table's.
  std::array<QLabel*, 3> row_labels_{};
  std::array<QComboBox*, 3> notes_{};
  std::array<QSlider*, 3> velocities_{};
  std::array<QSlider*, 3> durations_{};
};

}  // namespace

// The class is local to this source, so callers get it only through the base class.
std::unique_ptr<SettingsSheet> MakeMetronomeSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<MetronomeSheet>(dialog);
}

}  // namespace kd::settings
