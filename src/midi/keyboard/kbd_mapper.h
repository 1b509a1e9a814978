// The keyboard mapper: plays the patch from the PC keyboard through a tree of key maps below one root. The
// application's key filter hands it every key of the GUI thread; a key's mapping selects banks, presets,
// snapshots and the control focus, sets or steps control values, toggles switches, sends notes or opens a
// sub-map. It holds the translation tables that calibration fills (virtual-key code to grid cell), the key
// cells that its window draws, and reads and writes the live file's "keyboard-mappings" section.
// Everything runs on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/module_events.h"
#include "base/requests.h"
#include "dsp/blocks/control_event.h"
#include "midi/keyboard/key_map.h"

class TiXmlElement;
class TModule;
class TMod_CPORT;

// One key message as the key filter saw it. A fresh press has neither `Repeat` nor `Released` set.
struct KEY_EVENT {
  bool Repeat = false;
  bool Released = false;
  bool Alt = false;
  bool Ctrl = false;
  bool Shift = false;
  uint32_t VirtualKey = 0;
  uint32_t ScanCode = 0;

  bool FreshPress() const { return !Repeat && !Released; }
};

enum KBDMapperState : uint32_t {
  KBDM_READY_HIDDEN = 0,
  KBDM_READY_SHOWN = 1,
  KBDM_CALIBRATING = 2,
  KBDM_NOT_CALIBRATED = 4,
};

// Drawing states of a key cell. Each has a released value and the pressed one above it.
enum KeyCellState : uint8_t {
  KCS_ABSENT = 0,
  KCS_BLANK = 1,
  KCS_BLANK_PRESSED = 2,
  KCS_SUBMAP = 3,
  KCS_SUBMAP_PRESSED = 4,
  KCS_MAPPED = 5,
  KCS_MAPPED_PRESSED = 6,
  KCS_LEARNING = 7,
  KCS_SPACE = 8,
  KCS_SPACE_PRESSED = 9,
  KCS_SPACE_MAPPED = 10,
  KCS_SPACE_MAPPED_PRESSED = 11,
  KCS_SPACE_SUBMAP = 12,
  KCS_SPACE_SUBMAP_PRESSED = 13,
};
bool IsPressedCell(uint8_t state);

// What the keyboard type dialog answered.
enum KeyboardDialogResult : int { KDR_OK = 1, KDR_CANCEL = 2, KDR_CALIBRATE = 4 };
struct KEYBOARD_CHOICE {
  int result = KDR_CANCEL;
  uint32_t keyboardType = 1;
  uint32_t numpadMode = 0;
};

// The mapper's window, as the mapper drives it. The window reads the cells and the map through the mapper.
class KBDMapperView {
 public:
  virtual ~KBDMapperView() = default;
  virtual void ShowMap(TZN_KBDMap* map) = 0;
  virtual void DrawKey(kd::keys::KeyPosition key) = 0;
  virtual void RepaintKeys() = 0;
  virtual void ClearSelection() = 0;
  virtual void LoadLayout(uint32_t type) = 0;
  virtual uint32_t Layout() const = 0;
  virtual void SetMapNameText(std::string_view text) = 0;
  virtual void SetFocusLabels(std::string_view module, std::string_view target) = 0;
  virtual void SetKeyLabels(std::string_view name, std::string_view code) = 0;
  virtual void ShowWindow() = 0;  // shown and brought to the front
  virtual void HideWindow() = 0;
  // The keyboard type dialog, run modally.
  virtual KEYBOARD_CHOICE RunKeyboardDialog(bool calibrated) = 0;
};

// The quick keyboard mapping dialog while it learns a key.
class KeyLearner {
 public:
  virtual ~KeyLearner() = default;
  virtual void KeyLearned(kd::keys::KeyPosition key) = 0;
  virtual void KeyAlreadyMapped(std::string_view map_name) = 0;
};

class TZN_KBDMapper {
 public:
  using TranslationTable = std::array<uint16_t, 256>;

  // Loads the translation file at `translation_file` (empty: the per-user data folder's).
  TZN_KBDMapper(const kd::CoreCallback& core, const kd::MasterCallback& master,
                std::filesystem::path translation_file = {});
  ~TZN_KBDMapper();
  TZN_KBDMapper(const TZN_KBDMapper&) = delete;
  TZN_KBDMapper& operator=(const TZN_KBDMapper&) = delete;

  // 0 when the key was taken, 1 when it is left to the rest of the program.
  int ProcessKey(const KEY_EVENT& event);
  // The window lost the keyboard: every key shown pressed is released (its note ends).
  void ReleaseHeldKeys();
  // The port's value was set from outside: a step noted on it is delivered or superseded, and the next
  // step starts from the port's value, even when that is the value the noted step started from.
  void ForgetStep(const TMod_CPORT& port) {
    if (posted_step_.port == &port) posted_step_ = {};
  }

  void AttachView(KBDMapperView* view);
  KBDMapperView* View() const { return view_; }
  void ToggleGUI();
  void WindowClosed();  // the user closed the window

  void Reset();
  std::unique_ptr<TZN_KBDMap> NewKeyMap(uint32_t kind) const;
  TZN_KBDMap* AddKeyMap(uint32_t kind);
  void DeleteKeyMap(TZN_KBDMap* map);
  // Also shows the map again when it is current already and `force` is set.
  void SetCurrentMap(TZN_KBDMap* map, bool force = false);
  TZN_KBDMap* CurrentMap() const { return current_; }
  TZN_KBDMap* RootMap() const { return root_; }
  const std::vector<std::unique_ptr<TZN_KBDMap>>& KeyMaps() const { return maps_; }

  kd::keys::KeyPosition FindKeyOfMapping(const TZN_KBDMap& map, const KEY_MAPPING& mapping) const;
  uint32_t FindKeyCodeOfMapping(const KEY_MAPPING& mapping) const;  // 256 when none
  TZN_KBDMap* FindMapOfMapping(const KEY_MAPPING& mapping) const;
  int AssignMappingToKey(uint32_t row, uint32_t column, std::unique_ptr<KEY_MAPPING>& mapping);
  int DeleteMappingWithSubMap(const KEY_MAPPING& mapping);
  KEY_MAPPING* FindMappingForPort(const TMod_CPORT& port) const;
  KEY_MAPPING* FindMapping(const TMod_CPORT& port, uint32_t type) const;
  KEY_MAPPING* FindModuleMapping(const TModule& module, uint32_t type) const;
  bool IsPortMapped(const TMod_CPORT& port) const { return FindMappingForPort(port) != nullptr; }
  std::string GetKeyName(const KEY_MAPPING& mapping) const;
  // A sub-map key of `map` that owns the sub-map it opens.
  static bool OwnsSubMap(const TZN_KBDMap& map, const KEY_MAPPING& mapping);

  // Control focus.
  void ClearFocus();
  void SetFocusModule(TModule* module);
  void SetFocusLock(TModule* module);
  TModule* GetFocusLock() const { return locked_; }
  TModule* FocusModule() const { return focus_module_; }
  TMod_CPORT* FocusPort() const { return focus_port_; }
  int32_t Bank() const { return bank_; }

  void OnModuleEvent(kd::ModuleEvent event, TModule& module);
  void StatusDump() const;

  // The keyboard type dialog, then calibration when asked: 1 already running, 2 declined, else the
  // dialog's result.
  int ConfigureKeyboard();
  void StartCalibration();
  void CalibrateKey(const KEY_EVENT& event);
  void ClearTranslationMap(bool delete_file);
  int LoadTranslationMap(const std::filesystem::path& path = {});
  int SaveTranslationMap(const std::filesystem::path& path = {});
  // The cell of a code; (0, 0) for a code not calibrated or one whose entry lies off the grid.
  kd::keys::KeyPosition Translate(uint32_t code) const;
  const TranslationTable& ColumnTable() const { return columns_; }
  const TranslationTable& RowTable() const { return rows_; }

  // The live file's section: the number of mappings that failed, 1 when the whole load failed.
  int LoadMappingsXML(const TiXmlElement& section);
  int LoadKeyMappingXML(const TiXmlElement& element, TZN_KBDMap& map);
  std::unique_ptr<TiXmlElement> SaveKeyMappingXML(const KEY_MAPPING& mapping, uint32_t column,
                                                  uint32_t row) const;
  void ResolveSubMapLinks();
  // Appends the "keyboard-mappings" section to the data section.
  void SaveMappingsXML(TiXmlElement& data) const;
  // The live-set's mappings on the root map, marked fixed once installed.
  void FixLiveSetMappings(TMod_CPORT* select_port, TMod_CPORT* validate_port);

  uint32_t State() const { return state_; }
  int32_t DownCounter() const { return down_counter_; }
  uint32_t MaxMapIndex() const { return max_map_index_; }

  // Key cells and the keys-active flag, shared with the window.
  uint8_t Cell(kd::keys::KeyPosition key) const {
    return key.OnGrid() ? cells_[key.Slot()] : uint8_t{KCS_ABSENT};
  }
  void SetCell(kd::keys::KeyPosition key, uint8_t state) {
    if (key.OnGrid()) cells_[key.Slot()] = state;
  }
  void SetKeyCell(kd::keys::KeyPosition key, const KEY_MAPPING* mapping);
  // The layout's present keys, blank; the state of every key the map of the window shows is then redrawn.
  void RefreshKeys(uint32_t layout);
  bool keysActive = false;

  // The quick keyboard mapping dialog, while it is open.
  void SetLearner(KeyLearner* learner) { learner_ = learner; }
  KeyLearner* Learner() const { return learner_; }
  bool learn = false;

 private:
  struct HeldNote {
    TMod_CPORT* port = nullptr;
    uint32_t note = 0;
  };
  // The last step posted: the port, its value when the step was taken and the value the step posted.
  struct PostedStep {
    const TMod_CPORT* port = nullptr;
    kd::ControlValue from;
    kd::ControlValue to;
    uint64_t atMs = 0;
  };

  void RunAction(KEY_MAPPING& mapping, TMod_CPORT* target);
  TMod_CPORT* PresetsTarget(TMod_CPORT* target) const;
  TMod_CPORT* NoteTarget(TMod_CPORT* target) const;
  int ProcessKeyNumpad(const KEY_EVENT& event);
  void SelectPresetNumber(TMod_CPORT& port, uint32_t digit);
  void StepPreset(TMod_CPORT& port, bool next);
  void StepPercent(TMod_CPORT& port, uint32_t percent, bool up);
  void PostPercent(TMod_CPORT& port, uint32_t percent);
  // Where a step starts: the port's value, or the value the last step posted while the engine has not
  // delivered it yet, so that two presses within one audio block step twice.
  kd::ControlValue StepOrigin(const TMod_CPORT& port, kd::ControlValue current) const;
  void NoteStep(const TMod_CPORT& port, kd::ControlValue to);
  void ShowStatus(bool enabled, std::string_view text) const;
  // The program's message box; its answer.
  int Ask(uint32_t flags, std::string text, std::string caption) const;
  void ShowSnapshotStatus(uint32_t slot) const;
  void SetBank(int32_t bank);
  void ReleaseNote(uint32_t slot);
  void CalibrationEscape();
  void AbandonCalibration();
  void ShowMapOnCells(const TZN_KBDMap* map);
  void PushFocusLabels() const;
  void FinishCalibration();
  void DropMappingsOf(const TModule& module);
  void UnlinkMap(const TZN_KBDMap* map);
  void FreeAllMaps();
  uint32_t Layout() const;
  bool Visible() const { return state_ == KBDM_READY_SHOWN; }
  void Redraw(kd::keys::KeyPosition key) const {
    if (view_) view_->DrawKey(key);
  }
  std::filesystem::path TranslationFile(const std::filesystem::path& path) const;

  const kd::CoreCallback& core_;
  const kd::MasterCallback& master_;
  kd::ModuleEventSubscription listener_;
  TranslationTable columns_{};
  TranslationTable rows_{};
  TZN_KBDMap* root_ = nullptr;
  TZN_KBDMap* current_ = nullptr;
  std::vector<std::unique_ptr<TZN_KBDMap>> maps_;
  TModule* focus_module_ = nullptr;
  TModule* locked_ = nullptr;
  TMod_CPORT* focus_port_ = nullptr;
  std::string module_label_ = "Module :";
  std::string target_label_ = "Target :";
  int32_t bank_ = 0;
  kd::keys::KeyPosition cursor_, previous_cursor_;
  uint32_t max_map_index_ = 1;
  int32_t down_counter_ = 0;
  uint32_t last_calibrated_ = 0;
  bool busy_ = false;
  bool esc_once_ = false;
  uint32_t state_ = KBDM_NOT_CALIBRATED;
  std::array<uint8_t, kd::keys::kSlots> cells_{};
  std::array<HeldNote, kd::keys::kSlots> held_notes_{};
  PostedStep posted_step_;
  KBDMapperView* view_ = nullptr;
  KeyLearner* learner_ = nullptr;
  std::filesystem::path translation_file_;
};
