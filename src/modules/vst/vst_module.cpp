// The plug-in module's life: construction from the effect, the guarded calls, connection, power and panel.
#include "modules/vst/vst_module.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/numeric.h"
#include "base/sample_format.h"
#include "framework/clock/clock.h"
#include "midi/engine/midi_brain.h"
#include "modules/vst/plugin_guard.h"
#include "modules/vst/vst_editor_probe.h"

namespace {

// Room for one text answer of the plug-in. The dispatcher calls below hand over only the buffer's
// address, never this size.
constexpr size_t kTextBuffer = 1000;
// Matches the starting values of `inputPeak` and `outputPeak`, so a disconnected module shows the
// same peaks as a new one.
constexpr float kPeakRest = 1.0e-15f;

// The program port: shown and travelled from 1, its text the number and the program's name.
class VstProgramPort : public TMod_CPORT {
 public:
  // The port's value is the program's index from 0, while what the user sees starts at 1. With 16
  // programs, value 0 is shown as 1 and value 15 as 16, and the curve runs over 0 to 15.
  VstProgramPort(const kd::CoreCallback& host, TModule_VST& module, uint32_t timing, uint32_t programs,
                 uint32_t current)
      : TMod_CPORT(
            host, CPT_UNSIGNED, timing, "Program", "This parameter represents the VST module program number.",
            ControlValue::FromUInt(current), ControlValue::FromUInt(1), ControlValue::FromUInt(programs),
            CPF_UNSIGNED | CPF_LOWER_FIXED | CPF_UPPER_FIXED, UNIT_NONE) {
    curveLower = ControlValue::FromUInt(0);
    // Cannot wrap below zero: the constructor makes `programCount_` at least 1, even for a plug-in
    // that declares no programs.
    curveUpper = ControlValue::FromUInt(programs - 1);
    displayLower = ControlValue::FromUInt(1);
    displayUpper = ControlValue::FromUInt(programs);
    valueToDisplay = IndexToDisplayNumber;
    displayToValue = DisplayNumberToIndex;
    valueToCurve = IndexToCurveNumber;
    curveToValue = CurveNumberToIndex;
    // Index 4 with the name "Lead" gives "5 Lead", and an index beyond the name list gives
    // "undefined" after its number. The module is held by reference, which works because the port
    // sits in that module's own `controlPorts`.
    valueToText = [&module](const TMod_CPORT&, std::string& text, ControlValue value) {
      text = std::to_string(value.AsUInt() + 1) + " " + module.ProgramNameAt(value.AsUInt());
    };
    Register();
  }
};

void PercentText(const TMod_CPORT&, std::string& text, ControlValue value) {
  text = kd::FixedPointText(static_cast<double>(value.AsFloat()) * 100.0, 7, 2) + " %";
}
// The one definition of the way back from a percentage. `ToPercent` tests its candidates with it
// and `FromPercent` applies it, so both must keep using the same function, or a displayed value
// could come back as a different parameter.
float FromPercentFloat(const TMod_CPORT&, float percent) {
  return static_cast<float>(static_cast<double>(percent) / 100.0);
}
// Of the percentages that come back as the parameter, the file holds the shortest to write.
void ToPercent(const TMod_CPORT& port, ControlValue& word) {
  const float value = word.AsFloat();
  // Hands over the exact product and the wanted parameter together with the inverse, so the
  // percentage is chosen by what it converts back to and not by rounding alone.
  word = ControlValue::FromFloat(
      KeepingFloat(port, static_cast<double>(value) * 100.0, value, FromPercentFloat, true));
}
void FromPercent(const TMod_CPORT& port, ControlValue& word) {
  word = ControlValue::FromFloat(FromPercentFloat(port, word.AsFloat()));
}

// A parameter's name: up to 8 leading blanks dropped, "Param n" when nothing is left.
std::string ParameterName(const char* raw, uint32_t number) {
  // Reads up to the first zero byte, so the caller must pass terminated text; `BuildControlPorts`
  // zeroes the last byte of its buffer for this.
  std::string_view name(raw);
  size_t skip = 0;
  while (skip < 8 && skip < name.size() && name[skip] == ' ') ++skip;
  name.remove_prefix(skip);
  // The number is the control port's, counted from 1: the plug-in's parameter 0 without a name
  // becomes "Param 1".
  if (name.empty()) return "Param " + std::to_string(number);
  return std::string(name);
}

}  // namespace

// Takes the effect through its opening, reads what it says of itself, then builds the ports from
// that. The order matters: `sendsMidi` and the counts must be known before `BuildAudioPorts` and
// `BuildControlPorts` use them. A throw from here runs no destructor, so each refusal has to leave
// the effect in order itself.
TModule_VST::TModule_VST(const kd::CoreCallback& host, const kd::MasterCallback& master, vst::AEffect* effect,
                         std::string_view default_name, uint32_t control_rate)
    : TModule(host), effect_(effect), config_(kd::Config()), masterCallback(master) {
  if (!effect_) throw std::runtime_error("VST plugin lacks mandatory methods");
  // Rates 0 to 9 are kept and anything else, 12 for example, becomes frame accurate. The value is
  // shared by the whole program, and `BuildControlPorts` and `Connect` read it back from there.
  Vst().controlRate = control_rate <= 9 ? control_rate : uint32_t{VST_RATE_FRAME};
  ResetTimeInfo();
  // Links the effect to its module before the first call into the plug-in. The refusals set it
  // back to 0, so that the effect does not keep the address of a module that was never finished.
  effect_->resvd1 = reinterpret_cast<intptr_t>(this);
  // A wrong magic number is only logged. What refuses a plug-in is a missing function pointer,
  // since the guarded calls would jump through it.
  if (effect_->magic != vst::kEffectMagic) TDELWIN::LogWarning("NON-MAGIC VST PLUGIN!");
  // The plain `process` entry is required even of a plug-in that also offers `processReplacing`.
  // No `effClose` goes out on this refusal: the dispatcher may be the missing pointer, and
  // `effOpen` has not been sent.
  if (!effect_->dispatcher || !effect_->process || !effect_->setParameter || !effect_->getParameter) {
    TDELWIN::LogError("VST PLUGIN LACKS MANDATORY METHODS!");
    effect_->resvd1 = 0;
    throw std::runtime_error("VST plugin lacks mandatory methods");
  }

  // Named before the first call: a plug-in that faults while it opens is reported by its file's name.
  identity.name = std::string(default_name);
  // Provisional values, sent on both sides of `effOpen`; `Connect` sends the real rate and block
  // size later.
  Dispatch(vst::effSetSampleRate, 0, 44100, nullptr, 44100.0f);
  Dispatch(vst::effSetBlockSize, 0, 32);
  Dispatch(vst::effOpen);
  Dispatch(vst::effSetSampleRate, 0, 44100, nullptr, 44100.0f);
  Dispatch(vst::effSetBlockSize, 0, 32);
  lastBlockSize = 32;
  vstVersion = static_cast<uint32_t>(Dispatch(vst::effGetVstVersion));

  // The questions go through `Dispatch` and so run guarded. A plug-in that faults on one answers 0
  // from then on, which reads as "no" for the traits still to be asked.
  const VST_PLUGIN_TRAITS traits = VST_PLUGIN_TRAITS::Read(
      *effect_, [this](int32_t opcode, void* ptr) { return Dispatch(opcode, 0, 0, ptr); });
  instrument = traits.Instrument();
  sendsMidi = traits.sendsMidi;
  // Negative counts are taken as none. Programs are never fewer than one, so the program port has
  // a value to stand on.
  parameterCount_ = effect_->numParams > 0 ? static_cast<uint32_t>(effect_->numParams) : 0;
  programCount_ = effect_->numPrograms > 0 ? static_cast<uint32_t>(effect_->numPrograms) : 1;
  pluginId = effect_->uniqueID;

  identity.name = std::string(default_name);
  if (vstVersion != 0) {
    std::array<char, kTextBuffer> buffer{};
    // The product string is asked for only when the effect name is answered with 0. Both write
    // into the same buffer, so the name is whichever was answered last.
    if (Dispatch(vst::effGetEffectName, 0, 0, buffer.data()) != 0 ||
        Dispatch(vst::effGetProductString, 0, 0, buffer.data()) != 0) {
      identity.name = buffer.data();
    }
    // An answer of success with an empty or single-blank name still leaves the file's name in
    // place.
    if (identity.name.empty() || identity.name == " ") identity.name = std::string(default_name);
    // Cleared so that nothing of the effect's name can be taken for the vendor's.
    buffer.fill(0);
    if (Dispatch(vst::effGetVendorString, 0, 0, buffer.data()) != 0) identity.maker = buffer.data();
  }
  identity.description = vstVersion == 0 ? "VST1 module" : "VST" + std::to_string(vstVersion) + " module";
  identity.versionHigh = static_cast<uint32_t>(effect_->version);
  identity.followsClock = true;
  identity.hasOwnPanel = HasEditor();

  BuildAudioPorts();
  // The later assignment wins. `BuildAudioPorts` has already made a plug-in with inputs a
  // processor; a sound source overrides that, and a plug-in without audio outputs ends as
  // `MODULE_PLUGIN_LFO` whatever came before.
  if (traits.Source()) identity.kind = MODULE_SOURCE;
  if (audioOutputs.empty()) identity.kind = MODULE_PLUGIN_LFO;
  identity.notePortCount = instrument ? 1 : 0;
  if (instrument) {
    AllocNotePorts(1);
    notePorts[0] = TMod_MPORT::Construct(hostCallback, "MIDI input");
  }
  BuildControlPorts();
  // Both are needed: the flag alone could promise a function whose pointer is null.
  replacing = effect_->processReplacing && (effect_->flags & vst::effFlagsCanReplacing);
  MeasureEditor();
  // The sign of the delay is dropped, so -64 and 64 both give a latency of 64 frames.
  if (effect_->initialDelay != 0) identity.latency = static_cast<uint32_t>(std::abs(effect_->initialDelay));
  TakeSnapshot();
  // The ports were just filled from the plug-in, so this state is the one to compare with: only
  // ports moved after it count as changed for `PassPortsToPlugin`.
  RecordPortsAtRest();
  Dispatch(vst::effIdle);
  hostCallback(kd::CCB_MASK_FPU_EXCEPTIONS);
}

TModule_VST::~TModule_VST() {
  // The panel goes first, because closing an open editor needs a plug-in that has not had
  // `effClose` yet. The `library` member is released only after this body, so the plug-in's code
  // is still loaded for both calls.
  DestroyGUI();
  if (!Faulted()) Dispatch(vst::effClose);
  // The base's destructor may still free preset cells through this module's hooks; they own plain strings.
}

void TModule_VST::BuildAudioPorts() {
  const uint32_t outputs = effect_->numOutputs > 0 ? static_cast<uint32_t>(effect_->numOutputs) : 0;
  uint32_t inputs = effect_->numInputs > 0 ? static_cast<uint32_t>(effect_->numInputs) : 0;
  const size_t pins = size_t{inputs} + outputs;
  // Up to four pins use the array inside the module; two inputs and four outputs make six and use
  // the vector. `pins_` points into that vector's storage, so resizing `pinsHeld_` anywhere means
  // setting `pins_` again.
  pinsHeld_.assign(pins > kInlinePins ? pins : 0, nullptr);
  pins_ = pins > kInlinePins ? pinsHeld_.data() : pinsInline_;
  std::fill_n(pins_, pins, nullptr);
  // These counts keep what the plug-in declares, even where no input ports are made below, because
  // the plug-in may read every pointer it declared. The inputs' pointers come first: with 2 in and
  // 2 out, entries 0 and 1 are inputs, 2 and 3 outputs.
  inputPins_ = static_cast<uint16_t>(inputs);
  outputPins_ = static_cast<uint16_t>(outputs);
  if (outputs == 0) {
    if (!sendsMidi) {
      TDELWIN::LogError("VST PLUGIN WITH NO OUTPUT NOT ALLOWED !");
      // Opened above, it is closed again before its library may go; the effect is gone after that.
      effect_->resvd1 = 0;
      // The destructor does not run after a throw from the constructor, so the close has to be
      // sent here.
      Dispatch(vst::effClose);
      throw std::runtime_error("VST plugin with no output not allowed!");
    }
    inputs = 0;  // a MIDI-only plug-in; its declared inputs read silence
    identity.selfPowered = true;
  }
  identity.audioInputCount = inputs;
  identity.audioOutputCount = outputs;
  const uint8_t clip = (effect_->flags & vst::effFlagsHasClip) ? 0x2 : 0;
  // One or two channels share a single group under the plain name. More become one group each,
  // numbered from 1: six outputs are "Output 1" to "Output 6".
  auto make = [this](uint32_t direction, uint32_t count, const char* base, uint8_t option) {
    if (count == 0) return;
    if (direction == PORT_INPUT) {
      AllocAudioInputs(count);
    } else {
      AllocAudioOutputs(count);
    }
    if (count <= 2) {
      CreateAudioPortGroup(direction, 0, count, 0, base, nullptr, option);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      CreateAudioPortGroup(direction, i, 1, i, std::string(base) + " " + std::to_string(i + 1), nullptr,
                           option);
    }
  };
  make(PORT_OUTPUT, outputs, "Output", clip);
  if (inputs > 0) {
    identity.kind = MODULE_PROCESSOR;
    make(PORT_INPUT, inputs, "Input", 0);
  }
  // One slot covers a whole direction, and more than two channels add one each: 2 channels need 1
  // slot, 6 need 7. `add` below must create by the same rule, since the slots are allocated from
  // this sum; 2 inputs and 6 outputs give 8.
  auto hooks = [](uint32_t count) { return count == 0 ? 0u : count <= 2 ? 1u : count + 1; };
  AllocHookSlots(hooks(inputs) + hooks(outputs));
  uint32_t slot = 0;
  auto add = [&](uint32_t kind, uint32_t count) {
    if (count == 0) return;
    CreateHookSlot(kind, slot++, kAllPorts);
    if (count > 2) {
      for (uint32_t i = 0; i < count; ++i) CreateHookSlot(kind, slot++, i);
    }
  };
  add(HOOK_INPUTS, inputs);
  add(HOOK_OUTPUTS, outputs);
  identity.hookSlotCount = slot;
}

// Lays the ports out as the rest of the module expects: 0 the program, 1 to n the parameters, n +
// 1 the cut port. Port i therefore belongs to the plug-in's parameter i - 1. With 10 parameters
// there are 12 ports, and the cut port is number 11.
void TModule_VST::BuildControlPorts() {
  // Decided once, when the ports are built: block timing for the frame-accurate rate, sample
  // timing for the sample-accurate and fixed sub-block rates.
  const uint32_t timing = Vst().controlRate.load() == VST_RATE_FRAME ? TIMING_BLOCK : TIMING_SAMPLE;
  AllocControlPorts(parameterCount_ + 2);
  identity.controlPortCount = parameterCount_ + 2;
  for (uint32_t i = 1; i <= parameterCount_; ++i) {
    std::array<char, kTextBuffer> buffer{};
    Dispatch(vst::effGetParamName, static_cast<int32_t>(i - 1), 0, buffer.data());
    // Ends the text even when the plug-in filled the whole buffer.
    buffer.back() = 0;
    auto port =
        TMod_CPORT::ConstructReal(hostCallback, CPT_REAL, timing, ParameterName(buffer.data(), i), "",
                                  GetParameter(static_cast<int32_t>(i - 1)), 0.0f, 1.0f, UNIT_PERCENT, true);
    port->displayLower = ControlValue::FromFloat(0.0f);
    port->displayUpper = ControlValue::FromFloat(100.0f);
    port->valueToText = PercentText;
    port->valueToDisplay = ToPercent;
    port->displayToValue = FromPercent;
    controlPorts[i] = std::move(port);
  }
  // A negative answer becomes a very large unsigned number here, so the single comparison below
  // catches it along with indexes past the end, and both start at program 0.
  const auto current = static_cast<uint32_t>(Dispatch(vst::effGetProgram));
  controlPorts[0] = std::make_unique<VstProgramPort>(hostCallback, *this, timing, programCount_,
                                                     current < programCount_ ? current : 0);
  GetProgramName();
  CreateCutPort(identity.audioInputCount > 0 ? CPT_BYPASS : CPT_MUTE, parameterCount_ + 1);
  cutIsMute_ = cutPort && cutPort->type == CPT_MUTE;
  // One cursor for the program and one for each parameter, none for the cut port. Frame-accurate
  // modules leave the list empty.
  if (timing == TIMING_SAMPLE) controlCursors_.assign(parameterCount_ + 1, nullptr);
}

void TModule_VST::MeasureEditor() {
  if (!HasEditor()) return;
  const auto& probe = VstEditorProbe();
  Dispatch(vst::effSetEditKnobMode, 0, hostCallback(kd::CCB_GET_KNOBS_MOUSE_MODE));
  std::optional<vst::ERect> rect;
  // The probe may be unset or may give no rectangle. Both end in a panel of 1 by 1 units with
  // `editorWidth` and `editorHeight` still 0, as does a rectangle without area.
  if (probe) rect = probe(*this);
  const int32_t width = rect ? rect->right - rect->left : 0;
  const int32_t height = rect ? rect->bottom - rect->top : 0;
  if (width > 0 && height > 0) {
    editorWidth = width;
    editorHeight = height;
    identity.ownPanelWidth = identity.panelWidth = VstEditorWidthUnits(width);
    // Measured for frame 1, which has the header row; a thin frame needs its own call with type 3.
    identity.ownPanelHeight = identity.panelHeight = VstEditorHeightUnits(height, 1);
  } else {
    identity.ownPanelWidth = identity.panelWidth = 1;
    identity.ownPanelHeight = identity.panelHeight = 1;
  }
}

uint32_t VstEditorWidthUnits(int32_t editor_width) {
  // Finds the fewest units of 197 pixels that hold the editor and 4 pixels more, and never gives
  // fewer than 2. A width of 390 needs 394 and fits 2 units exactly; 391 takes 3. The sums are
  // 64-bit, so a huge width cannot overflow.
  uint32_t units = 1;
  while (static_cast<int64_t>(units) * 197 < static_cast<int64_t>(editor_width) + 4) ++units;
  return std::max(units, 2u);
}

uint32_t VstEditorHeightUnits(int32_t editor_height, uint32_t wrapper_type) {
  // The thin frame adds 22 pixels, the others 44. An editor 300 high needs 344 and so 9 units of
  // 42, but 322 and so 8 units in the thin frame.
  const int64_t margin = wrapper_type == 3 ? 22 : 44;
  uint32_t units = 1;
  while (static_cast<int64_t>(units) * 42 < static_cast<int64_t>(editor_height) + margin) ++units;
  return std::max(units, 2u);
}

// Gives the time information usable defaults, 120 beats a minute in 4/4 at 44100 Hz, with the
// remaining values zero. It runs before the plug-in's first call, so the defaults are in place
// while the plug-in opens.
void TModule_VST::ResetTimeInfo() {
  timeInfo = vst::VstTimeInfo{};
  timeInfo.sampleRate = 44100.0;
  timeInfo.tempo = 120.0;
  timeInfo.timeSigNumerator = 4;
  timeInfo.timeSigDenominator = 4;
  timeInfo.flags = vst::kVstNanosValid | vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                   vst::kVstTimeSigValid | vst::kVstSmpteValid;
}

// A block at rest reads the module's first line (the walk warms it), the lines from the first field of its
// own to the watch, the cut port's first, and writes the first of the watch; the walk reads the first control
// port's first line a step ahead. The lines of the plug-in's record and of the time information that it may
// ask for are warmed by the block itself, as it begins. The lines read come first: a store that misses
// waits for nothing.
uint32_t TModule_VST::BlockLines(const void** lines, uint32_t capacity) const {
  uint32_t count = 0;
  // Skips null addresses and stops at the capacity, so the caller can pass any size and the
  // returned count never exceeds it.
  const auto name = [&](const void* line) {
    if (count < capacity && line) lines[count++] = line;
  };
  constexpr uintptr_t kLine = 64;
  const auto line_of = [](const void* field) { return reinterpret_cast<uintptr_t>(field) & ~(kLine - 1); };
  const uintptr_t watch = line_of(&processWatch_);
  // Relies on the order of the class's members: everything from `effect_` up to the line of
  // `processWatch_` is named. A field moved across either end changes which lines are warmed.
  for (uintptr_t line = line_of(&effect_); line < watch; line += kLine)
    name(reinterpret_cast<const void*>(line));
  name(controlPorts.empty() ? nullptr : controlPorts.front().get());
  name(cutPort);
  name(reinterpret_cast<const void*>(watch));
  return count;
}

void TModule_VST::MarkFaulted(const char* where, bool hung) {
  // The exchange lets only the first failure through to the log, even when two threads fail
  // together. Once the flag is set, `Dispatch`, `CallSetParameter` and `GetParameter` return
  // without entering the plug-in.
  if (!faulted_.exchange(true, std::memory_order_relaxed))
    TDELWIN::LogUXErrorF(LOG_DSP, hung ? "VST PLUGIN %s HUNG IN %s" : "VST PLUGIN %s CRASHED IN %s",
                         identity.name.c_str(), where);
}

VST_PLUGIN_TRAITS VST_PLUGIN_TRAITS::Read(
    const vst::AEffect& effect, const std::function<intptr_t(int32_t opcode, void* ptr)>& dispatch) {
  // Only an answer of exactly 1 counts as yes; 0 for "don't know" and -1 for "no" are both taken
  // as no.
  auto can_do = [&](const char* what) { return dispatch(vst::effCanDo, const_cast<char*>(what)) == 1; };
  const intptr_t category = dispatch(vst::effGetPlugCategory, nullptr);
  VST_PLUGIN_TRAITS traits;
  traits.synth = (effect.flags & vst::effFlagsIsSynth) != 0;
  traits.generator = category == vst::kPlugCategSynth || category == vst::kPlugCategGenerator;
  traits.receivesMidi = can_do("receiveVstMidiEvent");
  traits.sendsMidi = can_do("sendVstEvents") || can_do("sendVstMidiEvent");
  return traits;
}

template <typename F>
vst::GuardResult TModule_VST::GuardedCall(F&& call, bool& hung) {
  // The thread that built the module has its own watch and any other thread takes the processing
  // one, so a call on each side can be timed at the same moment.
  vst::WatchedCall& watch = pthread_equal(pthread_self(), guiThread_) ? guiWatch_ : processWatch_;
  // A plug-in can call the host from inside a call, and the host may then call the plug-in again.
  // Such an inner call is guarded but not timed separately. `hung` is left untouched on this path,
  // so callers must start it at false.
  if (watch.InCall()) return vst::GuardedPluginCall(call);
  const vst::GuardResult result = vst::GuardedWatchedCall(watch, call);
  hung = result == vst::GuardResult::kHung;
  return result;
}

// An answer of 0 can mean the plug-in's own 0, a failed call or a plug-in already marked, so
// callers have to treat 0 as "nothing given".
intptr_t TModule_VST::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (Faulted()) return 0;
  intptr_t answer = 0;
  bool hung = false;
  const vst::GuardResult result =
      GuardedCall([&] { answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt); }, hung);
  // A new program or chunk changes the parameters: the ports follow at the next block's end.
  if (opcode == vst::effSetProgram || opcode == vst::effSetChunk) RequestReadBack();
  if (result == vst::GuardResult::kReturned && !hung) return answer;
  TDELWIN::LogError("VST DISPATCHER CALL FAILED", LOG_DSP);
  // Only a fault or a hang takes the module out of use. Any other failure is logged and answered
  // with 0, unlike in the parameter calls, where every result but `kReturned` marks the plug-in.
  if (result == vst::GuardResult::kFaulted || hung) MarkFaulted("DISPATCHER", hung);
  return 0;
}

// For callers outside the block's own handling: it adds the read-back request that
// `CallSetParameter` leaves out, so the port shows the value the plug-in actually took.
void TModule_VST::SetParameter(int32_t index, float value) {
  CallSetParameter(index, value);
  RequestReadBack();
}

void TModule_VST::CallSetParameter(int32_t index, float value) {
  if (Faulted()) return;
  // An exception out of the plug-in fails the module as a fault does.
  bool hung = false;
  if (GuardedCall([&] { effect_->setParameter(effect_, index, value); }, hung) !=
          vst::GuardResult::kReturned ||
      hung)
    MarkFaulted("SETPARAMETER", hung);
}

float TModule_VST::GetParameter(int32_t index) {
  if (Faulted()) return 0.0f;
  float value = 0.0f;
  bool hung = false;
  if (GuardedCall([&] { value = effect_->getParameter(effect_, index); }, hung) !=
          vst::GuardResult::kReturned ||
      hung) {
    MarkFaulted("GETPARAMETER", hung);
    return 0.0f;
  }
  // An infinity or a NaN from the plug-in becomes 0 here, before it can reach a port.
  return Readable(value);
}

std::string TModule_VST::ProgramNameAt(uint32_t program) const {
  return program < programNames.size() ? programNames[program] : "undefined";
}

// Tells the plug-in about linked channels only, using the port's position as the pin number;
// unconnected pins are not mentioned in either direction.
void TModule_VST::ConnectPins(bool on) {
  for (size_t i = 0; i < audioInputs.size(); ++i) {
    if (audioInputs[i] && audioInputs[i]->Connected())
      Dispatch(vst::effConnectInput, static_cast<int32_t>(i), on ? 1 : 0);
  }
  for (size_t i = 0; i < audioOutputs.size(); ++i) {
    if (audioOutputs[i] && audioOutputs[i]->Connected())
      Dispatch(vst::effConnectOutput, static_cast<int32_t>(i), on ? 1 : 0);
  }
}

int TModule_VST::Connect(const AUDIO_TOKEN& token) {
  try {
    // The base connects first, and nothing of the plug-in's is touched when it refuses. Exceptions
    // from here on also end as a return of 1.
    if (TModule::Connect(token) != 0) return 1;
    silence_.assign(token.frame_size, 0.0f);
    discard_.assign(token.frame_size, 0.0f);
    connectedFrames_ = token.frame_size;
    // Until the ports' buffers are bound, the plug-in reads silence and writes into the discard buffer:
    // what the last binding gave may be gone with the buffers above.
    std::ranges::fill(InputPointers(), silence_.data());
    std::ranges::fill(OutputPointers(), discard_.data());
    discardInUse_ = !OutputPointers().empty();
    setMark_.assign(controlPorts.size(), 0);
    blockSets_.Reserve(setRecords_, controlPorts.size());
    blockReads_.Reserve(readRecords_, 2 * controlPorts.size() + 1);
    // The program and every parameter in turn once a display refresh, spread evenly over its blocks.
    const uint32_t display_rate = std::max<uint32_t>(1, kd::Config().Get(kd::config::GUI_ScrRefreshRate));
    // At 48000 Hz and 60 refreshes a second this is 800 frames, so blocks of 128 frames give 6
    // blocks a refresh. The lower limits of 1 keep the divisors from being zero and give one block
    // when a block is longer than a refresh.
    const uint64_t refresh_frames = std::max<uint64_t>(1, token.sample_rate / display_rate);
    const uint64_t blocks = std::max<uint64_t>(1, refresh_frames / std::max<uint32_t>(1, token.frame_size));
    refreshBlocks_ = static_cast<uint32_t>(std::min<uint64_t>(blocks, UINT32_MAX / 2));
    refreshDue_ = 0;
    refreshCursor_ = 0;
    // What the ports hold may be older than the plug-in's state, so the first block after a
    // connection reads everything back.
    RequestReadBack();
    ConnectPins(true);
    Dispatch(vst::effSetSampleRate, 0, token.sample_rate, nullptr, SampleRateToFloat(token.sample_rate));
    const uint32_t rate = Vst().controlRate;
    const uint32_t frames = token.frame_size;
    // Both modes tell the plug-in the full block length: a stretch cut at an event is never longer
    // than that.
    if (rate == VST_RATE_FRAME || rate == VST_RATE_SAMPLE) {
      Dispatch(vst::effSetBlockSize, 0, frames);
      lastBlockSize = frames;
      subBlockLength.store(frames, std::memory_order_relaxed);
    } else {
      // Rate 1 gives 32 frames, rate 3 gives 128 and rate 9 gives 8192. The constructor admits no
      // higher number, which keeps the shift in range.
      const uint32_t size = 32u << (rate - 1);
      // With sub-blocks of 128, a block of 64 frames runs whole as one, and 512 frames become 4. A
      // block of 480 leaves 96 over and is refused below, since all sub-blocks must have the same
      // length.
      if (frames <= size) {
        Vst().subBlockCount = 1;
        Vst().subBlockSize = frames;
      } else {
        Vst().subBlockCount = frames / size;
        Vst().subBlockSize = size;
        if (frames % size != 0) {
          MESSAGE_BOX_PARAMS box;
          box.Flags = 0x41;
          box.Text =
              "Current VST control rate option is not compatible with active audio settings. Most likely, "
              "audio buffer size is not a power of 2.\r\n\r\nTry changing control rate option or audio "
              "buffer "
              "size.";
          box.Caption = "VST configuration problem";
          hostCallback(kd::CCB_NOTIFY, box);
          // The base has connected already, so its state is taken back before the failure is
          // returned.
          connected = false;
          return 1;
        }
      }
      Dispatch(vst::effSetBlockSize, 0, Vst().subBlockSize.load());
      lastBlockSize = Vst().subBlockSize;
    }
    ConnectPins(true);
    // Read again because a plug-in may change its delay with the sample rate or block size it has
    // just been given.
    identity.latency =
        effect_->initialDelay != 0 ? static_cast<uint32_t>(std::abs(effect_->initialDelay)) : 0;
    return 0;
  } catch (...) {
    return 1;
  }
}

int TModule_VST::Disconnect() {
  try {
    // When the base refuses to disconnect, the plug-in's pins and the panel's indicators stay as
    // they are.
    if (TModule::Disconnect() != 0) return 1;
    ConnectPins(false);
    if (MIDI_INTERLINK* link = midiInterlink.load(std::memory_order_acquire)) link->resolved.store(0);
    eventsSent = false;
    eventsReceived = false;
    inputPeak = kPeakRest;
    outputPeak = kPeakRest;
    return 0;
  } catch (...) {
    return 1;
  }
}

int TModule_VST::LateBind() {
  // The patch is bound: the clock the module follows is known by now.
  if (masterCallback.Served(kd::MCB_FIND_CLOCK))
    FollowClock(masterCallback(kd::MCB_FIND_CLOCK, followedClockId));
  if (followed_) segments_.resize(TMod_CLOCK::kRecordCapacity);
  // `FollowClock` ran before the segments had their room and could have found them empty, so the
  // answer is worked out again here.
  copiesClock_ = followed_ && !segments_.empty();
  const std::span<float*> inputs = InputPointers(), outputs = OutputPointers();
  for (size_t i = 0; i < outputs.size(); ++i) {
    const bool linked = i < audioOutputs.size() && audioOutputs[i]->Connected() && audioOutputs[i]->Buffer();
    outputs[i] = linked ? audioOutputs[i]->Buffer() : discard_.data();
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const bool linked = i < audioInputs.size() && audioInputs[i]->Connected() && audioInputs[i]->Buffer();
    inputs[i] = linked ? audioInputs[i]->Buffer() : silence_.data();
  }
  inputCursors_.assign(inputs.size(), nullptr);
  outputCursors_.assign(outputs.size(), nullptr);
  // The processing pointers take the discard buffer for an unconnected output, the sub-block cursors for one
  // without a buffer.
  discardInUse_ = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const bool buffered = i < audioOutputs.size() && audioOutputs[i]->Buffer();
    if (outputs[i] == discard_.data() || !buffered) discardInUse_ = true;
  }
  return 0;
}

int TModule_VST::PowerOn() {
  try {
    if (!powered) {
      // Values posted while the module was off reach the plug-in before it is switched on. This
      // must come before `powered` is set, as it may not run on a powered module.
      PassPortsToPlugin();
      Dispatch(vst::effMainsChanged, 0, 1);
      Dispatch(vst::effStartProcess);
    }
    const int result = TModule::PowerOn();
    powered = true;
    return result;
  } catch (...) {
    return 1;
  }
}

int TModule_VST::PowerOff() {
  try {
    if (!powered) return 0;
    // If the base fails, the module still counts as powered and the plug-in keeps running.
    if (const int result = TModule::PowerOff(); result != 0) return result;
    powered = false;
    // The reverse of `PowerOn`: processing stops before the mains go off.
    Dispatch(vst::effStopProcess);
    Dispatch(vst::effMainsChanged, 0, 0);
    // Sets the new point of comparison, so that the next `PowerOn` passes on only the ports moved
    // while the module was off.
    RecordPortsAtRest();
    return 0;
  } catch (...) {
    return 1;
  }
}

int TModule_VST::EnterPerformanceMode() { return TModule::EnterPerformanceMode() != 0 ? 1 : 0; }
int TModule_VST::ExitPerformanceMode() { return TModule::ExitPerformanceMode() != 0 ? 1 : 0; }

ModulePanel* TModule_VST::GetGUI() {
  // The panel is built once and handed out again until `DestroyGUI`. A wrapper type outside 1 to 3
  // gives no panel.
  if (panel) return panel.get();
  metering = false;
  if (guiWrapperType < 1 || guiWrapperType > 3) return nullptr;
  return BuildPanel("MOD VST GET GUI");
}

void TModule_VST::DestroyGUI() {
  metering = false;
  if (HasEditor() && panel && guiWrapperType >= 1 && guiWrapperType <= 3) {
    // The editor draws into the panel's window, so the panel is shown, then the editor closed, and
    // only then does the base destroy the panel. A second call finds no panel and sends nothing.
    if (auto* editor_panel = dynamic_cast<VstEditorPanel*>(panel.get())) editor_panel->RevealForClosing();
    if (editorOpen) Dispatch(vst::effEditClose);
  }
  editorOpen = false;
  TModule::DestroyGUI();
}

std::string PortValueText(TModule& module, const TMod_CPORT& port) {
  auto* plugin = dynamic_cast<TModule_VST*>(&module);
  if (!plugin) return port.Text(port.Value());
  // Only the parameter ports have a plug-in text; the program and cut ports show their own.
  for (uint32_t i = 1; i <= plugin->ParameterCount(); ++i) {
    // The port is recognised by its address, which also gives its number; parameter port 3 asks
    // the plug-in for the text of parameter 2.
    if (plugin->controlPorts[i].get() != &port) continue;
    std::array<char, 512> display{};
    plugin->Dispatch(vst::effGetParamDisplay, static_cast<int32_t>(i - 1), 0, display.data());
    display.back() = 0;
    // A plug-in that writes no text for a parameter leaves the port's own.
    if (display[0] == 0) return port.Text(port.Value());
    return display.data();
  }
  return port.Text(port.Value());
}
