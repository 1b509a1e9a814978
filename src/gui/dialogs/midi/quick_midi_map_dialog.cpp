/*
 * Binds one control port to a MIDI message, chosen from lists or learned from the input. The
 * constructor loads the port's existing mapping, if there is one, and combo_CTRL_TYPEChange
 * rebuilds the number list for each controller type. While learning is on, a timer polls the
 * engine; a captured message is written into the same fields and accepted through btn_OKClick,
 * just as a press of OK is. The list positions are themselves the values given to the engine, so
 * the order of the items matters. The destructor ends learning however the dialog was closed.
 */
#include "gui/dialogs/midi/quick_midi_map_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"
#include "gui/forms/window_caption.h"
#include "midi/engine/midi_brain.h"
#include "midi/musical_scale.h"

namespace {

constexpr int kLearnPollMs = 15;
// The highest number two 7-bit halves can hold: 127 * 128 + 127.
constexpr int kNrpnMaximum = 16383;
// In MIDI, controllers 0 to 31 carry the high half of a 14-bit value and 32 to 63 the matching low
// half, so only the first 32 can be chosen for a pair.
constexpr int kFourteenBitControllers = 32;

// The position in this list is the mapping's mode, up to MCM_JOG_WHEEL. Reordering or inserting a
// text changes what btn_OKClick stores and what an existing mapping shows.
const char* const kMappingTypes[] = {
    "Linear mapping (default)",
    "Inverted linear mapping",
    "Exponential mapping",
    "Logarithmic mapping",
    "On / off switch",
    "Inverted switch",
    "Increment",
    "Decrement",
    "Jog wheel",
};

// The position is the mapping's kind and is compared directly with the MMK_ constants, so the
// order must follow them.
const char* const kControllerTypes[] = {
    "(none)",
    "7 bit control change (default)",
    "14 bit control change",
    "Note velocity",
    "Note aftertouch",
    "Channel pressure",
    "Pitch bend",
    "Program change",
    "NRPN (14 bit)",
};

// An inclusive range of controllers sharing a name. With `from` 0 the name stands alone; otherwise
// it is numbered: {16, 19, "General purpose ", 1} names controller 18 "General purpose 3", as 1 +
// 18 - 16 is 3.
struct NAMED_CONTROLLER {
  uint32_t first;
  uint32_t last;
  const char* name;  // a range gets its position from 1 after the name
  uint32_t from = 0;
};

// Controllers without a name of their own read "CC #" + number.
constexpr NAMED_CONTROLLER kNamedControllers[] = {
    {0, 0, "Bank select"},
    {1, 1, "Modulation wheel"},
    {2, 2, "Breath controller"},
    {4, 4, "Foot controller"},
    {5, 5, "Portamento time"},
    {6, 6, "Data entry"},
    {7, 7, "Volume"},
    {8, 8, "Balance"},
    {10, 10, "Pan"},
    {11, 11, "Expression"},
    {12, 12, "FX control 1"},
    {13, 13, "FX control 2"},
    {16, 19, "General purpose ", 1},
    {64, 64, "Hold 1 / sustain"},
    {65, 65, "Portamento"},
    {66, 66, "Sostenuto"},
    {67, 67, "Soft"},
    {68, 68, "Legato"},
    {69, 69, "Hold 2"},
    {70, 70, "Sound variation"},
    {71, 71, "Sound timbre"},
    {72, 72, "Release time"},
    {73, 73, "Attack time"},
    {74, 74, "Sound brightness"},
    {75, 79, "Sound control ", 6},
    {80, 83, "General purpose ", 5},
    {84, 84, "Portamento control "},
    {91, 91, "FX 1 / Fx depth"},
    {92, 92, "FX 2 / Tremolo"},
    {93, 93, "FX 3 / Chorus"},
    {94, 94, "FX 4 / Detune"},
    {95, 95, "FX 5 / Phaser"},
    {96, 96, "Data increment"},
    {97, 97, "Data decrement"},
    {98, 98, "NRPN fine adjust"},
    {99, 99, "NRPN coarse adjust"},
    {100, 100, "RPN fine adjust"},
    {101, 101, "RPN coarse adjust"},
    {120, 120, "All sounds off"},
    {121, 121, "Reset controllers"},
    {122, 122, "Local controller"},
    {123, 123, "All notes off"},
    {124, 124, "Omni mode on"},
    {125, 125, "Omni mode off"},
    {126, 126, "Mono mode on"},
    {127, 127, "Poly mode on"},
};

// Works in three passes: a generic name for each number, the known names over them, then the
// number in front. Controller 3 ends as "#003 - CC #3" and 18 as "#018 - General purpose 3".
std::array<std::string, 128> BuildControllerNames() {
  std::array<std::string, 128> names;
  for (uint32_t n = 0; n < names.size(); ++n) names[n] = "CC #" + std::to_string(n);
  for (const NAMED_CONTROLLER& named : kNamedControllers) {
    // The index is not checked, so `last` in the table must stay below 128.
    for (uint32_t n = named.first; n <= named.last; ++n) {
      names[n] = named.name;
      if (named.from != 0) names[n] += std::to_string(named.from + n - named.first);
    }
  }
  for (uint32_t n = 0; n < names.size(); ++n) {
    // "#127 - " is seven characters and fills the buffer exactly with its terminator; a longer
    // prefix needs a larger one.
    char number[8];
    std::snprintf(number, sizeof number, "#%03u - ", n);
    names[n] = number + names[n];
  }
  return names;
}

// Built at the first call and kept until the program ends, so the reference stays valid for
// callers.
const MUSICAL_SCALE& DefaultScale() {
  static const std::unique_ptr<MUSICAL_SCALE> scale = CreateDefaultScale(440.0);
  return *scale;
}

}  // namespace

const std::array<std::string_view, 128>& TZNGUI_QuickMIDImapDlg::ControllerNames() {
  // The views below point into these strings. Both are static, and the strings are built first, so
  // the returned views never dangle.
  static const std::array<std::string, 128> texts = BuildControllerNames();
  static const std::array<std::string_view, 128> views = [] {
    std::array<std::string_view, 128> v;
    for (size_t i = 0; i < v.size(); ++i) v[i] = texts[i];
    return v;
  }();
  return views;
}

TZNGUI_QuickMIDImapDlg::TZNGUI_QuickMIDImapDlg(TZN_MIDIBrain& engine, const kd::CoreCallback& core,
                                               TMod_CPORT* port)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      engine_(engine),
      core_(core),
      port_(port) {
  // Checked before the port is used for the first time below.
  if (!port_) throw std::runtime_error("Invalid call");
  setObjectName(QStringLiteral("ZNGUI_QuickMIDImapDlg"));
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Quick MIDI Control Mapping"));
  // May be null for a port that belongs to no module: the label then shows the product's name, and
  // btn_OKClick passes the null on to CreateMapping.
  module_ = core_(kd::CCB_FIND_MODULE_BY_PORT, *port_);

  lbl_TARGET_MODULE = kd::forms::PlainLabel(
      QStringLiteral("Target module : ") +
          QString::fromStdString(module_ ? module_->identity.name : std::string(kProductName)),
      this);
  lbl_CONTROL_PORT =
      kd::forms::PlainLabel(QStringLiteral("Control port : ") + QString::fromStdString(port_->name), this);
  for (QLabel* title : {lbl_TARGET_MODULE, lbl_CONTROL_PORT}) {
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
  }
  lbl_MAPPING_TYPE = kd::forms::PlainLabel(QStringLiteral("Mapping type"), this);
  lbl_CTRL_TYPE = kd::forms::PlainLabel(QStringLiteral("Controller type"), this);
  lbl_MIDI_CHANNEL = kd::forms::PlainLabel(QStringLiteral("MIDI channel"), this);
  lbl_CTRL_NUMBER = kd::forms::PlainLabel(QStringLiteral("Controller number"), this);

  combo_MAPPING_TYPE = new QComboBox(this);
  for (const char* text : kMappingTypes) combo_MAPPING_TYPE->addItem(QString::fromUtf8(text));
  combo_CTRL_TYPE = new QComboBox(this);
  for (const char* text : kControllerTypes) combo_CTRL_TYPE->addItem(QString::fromUtf8(text));
  combo_MIDI_CHANNEL = new QComboBox(this);
  // Device outside and channel inside make the item's position device * 16 + channel, both counted
  // from 0. "Channel #2.3" is item 1 * 16 + 2 = 18, and that position is the code btn_OKClick
  // stores.
  for (int device = 1; device <= 8; ++device)
    for (int channel = 1; channel <= 16; ++channel)
      combo_MIDI_CHANNEL->addItem(QStringLiteral("Channel #%1.%2").arg(device).arg(channel));
  combo_MIDI_CHANNEL->setMaxVisibleItems(16);
  combo_CTRL_NUMBER = new QComboBox(this);
  combo_CTRL_NUMBER->setMaxVisibleItems(16);
  // Shares a grid cell with the controller list; combo_CTRL_TYPEChange shows one of the two and
  // hides the other.
  ed_NUMBER = new kd::forms::IntField(0, kNrpnMaximum, this);
  cb_AUTO_LEARN = new QCheckBox(QStringLiteral("Auto learn"), this);
  btn_OK = new QPushButton(QStringLiteral("Ok"), this);
  btn_CANCEL = new QPushButton(QStringLiteral("Cancel"), this);
  btn_OK->setDefault(true);
  // The widest controller name sets the list's width.
  combo_CTRL_NUMBER->setMinimumContentsLength(24);
  combo_MAPPING_TYPE->setMinimumContentsLength(24);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(4);
  grid->setColumnStretch(1, 1);  // the lists take any width the caption adds
  const std::pair<QLabel*, QWidget*> rows[] = {{lbl_MAPPING_TYPE, combo_MAPPING_TYPE},
                                               {lbl_CTRL_TYPE, combo_CTRL_TYPE},
                                               {lbl_MIDI_CHANNEL, combo_MIDI_CHANNEL},
                                               {lbl_CTRL_NUMBER, combo_CTRL_NUMBER}};
  int row = 0;
  for (const auto& [label, field] : rows) {
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row++, 1);
  }
  grid->addWidget(ed_NUMBER, row - 1, 1);  // the NRPN number shows where the list was

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cb_AUTO_LEARN);
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_CANCEL);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(6);
  layout->addWidget(lbl_TARGET_MODULE);
  layout->addWidget(lbl_CONTROL_PORT);
  layout->addSpacing(4);
  layout->addLayout(grid);
  layout->addSpacing(4);
  layout->addLayout(buttons);

  existing_ = engine_.FindMappingForPort(*port_);
  // A mode or kind past the end of the lists has no item to select, so such a mapping opens with
  // the default choices, yet OK still changes it rather than adding a second one.
  if (existing_ && existing_->mode <= MCM_JOG_WHEEL && existing_->kind <= MMK_NRPN) {
    combo_MAPPING_TYPE->setCurrentIndex(static_cast<int>(existing_->mode));
    combo_CTRL_TYPE->setCurrentIndex(static_cast<int>(existing_->kind));
    combo_MIDI_CHANNEL->setCurrentIndex(static_cast<int>(existing_->code % 128));
  } else {
    combo_CTRL_TYPE->setCurrentIndex(MMK_CONTROL_CHANGE);
  }
  // Called by hand because setCurrentIndex does not emit activated. It fills the number list and
  // resets it to the first item, so the stored number can only be selected after it.
  combo_CTRL_TYPEChange();
  // The number goes to both fields and the visible one counts. An NRPN number of 1000 is beyond
  // the list, so only the edit field takes it.
  const uint32_t number = existing_ ? existing_->index : 0;
  if (number < static_cast<uint32_t>(combo_CTRL_NUMBER->count()))
    combo_CTRL_NUMBER->setCurrentIndex(static_cast<int>(number));
  ed_NUMBER->SetValue(number);

  // activated comes from the user's choices only; code that sets the type itself has to call
  // combo_CTRL_TYPEChange as well.
  connect(combo_CTRL_TYPE, &QComboBox::activated, this, [this] { combo_CTRL_TYPEChange(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  connect(cb_AUTO_LEARN, &QCheckBox::toggled, this, [this](bool on) { SetLearning(on); });
  connect(&learnTimer_, &QTimer::timeout, this, [this] { PollLearned(); });
  learnTimer_.setInterval(kLearnPollMs);

  // Nothing can be learned unless the input is open and started, so the box is disabled otherwise.
  const bool can_learn = engine_.InOpened() && engine_.InStarted();
  cb_AUTO_LEARN->setEnabled(can_learn);
  // A port without a mapping starts learning as soon as the dialog opens; one that has a mapping
  // waits for the user to tick the box, so a stray message cannot replace its settings.
  cb_AUTO_LEARN->setChecked(can_learn && !existing_);
  // A box that stays unchecked emits no toggled signal, so this direct call brings the timer and
  // the engine to the stopped state.
  SetLearning(cb_AUTO_LEARN->isChecked());
  // Wide enough for the whole caption in the title bar.
  const QSize hint = sizeHint();
  setFixedSize(std::max(hint.width(), kd::forms::CaptionWidth(*this)), hint.height());
}

// Cancel does not untick the box, so learning may still be on here; without this the engine would
// go on learning for a dialog that is gone.
TZNGUI_QuickMIDImapDlg::~TZNGUI_QuickMIDImapDlg() {
  learnTimer_.stop();
  engine_.StopLearning();
}

// Keeps the engine's learning and the polling timer in step. The chosen type is passed along
// because it decides what can be learned.
void TZNGUI_QuickMIDImapDlg::SetLearning(bool on) {
  if (on) {
    engine_.StartLearning(static_cast<uint32_t>(combo_CTRL_TYPE->currentIndex()));
    learnTimer_.start();
  } else {
    learnTimer_.stop();
    engine_.StopLearning();
  }
}

// Runs on the GUI thread from the timer. Until a message has been captured TakeLearned gives
// nothing and the dialog stays as it is.
void TZNGUI_QuickMIDImapDlg::PollLearned() {
  const std::optional<MIDI_LEARNED> learned = engine_.TakeLearned();
  if (!learned) return;
  // The engine has ended learning with the capture.
  learnTimer_.stop();
  // Must come before combo_CTRL_TYPEChange below, which starts learning again if the box is still
  // checked. Unticking it also runs SetLearning(false) through toggled.
  cb_AUTO_LEARN->setChecked(false);
  // Same numbering as the list: device 1 and channel 2, counted from 0, select item 18, "Channel
  // #2.3". The remainder keeps the position within the 128 items.
  combo_MIDI_CHANNEL->setCurrentIndex(static_cast<int>((learned->device * 16 + learned->channel) % 128));
  // A kind other than the one chosen (a plain controller learned while 14-bit pairs were) brings its own
  // number list, in which the learned number is then selected.
  if (learned->kind != static_cast<uint32_t>(combo_CTRL_TYPE->currentIndex())) {
    combo_CTRL_TYPE->setCurrentIndex(static_cast<int>(learned->kind));
    combo_CTRL_TYPEChange();
  }
  if (learned->index < static_cast<uint32_t>(combo_CTRL_NUMBER->count()))
    combo_CTRL_NUMBER->setCurrentIndex(static_cast<int>(learned->index));
  // Set for each kind, since the list cannot hold most NRPN numbers; btn_OKClick reads this field
  // only for NRPN.
  ed_NUMBER->SetValue(learned->index);
  // A learned message is accepted at once and closes the dialog, with the mapping type that is
  // selected at that moment.
  btn_OKClick();
}

// Adds exactly 128 items, blank ones included, so that an item's position is always the MIDI note
// number btn_OKClick stores.
void TZNGUI_QuickMIDImapDlg::FillNoteNames() {
  const MUSICAL_SCALE* scale = core_(kd::CCB_GET_DOCUMENT_SCALE);
  const MUSICAL_SCALE& fallback = DefaultScale();
  for (uint32_t n = 0; n < 128; ++n) {
    // The document's scale names notes from its own lower bound: with a bound of 12, note 0 takes
    // the scale's entry 12. The default scale is indexed by the note number itself.
    const uint32_t index = scale ? scale->midiRange.lower + n : n;
    // A scale with fewer notes than the range asks for: the default scale names the rest.
    const std::string& name = scale && index < scale->notes.size() ? scale->notes[index].name
                              : n < fallback.notes.size()          ? fallback.notes[n].name
                                                                   : std::string();
    combo_CTRL_NUMBER->addItem(QString::fromStdString(name));
  }
}

void TZNGUI_QuickMIDImapDlg::combo_CTRL_TYPEChange() {
  const uint32_t type = static_cast<uint32_t>(combo_CTRL_TYPE->currentIndex());
  const bool none = type == MMK_NONE;
  combo_MIDI_CHANNEL->setEnabled(!none);
  lbl_MIDI_CHANNEL->setEnabled(!none);
  // These messages apply to a whole channel and carry no controller or note number, so both number
  // fields are disabled.
  const bool unused = type == MMK_CHANNEL_PRESSURE || type == MMK_PITCH_BEND || type == MMK_PROGRAM_CHANGE;
  combo_CTRL_NUMBER->setEnabled(!none && !unused);
  ed_NUMBER->setEnabled(!none && !unused);
  combo_CTRL_NUMBER->setVisible(type != MMK_NRPN);
  ed_NUMBER->setVisible(type == MMK_NRPN);
  switch (type) {
    case MMK_CONTROL_CHANGE:
    case MMK_CONTROL_CHANGE_14: {
      // Refilled even when the list held controllers before, because the 7-bit and 14-bit kinds
      // differ in length; the selection goes back to the first item.
      combo_CTRL_NUMBER->clear();
      const int count = type == MMK_CONTROL_CHANGE ? 128 : kFourteenBitControllers;
      for (int n = 0; n < count; ++n)
        combo_CTRL_NUMBER->addItem(QString::fromUtf8(ControllerNames()[n].data(),
                                                     static_cast<qsizetype>(ControllerNames()[n].size())));
      combo_CTRL_NUMBER->setCurrentIndex(0);
      lbl_CTRL_NUMBER->setText(QStringLiteral("Controller number"));
      break;
    }
    case MMK_NOTE:
    case MMK_NOTE_AFTERTOUCH:
      combo_CTRL_NUMBER->clear();
      FillNoteNames();
      combo_CTRL_NUMBER->setCurrentIndex(0);
      lbl_CTRL_NUMBER->setText(QStringLiteral("Note number"));
      break;
    // The list is hidden for this kind and keeps its old items; the number comes from ed_NUMBER.
    case MMK_NRPN:
      lbl_CTRL_NUMBER->setText(QStringLiteral("Controller number"));
      break;
    // With "(none)" the label keeps its last text and is not changed to "Unused".
    default:
      if (unused) lbl_CTRL_NUMBER->setText(QStringLiteral("Unused"));
      break;
  }
  // Learning asks what is chosen: 14-bit pairs and NRPN are learned only while they are.
  if (cb_AUTO_LEARN && cb_AUTO_LEARN->isChecked()) engine_.StartLearning(type);
}

// Reached from the button, from Return and from PollLearned, so all three store a mapping in the
// same way.
void TZNGUI_QuickMIDImapDlg::btn_OKClick() {
  const uint32_t code = static_cast<uint32_t>(combo_MIDI_CHANNEL->currentIndex());
  const uint32_t mode = static_cast<uint32_t>(combo_MAPPING_TYPE->currentIndex());
  const uint32_t kind = static_cast<uint32_t>(combo_CTRL_TYPE->currentIndex());
  // A mapping of a kind without numbers opens with an empty list, whose current index is -1; max
  // turns that into 0 before the conversion to unsigned.
  const uint32_t number = kind == MMK_NRPN
                              ? static_cast<uint32_t>(ed_NUMBER->Value())
                              : static_cast<uint32_t>(std::max(0, combo_CTRL_NUMBER->currentIndex()));
  // A port that already has a mapping gets it changed in place, and a second one is not created.
  if (existing_)
    engine_.ChangeMapping(existing_, code, mode, kind, number);
  else
    engine_.CreateMapping(module_, port_, code, mode, kind, number);
  EndModal(kd::forms::kModalOk);
}

void TZNGUI_QuickMIDImapDlg::ReturnPressed() {
  // Return does the same as a click on OK, and nothing while OK is disabled.
  if (btn_OK->isEnabled()) btn_OKClick();
}

void RunQuickMidiMap(TZN_MIDIBrain& engine, const kd::CoreCallback& core, TMod_CPORT& port,
                     kd::forms::AppModalMode* mode) {
  kd::GuardedAction("QUICK MIDI MAP CRASH", [&] {
    TDELWIN::LogInfo("[GUI] QUICK MIDI MAP CINEMATIC");
    // The dialog lives on the stack for the length of RunCinematic; its destructor then stops
    // learning before this function returns, whichever button ended it.
    TZNGUI_QuickMIDImapDlg dialog(engine, core, &port);
    kd::forms::RunCinematic(dialog, mode);
  });
}
