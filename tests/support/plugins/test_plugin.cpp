// Small plug-ins of our own for the host's tests, built from this one file in seven forms by the define
// KD_TEST_PLUGIN: 1 an effect that records every call, 2 an instrument that echoes its MIDI, 3 an effect that
// keeps its state as chunks, 4 an effect with a latency it can change, 5 one that crashes (where, the
// variable KD_TEST_PLUGIN_CRASH says; with KD_TEST_PLUGIN_CRASH_THROW set it throws a C++ exception there
// instead), 6 one whose processing never returns, 7 the recorder with an editor window of its own on the X
// display (a gain bar: a click sets the gain, as a fader in an editor does). Each records what the host did
// in a table that the tests read through `kd_test_calls`.
//
// Audio: each output is its input times parameter 0 (the instrument: parameter 0 while a note is held, times
// the note's velocity over 127 when KD_TEST_PLUGIN_VELOCITY is set; with KD_TEST_PLUGIN_PITCHED set when it
// is made, a sine of that amplitude at the held note's equal-tempered pitch, A4 = note 69 at 440 Hz, so that
// a tape tells which note plays). With KD_TEST_PLUGIN_LOAD set to a number of stages when it is made, the
// output then runs through that many one-pole filters a sample, the work of a heavy effect.
//
// With KD_TEST_PLUGIN_RECORD naming a file, each instance's closing writes the whole table there, one call a
// line ("kind code value opt a b c flags"): a test of the real program reads what the plug-in was told.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "modules/vst/vst_abi.h"

#ifndef KD_TEST_PLUGIN
#define KD_TEST_PLUGIN 1
#endif

#if KD_TEST_PLUGIN == 7
#include <X11/Xlib.h>
#endif

namespace {

enum Form {
  kRecorder = 1,
  kInstrument = 2,
  kChunks = 3,
  kLatency = 4,
  kCrasher = 5,
  kHanger = 6,
  kEditor = 7
};
constexpr int kForm = KD_TEST_PLUGIN;
constexpr int kParams = 3;
constexpr int kPrograms = 4;

}  // namespace

extern "C" {

// One thing the host did.
struct KdTestCall {
  int32_t
      kind;  // 0 dispatcher, 1 setParameter, 2 process, 3 MIDI event, 4 time read in process, 5 getParameter
  int32_t code;  // opcode, parameter index, frame count or deltaFrames
  int64_t value;
  float opt;
  double a, b, c;  // time: samplePos, ppqPos, tempo; MIDI: the bytes
  int32_t flags;
};

__attribute__((visibility("default"))) KdTestCall* kd_test_calls(int* count);
__attribute__((visibility("default"))) void kd_test_reset();
__attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host);
}

namespace {

constexpr int kMaxCalls = 1 << 16;
KdTestCall calls[kMaxCalls];
int call_count = 0;

void Record(KdTestCall call) {
  if (call_count < kMaxCalls) calls[call_count++] = call;
}

// The table, written over the file that KD_TEST_PLUGIN_RECORD names.
void WriteRecord() {
  const char* file = std::getenv("KD_TEST_PLUGIN_RECORD");
  if (!file) return;
  FILE* out = std::fopen(file, "w");
  if (!out) return;
  for (int i = 0; i < call_count; ++i) {
    const KdTestCall& c = calls[i];
    std::fprintf(out, "%d %d %lld %.9g %.17g %.17g %.17g %d\n", c.kind, c.code,
                 static_cast<long long>(c.value), c.opt, c.a, c.b, c.c, c.flags);
  }
  std::fclose(out);
}

struct Plugin {
  vst::AEffect effect{};
  vst::HostCallback host = nullptr;
  float params[kPrograms][kParams] = {};
  char names[kPrograms][32] = {};
  int program = 0;
  bool note = false;
  float held = 1.0f;          // the held note's level, before parameter 0
  int heldNote = 0;           // the last note that went on
  bool pitched = false;       // the instrument sings the held note
  double phase = 0.0;         // of the sine, in turns
  double rate = 44100.0;      // the host's sample rate
  bool hosted = false;        // given a sample rate: a host is making it to play
  bool editorClosed = false;  // its editor was opened and closed
  std::vector<uint8_t> chunk;
  vst::ERect rect{0, 0, 120, 300};
#if KD_TEST_PLUGIN == 7
  // The editor: its own connection to the display and its window inside the host's.
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
#endif
  std::vector<float> load[2];  // the filters' states, one a stage
  // Events sent back to the host by the instrument.
  vst::VstMidiEvent out_records[8]{};
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst::VstEvent* events[8];
  } out{};
};

Plugin& Of(vst::AEffect* effect) { return *static_cast<Plugin*>(effect->object); }

intptr_t Ask(Plugin& p, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
  return p.host ? p.host(&p.effect, opcode, index, value, ptr, 0.0f) : 0;
}

// A real access violation in every build. The address is read from memory the compiler cannot see
// through: a store through a known null pointer is undefined, and an optimiser may drop it or the whole
// path that leads to it. No sanitizer checks the store first, since each would report it itself.
__attribute__((noinline, no_sanitize("undefined", "address", "thread"))) void Crash() {
  static volatile uintptr_t nowhere = 0;
  *reinterpret_cast<volatile int*>(nowhere) = 1;
}

// Loops for ever, as a plug-in caught in an endless loop does; with KD_TEST_PLUGIN_HANG_MASKED set, with
// every signal blocked first, so that nothing can break the loop off.
__attribute__((noinline)) void Hang() {
  if (std::getenv("KD_TEST_PLUGIN_HANG_MASKED")) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
  }
  for (;;) __asm__ volatile("pause" ::: "memory");
}

// The hanger's processing hangs from a gain of 0.75 on, or once it has processed for the milliseconds that
// KD_TEST_PLUGIN_HANG_AFTER_MS gives.
bool HangDue() {
  using Clock = std::chrono::steady_clock;
  static const char* after = std::getenv("KD_TEST_PLUGIN_HANG_AFTER_MS");
  static const Clock::time_point first = Clock::now();
  return after && Clock::now() - first >= std::chrono::milliseconds(std::atoll(after));
}

const char* CrashMode() {
  const char* mode = std::getenv("KD_TEST_PLUGIN_CRASH");
  return mode ? mode : "process";
}

// The crasher's fault: an access violation, an exception out of the call, or a call that never returns.
void Fault() {
  if (std::getenv("KD_TEST_PLUGIN_CRASH_THROW")) throw std::runtime_error("test plug-in fault");
  if (std::getenv("KD_TEST_PLUGIN_CRASH_HANG")) Hang();
  Crash();
}

// The crasher faults in the call that `mode` names once its gain (parameter 0) is at 0.75 or above, or once
// that call has been made for the milliseconds that KD_TEST_PLUGIN_CRASH_AFTER_MS gives.
void CrashIn(const Plugin& p, const char* mode) {
  if (kForm != kCrasher || std::strcmp(CrashMode(), mode)) return;
  using Clock = std::chrono::steady_clock;
  static const char* after = std::getenv("KD_TEST_PLUGIN_CRASH_AFTER_MS");
  static const Clock::time_point first = Clock::now();
  if (p.params[p.program][0] >= 0.75f ||
      (after && Clock::now() - first >= std::chrono::milliseconds(std::atoll(after))))
    Fault();
}

// The calls made once, where the crasher faults whenever its mode names them. Opening and closing fault
// only in an instance that was made to play (given a sample rate): the scan's look at the plug-in, which
// opens and closes it and no more, passes. The editor's opening faults once the editor has been closed: the
// host measures it, opening and closing it, as it makes the plug-in's module; "editmeasure" faults in that
// first opening instead.
void CrashAt(const Plugin& p, const char* mode) {
  if (kForm != kCrasher || std::strcmp(CrashMode(), mode)) return;
  if ((!std::strcmp(mode, "open") || !std::strcmp(mode, "close") || !std::strcmp(mode, "editmeasure")) &&
      !p.hosted)
    return;
  if (!std::strcmp(mode, "editopen") && !p.editorClosed) return;
  Fault();
}

#if KD_TEST_PLUGIN == 7
constexpr int kEditorWidth = 320;
constexpr int kEditorHeight = 120;

// A dark ground, the gain as a green bar across the middle, a light frame around the bar's track.
void DrawEditor(Plugin& p) {
  if (!p.window) return;
  const int bar = static_cast<int>(p.params[p.program][0] * (kEditorWidth - 40));
  XSetForeground(p.display, p.gc, 0x20262e);
  XFillRectangle(p.display, p.window, p.gc, 0, 0, kEditorWidth, kEditorHeight);
  XSetForeground(p.display, p.gc, 0x3cc864);
  XFillRectangle(p.display, p.window, p.gc, 20, 40, static_cast<unsigned>(bar), 40);
  XSetForeground(p.display, p.gc, 0xdfe3ea);
  XDrawRectangle(p.display, p.window, p.gc, 19, 39, kEditorWidth - 39, 41);
  XDrawString(p.display, p.window, p.gc, 20, 28, "Gain", 4);
  XFlush(p.display);
}

intptr_t OpenEditor(Plugin& p, void* parent) {
  if (p.window || !parent) return 0;
  p.display = XOpenDisplay(nullptr);
  if (!p.display) return 0;
  p.window = XCreateSimpleWindow(p.display, reinterpret_cast<Window>(parent), 0, 0, kEditorWidth,
                                 kEditorHeight, 0, 0, 0x20262e);
  XSelectInput(p.display, p.window, ExposureMask | ButtonPressMask);
  p.gc = XCreateGC(p.display, p.window, 0, nullptr);
  XMapWindow(p.display, p.window);
  DrawEditor(p);
  return 1;
}

void CloseEditor(Plugin& p) {
  if (!p.display) return;
  if (p.window) {
    XFreeGC(p.display, p.gc);
    XDestroyWindow(p.display, p.window);
  }
  XCloseDisplay(p.display);
  p.display = nullptr;
  p.window = 0;
  p.gc = nullptr;
}

// The editor's events, as the host gives it time: a press on the track sets the gain where it lands and
// tells the host, as an automated parameter does.
void IdleEditor(Plugin& p) {
  if (!p.display) return;
  while (XPending(p.display) > 0) {
    XEvent event;
    XNextEvent(p.display, &event);
    if (event.type == ButtonPress && event.xbutton.window == p.window) {
      float gain = static_cast<float>(event.xbutton.x - 20) / static_cast<float>(kEditorWidth - 40);
      gain = gain < 0.0f ? 0.0f : gain > 1.0f ? 1.0f : gain;
      p.params[p.program][0] = gain;
      if (p.host) {
        p.host(&p.effect, vst::audioMasterBeginEdit, 0, 0, nullptr, 0.0f);
        p.host(&p.effect, vst::audioMasterAutomate, 0, 0, nullptr, gain);
      }
      DrawEditor(p);
    } else if (event.type == Expose && event.xexpose.count == 0) {
      DrawEditor(p);
    }
  }
}
#endif

intptr_t Dispatcher(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt) {
  Plugin& p = Of(effect);
  Record({0, opcode, static_cast<int64_t>(value), opt, static_cast<double>(index), 0, 0, 0});
  if (opcode == vst::effEditIdle) CrashIn(p, "idle");
  switch (opcode) {
    case vst::effSetSampleRate:
      p.hosted = true;
      if (opt > 0.0f) p.rate = opt;
      return 0;
    case vst::effOpen:
      CrashAt(p, "open");
      // Asked at once, as many plug-ins do: what block size holds before the first block.
      Record({0, 1000 + vst::audioMasterGetBlockSize,
              static_cast<int64_t>(Ask(p, vst::audioMasterGetBlockSize)), 0, 0, 0, 0, 0});
      return 0;
    case vst::effClose:
      CrashAt(p, "close");
#if KD_TEST_PLUGIN == 7
      CloseEditor(p);
#endif
      delete &p;
      WriteRecord();
      return 0;
    case vst::effSetProgram:
      if (value >= 0 && value < kPrograms) p.program = static_cast<int>(value);
      return 0;
    case vst::effGetProgram:
      CrashIn(p, "getprogram");
      return p.program;
    case vst::effSetProgramName:
      std::strncpy(p.names[p.program], static_cast<const char*>(ptr), 31);
      return 0;
    case vst::effGetProgramName:
      std::strcpy(static_cast<char*>(ptr), p.names[p.program]);
      return 0;
    case vst::effGetParamName: {
      static const char* const names[kParams] = {"Gain", "   Tone", ""};
      std::strcpy(static_cast<char*>(ptr), names[index % kParams]);
      return 0;
    }
    case vst::effGetParamDisplay:
      // Parameter 0 shows its gain with a label of its own; the others leave their texts to the host.
      if (index == 0) std::snprintf(static_cast<char*>(ptr), 8, "%.2f", p.params[p.program][0] * 2.0f);
      return 0;
    case vst::effGetParamLabel:
      if (index == 0) std::strcpy(static_cast<char*>(ptr), "dB");
      return 0;
    case vst::effGetChunk: {
      CrashAt(p, "getchunk");
      if (kForm != kChunks) return 0;
      // Bank: every program's values; program: the current one's. A name byte marks the form.
      p.chunk.assign(1, index == 0 ? 'B' : 'P');
      auto append = [&](int program) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(p.params[program]);
        p.chunk.insert(p.chunk.end(), bytes, bytes + sizeof p.params[program]);
      };
      if (index == 0) {
        for (int program = 0; program < kPrograms; ++program) append(program);
      } else {
        append(p.program);
      }
      *static_cast<void**>(ptr) = p.chunk.data();
      return static_cast<intptr_t>(p.chunk.size());
    }
    case vst::effSetChunk: {
      if (kForm != kChunks || !ptr) return 0;
      const auto* bytes = static_cast<const uint8_t*>(ptr);
      const size_t size = static_cast<size_t>(value);
      const size_t one = sizeof p.params[0];
      if (index == 0 && size == 1 + kPrograms * one && bytes[0] == 'B') {
        std::memcpy(p.params, bytes + 1, kPrograms * one);
      } else if (index == 1 && size == 1 + one && bytes[0] == 'P') {
        std::memcpy(p.params[p.program], bytes + 1, one);
      }
      return 0;
    }
    case vst::effEditClose:
      p.editorClosed = true;
      // Asks for idle time as it goes, as editors that repaint on closing do: the host answers it only
      // while the editor's panel is shown.
      Ask(p, vst::audioMasterIdle);
#if KD_TEST_PLUGIN == 7
      CloseEditor(p);
#endif
      return 0;
    case vst::effEditOpen:
      if (!p.editorClosed) CrashAt(p, "editmeasure");
      CrashAt(p, "editopen");
#if KD_TEST_PLUGIN == 7
      return OpenEditor(p, ptr);
    case vst::effEditIdle:
      IdleEditor(p);
#endif
      return 0;
    case vst::effEditGetRect:
      *static_cast<vst::ERect**>(ptr) = &p.rect;
      return 1;
    case vst::effGetProgramNameIndexed:
      if (index < 0 || index >= kPrograms) return 0;
      // Program 3 is left to the fallback: the host must switch to it and read the current name.
      if (index == 3) return 0;
      std::strcpy(static_cast<char*>(ptr), p.names[index]);
      return 1;
    case vst::effGetPlugCategory:
      return kForm == kInstrument ? vst::kPlugCategSynth : 1;
    case vst::effGetEffectName:
      std::strcpy(static_cast<char*>(ptr), kForm == kInstrument ? "Test Instrument" : "Test Effect");
      return 1;
    case vst::effGetVendorString:
      std::strcpy(static_cast<char*>(ptr), "Korvanda tests");
      return 1;
    case vst::effCanDo: {
      const char* what = static_cast<const char*>(ptr);
      if (kForm == kInstrument &&
          (!std::strcmp(what, "receiveVstMidiEvent") || !std::strcmp(what, "sendVstMidiEvent")))
        return 1;
      return 0;
    }
    case vst::effGetVstVersion:
      return 2400;
    case vst::effProcessEvents: {
      const auto* events = static_cast<const vst::VstEvents*>(ptr);
      int sent = 0;
      for (int32_t i = 0; i < events->numEvents; ++i) {
        const auto* e = reinterpret_cast<const vst::VstMidiEvent*>(events->events[i]);
        Record({3, e->deltaFrames, e->type, 0, static_cast<double>(e->midiData[0]),
                static_cast<double>(e->midiData[1]), static_cast<double>(e->midiData[2]), e->flags});
        const uint8_t kind = e->midiData[0] & 0xF0;
        if (kind == 0x90 && e->midiData[2] > 0) {
          p.note = true;
          static const bool velocity = std::getenv("KD_TEST_PLUGIN_VELOCITY") != nullptr;
          p.held = velocity ? static_cast<float>(e->midiData[2]) / 127.0f : 1.0f;
          p.heldNote = e->midiData[1];
        }
        if ((kind == 0x80 || (kind == 0x90 && e->midiData[2] == 0)) &&
            (!p.pitched || e->midiData[1] == p.heldNote))
          p.note = false;
        if (kForm == kInstrument && sent < 8) p.out_records[sent++] = *e;
      }
      if (kForm == kInstrument && sent > 0) {
        p.out.numEvents = sent;
        for (int i = 0; i < sent; ++i) p.out.events[i] = reinterpret_cast<vst::VstEvent*>(&p.out_records[i]);
        Ask(p, vst::audioMasterProcessEvents, 0, 0, &p.out);
      }
      return 1;
    }
    default:
      return 0;
  }
}

void SetParameter(vst::AEffect* effect, int32_t index, float value) {
  Plugin& p = Of(effect);
  Record({1, index, 0, value, 0, 0, 0, 0});
  if (index < 0 || index >= kParams) return;
  p.params[p.program][index] = value;
  CrashIn(p, "setparameter");
  if (kForm == kLatency && index == 1) {
    // The latency follows parameter 1, as a look-ahead length does.
    p.effect.initialDelay = static_cast<int32_t>(value * 1000.0f);
    Ask(p, vst::audioMasterIOChanged);
  }
}

float GetParameter(vst::AEffect* effect, int32_t index) {
  Plugin& p = Of(effect);
  Record({5, index, 0, 0, 0, 0, 0, 0});
  CrashIn(p, "getparameter");
  return index >= 0 && index < kParams ? p.params[p.program][index] : 0.0f;
}

void ProcessReplacing(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
  Plugin& p = Of(effect);
  CrashIn(p, "process");
  if (kForm == kHanger && (p.params[p.program][0] >= 0.75f || HangDue())) Hang();
  const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(Ask(p, vst::audioMasterGetTime));
  if (time)
    Record({4, frames, static_cast<int64_t>(time->samplePos), static_cast<float>(time->sampleRate),
            time->ppqPos, time->barStartPos, time->tempo, time->flags});
  Record({2, frames, static_cast<int64_t>(Ask(p, vst::audioMasterGetBlockSize)), 0, 0, 0, 0, 0});
  const float gain = p.params[p.program][0];
  if (p.pitched) {
    const double step = 440.0 * std::pow(2.0, (p.heldNote - 69) / 12.0) / p.rate;
    for (int32_t i = 0; i < frames; ++i) {
      const float level = p.note ? p.held * gain * static_cast<float>(std::sin(2.0 * M_PI * p.phase)) : 0.0f;
      for (int32_t c = 0; c < p.effect.numOutputs; ++c) outputs[c][i] = level;
      p.phase = std::fmod(p.phase + step, 1.0);
    }
    return;
  }
  for (int32_t c = 0; c < p.effect.numOutputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      const float in = c < p.effect.numInputs ? inputs[c][i] : (p.note ? p.held : 0.0f);
      outputs[c][i] = in * gain;
    }
  }
  for (int32_t c = 0; c < p.effect.numOutputs && c < 2; ++c) {
    std::vector<float>& states = p.load[c];
    if (states.empty()) continue;
    for (int32_t i = 0; i < frames; ++i) {
      float x = outputs[c][i];
      for (float& state : states) x = state += 0.25f * (x - state);
      outputs[c][i] = x;
    }
  }
}

void ProcessAccumulating(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  float* temporary[2] = {left.data(), right.data()};
  ProcessReplacing(effect, inputs, temporary, frames);
  for (int32_t c = 0; c < Of(effect).effect.numOutputs && c < 2; ++c) {
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] += temporary[c][i];
  }
}

}  // namespace

KdTestCall* kd_test_calls(int* count) {
  *count = call_count;
  return calls;
}

void kd_test_reset() { call_count = 0; }

namespace {

// The host switches a faulty form off after its fault and never calls it again, not even to close it: its
// instances stay reachable here, as a plug-in's own globals would keep them.
Plugin* faulty_instances[64];
int faulty_count = 0;

}  // namespace

vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  if (kForm == kCrasher) {
    if (!std::strcmp(CrashMode(), "entry")) Fault();
    if (!std::strcmp(CrashMode(), "abort")) std::abort();
  }
  auto* p = new Plugin;
  if ((kForm == kCrasher || kForm == kHanger) && faulty_count < 64) faulty_instances[faulty_count++] = p;
  p->host = host;
  vst::AEffect& e = p->effect;
  e.magic = vst::kEffectMagic;
  e.dispatcher = Dispatcher;
  e.process = ProcessAccumulating;
  e.processReplacing = ProcessReplacing;
  e.setParameter = SetParameter;
  e.getParameter = GetParameter;
  e.numPrograms = kPrograms;
  e.numParams = kParams;
  e.numInputs = kForm == kInstrument ? 0 : 2;
  e.numOutputs = 2;
  p->pitched = kForm == kInstrument && std::getenv("KD_TEST_PLUGIN_PITCHED");
  if (std::getenv("KD_TEST_PLUGIN_NO_AUDIO")) e.numInputs = e.numOutputs = 0;  // a MIDI-only form
  if (const char* channels = std::getenv("KD_TEST_PLUGIN_CHANNELS"))           // as many inputs as outputs
    e.numInputs = e.numOutputs = std::atoi(channels);
  e.flags = vst::effFlagsCanReplacing | vst::effFlagsHasEditor;
  // The crasher keeps chunks only when it is to fault in reading them.
  if (kForm == kChunks || (kForm == kCrasher && !std::strcmp(CrashMode(), "getchunk")))
    e.flags |= vst::effFlagsProgramChunks;
  if (kForm == kInstrument) e.flags |= vst::effFlagsIsSynth;
  e.initialDelay = kForm == kLatency ? 64 : 0;
  e.object = p;
  e.uniqueID = 0x4B440000 + kForm;  // 'KD' and the form
  e.version = 2;
  if (const char* stages = std::getenv("KD_TEST_PLUGIN_LOAD")) {
    for (auto& states : p->load) states.assign(static_cast<size_t>(std::atoi(stages)), 0.0f);
  }
#if KD_TEST_PLUGIN == 7
  p->rect = {0, 0, static_cast<int16_t>(kEditorHeight), static_cast<int16_t>(kEditorWidth)};
#endif
  for (int program = 0; program < kPrograms; ++program) {
    for (int i = 0; i < kParams; ++i) p->params[program][i] = 0.5f;
    if (program < 3) std::strcpy(p->names[program], program == 0 ? "Init" : program == 1 ? "Bright" : "Dark");
  }
  // The host asks the effect's own questions only through the dispatcher; the entry asks the host's id.
  Record({0, 1000 + vst::audioMasterCurrentId,
          static_cast<int64_t>(host(nullptr, vst::audioMasterCurrentId, 0, 0, nullptr, 0.0f)), 0, 0, 0, 0,
          0});
  return &e;
}
