// The binary interface of VST 2 plug-ins as this host speaks it: the effect record a plug-in's entry answers,
// the dispatcher and host-request opcodes, the event and time records, and the editor rectangle. Written for
// 64-bit Linux: every pointer-sized field is intptr_t, and the layouts are pinned by the assertions below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

// Fixes the shared memory layout and the numbers through which the host and a plug-in talk. Calls
// into the plug-in go through the function pointers of `AEffect`; requests come back through the
// `HostCallback` handed to `EntryProc`. Both directions share one argument list, and the opcode
// decides what index, value, ptr and opt mean. Events and time travel as plain records reached by
// pointer, so field order and widths are part of the contract and can't be rearranged.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using EntryProc = AEffect* (*)(HostCallback host);

// 'VstP' read as a little-endian 32-bit number.
inline constexpr int32_t kEffectMagic = 0x56737450;

// The compiler pads after `magic` and after `flags`, so that the pointer-sized fields that follow
// start on multiples of 8: `dispatcher` at 8, `resvd1` at 64.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  // Zero until a module is attached; `ModuleOf` then finds none, and requests are answered without
  // one.
  intptr_t resvd1;  // the host's: the hosting module
  intptr_t resvd2;
  // In frames. The host takes its absolute value as the latency when the plug-in reports
  // `audioMasterIOChanged`.
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  // Overwrites the outputs, where `process` adds to what they already hold.
  ProcessProc processReplacing;
  void* processDoubleReplacing;
  char future[56];
};
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(sizeof(AEffect) == 192);

// Bits to be tested one by one: 0x121 is a synth (0x100) that keeps its state in chunks (0x20) and
// has an editor (0x1).
enum EffectFlags : int32_t {
  effFlagsHasEditor = 0x1,
  effFlagsHasClip = 0x2,
  effFlagsCanReplacing = 0x10,
  effFlagsProgramChunks = 0x20,
  effFlagsIsSynth = 0x100,
};

// The values are the interface itself, gaps included, so a new entry needs its published number
// and not the next free one.
enum EffectOpcode : int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effEditTop = 20,
  // `ptr` is the address of a pointer that the plug-in sets to its own data, and the answer is the
  // size in bytes. Index 0 asks for the whole bank, 1 for the current program; `effSetChunk` uses
  // the index the same way, with the size in `value`.
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effGetProgramNameIndexed = 29,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetPlugCategory = 35,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effCanDo = 51,
  effIdle = 53,
  effGetVstVersion = 58,
  effSetEditKnobMode = 61,
  effStartProcess = 71,
  effStopProcess = 72,
};

enum PlugCategory : int32_t {
  kPlugCategSynth = 2,
  kPlugCategGenerator = 11,
};

// Answered by the switch in vst_host.cpp, where an opcode without a case gets 0.
enum HostOpcode : int32_t {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterTempoAt = 10,
  audioMasterGetNumAutomatableParameters = 11,
  audioMasterGetParameterQuantization = 12,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
};

inline constexpr int32_t kVstMidiType = 1;
inline constexpr int32_t kVstMidiEventIsRealtime = 1;

// The general form of an event: `type` tells which record really lies here, and `deltaFrames`
// places it within the block.
struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

// Shares its first four fields and its size with `VstEvent`, so that a `VstEvent*` in an events
// block can point at one when `type` is `kVstMidiType`.
struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  uint8_t midiData[4];
  int8_t detune;
  uint8_t noteOffVelocity;
  uint8_t reserved1;
  uint8_t reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstEvent) == sizeof(VstMidiEvent));

// The header of an events block; `events` runs on for as many pointers as the block holds.
struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  VstEvent* events[2];
};
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
// Bytes of an events block with room for `capacity` pointers (at least the two of the header).
constexpr size_t VstEventsBytes(size_t capacity) {
  // Counted from the offset of `events`, so the padding after `numEvents` is included: capacity 10
  // gives 16 + 80 = 96 bytes, capacity 1 gives 16 + 16 = 32.
  return offsetof(VstEvents, events) + sizeof(VstEvent*) * (capacity < 2 ? 2 : capacity);
}

// The `Valid` bits tell the plug-in which fields of `VstTimeInfo` it may read; the first two
// describe the transport.
enum TimeInfoFlags : int32_t {
  kVstTransportChanged = 1,
  kVstTransportPlaying = 2,
  kVstNanosValid = 0x100,
  kVstPpqPosValid = 0x200,
  kVstTempoValid = 0x400,
  kVstBarsValid = 0x800,
  kVstTimeSigValid = 0x2000,
  kVstSmpteValid = 0x4000,
};

struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  // Counted in eightieths of a timecode frame.
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(sizeof(VstTimeInfo) == 88);

// Edges, not sizes: the width is `right - left`, the height `bottom - top`.
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
static_assert(sizeof(ERect) == 8);

}  // namespace vst
