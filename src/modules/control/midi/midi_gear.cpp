/*
 * Turns control port events and incoming MIDI into packed MIDI messages for the sink of the chosen
 * device. The constructor lays the ports out in index order, and Process relies on that layout to
 * derive a controller number from a port index. Process first settles device, channel and output
 * offset for the block, then walks the control ports and finally lets ForwardInput pass on the
 * input port. Both paths set sent_, which is published once a block as the activity reading. The
 * two preset methods save and recall the values of the ports that the shortcuts name.
 */
#include "modules/control/midi/midi_gear.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/core_requests.h"
#include "base/log.h"
#include "framework/note_port.h"
#include "framework/presets_port.h"
#include "framework/processing_module.h"

namespace {

// The named controllers; every other number is called by its number alone.
struct NamedController {
  uint32_t number;
  std::string_view name;
};
constexpr NamedController kNamedControllers[] = {
    {0, "Bank select"},   {1, "Mod wheel"},    {2, "Breath ctrl"},  {4, "Foot ctrl"},
    {5, "Porta time"},    {6, "Data entry"},   {7, "Volume"},       {8, "Balance"},
    {10, "Pan"},          {11, "Expression"},  {12, "FX ctrl 1"},   {13, "FX ctrl 2"},
    {16, "Gen purp 1"},   {17, "Gen purp 2"},  {18, "Gen purp 3"},  {19, "Gen purp 4"},
    {64, "Hold 1"},       {65, "Portamento"},  {66, "Sostenuto"},   {67, "Soft"},
    {68, "Legato"},       {69, "Hold 2"},      {70, "Variation"},   {71, "Timbre"},
    {72, "Release time"}, {73, "Attack time"}, {74, "Brightness"},  {75, "Snd ctrl 6"},
    {76, "Snd ctrl 7"},   {77, "Snd ctrl 8"},  {78, "Snd ctrl 9"},  {79, "Snd ctrl 10"},
    {80, "Gen purp 5"},   {81, "Gen purp 6"},  {82, "Gen purp 7"},  {83, "Gen purp 8"},
    {84, "Porta ctrl"},   {91, "FX 1"},        {92, "FX 2"},        {93, "FX 3"},
    {94, "FX 4"},         {95, "FX 5"},        {96, "Data inc"},    {97, "Data dec"},
    {98, "NRPN fine"},    {99, "NRPN coarse"}, {100, "RPN fine"},   {101, "RPN coarse"},
    {120, "All snd off"}, {121, "Reset ctrl"}, {122, "Local ctrl"}, {123, "All notes off"},
    {124, "Omni on"},     {125, "Omni off"},   {126, "Mono on"},    {127, "Poly on"},
};

constexpr std::string_view kProgramText = "Allow to send program change messages to the controlled gear.";
constexpr std::string_view kShortcutText = "Target control port selection.";
constexpr std::string_view kDeviceText = "Target MIDI output device selection.";
constexpr std::string_view kChannelText = "Target MIDI output channel selection.";
constexpr std::string_view kPressureText = "Allow to send channel pressure messages to the controlled gear.";
constexpr std::string_view kBendText = "Allow to send pitch bend messages to the controlled gear.";
constexpr std::string_view kControllerText =
    "Allow to send control change messages (CC) to the controlled gear.";
constexpr std::string_view kFourteenText =
    "Allow to send 14bit control change messages (CC) to the controlled gear.";
constexpr std::string_view kNrpnText =
    "Set the NRPN number that will be controlled by using the 14bit CC 'Data Entry' control port.";
constexpr std::string_view kOffsetText =
    "Optional delay to apply to all events before sending them. Allows to align the application audio "
    "output with the external gear output in some cases.";

// Cells 0 to 8 match control ports 0 to 8, and cells 9 to 16 hold the value of each shortcut's
// target: 9 + 8 = 17.
constexpr uint32_t kPresetCells = 17;
constexpr uint32_t kPortCells = 9;  // Program and the eight shortcuts, then one custom cell a shortcut
// The largest seven-bit and fourteen-bit values; 16383 is 127 x 128 + 127, so a wide value splits
// into two data bytes.
constexpr uint32_t kMaxData = 127, kMaxWide = 16383;

// The status values have a zero low nibble, which leaves room to OR in a channel of 0 to 15.
enum : uint32_t {
  MIDI_CONTROL_CHANGE = 0xB0,
  MIDI_PROGRAM_CHANGE = 0xC0,
  MIDI_CHANNEL_PRESSURE = 0xD0,
  MIDI_PITCH_BEND = 0xE0,
  MIDI_NOTE_OFF = 0x80,
  MIDI_NOTE_ON = 0x90,
  CC_DATA_ENTRY_FINE = 32,  // the fine half of a fourteen-bit controller is 32 above the coarse one
  CC_NRPN_FINE = 98,
  CC_NRPN_COARSE = 99,
};

// An index port that shows and maps as 1 .. count while holding 0 .. count - 1.
std::unique_ptr<TMod_CPORT> IndexPort(const kd::CoreCallback& host, std::string_view name,
                                      std::string_view description, uint32_t timing, uint32_t count) {
  // Registered with its default 0: the event sequencer takes a block-rate port's first value at registration.
  auto port =
      TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, timing, name, description, 0, 1, count, UNIT_NONE, true);
  MakeIndexPort(*port, count);
  return port;
}

std::unique_ptr<TMod_CPORT> DataPort(const kd::CoreCallback& host, const std::string& name,
                                     std::string_view description, uint32_t value, uint32_t upper) {
  return TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, TIMING_SAMPLE, name, description, value, 0, upper,
                                   UNIT_NONE, true);
}

}  // namespace

// The digits come from the low seven bits, so they never exceed three characters. Numbers missing
// from the table, such as 3 or 9, fall through to the plain form.
std::string GearControllerName(uint32_t number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", number & 0x7F);
  for (const NamedController& named : kNamedControllers) {
    if (named.number == number) return std::string(named.name) + " (CC#" + digits + ")";
  }
  return std::string("CC#") + digits;
}

std::string GearFourteenBitName(uint32_t number) {
  std::string name = GearControllerName(number);
  // Cuts the suffix " (CC#007)", which is nine characters long because the number is padded to
  // three digits. An unnamed controller has no parenthesis and stays whole.
  if (name.find('(') != std::string::npos) name.resize(name.size() - 9);
  // The label counts from one: number 7 shows as 14bit CC#8, while Process sends its halves on
  // controllers 7 and 39.
  return name + " (14bit CC#" + std::to_string(number + 1) + ")";
}

TModule_EXTMIDIGEAR::TModule_EXTMIDIGEAR(const kd::CoreCallback& host) : TModule(host) {
  TMod_IDC& id = identity;
  id.name = "External MIDI Gear";
  id.maker = "Ostrel";
  id.description =
      "This module materializes and allows to control external MIDI gears (effects, synths, etc).";
  id.smallBitmap = "MOD_EXTMIDIGEAR_SMALL_BMP";
  id.kind = MODULE_EXTERNAL_GEAR;
  id.versionHigh = 1;
  id.versionLow = 1;
  id.controlPortCount = kGearPortCount;
  id.notePortCount = 1;
  id.ownPanelWidth = id.panelWidth = 4;
  id.ownPanelHeight = id.panelHeight = 2;
  id.selfPowered = true;
  id.hasOwnPanel = true;

  CreatePresetsPort(kPresetCells, kGearPortCount, "ZN_MOD_EXTMIDIGEAR");
  // Nine A cells and eight U cells, in step with kPortCells and kPresetCells; the U cells are the
  // positions that the two custom cell methods accept.
  presets->SetPresetLayout("AAAAAAAAAUUUUUUUU");
  AllocControlPorts(kGearPortCount);
  controlPorts[GEAR_PROGRAM] = IndexPort(host, "Program", kProgramText, TIMING_SAMPLE, 128);
  for (uint32_t k = 0; k < kGearShortcuts; ++k) {
    // A shortcut starts at ZN_NONE. The preset methods ignore a target at or above kGearPortCount,
    // so a shortcut without a valid target saves and recalls nothing.
    auto shortcut = TMod_CPORT::ConstructUInt(host, CPT_TARGET, TIMING_BLOCK, "Shortcut " + std::to_string(k),
                                              kShortcutText, ZN_NONE, 0, ZN_NONE, UNIT_NONE, true);
    shortcut->flags |= CPF_HIDDEN;
    controlPorts[GEAR_SHORTCUT_FIRST + k] = std::move(shortcut);
  }
  controlPorts[GEAR_DEVICE] = IndexPort(host, "Device", kDeviceText, TIMING_BLOCK, 8);
  controlPorts[GEAR_DEVICE]->flags |= CPF_HIDDEN;
  controlPorts[GEAR_CHANNEL] = IndexPort(host, "Channel", kChannelText, TIMING_BLOCK, 16);
  controlPorts[GEAR_CHANNEL]->flags |= CPF_HIDDEN;
  controlPorts[GEAR_CHANNEL_PRESSURE] = DataPort(host, "Chan Pressure", kPressureText, 0, kMaxData);
  // 8192 is the middle of the range and means no bend; it leaves as data bytes 0 and 64.
  controlPorts[GEAR_PITCH_BEND] = DataPort(host, "Pitch Bend", kBendText, 8192, kMaxWide);
  // Port index minus GEAR_CONTROLLER_FIRST is the controller number: port 20 is controller 7.
  for (uint32_t c = 0; c < 128; ++c)
    controlPorts[GEAR_CONTROLLER_FIRST + c] =
        DataPort(host, GearControllerName(c), kControllerText, 0, kMaxData);
  for (uint32_t c = 0; c < 32; ++c)
    controlPorts[GEAR_FOURTEEN_FIRST + c] =
        DataPort(host, GearFourteenBitName(c), kFourteenText, 0, kMaxWide);
  controlPorts[GEAR_NRPN_TARGET] = DataPort(host, "NRPN Target", kNrpnText, 0, kMaxWide);
  controlPorts[GEAR_OUT_OFFSET] = TMod_CPORT::ConstructReal(
      host, CPT_REAL, TIMING_BLOCK, "Out Offset", kOffsetText, 0.0f, 0.0f, 25.0f, UNIT_MILLISEC, true);
  AllocNotePorts(1);
  notePorts[0] = TMod_MPORT::Construct(host, "MIDI input");
  TakeSnapshot();
}

ModulePanel* TModule_EXTMIDIGEAR::GetGUI() { return BuildPanel("EXTMIDIGEAR GET GUI"); }

// Packs the message with the status in the low byte and the data bytes above it: volume 100 on the
// third channel is 0xB2, 7 and 100, giving 0x6407B2. The caller must have checked sink_, which is
// used here without a test.
void TModule_EXTMIDIGEAR::Send(StreamPosition time, uint32_t status, uint32_t data1, uint32_t data2) {
  sink_->Post(PostTime(time), ControlValue::FromUInt(status | (data1 << 8) | (data2 << 16)));
  sent_ = true;
}

int TModule_EXTMIDIGEAR::Process(const AUDIO_TOKEN& token) {
  for (uint32_t k = 0; k < kGearShortcuts; ++k) TakeBlockValue(*controlPorts[GEAR_SHORTCUT_FIRST + k]);
  // The sink follows the Device port's value, also before its first change.
  TakeBlockValue(*controlPorts[GEAR_DEVICE]);
  const uint32_t device = controlPorts[GEAR_DEVICE]->Value().AsUInt();
  // While there is no sink the request is repeated each block, so a device that becomes available
  // later is picked up without touching the port.
  if (device != device_ || !sink_) {
    device_ = device;
    sink_ = hostCallback(kd::CCB_GET_MIDI_OUTPUT_SINK, device);
  }
  TakeBlockValue(*controlPorts[GEAR_CHANNEL]);
  // The channel is ORed into status bytes, so a value above 15 would change the kind of message.
  channel_ = std::min(controlPorts[GEAR_CHANNEL]->Value().AsUInt(), 15u);
  TakeBlockValue(*controlPorts[GEAR_OUT_OFFSET]);
  sent_ = false;
  const double offsetMs = std::clamp(controlPorts[GEAR_OUT_OFFSET]->Value().AsFloat(), 0.0f, 25.0f);
  // The offset becomes whole samples, rounded down: 5 ms at 44100 Hz is 220.5 and adds 220.
  const StreamPosition base =
      token.sample_position + static_cast<StreamPosition>(offsetMs * 0.001 * token.sample_rate);
  // Send needs a sink, so the control ports are passed over. The input still has to run, because a
  // note may be sounding on a device chosen earlier.
  if (!sink_) {
    ForwardInput(base);
    activity_.store(sent_, std::memory_order_relaxed);
    return 0;
  }
  const uint32_t ch = channel_;
  // Each event leaves with its own port's range, whatever a file or a mapping put into it.
  const auto each = [&](uint32_t index, uint32_t highest, auto&& send) {
    TMod_CPORT& port = *controlPorts[index];
    for (const CPORT_EVENT* event = port.events; event; event = event->next) {
      const uint32_t v = std::min(event->value.AsUInt(), highest);
      send(base + event->offset, v);
      // The port ends the block holding the last value sent, after the limit was applied.
      port.SetValue(ControlValue::FromUInt(v));
    }
  };
  // Messages are posted port by port, not in time order across ports; each carries its own time.
  each(GEAR_PROGRAM, kMaxData,
       [&](StreamPosition t, uint32_t v) { Send(t, MIDI_PROGRAM_CHANGE | ch, v, 0); });
  each(GEAR_CHANNEL_PRESSURE, kMaxData,
       [&](StreamPosition t, uint32_t v) { Send(t, MIDI_CHANNEL_PRESSURE | ch, v, 0); });
  // Pitch bend carries its low seven bits first, the reverse of the controller pairs below.
  each(GEAR_PITCH_BEND, kMaxWide,
       [&](StreamPosition t, uint32_t v) { Send(t, MIDI_PITCH_BEND | ch, v & 0x7F, v >> 7); });
  for (uint32_t c = 0; c < 128; ++c) {
    each(GEAR_CONTROLLER_FIRST + c, kMaxData,
         [&](StreamPosition t, uint32_t v) { Send(t, MIDI_CONTROL_CHANGE | ch, c, v); });
  }
  for (uint32_t c = 0; c < 32; ++c) {
    each(GEAR_FOURTEEN_FIRST + c, kMaxWide, [&](StreamPosition t, uint32_t v) {
      // The coarse half goes first, since a receiver may reset the fine half when a new coarse one
      // arrives. For controller 6, value 1000 sends 7 on controller 6 and 104 on controller 38.
      Send(t, MIDI_CONTROL_CHANGE | ch, c, v >> 7);
      Send(t, MIDI_CONTROL_CHANGE | ch, c + CC_DATA_ENTRY_FINE, v & 0x7F);
    });
  }
  // Selects the parameter that later Data Entry messages address: 300 sends 2 on controller 99 and
  // 44 on controller 98.
  each(GEAR_NRPN_TARGET, kMaxWide, [&](StreamPosition t, uint32_t v) {
    Send(t, MIDI_CONTROL_CHANGE | ch, CC_NRPN_COARSE, v >> 7);
    Send(t, MIDI_CONTROL_CHANGE | ch, CC_NRPN_FINE, v & 0x7F);
  });
  ForwardInput(base);
  // Relaxed order is enough, as the flag stands alone and guards no other data.
  activity_.store(sent_, std::memory_order_relaxed);
  return 0;
}

void TModule_EXTMIDIGEAR::ForwardInput(StreamPosition base) {
  for (const CPORT_EVENT* event = notePorts[0]->events; event; event = event->next) {
    uint32_t message = event->value.AsUInt();
    TMod_CPORT* sink = sink_;
    // Statuses from 0xF0 up are system messages. They have no channel, so their low nibble must
    // stay as it is.
    if ((message & 0xF0) < 0xF0) {
      const uint32_t kind = message & 0xF0;
      // In MIDI a note-on with velocity 0 counts as a note-off.
      const bool ends = kind == MIDI_NOTE_OFF || (kind == MIDI_NOTE_ON && (message >> 16 & 0x7F) == 0);
      // Indexed by the incoming channel, before it is replaced, so that the note-off finds the
      // entry its note-on made.
      uint8_t& sounding = sounding_[(message & 0x0F) * 128 + (message >> 8 & 0x7F)];
      uint32_t channel = channel_;
      // An ending note with no entry skips this and leaves on the current device and channel.
      if (ends && sounding != 0) {
        // Undoes the packing below: 19 gives 18 / 16 = device 1 and 18 % 16 = channel 2.
        const uint32_t device = (sounding - 1u) / 16;
        channel = (sounding - 1u) % 16;
        if (device != device_) sink = hostCallback(kd::CCB_GET_MIDI_OUTPUT_SINK, device);
        sounding = 0;
      } else if (kind == MIDI_NOTE_ON && !ends && sink) {
        // The 1 added keeps device 0, channel 0 apart from "none". With the eight devices of the
        // port the largest entry is 1 + 7 x 16 + 15 = 128, which fits a byte. Without a sink
        // nothing is recorded, since the note is not sent.
        sounding = static_cast<uint8_t>(1 + device_ * 16 + channel_);
      }
      message = (message & ~0x0Fu) | channel;
    }
    // Reached without a sink by anything but the end of a note recorded on a device that still has
    // one; the message is dropped.
    if (!sink) continue;
    sink->Post(PostTime(base + event->offset), ControlValue::FromUInt(message));
    sent_ = true;
  }
}

int TModule_EXTMIDIGEAR::StoreCustomPCell(uint32_t, PRESET_SLOT& record, uint32_t position) {
  // Cell 9 + k keeps the value of the port that Shortcut k names.
  if (position < kPortCells || position >= kPresetCells) return 0;
  // Position 12 reads port 1 + 12 - 9 = 4, which is Shortcut 3.
  const uint32_t target = controlPorts[GEAR_SHORTCUT_FIRST + position - kPortCells]->Value().AsUInt();
  if (target >= kGearPortCount) return 0;
  const TMod_CPORT& port = *controlPorts[target];
  // The conversion works on a local value, so saving a preset leaves the port untouched.
  ControlValue word = port.Value();
  port.valueToCurve(port, word);
  record.cells[position] = word;
  return 0;
}

void TModule_EXTMIDIGEAR::RecallCustomPresetCell(const PRESET_SLOT& record, uint32_t position,
                                                 PostTime time) {
  // Cell 9 + k goes to the port that the recalled Shortcut k (cell 1 + k) names.
  if (position < kPortCells || position >= kPresetCells || position >= record.cells.size()) return;
  // The target comes from the record and not from the live shortcut port, so the result does not
  // depend on whether the recalled shortcut has reached its port. Position 9 reads cell 9 - 8 = 1.
  const uint32_t target = record.cells[position - (kPresetCells - kPortCells)].AsUInt();
  if (target >= kGearPortCount) return;
  TMod_CPORT& port = *controlPorts[target];
  // A sample-accurate port takes the value as a timed event, a block-rate port through its block
  // setter; a port without the needed function is skipped.
  const auto& post = port.IsSampleAccurate() ? port.postValue : port.setBlockValue;
  if (post) post(port, time, record.cells[position]);
}

// Posting to the module's own input lets ForwardInput look up where each note went, so notes held
// on an earlier device or output channel end there. That lookup treats the Channel value as the
// incoming channel. The port is read directly because channel_ belongs to the audio thread and is
// unset before the first block.
void TModule_EXTMIDIGEAR::SendAllNotesOff() {
  TMod_NPORT& input = *notePorts[0];
  const uint32_t channel = std::min(controlPorts[GEAR_CHANNEL]->Value().AsUInt(), 15u);
  for (uint32_t note = 0; note < 128; ++note)
    input.Post(kPostNow, ControlValue::FromUInt((MIDI_NOTE_OFF | channel) | (note << 8) | (64u << 16)));
}
