/*
 * Lets the user assign MIDI devices to eight input and eight output slots, route inputs through to
 * outputs, and choose the keyboard's channel and the filters. Fill copies the configuration into
 * pending slots and filters, the controls change only those copies, and Apply writes them back. A
 * changed slot is redrawn through Refresh, which rebuilds the three grids from the copies and then
 * marks the sheet as modified. The rebuild also looks for devices and routing targets used more
 * than once and reports them in the dialog's flags.
 */
#include "gui/dialogs/settings/sheet_midi_devices.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <map>

#include "base/config.h"
#include "base/types.h"
#include "gui/dialogs/midi_filters/midi_filter_dialogs.h"
#include "gui/dialogs/settings/device_grid.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheets.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// The slot count as an int, for the grids' row numbers and Qt's arguments.
constexpr int kSlots = static_cast<int>(kMIDIDeviceSlotCount);
const QString kNone = QStringLiteral("none");

// Slots count from 0 and their labels from 1: slot 0 reads "#1.1 to #1.16".
QString SlotChannels(int slot) { return QStringLiteral("  #%1.1 to #%1.16").arg(slot + 1); }

// Finds a device by its exact name, the first one if several share it; null when the list has
// none. The result points into the list and is valid only as long as the list is not changed.
const ZN_MIDI_DRIVER_INFO* FindMIDIDevice(const MIDIDriverList& list, const std::string& name) {
  for (const ZN_MIDI_DRIVER_INFO& device : list)
    if (device.name == name) return &device;
  return nullptr;
}

// Marks every row whose key stands in more than one row; true when any did.
template <typename Key>
bool MarkDuplicates(DeviceGrid& grid, const std::array<std::optional<Key>, kMIDIDeviceSlotCount>& keys) {
  // Counting comes first, since a row cannot know of a later twin. For the keys A, none, A, B the
  // count of A is 2, so rows 0 and 2 are marked; a row without a key neither counts nor gets a
  // mark.
  std::map<Key, int> counts;
  for (const auto& key : keys)
    if (key) ++counts[*key];
  bool any = false;
  for (int row = 0; row < kSlots; ++row) {
    const auto& key = keys[static_cast<size_t>(row)];
    if (!key || counts[*key] < 2) continue;
    // The mark is made from the text already in column 1, so the grid must be filled before this
    // runs, and only once per filling.
    grid.SetText(row, 1, MarkDuplicate(grid.Text(row, 1)));
    any = true;
  }
  return any;
}

}  // namespace

MIDIDevicesSheet::MIDIDevicesSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_MIDI_DEVICES) {
  // Three grids of eight whole rows and the two groups below them: closer set than the other sheets, so
  // that the groups still show whole in the dialog on an 800-pixel screen.
  Page()->setSpacing(3);
  auto* top = new QHBoxLayout;
  top->addWidget(Label(QStringLiteral("Select the MIDI devices you want to use"), "lbl_MIDI_SELECT_DEVICES"));
  top->addStretch();
  btn_MIDI_RESCAN = Button("btn_MIDI_RESCAN", QStringLiteral("Rescan devices"));
  btn_MIDI_RESCAN->setToolTip(QStringLiteral("Perform a device scan now"));
  // No scan is made here: the dialog closes with a result of its own, which tells its caller that
  // a scan was asked for.
  connect(btn_MIDI_RESCAN, &QPushButton::clicked, this, [this] { Dialog().EndModal(kResultScanMIDI); });
  top->addWidget(btn_MIDI_RESCAN);
  Page()->addLayout(top);

  // Adds a heading with its Clear button and the grid below it. The button comes back through the
  // reference, so the member pointers are set before the connections further down use them.
  auto section = [this](const char* label_name, const QString& caption, QPushButton*& clear,
                        const char* clear_name, const QString& hint, DeviceGrid* grid) {
    clear = Heading(label_name, caption, clear_name, QStringLiteral("Clear"), hint);
    // Eight rows of 18 pixels and the frame.
    grid->ShowRows(8);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Page()->addWidget(grid);
  };
  grid_MIDI_INPUT_DEVICES = new DeviceGrid("grid_MIDI_INPUT_DEVICES", {110, 302, 60}, this);
  grid_MIDI_OUTPUT_DEVICES = new DeviceGrid("grid_MIDI_OUTPUT_DEVICES", {110, 302, 60}, this);
  grid_MIDI_ROUTING = new DeviceGrid("grid_MIDI_ROUTING", {110, 351}, this);
  section("lbl_MIDI_INPUTS", QStringLiteral("MIDI Inputs"), btn_MIDI_CLEAR_MI, "btn_MIDI_CLEAR_MI",
          QStringLiteral("Clear all input devices"), grid_MIDI_INPUT_DEVICES);
  section("lbl_MIDI_OUTPUTS", QStringLiteral("MIDI Outputs"), btn_MIDI_CLEAR_MO, "btn_MIDI_CLEAR_MO",
          QStringLiteral("Clear all output devices"), grid_MIDI_OUTPUT_DEVICES);
  section("lbl_MIDI_ROUTINGS", QStringLiteral("MIDI Routings (Thru)"), btn_MIDI_CLEAR_ROUTINGS,
          "btn_MIDI_CLEAR_ROUTINGS", QStringLiteral("Clear all routings"), grid_MIDI_ROUTING);
  grid_MIDI_INPUT_DEVICES->chosen = [this](const QString& caption, uint32_t tag) {
    ChooseDevice(DEVICE_INPUT, caption, tag);
  };
  grid_MIDI_OUTPUT_DEVICES->chosen = [this](const QString& caption, uint32_t tag) {
    ChooseDevice(DEVICE_OUTPUT, caption, tag);
  };
  grid_MIDI_ROUTING->chosen = [this](const QString&, uint32_t tag) {
    // The tag is stored as it is: ZN_NONE for "(none)", otherwise the output slot counted from 0.
    // The selected row serves as the index, so it has to be one of the eight slots.
    PendingMIDIInputs[static_cast<size_t>(grid_MIDI_ROUTING->SelectedRow())].routing = tag;
    Refresh();
  };
  connect(btn_MIDI_CLEAR_MI, &QPushButton::clicked, this, [this] {
    // Only the name is reset. The routing lives in the same input slot and stays until its own
    // button clears it.
    for (MIDI_DEVICE_SLOT& slot : PendingMIDIInputs) slot.name = "none";
    Refresh();
  });
  connect(btn_MIDI_CLEAR_MO, &QPushButton::clicked, this, [this] {
    for (MIDI_DEVICE_SLOT& slot : PendingMIDIOutputs) slot.name = "none";
    Refresh();
  });
  connect(btn_MIDI_CLEAR_ROUTINGS, &QPushButton::clicked, this, [this] {
    for (MIDI_DEVICE_SLOT& slot : PendingMIDIInputs) slot.routing = ZN_NONE;
    Refresh();
  });

  QGroupBox* keyboard = Group(QStringLiteral("MIDI Keyboard (Control Focus)"), "group_MIDI_KEYBOARD");
  auto* keyboard_box = new QHBoxLayout(keyboard);
  keyboard_box->setContentsMargins(8, 2, 8, 3);
  // "(none)" takes item 0, so each channel stands one place after its stored number: "Channel
  // #2.1" is stored as 16 and shown by item 17.
  QStringList channels{QStringLiteral("(none)")};
  for (int d = 1; d <= kSlots; ++d)
    for (int c = 1; c <= 16; ++c) channels << QStringLiteral("Channel #%1.%2").arg(d).arg(c);
  combo_MIDI_KEYBOARD = Combo("combo_MIDI_KEYBOARD", channels);
  combo_MIDI_KEYBOARD->setMaxVisibleItems(16);
  combo_MIDI_KEYBOARD->setToolTip(QStringLiteral("This info is needed for MIDI keyboard focus to work"));
  MarkOnChange(combo_MIDI_KEYBOARD);
  keyboard_box->addWidget(Label(
      QStringLiteral("Select the input channel where your MIDI keyboard is connected"), "lbl_MIDI_KEYBOARD"));
  keyboard_box->addWidget(combo_MIDI_KEYBOARD);
  keyboard_box->addStretch();
  Page()->addWidget(keyboard);

  QGroupBox* advanced = Group(QStringLiteral("MIDI Advanced"), "group_MIDI_ADVNCED");
  auto* advanced_box = new QHBoxLayout(advanced);
  advanced_box->setContentsMargins(8, 2, 8, 3);
  QPushButton* feedback = Button("btn_MIDI_FEEDBACK", QStringLiteral("Configure feedback and sensing"));
  feedback->setEnabled(false);
  btn_MIDI_FILTERS = Button("btn_MIDI_FILTERS", QStringLiteral("Configure I/O filters"));
  connect(btn_MIDI_FILTERS, &QPushButton::clicked, this, [this] { btn_MIDI_FILTERSClick(); });
  advanced_box->addWidget(feedback);
  advanced_box->addWidget(btn_MIDI_FILTERS);
  advanced_box->addStretch();
  Page()->addWidget(advanced);
  Page()->addStretch();
}

// Starts over from the configuration, so any pending change that was not applied is dropped.
void MIDIDevicesSheet::Fill() {
  PendingMIDIInputs = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
  PendingMIDIOutputs = kd::Config().MIDIDeviceMap(DEVICE_OUTPUT);
  for (size_t i = 0; i < kMIDIFilterCount; ++i) PendingMIDIFilters[i] = kd::Config().MIDIFilter(i);
  const uint32_t keyboard = kd::Config().Get(cfg::MIDI_KeyboardINchannel);
  // A stored 16 selects item 17. A number outside the 128 listed channels selects "(none)".
  combo_MIDI_KEYBOARD->setCurrentIndex(keyboard < 128 ? static_cast<int>(keyboard) + 1 : 0);
  Dialog().flags.duplicated_MIDI_DEVICES = false;
  FillMIDIDeviceGrids();
  btn_MIDI_FILTERS->setText(QStringLiteral("Configure input filters"));
}

// Copies the pending state to the configuration; until this runs, a choice on the sheet has
// changed nothing there.
void MIDIDevicesSheet::Apply() {
  kd::Config().MIDIDeviceMap(DEVICE_OUTPUT) = PendingMIDIOutputs;
  kd::Config().MIDIDeviceMap(DEVICE_INPUT) = PendingMIDIInputs;
  const int keyboard = combo_MIDI_KEYBOARD->currentIndex();
  // The reverse of the step in Fill: item 17 is stored as 16 and item 0 as ZN_NONE. An index of
  // -1, with nothing selected, leaves the stored channel alone.
  if (keyboard >= 0)
    kd::Config().Set(cfg::MIDI_KeyboardINchannel,
                     keyboard == 0 ? ZN_NONE : static_cast<uint32_t>(keyboard - 1));
  for (size_t i = 0; i < kMIDIFilterCount; ++i) kd::Config().SetMIDIFilter(i, PendingMIDIFilters[i]);
  SettingsSheet::Apply();
}

void MIDIDevicesSheet::btn_MIDI_FILTERSClick() {
  // The dialog works on the pending filters, and the sheet is marked only when it returns true.
  if (RunMIDIFiltersDialog(PendingMIDIFilters)) Mark();
}

// Redraws the grids and their menus from the pending slots alone, so it can run after any change.
// The texts must be set before the duplicates are marked, because the marking rewrites them.
void MIDIDevicesSheet::FillMIDIDeviceGrids() {
  for (DeviceGrid* grid : {grid_MIDI_INPUT_DEVICES, grid_MIDI_OUTPUT_DEVICES, grid_MIDI_ROUTING}) {
    grid->Layout(kSlots);
    for (int r = 0; r < kSlots; ++r) grid->SetText(r, 0, SlotChannels(r));
  }
  auto fill = [](DeviceGrid& grid, const auto& slots, const MIDIDriverList& devices) {
    for (int i = 0; i < kSlots; ++i) {
      const MIDI_DEVICE_SLOT& slot = slots[static_cast<size_t>(i)];
      if (slot.name == "none") continue;
      if (FindMIDIDevice(devices, slot.name)) {
        grid.SetText(i, 1, QString::fromStdString(slot.name));
        grid.SetText(i, 2, QStringLiteral("1 to 16"));
      } else {
        // Only the shown text is replaced. The slot keeps the missing device's name, so Apply
        // writes it back unchanged.
        grid.SetText(i, 1, QStringLiteral("(device no longer present)"));
      }
    }
  };
  fill(*grid_MIDI_INPUT_DEVICES, PendingMIDIInputs, kd::Config().MIDIDrivers(DEVICE_INPUT));
  fill(*grid_MIDI_OUTPUT_DEVICES, PendingMIDIOutputs, kd::Config().MIDIDrivers(DEVICE_OUTPUT));
  for (int i = 0; i < kSlots; ++i) {
    const uint32_t k = PendingMIDIInputs[static_cast<size_t>(i)].routing;
    if (k == ZN_NONE) continue;
    // For input slot 2 and target 4 this reads "Route inputs #3.1 to #3.16 to outputs #5.1 to
    // #5.16". The target is widened to 64 bits before 1 is added, so that the sum cannot wrap to
    // 0.
    grid_MIDI_ROUTING->SetText(i, 1,
                               QStringLiteral("Route inputs #%1.1 to #%1.16 to outputs #%2.1 to #%2.16")
                                   .arg(i + 1)
                                   .arg(uint64_t{k} + 1));
  }

  // Duplicates: input names, routing targets, output names.
  auto names = [](const auto& slots) {
    // The names are taken from the slots and not from the grid: two different missing devices show
    // the same text but are no duplicates.
    std::array<std::optional<std::string>, kMIDIDeviceSlotCount> keys;
    for (size_t i = 0; i < kMIDIDeviceSlotCount; ++i)
      if (slots[i].name != "none") keys[i] = slots[i].name;
    return keys;
  };
  // Two inputs routed to the same output slot count as a duplicate; inputs without a routing are
  // left out.
  std::array<std::optional<uint32_t>, kMIDIDeviceSlotCount> targets;
  for (size_t i = 0; i < kMIDIDeviceSlotCount; ++i)
    if (PendingMIDIInputs[i].routing != ZN_NONE) targets[i] = PendingMIDIInputs[i].routing;
  bool duplicated = MarkDuplicates(*grid_MIDI_INPUT_DEVICES, names(PendingMIDIInputs));
  // The call stands before the "||" on purpose: the other way round, a duplicate found earlier
  // would skip the call and leave this grid's rows unmarked.
  duplicated = MarkDuplicates(*grid_MIDI_ROUTING, targets) || duplicated;
  duplicated = MarkDuplicates(*grid_MIDI_OUTPUT_DEVICES, names(PendingMIDIOutputs)) || duplicated;
  Dialog().flags.duplicated_MIDI_DEVICES = duplicated;

  for (auto [grid, side] : {std::pair{grid_MIDI_INPUT_DEVICES, DEVICE_INPUT},
                            std::pair{grid_MIDI_OUTPUT_DEVICES, DEVICE_OUTPUT}}) {
    // The menus are rebuilt on each redraw, so the old items have to go first or they would pile
    // up.
    grid->ClearMenu();
    grid->AddItem(QStringLiteral("(none)"), ZN_NONE);
    uint32_t position = 0;
    for (const ZN_MIDI_DRIVER_INFO& device : kd::Config().MIDIDrivers(side))
      grid->AddItem(QString::fromStdString(device.name), position++);
  }
  grid_MIDI_ROUTING->ClearMenu();
  grid_MIDI_ROUTING->AddItem(QStringLiteral("(none)"), ZN_NONE);
  // The caption counts from 1 and the tag from 0: "#3.1 to #3.16" carries the tag 2, which is what
  // the slot's routing stores.
  for (uint32_t k = 1; k <= kMIDIDeviceSlotCount; ++k)
    grid_MIDI_ROUTING->AddItem(QStringLiteral("Route inputs to outputs #%1.1 to #%1.16").arg(k), k - 1);
}

// The common end of a slot change. The dialog's duplicate flag is already up to date when the
// sheet is marked.
void MIDIDevicesSheet::Refresh() {
  FillMIDIDeviceGrids();
  Mark();
}

// Puts the device picked in a grid's menu into the selected slot. The tag only tells "(none)" from
// a device; the device itself is looked up by its caption, which must therefore be the plain
// device name.
void MIDIDevicesSheet::ChooseDevice(DeviceDirection side, const QString& caption, uint32_t tag) {
  DeviceGrid& grid = side == DEVICE_INPUT ? *grid_MIDI_INPUT_DEVICES : *grid_MIDI_OUTPUT_DEVICES;
  MIDI_DEVICE_SLOT& slot =
      (side == DEVICE_INPUT ? PendingMIDIInputs
                            : PendingMIDIOutputs)[static_cast<size_t>(grid.SelectedRow())];
  if (tag == ZN_NONE) {
    slot.name = "none";
  } else {
    const std::string name = caption.toStdString();
    if (FindMIDIDevice(kd::Config().MIDIDrivers(side), name)) {
      // Picking the device the slot already has ends here, without marking the sheet as modified.
      // A name that is not in the list leaves the slot as it was, and the grids are still redrawn.
      if (slot.name == name) return;
      slot.name = name;
    }
  }
  Refresh();
}

std::unique_ptr<SettingsSheet> MakeMIDIDevicesSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<MIDIDevicesSheet>(dialog);
}

}  // namespace kd::settings
