/*
 * Maps detected audio devices to engine channels for one of three driver families, working on
 * pending copies that reach the configuration in Apply. Fill loads the copies, then Update redraws
 * the sheet from them: mode radios, row labels, device names, duplicate marks and menus. User
 * actions run the other way: a menu choice, a mode switch or a Clear button changes a pending
 * value and calls Update again. The driver family and the two device modes are held by the dialog,
 * not by this sheet. Nothing is read back from the grid cells when saving, so a new setting needs
 * its own pending copy in both Fill and Apply.
 */
#include "gui/dialogs/settings/sheet_audio_devices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <map>

#include "base/config.h"
#include "base/types.h"
#include "engines/wave_engine.h"
#include "gui/dialogs/settings/device_grid.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/dialogs/settings/sheet_wave_engines.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Row count of both grids in single device mode, and also the cap on how many channels of a device
// FillDevices lists, so that it never writes past the last row.
constexpr int kChannels = 32;
// Row count in multiple devices mode. Row r stands for the zero-based channels 2r and 2r+1, so row
// 3 covers channels 6 and 7, labelled 07 and 08 on the input side.
constexpr int kPairs = static_cast<int>(kDevicePairCount);
const QString kAbsent = QStringLiteral("(device no longer present)");
const QString kChannelHint = QStringLiteral(" <-- this channel should be mapped -->");
const QString kDeviceHint = QStringLiteral(" <-- this device should be mapped -->");

// The S variants belong to single device mode. The values index both kFillKeys and
// PendingFillChannels, so the order here and the order of the keys below must change together;
// FILL_SDX is 3 and has to meet SDX_OpenFillChans at position 3.
enum FillFlagIndex : size_t { FILL_MME, FILL_SMME, FILL_DX, FILL_SDX, FILL_ASIO };
constexpr std::array<cfg::Key<cfg::Kind::Bool>, 5> kFillKeys{cfg::MME_OpenFillChans, cfg::SMME_OpenFillChans,
                                                             cfg::DX_OpenFillChans, cfg::SDX_OpenFillChans,
                                                             cfg::ASIO_OpenFillChans};

// Pads to two digits so that the row labels line up: 7 gives "07" and 12 gives "12".
QString Pad(uint32_t n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }

// The range is tested before the flag is read, so a row beyond the connection grid counts as
// unused instead of reading outside the array.
bool Used(const std::array<char, kGridChannels>& flags, int channel) {
  return channel >= 0 && channel < static_cast<int>(kGridChannels) &&
         flags[static_cast<size_t>(channel)] != kGridFree;
}

// ASIO has one list for both sides, so the side is ignored there. A family that is neither ASIO
// nor DX falls through to the MME lists.
const AudioDriverList& List(uint32_t family, DeviceDirection side) {
  if (family == DRIVER_ASIO) return kd::Config().AudioDrivers(ASIO_DRIVERS);
  if (family == DRIVER_DX) return kd::Config().AudioDrivers(side == DEVICE_INPUT ? DX_INPUTS : DX_OUTPUTS);
  return kd::Config().AudioDrivers(side == DEVICE_INPUT ? MME_INPUTS : MME_OUTPUTS);
}

}  // namespace

AudioDevicesSheet::AudioDevicesSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_AUDIO_DEVICES) {
  auto* top = new QGridLayout;
  top->setVerticalSpacing(4);
  combo_AD_DRIVER_TYPE =
      Combo("combo_AD_DRIVER_TYPE",
            {QStringLiteral("Windows MME"), QStringLiteral("DirectSound 8"), QStringLiteral("ASIO 2.0")});
  // The family names are kept; what each reaches on this system is in the hint.
  combo_AD_DRIVER_TYPE->setToolTip(
      QStringLiteral("If available ASIO devices should be selected, otherwise chose DirectSound or MME\n"
                     "Windows MME and DirectSound 8 reach the sound server (PulseAudio or PipeWire); ASIO "
                     "2.0 reaches JACK"));
  // The activated signal comes from the user alone, not from setCurrentIndex. Fill and
  // TakeDriverType can therefore move the combo without spreading the family back to the
  // wave-engine sheet.
  connect(combo_AD_DRIVER_TYPE, &QComboBox::activated, this, [this] { Update(true); });
  btn_AD_RESCAN_DEVICES = Button("btn_AD_RESCAN_DEVICES", QStringLiteral("Rescan devices"));
  btn_AD_RESCAN_DEVICES->setToolTip(QStringLiteral("Perform a device scan now"));
  connect(btn_AD_RESCAN_DEVICES, &QPushButton::clicked, this, [this] {
    // The dialog ends with a result that also carries the family: the base code plus the combo
    // index. A combo without a selection has index -1, which is raised to 0 so that the sum cannot
    // fall below the base code.
    Dialog().EndModal(kResultScanAudio +
                      static_cast<uint32_t>(std::max(combo_AD_DRIVER_TYPE->currentIndex(), 0)));
  });
  rb_AD_MULTIPLE_MODE = Radio("rb_AD_MULTIPLE_MODE", QStringLiteral("Multiple devices mode"));
  rb_AD_MULTIPLE_MODE->setToolTip(QStringLiteral(
      "Warning: this option works only when all devices belong to the same physical sound-card "
      "(special multi-channel drivers)"));
  rb_AD_UNIQUE_MODE = Radio("rb_AD_UNIQUE_MODE", QStringLiteral("Single device mode"));
  rb_AD_UNIQUE_MODE->setToolTip(QStringLiteral("Multiple channel I/O using one single device"));
  // Set before the toggled handlers are connected. Otherwise it would start SwitchMode while the
  // grids and the fill check box do not exist yet.
  rb_AD_MULTIPLE_MODE->setChecked(true);
  // Toggling one radio also toggles the other off, so both handlers react to "on" alone and one
  // click gives one SwitchMode. ModeRadioGuard keeps out the changes that Update makes itself.
  connect(rb_AD_MULTIPLE_MODE, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !ModeRadioGuard) SwitchMode(1);
  });
  connect(rb_AD_UNIQUE_MODE, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !ModeRadioGuard) SwitchMode(0);
  });
  top->addWidget(Label(QStringLiteral("Select API / driver type "), "lbl_AD_SELECT_DRIVER_TYPE"), 0, 0);
  top->addWidget(combo_AD_DRIVER_TYPE, 0, 1, Qt::AlignLeft);
  top->addWidget(btn_AD_RESCAN_DEVICES, 0, 2, Qt::AlignRight);
  top->addWidget(Label(QStringLiteral("Select device mode"), "lbl_AD_SELECT_DRIVER_MOD"), 1, 0);
  auto* modes = new QHBoxLayout;
  modes->addWidget(rb_AD_MULTIPLE_MODE);
  modes->addWidget(rb_AD_UNIQUE_MODE);
  modes->addStretch();
  top->addLayout(modes, 1, 1, 1, 2);
  top->setColumnStretch(1, 1);
  Page()->addLayout(top);

  // Builds the heading, the Clear button and the grid of one side. The button is passed by
  // reference because it is created in here, while the grid is passed by value and must exist
  // before the call. Both handlers capture the side, so one set of methods serves inputs and
  // outputs.
  auto section = [this](const char* label_name, const QString& caption, QPushButton*& clear,
                        const char* clear_name, const QString& hint, DeviceGrid* grid, DeviceDirection side) {
    clear = Heading(label_name, caption, clear_name, QStringLiteral("Clear"), hint);
    connect(clear, &QPushButton::clicked, this, [this, side] { Clear(side); });
    grid->ShowRows(8);
    Page()->addWidget(grid);
    grid->chosen = [this, side](const QString& item, uint32_t tag) { ChooseDevice(side, item, tag); };
  };
  grid_AD_INPUT_DEVICES = new DeviceGrid("grid_AD_INPUT_DEVICES", {90, 316, 47}, this);
  grid_AD_OUTPUT_DEVICES = new DeviceGrid("grid_AD_OUTPUT_DEVICES", {90, 317, 47}, this);
  section("lbl_AD_INPUT_DEVICES", QStringLiteral("Audio Inputs"), btn_AD_CLEAR_INPUTS, "btn_AD_CLEAR_INPUTS",
          QStringLiteral("Clear all input devices"), grid_AD_INPUT_DEVICES, DEVICE_INPUT);
  section("lbl_AD_OUTPUT_DEVICES", QStringLiteral("Audio Outputs"), btn_AD_CLEAR_OUTPUTS,
          "btn_AD_CLEAR_OUTPUTS", QStringLiteral("Clear all output devices"), grid_AD_OUTPUT_DEVICES,
          DEVICE_OUTPUT);

  cb_AD_OPEN_FILL_CHANNELS = new QCheckBox(
      QStringLiteral("Compatibility option: open all fill channels (unused channels in the range)"), this);
  cb_AD_OPEN_FILL_CHANNELS->setObjectName(QStringLiteral("cb_AD_OPEN_FILL_CHANNELS"));
  cb_AD_OPEN_FILL_CHANNELS->setToolTip(QStringLiteral(
      "Select this option if you experience channel placement issues with multi-chan documents"));
  // Writes straight into the flag of the current family and mode. FillGuard is set while Update
  // loads the box, so that showing a stored flag is not taken for an edit.
  connect(cb_AD_OPEN_FILL_CHANNELS, &QCheckBox::toggled, this, [this](bool on) {
    if (FillGuard) return;
    const uint32_t family = Family();
    FillFlag(family, family == DRIVER_ASIO ? 0 : Mode(family)) = on;
    Changed();
  });
  Page()->addWidget(cb_AD_OPEN_FILL_CHANNELS);
  Page()->addStretch();
}

// The combo index doubles as the family number, so the order of the combo items must follow the
// DRIVER_ constants. An index of -1 becomes 0.
uint32_t AudioDevicesSheet::Family() const {
  return static_cast<uint32_t>(std::clamp(combo_AD_DRIVER_TYPE->currentIndex(), 0, 2));
}

// Returns a reference into the dialog, so assigning to it changes the pending mode. ASIO has no
// mode of its own and would get the MME one here; callers therefore deal with ASIO before they
// ask.
uint32_t& AudioDevicesSheet::Mode(uint32_t family) {
  return family == DRIVER_DX ? Dialog().PendingDXDeviceMode : Dialog().PendingMMEDeviceMode;
}

// Picks one of five flags from family and mode, where mode 0 is the single device. DX with mode 1
// gives FILL_DX and with mode 0 FILL_SDX; for ASIO the mode is ignored.
bool& AudioDevicesSheet::FillFlag(uint32_t family, uint32_t mode) {
  if (family == DRIVER_ASIO) return PendingFillChannels[FILL_ASIO];
  if (family == DRIVER_DX) return PendingFillChannels[mode == 0 ? FILL_SDX : FILL_DX];
  return PendingFillChannels[mode == 0 ? FILL_SMME : FILL_MME];
}

// Every pending copy has to be loaded before the closing Update, which draws from them. The family
// is taken from the dialog's pending value rather than from the configuration, as are the two
// modes that Update reads.
void AudioDevicesSheet::Fill() {
  const TZN_ConfigObject& config = kd::Config();
  PendingASIODeviceName = config.Get(cfg::ASIO_wxDeviceName);
  PendingMMEOutputIds = kd::Config().MMEDeviceIdMap(DEVICE_OUTPUT);
  PendingMMEInputIds = kd::Config().MMEDeviceIdMap(DEVICE_INPUT);
  PendingSMMEOutputId = config.Get(cfg::SMME_woDeviceID);
  PendingSMMEInputId = config.Get(cfg::SMME_wiDeviceID);
  PendingDXOutputNames = kd::Config().DXDeviceNameMap(DEVICE_OUTPUT);
  PendingDXInputNames = kd::Config().DXDeviceNameMap(DEVICE_INPUT);
  PendingSDXOutputName = config.Get(cfg::SDX_woDeviceName);
  PendingSDXInputName = config.Get(cfg::SDX_wiDeviceName);
  for (size_t i = 0; i < kFillKeys.size(); ++i) PendingFillChannels[i] = config.Get(kFillKeys[i]);
  // The stored type is limited to the last combo entry, so 7 would select entry 2. No signal
  // handler runs here, which is why Update is called below.
  combo_AD_DRIVER_TYPE->setCurrentIndex(static_cast<int>(std::min<uint32_t>(Dialog().PendingDriverType, 2)));
  Dialog().flags.duplicated_AUDIO_DEVICES = false;
  Update(false);
}

// Writes the copies of all families and modes, not just those on display, so mappings made before
// switching to another family or mode are saved too. The driver type and both modes come from the
// dialog.
void AudioDevicesSheet::Apply() {
  TZN_ConfigObject& config = kd::Config();
  config.Set(cfg::CORE_PrefDriverType, Dialog().PendingDriverType);
  config.Set(cfg::MME_PrefWEST, Dialog().PendingMMEDeviceMode);
  config.Set(cfg::DX_PrefWEST, Dialog().PendingDXDeviceMode);
  config.Set(cfg::ASIO_wxDeviceName, PendingASIODeviceName);
  config.MMEDeviceIdMap(DEVICE_OUTPUT) = PendingMMEOutputIds;
  config.MMEDeviceIdMap(DEVICE_INPUT) = PendingMMEInputIds;
  config.Set(cfg::SMME_woDeviceID, PendingSMMEOutputId);
  config.Set(cfg::SMME_wiDeviceID, PendingSMMEInputId);
  config.DXDeviceNameMap(DEVICE_OUTPUT) = PendingDXOutputNames;
  config.DXDeviceNameMap(DEVICE_INPUT) = PendingDXInputNames;
  config.Set(cfg::SDX_woDeviceName, PendingSDXOutputName);
  config.Set(cfg::SDX_wiDeviceName, PendingSDXInputName);
  for (size_t i = 0; i < kFillKeys.size(); ++i) config.Set(kFillKeys[i], PendingFillChannels[i]);
  SettingsSheet::Apply();
}

// Writes the row labels and, where the document uses a channel, a hint in the device column.
// FillDevices runs afterwards and overwrites the hint wherever a device covers the row, so the
// hints that remain point at channels still without one.
void AudioDevicesSheet::LayoutAudioInputGrid(uint32_t mode) {
  DeviceGrid& grid = *grid_AD_INPUT_DEVICES;
  if (mode == 0) {
    grid.Layout(kChannels);
    for (int r = 0; r < kChannels; ++r) {
      grid.SetText(r, 0, QStringLiteral("  Chan #") + Pad(static_cast<uint32_t>(r) + 1));
      if (ConnectionGrid && Used(ConnectionGrid->input_flags, r)) grid.SetText(r, 1, kChannelHint);
    }
  } else {
    grid.Layout(kPairs);
    for (int r = 0; r < kPairs; ++r) {
      // Channel numbers are shown from 1 while the flags count from 0: row 3 is labelled 07+08 and
      // tests flags 6 and 7. One used channel of the pair is enough for the hint.
      const auto first = static_cast<uint32_t>(2 * r + 1);
      grid.SetText(r, 0, QStringLiteral(" Ch #") + Pad(first) + QStringLiteral("+") + Pad(first + 1));
      if (ConnectionGrid &&
          (Used(ConnectionGrid->input_flags, 2 * r) || Used(ConnectionGrid->input_flags, 2 * r + 1)))
        grid.SetText(r, 1, kDeviceHint);
    }
  }
}

// Like the input grid, but channels taken by the dedicated monitor are numbered apart from the
// engine's own. Two counters run through the rows, each moving on only when its kind of channel is
// labelled, so engine channels keep counting without a gap across the monitor range.
void AudioDevicesSheet::LayoutAudioOutputGrid(uint32_t mode) {
  DeviceGrid& grid = *grid_AD_OUTPUT_DEVICES;
  // The dedicated monitor's channels as they are applied, not as the monitor sheet has them pending.
  const bool dedicated = kd::Config().Get(cfg::MON_MonitorMode) == 0;
  // The range is zero-based and includes both ends: base 4 with count 2 covers channels 4 and 5. A
  // count of 0 gives a last channel below the base, so no channel matches.
  const int64_t base = kd::Config().Get(cfg::MON_DedicatedBaseChan);
  const int64_t last = base + static_cast<int64_t>(kd::Config().Get(cfg::MON_DedicatedChanCount)) - 1;
  auto monitor = [&](int c) { return dedicated && base <= c && c <= last; };
  uint32_t monitor_number = 1, channel_number = 1;
  if (mode == 0) {
    grid.Layout(kChannels);
    for (int r = 0; r < kChannels; ++r) {
      // Only the chosen branch is evaluated, so one counter advances per row. With the monitor on
      // channels 4 and 5 the rows read Chan 01 to 04, Mon 01, Mon 02, then Chan 05.
      grid.SetText(r, 0,
                   monitor(r) ? QStringLiteral("  Mon  #") + Pad(monitor_number++)
                              : QStringLiteral("  Chan #") + Pad(channel_number++));
      if (ConnectionGrid && Used(ConnectionGrid->output_flags, r)) grid.SetText(r, 1, kChannelHint);
    }
    return;
  }
  grid.Layout(kPairs);
  for (int r = 0; r < kPairs; ++r) {
    // The first half of the label must be built before the second, since both draw on the same
    // counters. With the monitor on channels 3 and 4, row 1 reads "C#03+M#01" and row 2 reads
    // "M#02+C#04".
    const int a = 2 * r, b = 2 * r + 1;
    const bool ma = monitor(a), mb = monitor(b);
    QString label;
    if (ma && mb)
      label = QStringLiteral(" Mo #") + Pad(monitor_number++);
    else if (ma)
      label = QStringLiteral(" M#") + Pad(monitor_number++);
    else if (mb)
      label = QStringLiteral(" C#") + Pad(channel_number++);
    else
      label = QStringLiteral(" Ch #") + Pad(channel_number++);
    if (mb && ma)
      label += QStringLiteral("+") + Pad(monitor_number++);
    else if (mb)
      label += QStringLiteral("+M#") + Pad(monitor_number++);
    else if (ma)
      label += QStringLiteral("+C#") + Pad(channel_number++);
    else
      label += QStringLiteral("+") + Pad(channel_number++);
    grid.SetText(r, 0, label);
    if (ConnectionGrid && (Used(ConnectionGrid->output_flags, a) || Used(ConnectionGrid->output_flags, b)))
      grid.SetText(r, 1, kDeviceHint);
  }
}

// Writes device names and source channels over the rows that the layout methods prepared. An empty
// choice leaves the rows and their hints alone; a stored device that the list no longer holds gets
// the absent text, while its stored value is kept.
void AudioDevicesSheet::FillDevices(uint32_t family, uint32_t mode, DeviceDirection side) {
  DeviceGrid& grid = side == DEVICE_INPUT ? *grid_AD_INPUT_DEVICES : *grid_AD_OUTPUT_DEVICES;
  const AudioDriverList& list = List(family, side);
  auto channels = [side](const ZN_AUDIO_DRIVER_INFO& device) {
    return static_cast<int>(
        std::min<uint32_t>(side == DEVICE_INPUT ? device.input_channels : device.output_channels, kChannels));
  };
  if (family == DRIVER_ASIO) {
    if (PendingASIODeviceName == "none") return;
    const ZN_AUDIO_DRIVER_INFO* driver = FindAudioDriverInfoByName(list, PendingASIODeviceName);
    if (!driver) {
      // With the device gone its channel count is unknown, so the notice goes into the first two
      // rows only.
      grid.SetText(0, 1, kAbsent);
      grid.SetText(1, 1, kAbsent);
      return;
    }
    const auto& names = side == DEVICE_INPUT ? driver->input_channel_names : driver->output_channel_names;
    for (int i = 0; i < channels(*driver); ++i) {
      grid.SetText(i, 1, QString::fromStdString(driver->name + " (" + names[static_cast<size_t>(i)] + ")"));
      grid.SetText(i, 2, QString::number(i + 1));
    }
    return;
  }
  const bool mme = family == DRIVER_MME;
  // Gives the lookup three outcomes to tell apart: an empty optional, a null pointer and a found
  // device. In single mode the slot number is ignored. MME devices are looked up by id,
  // DirectSound ones by name.
  auto find = [&](size_t slot, bool single) -> std::optional<const ZN_AUDIO_DRIVER_INFO*> {
    // Nothing when the slot is empty; null when its device is gone.
    if (mme) {
      const uint32_t id = single ? (side == DEVICE_INPUT ? PendingSMMEInputId : PendingSMMEOutputId)
                                 : (side == DEVICE_INPUT ? PendingMMEInputIds : PendingMMEOutputIds)[slot];
      if (id == ZN_NONE) return std::nullopt;
      return FindAudioDriverInfoById(list, id);
    }
    const std::string& name = single
                                  ? (side == DEVICE_INPUT ? PendingSDXInputName : PendingSDXOutputName)
                                  : (side == DEVICE_INPUT ? PendingDXInputNames : PendingDXOutputNames)[slot];
    if (name == "none") return std::nullopt;
    return FindAudioDriverInfoByName(list, name);
  };
  if (mode == 0) {
    const auto device = find(0, true);
    if (!device) return;
    if (!*device) {
      grid.SetText(0, 1, kAbsent);
      grid.SetText(1, 1, kAbsent);
      return;
    }
    for (int i = 0; i < channels(**device); ++i) {
      grid.SetText(i, 1, QString::fromStdString((*device)->name));
      grid.SetText(i, 2, QString::number(i + 1));
    }
    return;
  }
  // Each slot stands for one stereo device, hence the fixed "1+2" as its source channels. Empty
  // slots are skipped so that their hint stays.
  for (int s = 0; s < kPairs; ++s) {
    const auto device = find(static_cast<size_t>(s), false);
    if (!device) continue;
    grid.SetText(s, 1, *device ? QString::fromStdString((**device).name) : kAbsent);
    if (*device) grid.SetText(s, 2, QStringLiteral("1+2"));
  }
}

// Redraws the whole sheet from the combo and the pending copies. The order matters: layouts first,
// then device names over the hints, then duplicate marks, which are added to the names already in
// the cells.
void AudioDevicesSheet::Update(bool spread) {
  const uint32_t f = Family();
  const uint32_t mode = f == DRIVER_ASIO ? 0 : Mode(f);
  // Without the guard, setting the radio below would call SwitchMode, which calls Update again.
  ModeRadioGuard = true;
  // ASIO uses one driver for all channels, so it is shown as single device mode and the other
  // radio is disabled.
  rb_AD_MULTIPLE_MODE->setEnabled(f != DRIVER_ASIO);
  (mode == 0 ? rb_AD_UNIQUE_MODE : rb_AD_MULTIPLE_MODE)->setChecked(true);
  ModeRadioGuard = false;
  LayoutAudioInputGrid(mode);
  LayoutAudioOutputGrid(mode);
  FillGuard = true;
  cb_AD_OPEN_FILL_CHANNELS->setChecked(FillFlag(f, mode));
  FillGuard = false;
  FillDevices(f, mode, DEVICE_OUTPUT);
  FillDevices(f, mode, DEVICE_INPUT);

  // Duplicates exist only among the slots of several devices; they are found anew on every refresh.
  bool duplicated = false;
  if (f != DRIVER_ASIO && mode != 0) {
    // Takes two passes, because the first of two equal slots is known as a duplicate only after
    // all are counted. Slots with ids 5, 7, 5 and an empty one count 5 twice, so rows 0 and 2 are
    // marked. Empty slots never count, while absent devices do, since the stored values are
    // compared and not the texts.
    auto mark = [&](DeviceGrid& grid, auto value_of) {
      std::map<std::string, int> counts;
      for (int s = 0; s < kPairs; ++s)
        if (auto value = value_of(static_cast<size_t>(s))) ++counts[*value];
      for (int s = 0; s < kPairs; ++s) {
        const auto value = value_of(static_cast<size_t>(s));
        if (!value || counts[*value] < 2) continue;
        grid.SetText(s, 1, MarkDuplicate(grid.Text(s, 1)));
        duplicated = true;
      }
    };
    for (DeviceDirection side : {DEVICE_INPUT, DEVICE_OUTPUT}) {
      DeviceGrid& grid = side == DEVICE_INPUT ? *grid_AD_INPUT_DEVICES : *grid_AD_OUTPUT_DEVICES;
      if (f == DRIVER_MME) {
        const auto& ids = side == DEVICE_INPUT ? PendingMMEInputIds : PendingMMEOutputIds;
        mark(grid, [&ids](size_t s) {
          // The id is turned into text so that MME and DirectSound can share the same counting
          // code.
          return ids[s] == ZN_NONE ? std::nullopt : std::optional<std::string>(std::to_string(ids[s]));
        });
      } else {
        const auto& names = side == DEVICE_INPUT ? PendingDXInputNames : PendingDXOutputNames;
        mark(grid, [&names](size_t s) {
          return names[s] == "none" ? std::nullopt : std::optional<std::string>(names[s]);
        });
      }
    }
  }
  // One flag covers both sides. It is rewritten on each refresh, so removing the last duplicate
  // also clears it.
  Dialog().flags.duplicated_AUDIO_DEVICES = duplicated;

  for (DeviceDirection side : {DEVICE_INPUT, DEVICE_OUTPUT}) {
    DeviceGrid& grid = side == DEVICE_INPUT ? *grid_AD_INPUT_DEVICES : *grid_AD_OUTPUT_DEVICES;
    grid.ClearMenu();
    // The tag tells ChooseDevice what was picked: ZN_NONE for no device, otherwise the position in
    // the list. The MME branch there turns that position back into a device id, so menus must be
    // rebuilt whenever the family or the list changes.
    grid.AddItem(QStringLiteral("(none)"), ZN_NONE);
    uint32_t position = 0;
    for (const ZN_AUDIO_DRIVER_INFO& device : List(f, side))
      grid.AddItem(QString::fromStdString(device.name), position++);
  }
  Dialog().PendingDriverType = f;
  // Spreading is asked for only when the user moves the combo on this sheet. TakeDriverType, used
  // for a family chosen on the other sheet, passes false, so the two sheets do not keep updating
  // each other.
  if (spread && Dialog().IsAttached(SHEET_WAVE_ENGINES)) {
    auto& engines = Dialog().SheetAs<WaveEnginesSheet>(SHEET_WAVE_ENGINES);
    engines.PanelOf(IO_NISO).driver->setCurrentIndex(static_cast<int>(f));
    engines.UpdateDriver(IO_NISO, true);
  }
  // A change of family counts as a change even when it came with nothing else.
  Dialog().flags.modified_AUDIO_DEVICES = true;
}

void AudioDevicesSheet::TakeDriverType(uint32_t family) {
  combo_AD_DRIVER_TYPE->setCurrentIndex(static_cast<int>(std::min<uint32_t>(family, 2)));
  Update(false);
}

void AudioDevicesSheet::Changed() { Mark(); }

// Stores the picked device in the slot that family, mode and row select, then redraws. Picking the
// device already stored returns early without marking a change, whereas "(none)" always goes
// through.
void AudioDevicesSheet::ChooseDevice(DeviceDirection side, const QString& caption, uint32_t tag) {
  const uint32_t f = Family();
  const bool single = f == DRIVER_ASIO || Mode(f) == 0;
  const auto row = static_cast<size_t>(
      (side == DEVICE_INPUT ? grid_AD_INPUT_DEVICES : grid_AD_OUTPUT_DEVICES)->SelectedRow());
  const bool input = side == DEVICE_INPUT;
  if (f == DRIVER_ASIO) {
    // ASIO keeps a single name for both sides, so a choice in either grid changes inputs and
    // outputs together.
    const std::string name = tag == ZN_NONE ? "none" : caption.toStdString();
    if (tag != ZN_NONE && name == PendingASIODeviceName) return;
    PendingASIODeviceName = name;
  } else if (f == DRIVER_MME) {
    // The reference settles which copy is edited, and the code below need not care. The row
    // matters only with several devices, and it is held to the last slot so that it cannot index
    // past the array.
    uint32_t& current =
        single ? (input ? PendingSMMEInputId : PendingSMMEOutputId)
               : (input ? PendingMMEInputIds : PendingMMEOutputIds)[std::min(row, kDevicePairCount - 1)];
    if (tag == ZN_NONE) {
      current = ZN_NONE;
    } else if (const AudioDriverList& list = List(f, side); tag < list.size()) {
      if (list[tag].device_id == current) return;
      current = list[tag].device_id;
    }
  } else {
    std::string& current =
        single ? (input ? PendingSDXInputName : PendingSDXOutputName)
               : (input ? PendingDXInputNames : PendingDXOutputNames)[std::min(row, kDevicePairCount - 1)];
    // DirectSound devices are stored by name, so the caption is used here and the tag serves only
    // to recognise "(none)". A caption that is not in the list leaves the slot as it was.
    if (tag == ZN_NONE) {
      current = "none";
    } else if (FindAudioDriverInfoByName(List(f, side), caption.toStdString())) {
      if (current == caption.toStdString()) return;
      current = caption.toStdString();
    }
  }
  Update(false);
  Changed();
}

void AudioDevicesSheet::SwitchMode(uint32_t mode) {
  const uint32_t f = Family();
  if (f == DRIVER_ASIO) return;
  // The check box belongs to the family and mode: it is saved for the mode left and loaded for the new one.
  FillFlag(f, Mode(f)) = cb_AD_OPEN_FILL_CHANNELS->isChecked();
  // Must follow the saving of the check box above, which still needs the old mode to find its
  // flag. Update then loads the box from the flag of the new mode.
  Mode(f) = mode;
  Update(false);
  if (Dialog().IsAttached(SHEET_WAVE_ENGINES)) {
    auto& engines = Dialog().SheetAs<WaveEnginesSheet>(SHEET_WAVE_ENGINES);
    engines.UpdateDriver(IO_NIMO, false);
    engines.UpdateDriver(IO_MIMO, false);
  }
  Changed();
}

// Empties only the copies of the current family and mode; those of the others keep their values.
// For ASIO, either Clear button empties both sides, because they share one name.
void AudioDevicesSheet::Clear(DeviceDirection side) {
  const uint32_t f = Family();
  const bool input = side == DEVICE_INPUT;
  if (f == DRIVER_ASIO) {
    PendingASIODeviceName = "none";
  } else if (Mode(f) == 0) {
    if (f == DRIVER_MME)
      (input ? PendingSMMEInputId : PendingSMMEOutputId) = ZN_NONE;
    else
      (input ? PendingSDXInputName : PendingSDXOutputName) = "none";
  } else {
    // Every slot of the side is emptied, whichever row is selected.
    if (f == DRIVER_MME)
      (input ? PendingMMEInputIds : PendingMMEOutputIds).fill(ZN_NONE);
    else
      (input ? PendingDXInputNames : PendingDXOutputNames).fill("none");
  }
  // The duplicates are found again at once, so that a cleared side no longer holds the dialog open.
  Update(false);
  Changed();
}

std::unique_ptr<SettingsSheet> MakeAudioDevicesSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<AudioDevicesSheet>(dialog);
}

}  // namespace kd::settings
