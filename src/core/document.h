// One live file: its modules (owned here), the links between them, the master module, the audio format
// record and the map of engine channels, the musical scale, the timecode settings, the file's information
// and the undo history. GUI thread; while a patch runs the audio thread reads the token and, through the
// master, the lists the master built from these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/audio_token.h"
#include "core/livefile/live_file_kept.h"
#include "core/user_action.h"
#include "framework/module_list.h"
#include "framework/patch_list.h"
#include "midi/meta_sequencer.h"
#include "midi/musical_scale.h"

class TModule;
class TMaster;
class TMod_CLOCK;

// What the document-information dialog shows and the live file keeps.
struct DOCUMENT_INFO {
  std::string title;
  std::string author;
  std::string comments;
  std::string version;
  std::string creation;  // the creation date, as text
};

// The two generations of live files: the root element decides, and a file is written back in its own.
enum DocumentGeneration : uint32_t {
  GENERATION_LEGACY = 0,
  GENERATION_CURRENT = 1,
};

class TZN_Document final : public MetaDocument {
 public:
  explicit TZN_Document(UndoHistory::Listener undo_listener = {});
  ~TZN_Document() override;
  TZN_Document(const TZN_Document&) = delete;
  TZN_Document& operator=(const TZN_Document&) = delete;

  // Takes a module; the document destroys it, after its Release, unless it is given back out first.
  TModule* Adopt(std::unique_ptr<TModule> module);
  // Hands a module out (to an undo action that keeps it while it is out of the document).
  std::unique_ptr<TModule> Surrender(TModule* module);
  bool Owns(const TModule* module) const;

  // A unique id for a new module: above every id this document has held, so that an id is never reused
  // while snapshots or remote targets may still name the module that had it.
  uint32_t NextModuleUid();
  void NoteModuleUid(uint32_t uid);

  // The undo history, limited by "CORE-EditorUndoHistorySize".
  void PushUserAction(std::unique_ptr<TZN_UserAction> action);
  void BeginActionGroup(std::unique_ptr<TZN_UserAction> group);
  void EndActionGroup();
  int Undo(TZN_UserAction* action) { return history.Undo(action); }
  int Redo(TZN_UserAction* action) { return history.Redo(action); }

  // Adds a link when it joins two modules of the document within their ports, is new, and closes no loop;
  // null (and the link dropped) otherwise, with `closes_loop` telling a loop from the other refusals.
  PATCH_LINK* AddCheckedLink(std::unique_ptr<PATCH_LINK> link, bool* closes_loop = nullptr);

  // The number of input channels the grid uses.
  uint32_t CountInputChannels() const;

  // What the meta sequencer reads of the document.
  TModule* MasterModule() const override;
  TZN_ModuleList* ModuleList() const override { return const_cast<TZN_ModuleList*>(&modules); }
  TMod_CLOCK* MasterClock() const override { return clock; }
  void SetMusicalScale(std::unique_ptr<MUSICAL_SCALE> new_scale) override { scale = std::move(new_scale); }
  uint32_t TimecodeFormat() const override { return timecode_format; }
  double TimecodeOffset() const override { return timecode_offset; }

  std::string file_path;  // empty until saved or loaded
  DOCUMENT_INFO info;
  uint32_t generation = GENERATION_CURRENT;
  uint32_t format_version = 1;
  bool tutorial = false;  // the maker's tutorial files show their comments on opening
  TMaster* master = nullptr;
  TMod_CLOCK* clock = nullptr;
  TModule* focused = nullptr;
  TZN_ModuleList modules;
  TZN_PatchList links;
  CONNECTION_GRID grid;
  AUDIO_TOKEN token;
  std::unique_ptr<MUSICAL_SCALE> scale;  // null: the default scale applies
  uint32_t timecode_format = 0;
  double timecode_offset = 0.0;  // ms
  UndoHistory history;
  // What the live file holds that no part of the program reads yet, written back as it was read.
  LIVEFILE_KEPT kept;

 private:
  std::vector<std::unique_ptr<TModule>> owned_;
  uint32_t highest_uid_ = 9;
};
