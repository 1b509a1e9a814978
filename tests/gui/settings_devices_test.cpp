// The device, MIDI, synchro and metronome sheets, and the ticker and thread sub-dialogs, on fixed device
// lists.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/types.h"
#include "gui/dialogs/settings/device_grid.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/dialogs/settings/sheet_audio_devices.h"
#include "gui/dialogs/settings/sheet_midi_devices.h"
#include "gui/dialogs/settings/thread_priorities_dialog.h"
#include "gui/dialogs/settings/ticker_events_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/forms/number_fields.h"
#include "midi/musical_scale.h"
#include "support/base/audio_device_records.h"
#include "support/gui/application.h"
#include "support/gui/controls.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

namespace cfg = kd::config;
using namespace kd::settings;
using kd::test::Choose;
using kd::test::Find;
using testing::ElementsAre;

using kd::test::AudioDevice;

// Fixture with a known set of devices. Config() is shared by the whole process, so SetUp resets it
// before filling the driver lists, and TearDown empties the lists and resets it again, which keeps
// one test's devices and keys out of the next. No detection runs here.
class SettingsDevices : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().ResetToDefaults();
    core_callback.Serve(kd::CCB_MESSAGE_BOX,
                        [this](MESSAGE_BOX_PARAMS& box) { boxes.push_back(box.Caption); });
    // The numbers are the device id, then its input and its output channels. Id 7 differs from the
    // list position 1, so a test can tell a stored id from an index, and 40 channels are more than
    // the grid's 32 rows.
    kd::Config().AudioDrivers(MME_OUTPUTS) = {AudioDevice("Silent", 0, 0, 2),
                                              AudioDevice("Stage Box", 7, 0, 40)};
    kd::Config().AudioDrivers(MME_INPUTS) = {AudioDevice("Silent", 0, 2, 0)};
    kd::Config().AudioDrivers(DX_OUTPUTS) = {AudioDevice("Null Output A", 0, 0, 32),
                                             AudioDevice("Null Output B", 1, 0, 32)};
    kd::Config().AudioDrivers(DX_INPUTS) = {AudioDevice("Monitor of Null Output A", 0, 2, 0)};
    kd::Config().AudioDrivers(ASIO_DRIVERS) = {AudioDevice("JACK", 0, 8, 8)};
    kd::Config().MIDIDrivers(DEVICE_INPUT) = {{"Keys", 0}, {"Pads", 1}};
    kd::Config().MIDIDrivers(DEVICE_OUTPUT) = {{"Synth", 0}, {"Lights", 1}};
  }
  void TearDown() override {
    for (AudioDriverListId list : {MME_OUTPUTS, MME_INPUTS, DX_OUTPUTS, DX_INPUTS, ASIO_DRIVERS})
      kd::Config().AudioDrivers(list).clear();
    kd::Config().MIDIDrivers(DEVICE_INPUT).clear();
    kd::Config().MIDIDrivers(DEVICE_OUTPUT).clear();
    kd::Config().ResetToDefaults();
  }

  // The user picks a menu item on a row of a grid.
  static void Pick(DeviceGrid* grid, int row, const char* item) {
    // The menu choice acts on the selected row, so the selection has to come first.
    grid->selectRow(row);
    EXPECT_TRUE(grid->Choose(QString::fromUtf8(item))) << item;
  }
  // Reads the first rows of one column from the top, as texts to be compared in one go. The caller
  // must not ask for more rows than the grid has.
  static std::vector<QString> Column(const DeviceGrid* grid, int column, int rows) {
    std::vector<QString> texts;
    for (int r = 0; r < rows; ++r) texts.push_back(grid->Text(r, column));
    return texts;
  }

  kd::CoreCallback core_callback;
  std::vector<std::string> boxes;
};

TEST_F(SettingsDevices, AbsentDevicesStayStoredAndMarked) {
  kd::Config().Set(cfg::SMME_woDeviceID, 42u);  // not found by detection
  // Id 0 is the input device "Silent", whose two channels fill the rows 0 and 1 and leave row 2
  // empty.
  kd::Config().Set(cfg::SMME_wiDeviceID, 0u);
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES);
  EXPECT_THAT(Column(sheet.grid_AD_OUTPUT_DEVICES, 1, 3),
              ElementsAre("(device no longer present)", "(device no longer present)", ""));
  EXPECT_THAT(Column(sheet.grid_AD_INPUT_DEVICES, 1, 3), ElementsAre("Silent", "Silent", ""));
  EXPECT_THAT(Column(sheet.grid_AD_INPUT_DEVICES, 2, 3), ElementsAre("1", "2", ""));
  // Applying without a pick must write the absent device's id back, so that a device which is
  // merely unplugged is still chosen when it returns.
  dialog.ApplyAudioDeviceSettings();
  EXPECT_EQ(kd::Config().Get(cfg::SMME_woDeviceID), 42u);
  // A device of 40 channels fills the 32 rows; the menu offers "(none)" and the list.
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 5, "Stage Box");
  // In the one-device mode the device starts at row 0 whichever row the menu was opened on. Row 31
  // therefore shows channel 32, although the pick was made on row 5, and the channels 33 to 40
  // have no row.
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(31, 1), "Stage Box");
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(31, 2), "32");
  EXPECT_EQ(sheet.PendingSMMEOutputId, 7u);
  EXPECT_TRUE(dialog.flags.modified_AUDIO_DEVICES);
  // The same device again changes nothing.
  dialog.flags.modified_AUDIO_DEVICES = false;
  // This pick comes from row 0 instead of row 5, yet it names the device already pending, so the
  // flag just cleared by hand must stay down.
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 0, "Stage Box");
  EXPECT_FALSE(dialog.flags.modified_AUDIO_DEVICES);
}

TEST_F(SettingsDevices, DuplicatedDevicesAreMarkedOnceAndClearedByClear) {
  // Driver type 1 brings up the DX lists, and mode 1 gives each channel pair its own device slot.
  // The two slots filled below then hold the same output, which is what counts as a duplicate.
  kd::Config().Set(cfg::CORE_PrefDriverType, 1u);
  kd::Config().Set(cfg::DX_PrefWEST, 1u);
  kd::Config().DXDeviceNameMap(DEVICE_OUTPUT)[0] = "Null Output A";
  kd::Config().DXDeviceNameMap(DEVICE_OUTPUT)[3] = "Null Output A";
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES);
  EXPECT_TRUE(dialog.flags.duplicated_AUDIO_DEVICES);
  // Repeated refreshes must start from the plain device name. If the mark were put before the text
  // already shown, the cell would read "(#) (#) Null Output A" after the second one.
  for (int refresh = 0; refresh < 3; ++refresh) sheet.Refresh();
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(0, 1), "(#) Null Output A");
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(3, 1), "(#) Null Output A");
  // The third column gives the channels of the device itself: the fourth slot carries the grid's
  // channels 7 and 8 but uses the device's pair 1+2.
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(3, 2), "1+2");
  // The 32 channels taken in pairs make 16 rows.
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->rowCount(), 16);
  // A change of slot mends it; so would Clear, or the one-device mode.
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 3, "Null Output B");
  EXPECT_FALSE(dialog.flags.duplicated_AUDIO_DEVICES);
  // The duplicate is made again so that the Clear button has something to mend.
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 3, "Null Output A");
  EXPECT_TRUE(dialog.flags.duplicated_AUDIO_DEVICES);
  sheet.btn_AD_CLEAR_OUTPUTS->click();
  EXPECT_FALSE(dialog.flags.duplicated_AUDIO_DEVICES);
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 1, "Null Output A");
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 2, "Null Output A");
  EXPECT_TRUE(dialog.flags.duplicated_AUDIO_DEVICES);
  // With one device for all channels the slots are not in use, so what they hold no longer counts
  // as a duplicate, though two of them still share a name.
  sheet.rb_AD_UNIQUE_MODE->click();
  EXPECT_FALSE(dialog.flags.duplicated_AUDIO_DEVICES);
  // The slots of the mode left are kept and applied.
  dialog.ApplyAudioDeviceSettings();
  // The slot filled before the change of mode is stored together with mode 0, so a user who goes
  // back to several devices finds the old assignment.
  EXPECT_EQ(kd::Config().DXDeviceNameMap(DEVICE_OUTPUT)[2], "Null Output A");
  EXPECT_EQ(kd::Config().Get(cfg::DX_PrefWEST), 0u);
}

TEST_F(SettingsDevices, GridLabelsShowMonitorChannelsAndUsedChannels) {
  struct Case {
    // The base is the zero-based position of the first monitor channel and count their number.
    // Mode 0 gives a row to each channel, mode 1 to each pair.
    uint32_t base, count, mode;
    std::vector<const char*> labels;  // the first rows of the output grid
  };
  // Monitor channels take positions in the output row and push the ordinary ones along. Base 2
  // with count 2 puts M1 and M2 on positions 2 and 3, so position 4 is channel 3. Base 1 puts them
  // on positions 1 and 2, across a pair boundary: positions 0 and 1 give "C#01+M#01", positions 2
  // and 3 give "M#02+C#02", and the next pair is plain again.
  const Case cases[] = {
      {2, 2, 0, {"  Chan #01", "  Chan #02", "  Mon  #01", "  Mon  #02", "  Chan #03"}},
      {2, 2, 1, {" Ch #01+02", " Mo #01+02", " Ch #03+04"}},
      {1, 2, 1, {" C#01+M#01", " M#02+C#02", " Ch #03+04"}},
  };
  // Mode 0 is the dedicated monitor, which owns output channels. The overlay mode set further down
  // owns none, and its first row is channel 1 even though base 1 and count 2 are still stored.
  kd::Config().Set(cfg::MON_MonitorMode, 0u);
  for (const Case& c : cases) {
    kd::Config().Set(cfg::MON_DedicatedBaseChan, c.base);
    kd::Config().Set(cfg::MON_DedicatedChanCount, c.count);
    kd::Config().Set(cfg::MME_PrefWEST, c.mode);
    // The dialog reads the configuration while it is built, so each case needs a new one after its
    // keys are set.
    TZNGUI_ConfigMenu dialog(core_callback);
    auto& sheet = dialog.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES);
    const std::vector<QString> labels =
        Column(sheet.grid_AD_OUTPUT_DEVICES, 0, static_cast<int>(c.labels.size()));
    for (size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(labels[i], c.labels[i]) << c.base << " " << c.mode;
    if (c.mode == 0) {
      // Two of the 32 rows belong to the monitor, so the last row is channel 30.
      EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(31, 0), "  Chan #30");
    }
  }
  // The channels the document uses ask to be mapped; a device's rows cover the hint.
  kd::Config().Set(cfg::MON_MonitorMode, 1u);
  kd::Config().Set(cfg::MME_PrefWEST, 0u);
  kd::Config().Set(cfg::SMME_wiDeviceID, 0u);
  // Input channel 2 is used and covered by "Silent", whose two channels fill the first two rows.
  // Input channel 5 is used and has no device. The hint must appear in its row alone.
  CONNECTION_GRID grid;
  grid.input_flags[1] = kGridUsed;
  grid.input_flags[4] = kGridUsed;
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES);
  // Without a connection grid the sheet knows of no used channels and gives no hint.
  EXPECT_EQ(sheet.grid_AD_INPUT_DEVICES->Text(4, 1), "");
  sheet.SetConnectionGrid(&grid);
  sheet.Refresh();
  EXPECT_THAT(Column(sheet.grid_AD_INPUT_DEVICES, 1, 5),
              ElementsAre("Silent", "Silent", "", "", " <-- this channel should be mapped -->"));
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(0, 0), "  Chan #01");
  // Opened on another sheet, the grid given before the showing is read when the user turns to the devices.
  kd::Config().Set(cfg::GUI_PrevConfigTab, static_cast<uint32_t>(SHEET_VST));
  TZNGUI_ConfigMenu other(core_callback);
  auto& later = other.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES);
  // Nobody calls Refresh here: turning to the sheet has to read the grid by itself.
  later.SetConnectionGrid(&grid);
  other.show();
  ASSERT_EQ(other.ActiveSheet(), SHEET_VST);
  Find<QToolButton>(other, "tab_1")->click();
  ASSERT_EQ(other.ActiveSheet(), SHEET_AUDIO_DEVICES);
  EXPECT_EQ(later.grid_AD_INPUT_DEVICES->Text(4, 1), " <-- this channel should be mapped -->");
  // Showing the hints is no change by the user, so turning to the sheet leaves its flag down.
  EXPECT_FALSE(other.flags.modified_AUDIO_DEVICES);
  other.hide();
}

TEST_F(SettingsDevices, FamilyModesAndFillChannels) {
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES);
  // The fill flag belongs to the family and mode shown.
  sheet.cb_AD_OPEN_FILL_CHANNELS->click();
  sheet.rb_AD_MULTIPLE_MODE->click();
  EXPECT_FALSE(sheet.cb_AD_OPEN_FILL_CHANNELS->isChecked());
  sheet.rb_AD_UNIQUE_MODE->click();
  EXPECT_TRUE(sheet.cb_AD_OPEN_FILL_CHANNELS->isChecked());
  // ASIO: one driver for both sides, "(none)" from either menu clears it.
  Choose(sheet.combo_AD_DRIVER_TYPE, 2);
  // With ASIO the one-device mode is forced and the other button disabled, whatever was selected
  // for the family shown before.
  EXPECT_TRUE(sheet.rb_AD_UNIQUE_MODE->isChecked());
  EXPECT_FALSE(sheet.rb_AD_MULTIPLE_MODE->isEnabled());
  Pick(sheet.grid_AD_OUTPUT_DEVICES, 0, "JACK");
  // The driver has 8 channels each way. A pick in the output grid fills the input grid too, whose
  // row 7 is the eighth input.
  EXPECT_EQ(sheet.grid_AD_INPUT_DEVICES->Text(7, 1), "JACK (in_8)");
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(0, 1), "JACK (out_1)");
  Pick(sheet.grid_AD_INPUT_DEVICES, 0, "(none)");
  // No driver is held as the word "none", not as an empty name.
  EXPECT_EQ(sheet.PendingASIODeviceName, "none");
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Text(0, 1), "");
  // The wave-engine sheet follows the family.
  EXPECT_EQ(dialog.PendingDriverType, 2u);
  // The driver family is one pending value of the dialog, shown by both sheets. The choice made on
  // the devices sheet must appear here, and the choice made below on the wave-engine sheet must
  // travel the other way.
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_WE_MIMO_DRIVER_TYPE")->currentIndex(), 2);
  Choose(Find<QComboBox>(dialog, "combo_WE_NISO_DRIVER_TYPE"), 1);
  EXPECT_EQ(sheet.combo_AD_DRIVER_TYPE->currentIndex(), 1);
  EXPECT_EQ(sheet.grid_AD_OUTPUT_DEVICES->Menu().actions().size(), 3);  // "(none)" and two devices
  // Rescan asks for this family's scan.
  kd::test::RunModal(dialog, {[&] { sheet.btn_AD_RESCAN_DEVICES->click(); }});
  // The result carries the request and the family together: the base code plus 1, the family
  // chosen just above.
  EXPECT_EQ(dialog.Result(), kResultScanAudio + 1);
}

TEST_F(SettingsDevices, MIDISlotsRoutingsAndKeyboard) {
  // The keyboard channel counts from 0 over devices of 16 channels: 35 is 2 * 16 + 3, thus the
  // fourth channel of the third device, "#3.4". The list has "(none)" before the 128 channels,
  // which makes 129 items.
  kd::Config().Set(cfg::MIDI_KeyboardINchannel, 35u);
  auto& inputs = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
  inputs[0].name = "Keys";
  // The grids have no column for this flag. It is set off its usual value to see that clearing and
  // picking the device again leaves it alone.
  inputs[0].active_sense = false;
  // "Gone" is in neither MIDI driver list, so its slot shows the mark of an absent device.
  inputs[1].name = "Gone";
  TZNGUI_ConfigMenu dialog(core_callback);
  auto& sheet = dialog.SheetAs<MIDIDevicesSheet>(SHEET_MIDI_DEVICES);
  EXPECT_EQ(sheet.combo_MIDI_KEYBOARD->count(), 129);
  EXPECT_EQ(sheet.combo_MIDI_KEYBOARD->currentText(), "Channel #3.4");
  EXPECT_EQ(sheet.btn_MIDI_FILTERS->text(), "Configure input filters");
  EXPECT_THAT(Column(sheet.grid_MIDI_INPUT_DEVICES, 1, 3),
              ElementsAre("Keys", "(device no longer present)", ""));
  EXPECT_EQ(sheet.grid_MIDI_INPUT_DEVICES->Text(0, 0), "  #1.1 to #1.16");
  EXPECT_EQ(sheet.grid_MIDI_INPUT_DEVICES->Text(0, 2), "1 to 16");
  // Duplicated inputs are marked once however often the grids are refilled.
  Pick(sheet.grid_MIDI_INPUT_DEVICES, 2, "Keys");
  sheet.FillMIDIDeviceGrids();
  EXPECT_EQ(sheet.grid_MIDI_INPUT_DEVICES->Text(2, 1), "(#) Keys");
  EXPECT_EQ(sheet.grid_MIDI_INPUT_DEVICES->Text(0, 1), "(#) Keys");
  EXPECT_TRUE(dialog.flags.duplicated_MIDI_DEVICES);
  Pick(sheet.grid_MIDI_INPUT_DEVICES, 2, "(none)");
  EXPECT_FALSE(dialog.flags.duplicated_MIDI_DEVICES);
  // Two inputs routed to one output: both routing rows are marked.
  Pick(sheet.grid_MIDI_ROUTING, 0, "Route inputs to outputs #1.1 to #1.16");
  // Slot 1 now sends to the outputs that slot 0 already uses. The same flag reports this as
  // reports a device chosen twice.
  Pick(sheet.grid_MIDI_ROUTING, 1, "Route inputs to outputs #1.1 to #1.16");
  EXPECT_EQ(sheet.grid_MIDI_ROUTING->Text(1, 1), "(#) Route inputs #2.1 to #2.16 to outputs #1.1 to #1.16");
  EXPECT_TRUE(dialog.flags.duplicated_MIDI_DEVICES);
  // Sending the second slot elsewhere resolves the clash, and this route is the one that must
  // survive the Clear below.
  Pick(sheet.grid_MIDI_ROUTING, 1, "Route inputs to outputs #3.1 to #3.16");
  EXPECT_FALSE(dialog.flags.duplicated_MIDI_DEVICES);
  // Clearing the inputs keeps their routes.
  sheet.btn_MIDI_CLEAR_MI->click();
  EXPECT_EQ(sheet.grid_MIDI_ROUTING->Text(1, 1), "Route inputs #2.1 to #2.16 to outputs #3.1 to #3.16");
  EXPECT_EQ(sheet.grid_MIDI_INPUT_DEVICES->Text(0, 1), "");
  Pick(sheet.grid_MIDI_INPUT_DEVICES, 0, "Keys");
  Pick(sheet.grid_MIDI_OUTPUT_DEVICES, 4, "Lights");
  // Item 0 of the keyboard list is "(none)", which is stored as ZN_NONE and not as channel 0.
  Choose(sheet.combo_MIDI_KEYBOARD, 0);
  dialog.ApplyMIDISettings();
  EXPECT_EQ(kd::Config().Get(cfg::MIDI_KeyboardINchannel), ZN_NONE);
  EXPECT_FALSE(kd::Config().MIDIDeviceMap(DEVICE_INPUT)[0].active_sense);
  // Routes count from 0, so the outputs #3.1 to #3.16 are stored as 2.
  EXPECT_EQ(kd::Config().MIDIDeviceMap(DEVICE_INPUT)[1].routing, 2u);
  EXPECT_EQ(kd::Config().MIDIDeviceMap(DEVICE_OUTPUT)[4].name, "Lights");
  // 200 is beyond the 128 channels in the list. The dialog must open on "(none)" and not on an
  // item that does not exist.
  kd::Config().Set(cfg::MIDI_KeyboardINchannel, 200u);
  TZNGUI_ConfigMenu again(core_callback);
  EXPECT_EQ(again.SheetAs<MIDIDevicesSheet>(SHEET_MIDI_DEVICES).combo_MIDI_KEYBOARD->currentText(), "(none)");
}

TEST_F(SettingsDevices, SynchroListsFollowTheirProtocols) {
  // These three keys are stored while the protocols are off. They must show up as soon as a
  // matching protocol is chosen, and device 3, counted from 0, reads "#4".
  kd::Config().Set(cfg::SYNC_ClockInMIDISource, 3u);
  kd::Config().Set(cfg::SYNC_ClockInSyncScheme, 4u);
  kd::Config().Set(cfg::SYNC_ControlInMMCID, 9u);
  TZNGUI_ConfigMenu dialog(core_callback);
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_SYNC_INT_CLK_REF")->currentText(),
            "High performance interpolated sample position");
  EXPECT_THAT(Find<QLabel>(dialog, "lbl_SYNC_REF_NOTE")->text().toStdString(),
              testing::StartsWith("Note: this mode gives good"));
  auto* type = Find<QComboBox>(dialog, "combo_SYNC_TYPE");
  auto* source = Find<QComboBox>(dialog, "combo_SYNC_SOURCE");
  auto* scheme = Find<QComboBox>(dialog, "combo_SYNC_SCHEME");
  // With protocol 0 the source list holds a placeholder and is disabled. The stored device stays
  // pending behind it.
  EXPECT_EQ(source->currentText(), "None (disabled)");
  EXPECT_FALSE(source->isEnabled());
  Choose(type, 1);
  // Eight MIDI devices take the items 0 to 7, and the item after them stands for any device.
  EXPECT_EQ(source->count(), 9);
  EXPECT_EQ(source->currentText(), "MIDI device #4 (channels #4.1 to #4.16)");
  EXPECT_EQ(scheme->currentText(), "Steady source (select if external tempo is steady or near steady)");
  Choose(type, 2);
  // Stored scheme 4 stays selected across the change of protocol. Its caption alone changes, from
  // tempo to TC.
  EXPECT_EQ(scheme->currentText(), "Steady source (select if external TC is steady or near steady)");
  Choose(source, 8);
  // The protocol is switched off again after the source was changed, to see that a disabled list
  // still hands its last choice to Apply.
  Choose(type, 0);
  // The transport: the keyboard needs no source; MSC stores its own id and leaves MMC's.
  auto* control = Find<QComboBox>(dialog, "combo_SYNC_CONTROL_TYPE");
  auto* control_source = Find<QComboBox>(dialog, "combo_SYNC_CONTROL_SOURCE");
  auto* option = Find<kd::forms::IntField>(dialog, "ed_SYNCHRO_OPTION");
  EXPECT_THAT(std::vector<QString>{control_source->itemText(0)}, ElementsAre("Local keyboard"));
  EXPECT_FALSE(option->isEnabled());
  Choose(control, 4);
  EXPECT_EQ(option->text(), "9");
  EXPECT_EQ(Find<QLabel>(dialog, "lbl_SYNC_CONTROL_CONFIG")->text(),
            "Protocol configuration: select device ID (127 = omni)");
  Choose(control, 5);
  // The two protocols have an id each behind the same field. Changing to the other one must bring
  // up its own 127, not the 9 typed for MMC.
  EXPECT_EQ(option->text(), "127");
  option->setText("5");
  // Qt sends textEdited for typing only and not for setText, so the test sends it itself to reach
  // the handler.
  option->textEdited("5");
  dialog.ApplySynchroSettings();
  EXPECT_EQ(kd::Config().Get(cfg::SYNC_ControlInMSCID), 5u);
  EXPECT_EQ(kd::Config().Get(cfg::SYNC_ControlInMMCID), 9u);
  EXPECT_EQ(kd::Config().Get(cfg::SYNC_ClockInProtocol), 0u);
  EXPECT_EQ(kd::Config().Get(cfg::SYNC_ClockInMIDISource), ZN_NONE);  // "any device", kept while disabled
  EXPECT_EQ(kd::Config().Get(cfg::SYNC_ClockInSyncScheme), 4u);
  EXPECT_FALSE(dialog.flags.modified_SYNCHRO);
}

TEST_F(SettingsDevices, MetronomeNotesChannelsAndModes) {
  // Names come from the scale's MIDI range; where the scale has no entry the note number shows.
  MUSICAL_SCALE small;
  // The range begins at note 60, so item i is named by entry 60 + i. The scale has entries up to
  // 61: items 0 and 1 get "C4" and "C#4", while item 2 would need entry 62 and falls back to its
  // own number, "2".
  small.midiRange = {60, 127, true};
  small.notes.resize(62);
  small.notes[60].name = "C4";
  small.notes[61].name = "C#4";
  const QStringList names = MetronomeNoteNames(&small);
  ASSERT_EQ(names.size(), 128);
  EXPECT_EQ(names[0], "C4");
  EXPECT_EQ(names[1], "C#4");
  EXPECT_EQ(names[2], "2");
  EXPECT_EQ(names[127], "127");
  // The default scale names its notes from the first item on, so item 69 is the A that 440 Hz
  // tunes.
  EXPECT_EQ(MetronomeNoteNames(CreateDefaultScale(440.0).get())[69], "A4");

  TZNGUI_ConfigMenu dialog(core_callback);
  // The sheet's explanation is printed on the face, not in a well.
  auto* info = Find<QPlainTextEdit>(dialog, "memo_METRO_INFO");
  EXPECT_EQ(info->palette().color(QPalette::Base), dialog.palette().color(QPalette::Window));
  EXPECT_EQ(info->frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(info->isReadOnly());
  auto* channel = Find<QComboBox>(dialog, "combo_METRO_MIDI_CHAN");
  // Unlike the MIDI keyboard's list this one has no "(none)": 128 items, the index being the
  // channel itself. The default "#1.10" is therefore index 9.
  EXPECT_EQ(channel->count(), 128);
  EXPECT_EQ(channel->currentText(), "Channel #1.10");
  EXPECT_EQ(Find<QComboBox>(dialog, "combo_METRO_MIDI_NOTE_1")->currentIndex(), 92);
  // The MIDI mode: the audio controls are off, the durations stay as they are.
  EXPECT_FALSE(Find<QComboBox>(dialog, "combo_METRO_MODE")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(dialog, "combo_METRO_SOUND")->isEnabled());
  EXPECT_FALSE(Find<QRadioButton>(dialog, "rb_METRO_ALL_CHANS")->isEnabled());
  EXPECT_TRUE(Find<QSlider>(dialog, "tb_METRO_MIDI_VELO_2")->isEnabled());
  EXPECT_TRUE(Find<QSlider>(dialog, "tb_METRO_MIDI_TIME_2")->isEnabled());
  // Mode 0 is the audio metronome. A second dialog is needed because the sheets take their values
  // from the configuration when they are built.
  kd::Config().Set(cfg::MTRO_OperatingMode, 0u);
  kd::Config().Set(cfg::MTRO_MonoAudioOutput, true);
  TZNGUI_ConfigMenu audio(core_callback);
  EXPECT_TRUE(Find<QComboBox>(audio, "combo_METRO_SINGLE_CHAN")->isEnabled());
  EXPECT_FALSE(Find<QSlider>(audio, "tb_METRO_MIDI_VELO_2")->isEnabled());
  EXPECT_TRUE(Find<QSlider>(audio, "tb_METRO_MIDI_TIME_2")->isEnabled());
  // A click on the radio button turns the single-channel output off, which greys the channel list
  // at once and stores false on Apply.
  Find<QRadioButton>(audio, "rb_METRO_ALL_CHANS")->click();
  EXPECT_FALSE(Find<QComboBox>(audio, "combo_METRO_SINGLE_CHAN")->isEnabled());
  audio.ApplyMetronomeSettings();
  EXPECT_FALSE(kd::Config().Get(cfg::MTRO_MonoAudioOutput));
}

TEST_F(SettingsDevices, TickerEventsReachTheirOwnKeys) {
  TZNGUI_ConfigMenu dialog(core_callback);
  auto* button = Find<QPushButton>(dialog, "btn_GEN_MUD_EVENTS");
  // A click on a disabled button opens nothing, and the steps below need an open dialog to work
  // on.
  ASSERT_TRUE(button->isEnabled());
  // Makes a step that clicks one box. The pointer is captured by copy, which is enough because the
  // names passed are string literals. The step returns nothing, as a fatal check inside it
  // requires.
  auto untick = [](const char* box) {
    return [box] {
      auto* events = dynamic_cast<TZNGUI_MUDConfigDlg*>(kd::test::ActiveModal());
      ASSERT_NE(events, nullptr);
      EXPECT_EQ(events->windowTitle(), "Ticker Events Selection");
      events->findChild<QCheckBox*>(QString::fromUtf8(box))->click();
    };
  };
  // Escape drops the click; Return keeps it, like OK.
  kd::test::RunWhileModal([&] { button->click(); },
                          {untick("cb_KBDM_BANK"), [] { kd::test::TypeKey(Qt::Key_Escape); }});
  EXPECT_FALSE(dialog.flags.modified_GENERAL);
  kd::test::RunWhileModal([&] { button->click(); },
                          {untick("cb_KBDM_BANK"), [] { kd::test::TypeKey(Qt::Key_Return); }});
  // The box clicked here is another one, so the change accepted by Return must still be pending
  // when this third dialog closes with OK. Had Escape kept its click, the second opening would
  // have ticked the bank box again and the key below would be true.
  kd::test::RunWhileModal([&] { button->click(); },
                          {untick("cb_LIVESET_SELECT"),
                           [] { kd::test::ActiveModal()->findChild<QPushButton*>("btn_OK")->click(); }});
  EXPECT_TRUE(dialog.flags.modified_GENERAL);
  dialog.ApplyGeneralSettings();
  EXPECT_FALSE(kd::Config().Get(cfg::MUD_ShowKBDMBank));
  // The keys next to the two changed ones must stay true, which shows that each box reaches its
  // own key.
  EXPECT_TRUE(kd::Config().Get(cfg::MUD_ShowKBDMPreset));
  EXPECT_FALSE(kd::Config().Get(cfg::MUD_ShowLivesetSelection));
  EXPECT_TRUE(kd::Config().Get(cfg::MUD_ShowAppModeChanges));
}

TEST_F(SettingsDevices, ThreadPrioritiesKeepWhatTheListsCannotShow) {
  kd::Config().Set(cfg::CORE_DSPthreadPriority, 3);  // no level
  kd::Config().Set(cfg::CORE_MIDIthreadPriority, 15);
  TZNGUI_ConfigMenu dialog(core_callback);
  auto* button = Find<QPushButton>(dialog, "btn_THREAD_PRIORITIES");
  ASSERT_TRUE(button->isEnabled());
  // The steps run inside the modal loop that the click starts, so this call returns after the
  // sub-dialog has closed.
  kd::test::RunWhileModal([&] { button->click(); }, {[] {
                            auto* threads = dynamic_cast<TZNGUI_ThreadsConfigDlg*>(kd::test::ActiveModal());
                            ASSERT_NE(threads, nullptr);
                            EXPECT_EQ(threads->windowTitle(), "Korvanda - Threads Configuration");
                            // Priority 3 matches no item, so nothing is selected. Index -1 is what
                            // later tells Apply to leave the key as it is.
                            EXPECT_EQ(threads->combo_THREAD_DSP->currentIndex(), -1);
                            EXPECT_EQ(threads->combo_THREAD_MIDI->currentText(), "Time critical priority");
                            EXPECT_EQ(threads->combo_THREAD_GUI->currentText(), "Normal priority");
                            // The one list touched here. Its first item is the lowest level and is
                            // stored as -15.
                            threads->combo_THREAD_DIO->setCurrentIndex(0);
                            kd::test::TypeKey(Qt::Key_Return);
                          }});
  EXPECT_TRUE(dialog.flags.modified_PRIORITIES);
  dialog.ApplyPrioritiesSettings();
  // Accepting the sub-dialog writes the lists that have a selection. The unlisted 3 must survive,
  // though the sheet is marked and applied.
  EXPECT_EQ(kd::Config().Get(cfg::CORE_DSPthreadPriority), 3);
  EXPECT_EQ(kd::Config().Get(cfg::CORE_DIOthreadPriority), -15);
  EXPECT_EQ(kd::Config().Get(cfg::CORE_MIDIthreadPriority), 15);
}

TEST_F(SettingsDevices, Gallery) {
  kd::Config().Set(cfg::SMME_woDeviceID, 7u);
  // 99 belongs to no input device, so the picture shows the mark of an absent device beside a
  // present one.
  kd::Config().Set(cfg::SMME_wiDeviceID, 99u);
  kd::Config().MIDIDeviceMap(DEVICE_INPUT)[0].name = "Keys";
  kd::Config().MIDIDeviceMap(DEVICE_INPUT)[0].routing = 1;
  kd::Config().MIDIDeviceMap(DEVICE_OUTPUT)[1].name = "Synth";
  TZNGUI_ConfigMenu dialog(core_callback);
  dialog.show();
  for (uint32_t sheet : {SHEET_AUDIO_DEVICES, SHEET_MIDI_DEVICES, SHEET_SYNCHRO, SHEET_METRONOME}) {
    dialog.SetActiveSheet(sheet);
    // The layout of a newly shown sheet settles in the event loop. Measuring or saving it before
    // that would use old sizes.
    QApplication::processEvents();
    EXPECT_THAT(kd::test::CutTexts(*dialog.Sheet(sheet)), testing::IsEmpty())
        << dialog.Sheet(sheet)->objectName().toStdString();
    kd::test::SaveToGallery(dialog, "settings_" + dialog.Sheet(sheet)->objectName().toStdString());
  }
  // Several devices: the grids show channel pairs.
  dialog.SetActiveSheet(SHEET_AUDIO_DEVICES);
  // The pair labels are longer than the single ones, so the texts are measured again after the
  // change of mode.
  Find<QRadioButton>(dialog, "rb_AD_MULTIPLE_MODE")->click();
  QApplication::processEvents();
  EXPECT_THAT(kd::test::CutTexts(*dialog.Sheet(SHEET_AUDIO_DEVICES)), testing::IsEmpty());
  kd::test::SaveToGallery(dialog, "settings_sheet_AUDIO_DEVICES_multiple");
  dialog.hide();
  // The two sub-dialogs are shown without a modal loop, which is enough for a picture and needs no
  // step to close them.
  TZNGUI_MUDConfigDlg events;
  events.show();
  QApplication::processEvents();
  kd::test::SaveToGallery(events, "settings_ticker_events");
  events.hide();
  TZNGUI_ThreadsConfigDlg threads;
  threads.show();
  QApplication::processEvents();
  kd::test::SaveToGallery(threads, "settings_thread_priorities");
  threads.hide();
}

}  // namespace
