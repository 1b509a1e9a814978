// The live synopsis: every module and port of a patch (or of one module) in a tree, beside the details of
// the selected item: the computer key and the MIDI message that drive it, or, for a note port, the MIDI
// source it receives from. Its buttons end the modal run with a request that the main window carries out
// (a quick mapping, the port's information, a new routing) before it shows the synopsis again. GUI thread
// only; the mappings and the routing are read while the patch runs.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/dialogs/picker/module_picker.h"
#include "midi/engine/midi_input_state.h"
#include "gui/forms/form.h"

class QTreeWidgetItem;
class TModule;
class TMod_CPORT;
class TZN_ModuleList;

// The results: "Done" (also Return and Escape), and the requests of the four action buttons.
inline constexpr kd::forms::ModalResult kSynopsisDone = 1;
inline constexpr kd::forms::ModalResult kSynopsisParamInfo = 0xDEADFACE;
inline constexpr kd::forms::ModalResult kSynopsisKeyQuickMap = 0xDEADFACF;
inline constexpr kd::forms::ModalResult kSynopsisMIDIQuickMap = 0xDEADFAD0;
inline constexpr kd::forms::ModalResult kSynopsisRoute = 0xDEADFAD1;

// A note port's MIDI routing code: none; below 0x80 input x 16 + channel; 0x80 + input for all channels.
inline constexpr uint32_t kRoutingNone = kMidiNoDeviceChannel;
inline constexpr uint32_t kRoutingOmni = 0x80;

// What the synopsis reads of the mappings and the routing.
struct SYNOPSIS_LOOKUPS {
  struct MIDI {
    std::string message;  // the message's display name, such as "CC#7"
    uint32_t chan = 0;    // input x 16 + channel
  };
  std::function<TMod_CPORT*(uint32_t index)> globalPort;  // the application's ports; null from 24 on
  // The key of the mapping of a type on a module or a port, none when there is no such mapping.
  std::function<std::optional<std::string>(const TModule& module, uint32_t type)> moduleKey;
  std::function<std::optional<std::string>(const TMod_CPORT& port, uint32_t type)> portKey;
  std::function<uint32_t(const TModule& module)> moduleMIDIMappings;  // the MIDI mappings targeting it
  std::function<std::optional<MIDI>(const TMod_CPORT& port)> portMIDI;
  std::function<uint32_t(const TMod_CPORT& port)> routing;  // of a note port
  std::function<TModule*(const TMod_CPORT& port)> moduleOfPort;
};

class TZNGUI_LiveSynopsis : public kd::forms::Form {
 public:
  // The whole document (no module), or one module in a list that holds only it.
  TZNGUI_LiveSynopsis(const TZN_ModuleList& modules, TModule* module, SYNOPSIS_LOOKUPS lookups);

  // Fills the details for the selected node; the main window runs it again after every action.
  void ShowItemDetails();
  void combo_MIDI_RECEIVE_MODEChange();
  void combo_MIDI_RECEIVE_SOURCEChange();

  // What the last details were about; read by the main window after an action result.
  TModule* CurrentModule() const { return current_module_; }
  TMod_CPORT* CurrentPort() const { return current_port_; }
  TZNGUI_ModListDlg& Picker() const { return *picker_; }

  QFrame* group_MLIST;
  QFrame* group_DISPLAY;
  QLabel* lbl_ITEM_NAME;
  QPushButton* btn_MAIN_ACTION;
  QPlainTextEdit* memo_ITEM_DESC;
  QGroupBox* group_KBD_MAPPING;
  QLabel* lbl_KBD_MAPPING;
  QPushButton* btn_KBD_MAPPING;
  QGroupBox* group_MIDI_MAPPING;
  QLabel* lbl_MIDI_MAPPING;
  QPushButton* btn_MIDI_MAPPING;
  QGroupBox* group_MIDI_ROUTING;
  QLabel* lbl_MIDI_ROUTING;
  QPushButton* btn_MIDI_ROUTING;
  QLabel* lbl_MIDI_RECEIVE;
  QComboBox* combo_MIDI_RECEIVE_MODE;
  QComboBox* combo_MIDI_RECEIVE_SOURCE;
  QFrame* bvl_DECO;
  QPushButton* btn_DONE;

 protected:
  void ReturnPressed() override { EndModal(kSynopsisDone); }
  void EscapePressed() override { EndModal(kSynopsisDone); }
  void CloseRequested() override { EndModal(kSynopsisDone); }

 private:
  void ShowDetails(QTreeWidgetItem* node);
  void ShowGroups(bool keyboard, bool midi, bool routing, bool param_info);
  // The key text of a port (type 2); true when a key drives it.
  bool ShowPortKey(const TMod_CPORT& port);
  void ShowModule(TModule& module);
  void ShowPort(QTreeWidgetItem& node, TMod_CPORT& port);
  void ShowNotePort(QTreeWidgetItem& node, TMod_CPORT& port);
  void FillSources();

  SYNOPSIS_LOOKUPS lookups_;
  TZNGUI_ModListDlg* picker_;
  TModule* current_module_ = nullptr;
  TMod_CPORT* current_port_ = nullptr;
};

// The routing code that a mode index ("(None)", "Single", "Omni") and a source index stand for.
uint32_t SynopsisRoutingCode(int mode, int source);
