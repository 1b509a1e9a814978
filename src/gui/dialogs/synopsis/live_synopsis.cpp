/*
 * Builds a fixed-size window with a module tree on the left and the details of the selected node
 * on the right. A change of selection runs ShowItemDetails, and ShowDetails then picks the view
 * for a module, a port or a note port from the node's picture number. These views fill the labels
 * from the callbacks in lookups_, and the port views also write a fresh picture back to the node.
 * The window changes no mapping or routing itself: its buttons end the modal run with a result
 * code, and current_module_ and current_port_ say what the request is about.
 */
#include "gui/dialogs/synopsis/live_synopsis.h"

#include <QTreeWidget>
#include <exception>

#include "base/log.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "framework/presets_port.h"
#include "gui/forms/form_style.h"
#include "midi/keyboard/key_map.h"

using namespace kd::picker;

namespace {

// The global ports are left out here because the constructor adds them only when it is given no
// module.
constexpr uint32_t kListedKinds =
    kPickModule | PICK_CONTROL_PORTS | PICK_PRESETS_PORT | PICK_NOTE_PORTS | PICK_CLOCK_CONTROL_PORTS | kPickCutPort;
constexpr uint32_t kEverythingSelectable = 0xFFFFFFFF;

constexpr const char* kModuleNotMapped = "This module is currently not mapped to any key.";
constexpr const char* kModuleNoMIDI = "This module is currently not the target of any mapping.";
constexpr const char* kNotRouted = "This module is currently not routed to any MIDI source.";

// Child widgets inherit the bold font set here, so whatever is put inside a group has to set
// Regular() on itself to get the normal weight.
QGroupBox* Group(const char* title, QWidget* parent, int y, int height) {
  auto* group = new QGroupBox(QString::fromUtf8(title), parent);
  group->setGeometry(10, y, 390, height);
  QFont bold = group->font();
  bold.setBold(true);
  group->setFont(bold);
  return group;
}

// The form's font in its own weight, not the group caption's bold.
QFont Regular(const QWidget& form) {
  QFont font = form.font();
  font.setBold(false);
  return font;
}

// The label ends at x = 305 and GroupButton starts at 309, so a longer text is cut off rather than
// drawn under the button.
QLabel* GroupLabel(QGroupBox* group, const QWidget& form, const char* text) {
  QLabel* label = kd::forms::PlainLabel(QString::fromUtf8(text), group);
  label->setFont(Regular(form));
  label->setGeometry(10, 21, 295, 15);
  return label;
}

// Auto-default is off so that a focused button does not become the default one in place of
// btn_DONE.
QPushButton* GroupButton(QGroupBox* group, const QWidget& form, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), group);
  button->setFont(Regular(form));
  button->setGeometry(309, 14, 75, 25);
  button->setAutoDefault(false);
  return button;
}

// With "This port is mapped to the " and the key A this gives: This port is mapped to the "A" key.
QString KeyText(const char* start, const std::string& key) {
  return QString::fromUtf8(start) + QStringLiteral("\"") + QString::fromStdString(key) +
         QStringLiteral("\" key.");
}

// The base picture of a port node: presets, cut (mute or by-pass) or control.
int PortBasePicture(const TMod_CPORT& port) {
  // ShowPort adds 1 to the base when a key drives the port and 2 when a MIDI message does. Each
  // base must therefore start a run of four pictures: plain, key, MIDI, both.
  if (port.type == CPT_PRESETS) return PICTURE_PRESETS;
  if (port.type == CPT_MUTE || port.type == CPT_BYPASS) return PICTURE_CUT;
  return PICTURE_CONTROL;
}

}  // namespace

// Mode 1 with source 17 gives 17, which is input 2, channel 2; mode 2 with source 3 gives 0x83,
// all channels of input 4. Mode 0 and an index of -1, a combo box without a selection, give
// kRoutingNone. The source has no upper check: 128 in mode 1 would read as an omni code, but
// FillSources offers only 0 to 127 there.
uint32_t SynopsisRoutingCode(int mode, int source) {
  if (mode <= 0 || source < 0) return kRoutingNone;
  return static_cast<uint32_t>(source) + (mode == 2 ? kRoutingOmni : 0);
}

// The callbacks are moved into lookups_ before the body runs, so the body and its lambdas must use
// the member and not the emptied parameter. The lambdas given to the picker capture this, which
// ties them to the life of the form.
TZNGUI_LiveSynopsis::TZNGUI_LiveSynopsis(const TZN_ModuleList& modules, TModule* module,
                                         SYNOPSIS_LOOKUPS lookups)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                        Qt::WindowCloseButtonHint),
      lookups_(std::move(lookups)) {
  setObjectName(QStringLiteral("ZNGUI_LiveSynopsis"));
  setWindowTitle(module ? QStringLiteral("Korvanda - ") + QString::fromStdString(module->identity.name) +
                              QStringLiteral(" mappings")
                        : QStringLiteral("Korvanda - Live Synopsis"));
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  // The size is in pixels, like the fixed geometry below, so the texts keep fitting their boxes
  // whatever the screen's DPI.
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(684, 393);

  group_MLIST = new QFrame(this);
  group_MLIST->setGeometry(4, 4, 265, 360);

  group_DISPLAY = new QFrame(this);
  group_DISPLAY->setGeometry(274, 4, 405, 360);
  group_DISPLAY->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  // This name and the description below are only placeholders until ShowDetails first runs.
  lbl_ITEM_NAME = kd::forms::PlainLabel(QStringLiteral("Stereo Multi-Purpose Master Module"), group_DISPLAY);
  lbl_ITEM_NAME->setGeometry(10, 10, 310, 19);
  QFont bold = font;
  bold.setBold(true);
  bold.setPixelSize(16);
  lbl_ITEM_NAME->setFont(bold);

  btn_MAIN_ACTION = new QPushButton(QStringLiteral("Param info"), group_DISPLAY);
  btn_MAIN_ACTION->setGeometry(326, 7, 75, 25);
  btn_MAIN_ACTION->setAutoDefault(false);

  memo_ITEM_DESC = new QPlainTextEdit(group_DISPLAY);
  memo_ITEM_DESC->setGeometry(10, 35, 390, 55);
  memo_ITEM_DESC->setReadOnly(true);
  memo_ITEM_DESC->setFrameStyle(QFrame::NoFrame);
  memo_ITEM_DESC->setFocusPolicy(Qt::NoFocus);
  memo_ITEM_DESC->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_ITEM_DESC->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_ITEM_DESC->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The text area takes the window's own background colour, so the read-only description looks
  // like a label and not like an input field.
  QPalette face = memo_ITEM_DESC->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Window));
  memo_ITEM_DESC->setPalette(face);
  memo_ITEM_DESC->setPlainText(
      QStringLiteral("Standard stereo Master module with a simple clock, stereo pan and main \nvolume parameters."));

  group_KBD_MAPPING = Group("Keyboard Mapping", group_DISPLAY, 90, 50);
  lbl_KBD_MAPPING = GroupLabel(group_KBD_MAPPING, *this, kModuleNotMapped);
  btn_KBD_MAPPING = GroupButton(group_KBD_MAPPING, *this, "Quick map");

  group_MIDI_MAPPING = Group("MIDI Mapping", group_DISPLAY, 146, 50);
  lbl_MIDI_MAPPING = GroupLabel(group_MIDI_MAPPING, *this, kModuleNoMIDI);
  btn_MIDI_MAPPING = GroupButton(group_MIDI_MAPPING, *this, "Quick map");

  // In the place of the MIDI mapping group: the two are never shown together.
  group_MIDI_ROUTING = Group("MIDI Routing", group_DISPLAY, 146, 75);
  lbl_MIDI_ROUTING = GroupLabel(group_MIDI_ROUTING, *this, kNotRouted);
  btn_MIDI_ROUTING = GroupButton(group_MIDI_ROUTING, *this, "Route");
  lbl_MIDI_RECEIVE = kd::forms::PlainLabel(QStringLiteral("Receive MIDI from :"), group_MIDI_ROUTING);
  lbl_MIDI_RECEIVE->setFont(Regular(*this));
  lbl_MIDI_RECEIVE->setGeometry(10, 48, 100, 15);
  combo_MIDI_RECEIVE_MODE = new QComboBox(group_MIDI_ROUTING);
  combo_MIDI_RECEIVE_MODE->setFont(Regular(*this));
  combo_MIDI_RECEIVE_MODE->setGeometry(112, 44, 66, 21);
  combo_MIDI_RECEIVE_MODE->addItems({QStringLiteral("(None)"), QStringLiteral("Single"), QStringLiteral("Omni")});
  combo_MIDI_RECEIVE_SOURCE = new QComboBox(group_MIDI_ROUTING);
  combo_MIDI_RECEIVE_SOURCE->setFont(Regular(*this));
  combo_MIDI_RECEIVE_SOURCE->setGeometry(180, 44, 205, 21);
  // A module or control port shows the mapping group in this place; ShowGroups brings the routing
  // group up for note ports.
  group_MIDI_ROUTING->hide();

  bvl_DECO = new QFrame(this);
  bvl_DECO->setGeometry(3, 369, 678, 23);
  bvl_DECO->setFrameStyle(QFrame::Box | QFrame::Sunken);
  btn_DONE = new QPushButton(QStringLiteral("Done"), this);
  btn_DONE->setGeometry(605, 370, 74, 20);
  btn_DONE->setDefault(true);
  btn_DONE->setFocus();

  const std::pair<QPushButton*, kd::forms::ModalResult> results[] = {
      {btn_DONE, kSynopsisDone},
      {btn_MAIN_ACTION, kSynopsisParamInfo},
      {btn_KBD_MAPPING, kSynopsisKeyQuickMap},
      {btn_MIDI_MAPPING, kSynopsisMIDIQuickMap},
      {btn_MIDI_ROUTING, kSynopsisRoute},
  };
  for (const auto& [button, result] : results) {
    // The result is copied into the lambda because the table and the loop variable are gone by the
    // time a button is clicked.
    connect(button, &QPushButton::clicked, this, [this, result = result] { EndModal(result); });
  }
  // The activated signal comes only from a choice by the user. When ShowNotePort sets the combo
  // boxes in code, these handlers stay quiet and the Route button stays disabled.
  connect(combo_MIDI_RECEIVE_MODE, &QComboBox::activated, this, [this] { combo_MIDI_RECEIVE_MODEChange(); });
  connect(combo_MIDI_RECEIVE_SOURCE, &QComboBox::activated, this,
          [this] { combo_MIDI_RECEIVE_SOURCEChange(); });

  PICKER_SOURCE source;
  source.modules = &modules;
  // For a single module the callback is not passed on, in step with the kinds given to the picker
  // below.
  if (!module) source.globalPort = lookups_.globalPort;
  // An empty callback counts as "not mapped"; calling an empty std::function would throw.
  source.keyboardMapped = [this](const TMod_CPORT& port) {
    return lookups_.portKey && lookups_.portKey(port, KMT_SELECT_PORT).has_value();
  };
  source.midiMapped = [this](const TMod_CPORT& port) {
    return lookups_.portMIDI && lookups_.portMIDI(port).has_value();
  };
  picker_ = new TZNGUI_ModListDlg(source, kEverythingSelectable,
                                  kListedKinds | (module ? 0u : static_cast<uint32_t>(PICK_GLOBAL_PORTS)), this);
  picker_->EmbedInto(*group_MLIST);
  // Connected after the picker is built and embedded, so a selection that changes during those
  // steps does not reach ShowItemDetails.
  connect(&picker_->Tree(), &QTreeWidget::currentItemChanged, this, [this] { ShowItemDetails(); });
}

// Sets whole groups only. The button inside the MIDI mapping group is switched separately by
// ShowModule and ShowPort.
void TZNGUI_LiveSynopsis::ShowGroups(bool keyboard, bool midi, bool routing, bool param_info) {
  group_KBD_MAPPING->setVisible(keyboard);
  group_MIDI_MAPPING->setVisible(midi);
  group_MIDI_ROUTING->setVisible(routing);
  btn_MAIN_ACTION->setVisible(param_info);
}

// This runs as a slot, and an exception must not travel through Qt's event handling. It is logged
// here instead, and the details may then be only partly filled.
void TZNGUI_LiveSynopsis::ShowItemDetails() {
  try {
    ShowDetails(picker_->Tree().currentItem());
  } catch (const std::exception&) {
    TDELWIN::LogUXError("SYNOPSIS REFRESH SELECTION");
  }
}

// The tests rely on the order of the picture numbers: modules lie below PICTURE_CLOCK, control
// ports between it and PICTURE_NOTES, note ports from there up to PICTURE_HOOK. The views may
// raise a node's picture, but it has to stay in its own range or the next selection would take the
// wrong branch.
void TZNGUI_LiveSynopsis::ShowDetails(QTreeWidgetItem* node) {
  memo_ITEM_DESC->clear();
  // Both pointers are cleared before anything else, so a request sent after this cannot act on the
  // item selected before.
  current_module_ = nullptr;
  current_port_ = nullptr;
  if (!node) {
    ShowGroups(false, false, false, false);
    lbl_ITEM_NAME->setText(QStringLiteral("Please select an item."));
    return;
  }
  const int picture = TZNGUI_ModListDlg::PictureOf(*node);
  const PickedEntry entry = picker_->EntryOf(*node);
  if (picture == PICTURE_GLOBAL_ROOT) {
    ShowGroups(false, false, false, false);
    lbl_ITEM_NAME->setText(QStringLiteral("Korvanda"));
    memo_ITEM_DESC->setPlainText(
        QStringLiteral("While not a module in itself, the application has global control ports which are "
                       "mappable like any other control."));
  } else if (picture < PICTURE_CLOCK) {
    // The entry is a variant, so the first test checks that it holds a module at all and the
    // second that the pointer is not null.
    if (TModule* const* module = std::get_if<TModule*>(&entry); module && *module) ShowModule(**module);
  } else if (picture == PICTURE_CLOCK) {
    ShowGroups(false, false, false, false);
    lbl_ITEM_NAME->setText(QStringLiteral("Internal Clock"));
    memo_ITEM_DESC->setPlainText(
        QStringLiteral("Clocks are internal module components that possess their own mappable control ports."));
  } else if (picture < PICTURE_NOTES) {
    TMod_CPORT* port = nullptr;
    // The variant holds one type at a time, so at most one of these two lines sets the port. A
    // presets port is then shown like any other control port.
    if (auto* control = std::get_if<TMod_CPORT*>(&entry)) port = *control;
    if (auto* presets = std::get_if<TMod_PRESETS*>(&entry)) port = *presets;
    if (port) ShowPort(*node, *port);
  } else if (picture < PICTURE_HOOK) {
    if (TMod_NPORT* const* port = std::get_if<TMod_NPORT*>(&entry); port && *port) ShowNotePort(*node, **port);
  }
}

void TZNGUI_LiveSynopsis::ShowModule(TModule& module) {
  current_module_ = &module;
  ShowGroups(true, true, false, false);
  // A module shows only a count of the mappings that target it, so there is no quick map to offer;
  // ShowPort has to show the button again.
  btn_MIDI_MAPPING->hide();
  lbl_ITEM_NAME->setText(QString::fromStdString(module.identity.name));
  memo_ITEM_DESC->setPlainText(QString::fromStdString(module.identity.description));
  const std::optional<std::string> key =
      lookups_.moduleKey ? lookups_.moduleKey(module, KMT_SELECT_MODULE) : std::nullopt;
  lbl_KBD_MAPPING->setText(key ? KeyText("This module is mapped to the ", *key)
                               : QString::fromUtf8(kModuleNotMapped));
  const uint32_t count = lookups_.moduleMIDIMappings ? lookups_.moduleMIDIMappings(module) : 0;
  lbl_MIDI_MAPPING->setText(count > 0 ? QStringLiteral("This module is the target of %1 mapping(s)").arg(count)
                                      : QString::fromUtf8(kModuleNoMIDI));
}

// The callers use the returned value to add 1 to the node's picture.
bool TZNGUI_LiveSynopsis::ShowPortKey(const TMod_CPORT& port) {
  const std::optional<std::string> key =
      lookups_.portKey ? lookups_.portKey(port, KMT_SELECT_PORT) : std::nullopt;
  lbl_KBD_MAPPING->setText(key ? KeyText("This port is mapped to the ", *key)
                               : QStringLiteral("This port is currently not mapped to any key."));
  return key.has_value();
}

// Leaves current_module_ null, as ShowDetails set it; ShowNotePort is the one port view that looks
// up the owning module.
void TZNGUI_LiveSynopsis::ShowPort(QTreeWidgetItem& node, TMod_CPORT& port) {
  current_port_ = &port;
  ShowGroups(true, true, false, true);
  btn_MIDI_MAPPING->show();
  lbl_ITEM_NAME->setText(QString::fromStdString(port.name));
  memo_ITEM_DESC->setPlainText(QString::fromStdString(port.description));
  int picture = PortBasePicture(port);
  if (ShowPortKey(port)) picture += 1;
  const std::optional<SYNOPSIS_LOOKUPS::MIDI> midi = lookups_.portMIDI ? lookups_.portMIDI(port) : std::nullopt;
  if (midi) {
    // The code is input x 16 + channel, both counted from zero, while the text counts from one: 18
    // gives 18 / 16 + 1 = 2 and 18 % 16 + 1 = 3, shown as #2.3.
    lbl_MIDI_MAPPING->setText(QStringLiteral("This port is mapped to %1 on channel #%2.%3")
                                  .arg(QString::fromStdString(midi->message))
                                  .arg(midi->chan / 16 + 1)
                                  .arg(midi->chan % 16 + 1));
    picture += 2;
  } else {
    lbl_MIDI_MAPPING->setText(QStringLiteral("This port is currently not the target of any mapping."));
  }
  // Written back on each run, so a mapping made since the tree was filled shows in the tree once
  // the details are refreshed.
  TZNGUI_ModListDlg::SetPicture(node, picture);
}

// Uses the same picture scheme as ShowPort, with a routing in the place of a MIDI mapping: 1 for a
// key, 2 for either kind of routing.
void TZNGUI_LiveSynopsis::ShowNotePort(QTreeWidgetItem& node, TMod_CPORT& port) {
  current_port_ = &port;
  current_module_ = lookups_.moduleOfPort ? lookups_.moduleOfPort(port) : nullptr;
  ShowGroups(true, false, true, false);
  lbl_ITEM_NAME->setText(QString::fromStdString(port.name));
  memo_ITEM_DESC->setPlainText(QString::fromStdString(port.description));
  int picture = PICTURE_NOTES;
  if (ShowPortKey(port)) picture += 1;
  const uint32_t routing = lookups_.routing ? lookups_.routing(port) : kRoutingNone;
  int mode = 0;
  int source = 0;
  // The value for no routing is tested first, so it cannot be taken for one of the two ranges that
  // follow.
  if (routing == kRoutingNone) {
    lbl_MIDI_ROUTING->setText(QString::fromUtf8(kNotRouted));
  } else if (routing < kRoutingOmni) {
    mode = 1;
    source = static_cast<int>(routing);
    lbl_MIDI_ROUTING->setText(QStringLiteral("This module receives MIDI from the following channel."));
    picture += 2;
  } else {
    mode = 2;
    // 0x83 leaves 3, the fourth entry of the omni list: "Channel #4.1 to #4.16".
    source = static_cast<int>(routing - kRoutingOmni);
    lbl_MIDI_ROUTING->setText(QStringLiteral("This module receives MIDI from the following device."));
    picture += 2;
  }
  // The order matters: FillSources reads the mode to choose its list and then selects entry 0, so
  // the source can only be set after it.
  combo_MIDI_RECEIVE_MODE->setCurrentIndex(mode);
  FillSources();
  // An index past the end of the list selects nothing. For example, 0x88 gives source 8, while the
  // omni list ends at 7.
  combo_MIDI_RECEIVE_SOURCE->setCurrentIndex(source < combo_MIDI_RECEIVE_SOURCE->count() ? source : -1);
  // The combo boxes now show the routing in force, so there is nothing to apply until the user
  // picks something.
  btn_MIDI_ROUTING->setEnabled(false);
  TZNGUI_ModListDlg::SetPicture(node, picture);
}

// The position of each entry must equal the source part of the routing code, because ShowNotePort
// and SynopsisRoutingCode use the index directly.
void TZNGUI_LiveSynopsis::FillSources() {
  combo_MIDI_RECEIVE_SOURCE->clear();
  switch (combo_MIDI_RECEIVE_MODE->currentIndex()) {
    case 1:
      // Gives 8 x 16 = 128 entries in code order: "Channel #2.3" is at 1 x 16 + 2 = 18.
      for (int input = 1; input <= 8; ++input) {
        for (int channel = 1; channel <= 16; ++channel)
          combo_MIDI_RECEIVE_SOURCE->addItem(QStringLiteral("Channel #%1.%2").arg(input).arg(channel));
      }
      break;
    case 2:
      for (int input = 1; input <= 8; ++input)
        combo_MIDI_RECEIVE_SOURCE->addItem(QStringLiteral("Channel #%1.1 to #%1.16").arg(input));
      break;
    default:
      combo_MIDI_RECEIVE_SOURCE->addItem(QStringLiteral("(none)"));
      break;
  }
  combo_MIDI_RECEIVE_SOURCE->setCurrentIndex(0);
}

// The old source has no meaning in the new list, so the choice starts again at the first entry.
// "(None)" enables the button too, which lets the user ask for no routing.
void TZNGUI_LiveSynopsis::combo_MIDI_RECEIVE_MODEChange() {
  FillSources();
  btn_MIDI_ROUTING->setEnabled(true);
}

void TZNGUI_LiveSynopsis::combo_MIDI_RECEIVE_SOURCEChange() { btn_MIDI_ROUTING->setEnabled(true); }
