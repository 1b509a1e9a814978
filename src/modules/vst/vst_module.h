// The module that hosts one VST 2 plug-in: audio ports from the plug-in's channels, a program port, a
// control port a parameter and the cut port, a MIDI input for instruments, monitor hook slots; the plug-in's
// programs, presets and chunks, its bank and program files, its three processing modes and its MIDI in and
// out. Every call into the plug-in runs under the signal guard and the watch: a plug-in that faults, or
// whose call never returns, is marked and never called again, and the master switches its module off.
//
// Threads: construction, destruction, connection, power, presets storage, files, XML state and the panel
// calls run on the GUI thread; `Process`, `ProcessPresetEvents`, the recall of presets and the host requests
// made from inside process calls run on the audio thread. The peaks and event flags that the panel shows are
// relaxed atomics.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/requests.h"
#include "framework/module.h"
#include "modules/vst/plugin_guard.h"
#include "modules/vst/plugin_watch.h"
#include "modules/vst/vst_abi.h"

class TMod_CLOCK;
class TZN_ConfigObject;

// What a plug-in says of itself that decides its module kind: the synth flag, its category answer and the
// MIDI it takes or gives. `dispatch` calls the plug-in's dispatcher with an opcode and a pointer argument.
struct VST_PLUGIN_TRAITS {
  bool synth = false;         // effFlagsIsSynth
  bool generator = false;     // the category answer is synth or generator
  bool receivesMidi = false;  // can do "receiveVstMidiEvent"
  bool sendsMidi = false;     // can do "sendVstEvents" or "sendVstMidiEvent"

  // A sound source: what the catalogue lists among the instruments.
  bool Source() const { return synth || generator || sendsMidi; }
  // Takes notes: the module gets a note port.
  bool Instrument() const { return synth || generator || receivesMidi; }

  static VST_PLUGIN_TRAITS Read(const vst::AEffect& effect,
                                const std::function<intptr_t(int32_t opcode, void* ptr)>& dispatch);
};

// The fields of a clock record that a plug-in's time requests read: one segment a change of tempo,
// transport or signature inside a block, in frame order. Each block the module copies them from the records
// of the clock it follows.
struct VST_CLOCK_SEGMENT {
  uint32_t startFrame = 0;
  uint32_t status = 0;  // bit 0 running, bit 1 backward, bits 8..15 what changed at this segment
  uint16_t numerator = 4;
  uint16_t denominator = 4;
  double sampleRate = 44100.0;
  double bias = 1.0;
  double tempo = 120.0;
  uint32_t bar = 0;
  double timeMs = 0.0;
  int32_t smpteCode = 0;
  double samplePosition = 0.0;
  double quarterPosition = 0.0;
  const VST_CLOCK_SEGMENT* next = nullptr;
};

// The program-wide control rate: none is frame accurate, 0 sample accurate, 1..9 fixed sub-blocks of
// 32 x 2^(n - 1) frames. Rates above 9 count as frame accurate.
enum VstControlRate : uint32_t {
  VST_RATE_SAMPLE = 0,
  VST_RATE_FRAME = ZN_NONE,
};

enum VstPresetsMode : uint32_t {
  VST_PRESETS_PARAMETERS = 0,
  VST_PRESETS_PARTIAL_CHUNKS = 1,
  VST_PRESETS_FULL_CHUNKS = 2,
};

// Program-wide values shared by every plug-in module of a run.
struct VstGlobals {
  std::atomic<uint32_t> controlRate{VST_RATE_FRAME};
  std::atomic<uint32_t> subBlockSize{0};
  std::atomic<uint32_t> subBlockCount{0};
  std::atomic<int32_t> shellPluginId{0};  // answered to audioMasterCurrentId while a plug-in is made
};
inline VstGlobals& Vst() {
  constinit static VstGlobals globals;
  return globals;
}

// The host callback handed to every plug-in's entry.
intptr_t AudioMasterCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);

// What the module needs of its editor panel beyond any panel's operations: an editor is closed only while
// the window it draws into is shown, as editors expect of their host.
class VstEditorPanel {
 public:
  virtual ~VstEditorPanel() = default;
  // Shows the panel when it is hidden.
  virtual void RevealForClosing() = 0;
};

class TModule_VST : public TModule {
 public:
  // Throws std::runtime_error with the refusal's text ("VST plugin lacks mandatory methods", ...) when the
  // plug-in cannot be hosted. The effect stays the plug-in's; effClose goes to it in the destructor.
  TModule_VST(const kd::CoreCallback& host, const kd::MasterCallback& master, vst::AEffect* effect,
              std::string_view default_name, uint32_t control_rate);
  ~TModule_VST() override;

  // The guarded dispatcher call: 0 when the call faults ("VST DISPATCHER CALL FAILED").
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  // Guarded parameter calls; the ports follow a parameter set here at the next block's end.
  void SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);
  // Asks for the program and every parameter to be read back into the ports at the end of the next block:
  // the plug-in reported a change, or took a new program, chunk or bank. Any thread.
  void RequestReadBack() { readBackAll_.store(true, std::memory_order_release); }
  // While no block runs, a value posted to the program or a parameter port lands on the port alone: the
  // plug-in is given each port that moved since the blocks stopped or the plug-in was last given or read
  // into the ports. A value the plug-in's own editor set meanwhile is kept. Not while powered.
  void PassPortsToPlugin();

  int Process(const AUDIO_TOKEN& token) override;
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int LateBind() override;
  int PowerOn() override;
  int PowerOff() override;
  int EnterPerformanceMode() override;
  int ExitPerformanceMode() override;
  int LoadXMLState(const TiXmlElement& element) override;
  // The clock the module follows, found by its id once the patch is bound; none leaves `clockSegments` as
  // it is.
  void FollowClock(const TMod_CLOCK* clock) {
    followed_ = clock;
    copiesClock_ = followed_ && !segments_.empty();
  }

  void FreeCustomPCell(uint32_t kind, PRESET_SLOT& record, uint32_t position) override;
  int CloneCustomPCell(uint32_t kind, const PRESET_SLOT& source, PRESET_SLOT& target,
                       uint32_t position) override;
  int LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position, PostTime time) override;
  int StoreCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position) override;
  int UnserializeCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position,
                             std::string_view text) override;
  int SerializeCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position,
                           TiXmlElement& pdata) override;
  void ProcessPresetEvents(StreamPosition block_start) override;
  // The parameters' cells are read from the plug-in itself: what it changed without telling reaches the
  // ports only at its turn in the block's read-back.
  std::unique_ptr<PRESET_SLOT> StorePreset(uint32_t flags, uint32_t slot) override;

  ModulePanel* GetGUI() override;
  void DestroyGUI() override;
  uint32_t BlockLines(const void** lines, uint32_t capacity) const override;

  // Presets: the port for a mode (0, 1, 2; the chunk modes only with program chunks). 0, or 1 when the
  // port exists already.
  int SetupPresets(uint32_t mode, std::string_view type_suffix);
  bool HasProgramChunks(uint32_t mode) const;
  // Refills the program-name list from the plug-in.
  int GetProgramName();

  // Bank (.fxb) and program (.fxp) files; 0 on success, 1 on failure.
  int ImportFXB(const std::string& path);
  int ImportFXP(const std::string& path);
  int ExportFXB(const std::string& path);
  int ExportFXP(const std::string& path);

  // Host-request answers that need the module.
  void FillTimeInfo(uint32_t offset);
  int32_t TempoAt(uint32_t offset) const;
  void RouteMidiOutput(const vst::VstEvents* events);
  intptr_t AnswerBlockSize();

  vst::AEffect* Effect() const { return effect_; }
  uint32_t ParameterCount() const { return parameterCount_; }
  uint32_t ProgramCount() const { return programCount_; }
  bool HasChunks() const { return effect_->flags & vst::effFlagsProgramChunks; }
  bool HasEditor() const { return effect_->flags & vst::effFlagsHasEditor; }
  bool Faulted() const { return faulted_.load(std::memory_order_relaxed); }
  TMod_CPORT& ProgramPort() const { return *controlPorts[0]; }
  uint32_t CurrentProgram() const { return ProgramPort().Value().AsUInt(); }
  // The name shown for a program: its entry in the program-name list, or "undefined".
  std::string ProgramNameAt(uint32_t program) const;

  // What a block reads and writes at rest comes first, right after the base, in as few lines as it takes;
  // the module names them to the walk (`BlockLines`). The fields that only the split-block modes, a
  // delivered port or the GUI thread read come after the watch.
 private:
  vst::AEffect* effect_;

 public:
  const VST_CLOCK_SEGMENT* clockSegments = nullptr;
  StreamPosition blockPosition = 0;  // stream position of the block being processed
  // While a frame-accurate block runs whose size the plug-in was told already: that size, else 0.
  std::atomic<uint32_t> blockSizeAnswer{0};
  // The frames of the block being processed while the module processes it, else 0: a plug-in that asks for
  // the block size during its processing is answered from it, without a request to the core.
  std::atomic<uint32_t> blockFrames{0};

 private:
  const TZN_ConfigObject& config_;  // the process-wide configuration, whose settings a block reads
  // A block's parameter calls: the values set (each port once), and the parameters read back (control-port
  // numbers, 0 the program) with what the plug-in answered. Their counts lie in the block's lines, their
  // records (reserved at connection) are read only when there are any.
  struct BlockSet {
    uint32_t port;
    float value;
  };
  struct BlockRead {
    uint32_t port;
    float value;       // a parameter's
    intptr_t program;  // the program's (port 0), in a frame-accurate block
  };
  template <typename T>
  class BlockList {
   public:
    void Reserve(std::vector<T>& storage, size_t capacity) {
      storage.assign(capacity, T{});
      records_ = storage.data();
      capacity_ = static_cast<uint32_t>(capacity);
      count_ = 0;
    }
    // False when the list is full (never with the capacity reserved for a block's calls).
    bool push_back(const T& record) {
      if (count_ >= capacity_) return false;
      records_[count_++] = record;
      return true;
    }
    void clear() {
      if (count_ != 0) count_ = 0;  // a block at rest writes nothing
    }
    void resize(size_t count) { count_ = std::min(count_, static_cast<uint32_t>(count)); }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T* begin() const { return records_; }
    T* end() const { return records_ + count_; }

   private:
    T* records_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
  };
  BlockList<BlockSet> blockSets_;
  BlockList<BlockRead> blockReads_;
  // The processing pointers, the inputs' and then the outputs': in the module's own lines for a plug-in
  // of up to four pins, so that a block reads no other line for them.
  static constexpr size_t kInlinePins = 4;
  float* pinsInline_[kInlinePins] = {};
  float** pins_ = pinsInline_;
  uint16_t inputPins_ = 0;
  uint16_t outputPins_ = 0;
  std::span<float*> InputPointers() const { return {pins_, inputPins_}; }
  std::span<float*> OutputPointers() const { return {pins_ + inputPins_, outputPins_}; }

 public:
  // Within a block: frame offset of the stretch being processed.
  std::atomic<uint32_t> blockOffset{0};
  uint32_t lastBlockSize = 32;  // the last size sent with effSetBlockSize
  uint32_t presetsMode = VST_PRESETS_PARAMETERS;

 private:
  // The frames of the buffers of the last connection (0 before the first): a longer block is refused.
  uint32_t connectedFrames_ = 0;
  uint32_t parameterCount_ = 0;
  // A display refresh's blocks, and the reads owed: each block adds the count of values, and each read
  // takes a refresh's blocks off.
  uint32_t refreshBlocks_ = 1;
  uint32_t refreshCursor_ = 0;  // 0 the program, then the parameter ports
  uint32_t refreshDue_ = 0;

 public:
  bool replacing = false;
  bool instrument = false;
  std::atomic<bool> metering{false};
  std::atomic<bool> eventsSent{false};
  std::atomic<bool> eventsReceived{false};

 private:
  std::atomic<bool> faulted_{false};
  // What the block's end reads back of the plug-in: everything when asked, the parameters set in the block,
  // and a slice of the program and parameters in turn, so that what the plug-in changes without telling is
  // in the ports once every display refresh.
  std::atomic<bool> readBackAll_{true};
  bool cutIsMute_ = false;    // the cut port mutes (a plug-in without inputs), else it bypasses
  bool copiesClock_ = false;  // a clock is followed and there are segments to copy it into
  // The call under way in the block's guard.
  enum InCall : uint8_t { IN_PROCESS, IN_SETPARAMETER, IN_GETPARAMETER, IN_DISPATCHER };
  InCall inCall_ = IN_PROCESS;
  // The watches: the audio thread's calls, its processing first, whose every call writes the first of its
  // lines, and those of the GUI thread (the thread that makes the module), which may rightly take longer.
  vst::WatchedCall processWatch_;

 public:
  const kd::MasterCallback& masterCallback;
  std::shared_ptr<const void> library;  // keeps the plug-in's code loaded; set by its maker
  uint32_t vstVersion = 0;
  int32_t pluginId = 0;  // the plug-in's own unique id (the identity's is the patch's)
  bool sendsMidi = false;
  bool editorOpen = false;
  std::atomic<float> inputPeak{1.0e-15f};
  std::atomic<float> outputPeak{1.0e-15f};
  // The length of the last stretch sent to the plug-in, which stays between blocks (0 before the first
  // connection).
  std::atomic<uint32_t> subBlockLength{0};

 private:
  uint32_t programCount_ = 1;
  bool discardInUse_ = true;  // some output writes into the discard buffer
  const TMod_CLOCK* followed_ = nullptr;
  std::vector<float*> pinsHeld_;  // more pins than fit inline
  std::vector<BlockSet> setRecords_;
  std::vector<BlockRead> readRecords_;

 public:
  std::vector<std::string> programNames;
  int32_t editorWidth = 0;  // 0 x 0 without an editor rectangle
  int32_t editorHeight = 0;
  vst::VstTimeInfo timeInfo{};
  std::string libraryPath;    // the plug-in's file, set by its maker
  std::string libraryFolder;  // answered to audioMasterGetDirectory

 private:
  void BuildAudioPorts();
  void BuildControlPorts();
  void MeasureEditor();
  void ConnectPins(bool on);
  void ResetTimeInfo();
  // Copies the followed clock's records of this block into the segments (audio thread).
  void TakeClockSegments() {
    if (copiesClock_) CopyClockSegments();
  }
  void CopyClockSegments();
  // Marks the plug-in faulted and logs it once: it crashed in the call named, or the call hung.
  void MarkFaulted(const char* where, bool hung = false);
  // A call into the plug-in under the guard and under the watch of the thread that makes it, which breaks
  // off a call that never returns and sets `hung`. A call nested in another runs under that one's watch.
  template <typename F>
  vst::GuardResult GuardedCall(F&& call, bool& hung);
  // GUI thread: the ports, and the event sequencer's block values, take the plug-in's current program and
  // parameters, so that the next blocks do not send older ones back.
  void PublishPluginState();

  // Processing (audio thread).
  int ProcessFrameAccurate(const AUDIO_TOKEN& token);
  int ProcessSampleAccurate(const AUDIO_TOKEN& token);
  int ProcessFixedRate(const AUDIO_TOKEN& token);
  void BlockEnding(const AUDIO_TOKEN& token);
  // Sets a parameter from the block's events; its value is read back at the block's end.
  void SetParameterInBlock(uint32_t port, float value);
  void CallSetParameter(int32_t index, float value);
  void ReadBack();
  // A frame-accurate block's calls into the plug-in under one guard and one watch: the parameters that
  // changed, the outputs' clearing, the processing and the parameters read back. What to set and read is
  // chosen before, and what was read reaches the ports after. False when a call faulted or hung.
  bool RunFrameAccurateCalls(uint32_t frames, bool clear);
  // Out of line: what a block does after a call that faulted or hung.
  void FrameAccurateCallsFailed(vst::GuardResult result);
  void FrameAccurateCalls(uint32_t frames, bool clear);
  void ChooseReadBack();
  void PublishReadBack(bool frame_accurate);
  // The split-block modes' program read, under the dispatcher's guard.
  void ReadProgram();
  // The ports (and a frame-accurate block's cells) take what the plug-in answered; a program outside the
  // list is left out.
  void PublishProgram(intptr_t answer, bool frame_accurate);
  void PublishParameter(uint32_t port, float read, bool frame_accurate);
  void PublishValue(TMod_CPORT& port, ControlValue value, bool frame_accurate);
  // What a parameter read is taken for: the plug-in's value when finite, else 0. Told by its bits: a
  // comparison would run under the plug-in's vector word, which may trap.
  static float Readable(float value) {
    return (std::bit_cast<uint32_t>(value) & 0x7F800000u) != 0x7F800000u ? value : 0.0f;
  }
  bool CallProcess(float** inputs, float** outputs, uint32_t frames);
  void ClearConnectedOutputs(uint32_t frames);
  void SetupCursors();
  void AdvanceCursors(uint32_t frames);
  void SendMidiEvents(uint32_t first, uint32_t count);
  // The record a preset event recalls; null for an empty slot, and for one marked for deletion, which it
  // deletes.
  const PRESET_SLOT* TakePresetEvent(const CPORT_EVENT& event);
  void RecallOnAudioThread(const PRESET_SLOT& record, uint32_t number, uint32_t offset, bool split);
  void ApplyControlEvent(uint32_t port, const CPORT_EVENT& event);
  bool ChunkLayout(uint32_t flags) const;

  const pthread_t guiThread_ = pthread_self();
  vst::WatchedCall guiWatch_{vst::kGuiHangTicks};
  std::vector<float*> inputCursors_, outputCursors_;
  std::vector<const CPORT_EVENT*> controlCursors_;
  const CPORT_EVENT* midiCursor_ = nullptr;
  const CPORT_EVENT* presetCursor_ = nullptr;
  // The events block handed to the plug-in and its records; grows in steps of 20, never on a normal block.
  uint32_t midiCapacity_ = 0;
  std::vector<uint8_t> midiBlock_;
  std::vector<vst::VstMidiEvent> midiRecords_;
  std::vector<float> silence_, discard_;  // for ports the patch left unconnected
  std::vector<uint8_t> setMark_;          // by control-port number: set in a split block
  // The program (0) and parameter ports as they were when the plug-in last had them, outside the blocks.
  std::vector<ControlValue> portsAtRest_;
  void RecordPortsAtRest();
  std::vector<VST_CLOCK_SEGMENT> segments_;  // as many as a clock's block can hold
};

// The text a wrapper shows for a port's value: for a plug-in's parameter the plug-in's own display text
// ("-6.0"), for any other port its own text. GUI thread.
std::string PortValueText(TModule& module, const TMod_CPORT& port);

// The suffix of a plug-in module's presets type: its plug-in's unique id, so that presets links and pasted
// presets meet only presets of the same plug-in.
std::string VstPresetsSuffix(const TModule_VST& module);

// The panel sizes of an editor in grid units of 197 x 42 pixels, for the three editor frames (1 and 2 with
// the header row, 3 the thin frame).
uint32_t VstEditorWidthUnits(int32_t editor_width);
uint32_t VstEditorHeightUnits(int32_t editor_height, uint32_t wrapper_type);
