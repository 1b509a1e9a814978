// The host side of the plug-in interface: the answers to the plug-in's requests, and the musical time and
// tempo computed from the clock records of the block.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "dsp/timecode/timecode.h"
#include "modules/vst/vst_editor_probe.h"
#include "modules/vst/vst_module.h"

namespace {

// Answers what plug-ins ask of the host. `AudioMasterCallback` takes each request, serves block
// size and time from the module's own fields where it can, and sends the rest through
// `AnswerCaught` to the switch in `Answer`, whose exceptions are stopped before they reach plug-in
// frames. The module is found through the effect's `resvd1`, and requests without one get neutral
// defaults. `FillTimeInfo` and `TempoAt` pick the clock segment that covers the asked frame and
// compute from it; the time record belongs to the module, which hands out its address.
VstEditorProbeFunction& ProbeSlot() {
  static VstEditorProbeFunction probe;
  return probe;
}

// None for a null effect or one whose `resvd1` is still zero, as when a plug-in calls from within
// its entry; cases that use the module have to allow for that.
TModule_VST* ModuleOf(vst::AEffect* effect) {
  return effect && effect->resvd1 ? reinterpret_cast<TModule_VST*>(effect->resvd1) : nullptr;
}

constexpr std::string_view kHostCapabilities[] = {
    "sendVstEvents",       "sendVstMidiEvent",        "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "reportConnectionChanges", "acceptIOChanges", "supplyIdle",
    "supportShell",        "startStopProcess",
};

// The last segment that starts at or before `offset`; the list must be sorted by `startFrame`.
// With starts 0, 256 and 512, offset 300 gives the one at 256. An empty list gives null.
const VST_CLOCK_SEGMENT* SegmentAt(const VST_CLOCK_SEGMENT* first, uint32_t offset) {
  const VST_CLOCK_SEGMENT* s = first;
  while (s && s->next && s->next->startFrame <= offset) s = s->next;
  return s;
}

intptr_t CopyText(void* ptr, const char* text) {
  if (ptr) std::strcpy(static_cast<char*>(ptr), text);
  return 1;
}

intptr_t Answer(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr) {
  TModule_VST* module = ModuleOf(effect);
  switch (opcode) {
    case vst::audioMasterAutomate:
      if (module) module->RequestReadBack();
      [[fallthrough]];
    case vst::audioMasterBeginEdit:
      if (module) module->hostCallback(kd::CCB_NOTIFY_GUI_SELECTED, module, nullptr);
      return 1;
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterCurrentId:
      // A shell plug-in, which holds several effects, asks here which of them to create.
      return Vst().shellPluginId.load();
    case vst::audioMasterIdle:
      // Editors get their idle time from their own timer; a request from another thread only posts.
      if (module && module->panel) module->hostCallback(kd::CCB_NOTIFY_GUI_SELECTED, module, nullptr);
      return 1;
    case vst::audioMasterPinConnected: {
      if (!module) return 0;
      const auto& ports = value == 0 ? module->audioInputs : module->audioOutputs;
      if (index < 0 || static_cast<size_t>(index) >= ports.size()) return -1;
      // Connected is 0 here and not 1, as the interface has it.
      return ports[static_cast<size_t>(index)]->Connected() ? 0 : -1;
    }
    case vst::audioMasterWantMidi:
      return 1;
    case vst::audioMasterGetTime:
      if (!module) return 0;
      module->FillTimeInfo(module->blockOffset.load(std::memory_order_relaxed));
      // The same record is filled anew at the next request, so the plug-in must read it before
      // asking again.
      return reinterpret_cast<intptr_t>(&module->timeInfo);
    case vst::audioMasterProcessEvents:
      if (module) module->RouteMidiOutput(static_cast<const vst::VstEvents*>(ptr));
      return 1;
    case vst::audioMasterTempoAt:
      if (!module) return 1;
      // `value` counts frames from the present position inside the block, hence the added block
      // offset.
      return module->TempoAt(module->blockOffset.load(std::memory_order_relaxed) +
                             static_cast<uint32_t>(value));
    case vst::audioMasterGetNumAutomatableParameters:
      return static_cast<intptr_t>(0xDEADFACE);
    case vst::audioMasterGetParameterQuantization:
      return 1;
    case vst::audioMasterIOChanged: {
      if (!module) return 1;
      // The module's ports are not rebuilt here, so a plug-in that changed its number of inputs or
      // outputs is refused with 0.
      if (static_cast<uint32_t>(std::max(effect->numInputs, 0)) != module->identity.audioInputCount ||
          static_cast<uint32_t>(std::max(effect->numOutputs, 0)) != module->identity.audioOutputCount)
        return 0;
      const auto latency = static_cast<uint32_t>(std::abs(effect->initialDelay));
      // The engine is reset only when the latency really changed, so a plug-in that repeats the
      // request causes no further resets.
      if (latency != module->identity.latency) {
        module->identity.latency = latency;
        module->hostCallback(kd::CCB_REQUEST_ENGINE_RESET_2);
      }
      return 1;
    }
    case vst::audioMasterNeedIdle:
      return 1;
    case vst::audioMasterGetSampleRate: {
      if (!module) return 44100;
      const AUDIO_TOKEN* token = module->hostCallback(kd::CCB_GET_AUDIO_TOKEN);
      const uint32_t rate = token ? token->sample_rate : 44100;
      // The plug-in is also sent the rate through its own dispatcher before the answer returns, so
      // it can be re-entered from inside its request.
      module->Dispatch(vst::effSetSampleRate, 0, 0, nullptr, SampleRateToFloat(rate));
      return ValidateSampleRate(static_cast<int32_t>(rate));
    }
    case vst::audioMasterGetBlockSize:
      return module ? module->AnswerBlockSize() : 2048;
    case vst::audioMasterGetInputLatency: {
      if (!module) return 0;
      const auto input = module->hostCallback(kd::CCB_GET_INPUT_LATENCY);
      // The delay ahead of this plug-in plus that of the input. With a patch delay of 500, an own
      // latency of 100 and an input of 256 the answer is 656.
      return static_cast<intptr_t>(module->identity.patchDelay) -
             static_cast<intptr_t>(module->identity.latency) + static_cast<intptr_t>(input.value_or(0));
    }
    case vst::audioMasterGetOutputLatency: {
      if (!module) return 0;
      const auto total = module->hostCallback(kd::CCB_GET_PATCH_DELAY);
      const auto output = module->hostCallback(kd::CCB_GET_OUTPUT_LATENCY);
      // What is still to come after this plug-in: a total of 800 with a patch delay of 500 and an
      // output of 256 gives 556.
      return static_cast<intptr_t>(total.value_or(0)) - static_cast<intptr_t>(module->identity.patchDelay) +
             static_cast<intptr_t>(output.value_or(0));
    }
    case vst::audioMasterWillReplaceOrAccumulate:
      // 1 stands for replacing, 2 for accumulating, 0 for not known.
      return module ? (module->replacing ? 1 : 2) : 0;
    case vst::audioMasterGetVendorString:
      return CopyText(ptr, "Ostrel");
    case vst::audioMasterGetProductString:
      return CopyText(ptr, "Korvanda");
    case vst::audioMasterGetVendorVersion:
      return 101;
    case vst::audioMasterCanDo: {
      if (!ptr) return -1;
      const std::string_view asked(static_cast<const char*>(ptr));
      for (std::string_view capability : kHostCapabilities) {
        // Compares the whole text, case included; anything not in the list is answered with -1.
        if (capability == asked) return 1;
      }
      return -1;
    }
    case vst::audioMasterGetLanguage:
      return 1;
    case vst::audioMasterGetDirectory:
      if (!module) return 0;
      // Kept in the module, because the plug-in receives a bare pointer that must outlast this
      // call. When no path is answered, the folder found earlier stays.
      if (const auto path = module->hostCallback(kd::CCB_GET_PLUGIN_PATH, *module))
        module->libraryFolder = std::filesystem::path(*path).parent_path().string();
      return reinterpret_cast<intptr_t>(module->libraryFolder.c_str());
    case vst::audioMasterUpdateDisplay:
      if (module) module->RequestReadBack();
      return 1;
    default:
      return 0;
  }
}

// Out of line, so that the questions answered from the block save no registers and set up no frame.
__attribute__((noinline)) intptr_t AnswerCaught(vst::AEffect* effect, int32_t opcode, int32_t index,
                                                intptr_t value, void* ptr) {
  try {
    return Answer(effect, opcode, index, value, ptr);
  } catch (...) {
    TDELWIN::LogUXError("VST AUDIO MASTER PROXY FAILED", LOG_DSP);
    return 0;
  }
}

}  // namespace

void SetVstEditorProbe(VstEditorProbeFunction probe) { ProbeSlot() = std::move(probe); }
const VstEditorProbeFunction& VstEditorProbe() { return ProbeSlot(); }

intptr_t AudioMasterCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float) {
  // The questions a plug-in asks in every block, answered from the block itself.
  if (opcode == vst::audioMasterGetBlockSize || opcode == vst::audioMasterGetTime) {
    if (TModule_VST* module = ModuleOf(effect)) {
      if (opcode == vst::audioMasterGetBlockSize) {
        // Zero means no size is ready; the request then takes the longer way, down to
        // `AnswerBlockSize`.
        if (const uint32_t frames = module->blockSizeAnswer.load(std::memory_order_relaxed)) return frames;
      } else if (!module->clockSegments) {
        return reinterpret_cast<intptr_t>(&module->timeInfo);  // no clock: nothing to fill in
      }
    }
  }
  return AnswerCaught(effect, opcode, index, value, ptr);
}

// With the control rate at whole frames the answer is the block's length, or the audio token's
// frame size while that is zero; other rates answer the length of the split block.
intptr_t TModule_VST::AnswerBlockSize() {
  const uint32_t rate = Vst().controlRate;
  if (rate == VST_RATE_FRAME) {
    uint32_t frames = blockFrames.load(std::memory_order_relaxed);
    if (frames == 0) {
      const AUDIO_TOKEN* token = hostCallback(kd::CCB_GET_AUDIO_TOKEN);
      // Without a token there is nothing newer to tell than the size last sent.
      if (!token) return lastBlockSize;
      frames = token->frame_size;
    }
    // The plug-in is told of a size only once, not at every question.
    if (lastBlockSize != frames) Dispatch(vst::effSetBlockSize, 0, frames);
    lastBlockSize = frames;
    return frames;
  }
  // Before the first split block (inside effOpen, say) the size last sent is the one that holds.
  const uint32_t size = rate == VST_RATE_SAMPLE ? subBlockLength.load(std::memory_order_relaxed)
                                                : Vst().subBlockSize.load(std::memory_order_relaxed);
  return size != 0 ? size : lastBlockSize;
}

void TModule_VST::FillTimeInfo(uint32_t offset) {
  const VST_CLOCK_SEGMENT* s = SegmentAt(clockSegments, offset);
  // Without a clock the record keeps its earlier contents.
  if (!s) return;
  vst::VstTimeInfo& t = timeInfo;
  double tempo;
  // `bias` can be shown to the plug-in in one of two places, never both. At 48000 Hz, tempo 120
  // and bias 1.01 it sees 48480 Hz at 120, or 48000 Hz at 121.2.
  if (kd::Config().Get(kd::config::VST_ClkAllowSrateSkew)) {
    t.sampleRate = s->sampleRate * s->bias;
    tempo = s->tempo;
  } else {
    t.sampleRate = s->sampleRate;
    tempo = s->tempo * s->bias;
  }
  t.timeSigNumerator = s->numerator;
  t.timeSigDenominator = s->denominator;
  // Keeps a stopped clock from giving a tempo of zero or less, by which a plug-in might divide.
  if (tempo <= 0.01) tempo = static_cast<double>(0.01f);
  t.tempo = tempo;
  // Unsigned, so the segment must start at or before `offset`.
  const uint32_t d = offset - s->startFrame;
  // Bit 0x2 of the status marks a clock running backwards: the positions then fall as the block
  // goes on.
  const double direction = (s->status & 0x2) ? -1.0 : 1.0;
  const double samples = static_cast<double>(d) * s->bias * direction;
  const double ms = 1000.0 * samples / s->sampleRate;
  // The factor is 1/60000, minutes per millisecond. 24000 samples at 48000 Hz are 500 ms, which at
  // tempo 120 is one quarter.
  const double quarters = ms * s->tempo * 1.6666666666666667e-05;
  t.samplePos = s->samplePosition + samples;
  t.nanoSeconds = (s->timeMs + ms) * 1000000.0;
  t.ppqPos = s->quarterPosition + quarters;
  const double denominator = s->denominator != 0 ? s->denominator : 4;
  // Bars are turned into quarters: bar 2 in 6/8 starts at 2 * (6 * 4 / 8) = 6. A denominator of
  // zero counts as 4 and so avoids a division by zero.
  t.barStartPos = static_cast<double>(s->bar) * (s->numerator * 4.0 / denominator);
  double seconds = (s->timeMs + ms) * 0.001;
  const auto code = static_cast<uint32_t>(s->smpteCode);  // the timecode formats count as the SMPTE codes
  // The factor is 1000/1001, the ratio by which pulled-down timecode runs slower than its nominal
  // rate: 1001 s of real time count as 1000.
  if (TimecodeIsPulledDown(code)) seconds *= 0.999000999000999;
  const double fraction = seconds - std::floor(seconds);
  // Half a second into a second at 25 frames gives 0.5 * 80 * 25 = 1000.
  t.smpteOffset = static_cast<int32_t>(fraction * 80.0 * TimecodeNominalRate(code));
  t.smpteFrameRate = s->smpteCode;
  // Set for the fields filled above. The cycle positions are not written here, and no flag claims
  // them.
  int32_t flags = vst::kVstNanosValid | vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                  vst::kVstTimeSigValid | vst::kVstSmpteValid;
  if (s->status & 0x1) flags |= vst::kVstTransportPlaying;
  // Any bit of the status's second byte counts as a change of the transport.
  if (s->status & 0xFF00) flags |= vst::kVstTransportChanged;
  t.flags = flags;
}

// In ten-thousandths of a beat per minute: 120.5 gives 1205000, and no clock gives 120. Unlike
// `FillTimeInfo`, it leaves `bias` out.
int32_t TModule_VST::TempoAt(uint32_t offset) const {
  const VST_CLOCK_SEGMENT* s = SegmentAt(clockSegments, offset);
  if (!s) return 1200000;
  const double t = std::trunc(s->tempo * 10000.0);
  // At least 1, so that a stopped clock does not answer zero.
  return t <= 1.0 ? 1 : static_cast<int32_t>(t);
}
