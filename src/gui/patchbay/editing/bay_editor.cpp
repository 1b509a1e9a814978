/*
 * Turns gestures and selection commands into requests on the master callback. A command first
 * copies what it needs from the selection or the document, then opens a group where several edits
 * belong together, sends the edits and closes the group. Groups nest: an inner one closes without
 * a restart and the outermost asks for it, while moves and pastes ask for none. The actions pushed
 * here point to the descriptors that Install fills, so undoing a move or a channel window comes
 * back into the lambdas bound there.
 */
#include "gui/patchbay/editing/bay_editor.h"

#include <cmath>

#include "base/master_requests.h"
#include "core/document.h"
#include "framework/module.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/vst/vst_module.h"

namespace {

// The payload is dereferenced without a check, so the action must be a single move; the group
// merge below compares Kind() before it calls this.
BoxMoveData& MoveOf(TZN_UserAction& action) { return *action.Data<std::shared_ptr<BoxMoveData>>(); }
RangeChangeData& RangeOf(TZN_UserAction& action) { return *action.Data<std::shared_ptr<RangeChangeData>>(); }

// Cuts towards zero, so 12.9 gives 12 and -3.7 gives -3; undo data holds whole positions only.
int32_t Whole(float value) { return static_cast<int32_t>(std::trunc(value)); }

// The links of the patch that a test picks, in patch-list order.
std::vector<PATCH_LINK*> LinksWhere(const TZN_Document& document,
                                    const std::function<bool(const PATCH_LINK&)>& picked) {
  // The pointers are gathered before anything is deleted, so callers can delete the links without
  // walking a list that shrinks under them.
  std::vector<PATCH_LINK*> links;
  for (const auto& link : document.links)
    if (picked(*link)) links.push_back(link.get());
  return links;
}

}  // namespace

// A scope guard. Commands declare it before they open their group, so it is destroyed after the
// group has closed and the bay stays frozen through all the edits.
class PatchBayEditor::Batch {
 public:
  explicit Batch(TZNGUI_PatchBayGL& bay) : bay_(bay) { bay_.SetFrozen(true); }
  ~Batch() {
    bay_.SetFrozen(false);
    bay_.Redraw(true);
  }
  // A copy would thaw the bay a second time, while the first guard still counts on it being
  // frozen.
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  TZNGUI_PatchBayGL& bay_;
};

// The bay, the callback and the actions are held by reference and must outlive the editor. The
// installed handlers capture this, so the editor must in turn outlive any undo or redo that runs
// them.
PatchBayEditor::PatchBayEditor(TZNGUI_PatchBayGL& bay, const kd::MasterCallback& master,
                               PatchActions& actions)
    : bay_(bay), master_(master), actions_(actions) {
  Install();
}

void PatchBayEditor::Install() {
  // Builds one handler for a side and a direction. For a window shifted from channel 0 to 8, the
  // undo handler requests 0 and the redo handler 8.
  const auto range = [this](bool inputs, bool undo) {
    return [this, inputs, undo](TZN_UserAction& action) {
      const RangeChangeData& data = RangeOf(action);
      // A variable of its own, not the stored value, because the request writes back the offset in
      // force. If the window does not fit, the box below is numbered by the offset that stayed.
      uint32_t first = undo ? data.old_first : data.new_first;
      if (inputs) {
        master_(kd::MCB_SET_INPUT_CHANNEL_OFFSET, first, false);
      } else {
        master_(kd::MCB_SET_OUTPUT_CHANNEL_OFFSET, first, false);
      }
      // Without a master box there is nothing to renumber, and only the offset changes.
      if (TZNGUI_MasterPatchObjectGL* box = inputs ? bay_.MasterInputsObject() : bay_.MasterOutputsObject())
        box->Renumber(first);
      bay_.Redraw(true);
      return 0;
    };
  };
  // The older step keeps its start and takes the newer end: 0 to 4 followed by 4 to 8 becomes 0 to
  // 8. If 8 to 0 comes next, the end equals the start and both steps go.
  const auto merge_ranges = [](TZN_UserAction& newer, TZN_UserAction& older) -> int {
    RangeChangeData& old = RangeOf(older);
    if (RangeOf(newer).new_first == old.old_first) return MERGE_CANCELLED;
    old.new_first = RangeOf(newer).new_first;
    return MERGE_ABSORBED;
  };
  // The handlers set the recorded positions rather than adding distances, so repeated undo and
  // redo cannot drift.
  const auto move = [this](bool undo) {
    return [this, undo](TZN_UserAction& action) {
      const BoxMoveData& data = MoveOf(action);
      bay_.SetObjectPosition(data.box, undo ? data.old_x : data.new_x, undo ? data.old_y : data.new_y);
      return 0;
    };
  };
  // The moves of one drag fold into one step; a drag back to where it began takes both away.
  const auto merge_moves = [](TZN_UserAction& newer, TZN_UserAction& older) -> int {
    const BoxMoveData& young = MoveOf(newer);
    BoxMoveData& old = MoveOf(older);
    // Moves of different boxes remain separate steps.
    if (young.box != old.box) return MERGE_BOTH_STAY;
    if (young.new_x == old.old_x && young.new_y == old.old_y) return MERGE_CANCELLED;
    old.new_x = young.new_x;
    old.new_y = young.new_y;
    return MERGE_ABSORBED;
  };
  // Two group moves fold only when they hold the same boxes in the same order. This is checked in
  // full before the first merge, because merging changes the older children and a mismatch found
  // halfway would leave some of them folded.
  const auto merge_group_moves = [](TZN_UserAction& newer, TZN_UserAction& older) -> int {
    const auto& young = newer.Children();
    const auto& old = older.Children();
    if (young.size() != old.size()) return MERGE_BOTH_STAY;
    for (size_t i = 0; i < young.size(); ++i) {
      if (young[i]->Kind() != BA_MOVE_MODULE || old[i]->Kind() != BA_MOVE_MODULE ||
          MoveOf(*young[i]).box != MoveOf(*old[i]).box) {
        return MERGE_BOTH_STAY;
      }
    }
    // One pair that is back at its start cancels the whole group; this relies on the boxes of one
    // drag moving together by the same distance.
    bool cancelled = false;
    for (size_t i = 0; i < young.size(); ++i) {
      if (old[i]->Merge(*young[i]) == MERGE_CANCELLED) cancelled = true;
    }
    return cancelled ? MERGE_CANCELLED : MERGE_ABSORBED;
  };
  // Kinds are numbered without gaps from 1000, so BA_SWAP_MODULES, 1010, lands in slot 10, the
  // last of 11. A new kind needs a larger kBayActionKinds.
  const auto at = [this](BayActionKind kind) -> USER_ACTION_DESCRIPTOR& {
    return descriptors_[static_cast<size_t>(kind - kFirstBayAction)];
  };
  // The first handler of an entry is the undo one and the second the redo one. Kinds with neither
  // are used as groups, which carry no data of their own.
  at(BA_CHANGE_INPUT_RANGE) = {"change input range", range(true, true), range(true, false), merge_ranges, {}};
  at(BA_CHANGE_OUTPUT_RANGE) = {
      "change output range", range(false, true), range(false, false), merge_ranges, {}};
  at(BA_MOVE_MODULE) = {"move module", move(true), move(false), merge_moves, {}};
  at(BA_MOVE_MODULES) = {"move modules", {}, {}, merge_group_moves, {}};
  at(BA_CUT_MODULE) = {"cut module", {}, {}, {}, {}};
  at(BA_CUT_MODULES) = {"cut modules", {}, {}, {}, {}};
  at(BA_PASTE_MODULE) = {"paste module", {}, {}, {}, {}};
  at(BA_PASTE_MODULES) = {"paste modules", {}, {}, {}, {}};
  at(BA_DISCONNECT_MODULE) = {"disconnect module", {}, {}, {}, {}};
  at(BA_DISCONNECT_MODULES) = {"disconnect modules", {}, {}, {}, {}};
  at(BA_SWAP_MODULES) = {"swap modules", {}, {}, {}, {}};
}

// ---- Groups ----

void PatchBayEditor::Begin(BayActionKind kind, bool defer_restarts) {
  // Passing false sends no value at all, which leaves a deferral set by an enclosing group in
  // force; only true changes it.
  master_(kd::MCB_BEGIN_ACTION_GROUP, std::make_unique<TZN_UserAction>(kind, Descriptor(kind)),
          defer_restarts ? std::optional<bool>(true) : std::nullopt);
}

void PatchBayEditor::BeginDocumentGroup(PatchActionKind kind, bool defer_restarts) {
  master_(kd::MCB_BEGIN_ACTION_GROUP, actions_.Group(kind),
          defer_restarts ? std::optional<bool>(true) : std::nullopt);
}

// With true, a running engine restarts at once and the deferral ends, so an inner group must pass
// false or the later edits of the outer group would each restart the engine again.
void PatchBayEditor::End(bool restart) { master_(kd::MCB_END_ACTION_GROUP, restart); }

// ---- Gestures ----

void PatchBayEditor::CreateLinks(std::span<const PATCH_LINK> links, bool quiet) {
  // A single link needs no group, since its creation records its own action and restarts by
  // itself. Three links in a group cost one restart instead of three.
  if (links.empty()) return;
  const bool group = links.size() > 1;
  if (group) BeginDocumentGroup(PA_CREATE_LINKS, true);
  for (const PATCH_LINK& link : links)
    master_(kd::MCB_CREATE_LINK, std::make_unique<PATCH_LINK>(link), quiet);
  if (group) End(true);
}

// Only records: the box must already stand at the new position.
void PatchBayEditor::RecordMove(TZNGUI_PatchObjectGL& box, int32_t old_x, int32_t old_y, int32_t new_x,
                                int32_t new_y) {
  auto data = std::make_shared<BoxMoveData>(BoxMoveData{new_x, new_y, old_x, old_y, &box});
  master_(kd::MCB_PUSH_USER_ACTION,
          std::make_unique<TZN_UserAction>(BA_MOVE_MODULE, Descriptor(BA_MOVE_MODULE), std::move(data)));
}

void PatchBayEditor::BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) {
  // The boxes have been moved by the gesture already. No restart is asked for, because a position
  // does not concern the engine.
  if (moves.empty()) return;
  const bool group = moves.size() > 1;
  if (group) Begin(BA_MOVE_MODULES, false);
  for (const PATCH_BOX_MOVE& move : moves) {
    if (move.box) RecordMove(*move.box, move.old_x, move.old_y, move.new_x, move.new_y);
  }
  if (group) End(false);
}

void PatchBayEditor::MoveBox(TZNGUI_PatchObjectGL& box, int32_t dx, int32_t dy) {
  // The old position is read before the move and the new one from the box afterwards, so the
  // record holds where the box really landed, not where the distance should have taken it.
  const int32_t old_x = Whole(box.X);
  const int32_t old_y = Whole(box.Y);
  bay_.MoveObject(&box, dx, dy);
  RecordMove(box, old_x, old_y, Whole(box.X), Whole(box.Y));
}

void PatchBayEditor::ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) {
  // Side 0 is the inputs and any other value the outputs. The offset itself is not set here, only
  // the step recorded.
  const BayActionKind kind = side == 0 ? BA_CHANGE_INPUT_RANGE : BA_CHANGE_OUTPUT_RANGE;
  auto data = std::make_shared<RangeChangeData>(RangeChangeData{new_first, old_first});
  master_(kd::MCB_PUSH_USER_ACTION,
          std::make_unique<TZN_UserAction>(kind, Descriptor(kind), std::move(data)));
}

// Each deletion pushes an action of its own, so a caller that wants a single undo step must have a
// group open.
void PatchBayEditor::DeleteLinksWhere(const std::function<bool(const PATCH_LINK&)>& doomed) {
  TZN_Document* document = master_(kd::MCB_GET_DOCUMENT);
  if (!document) return;
  for (PATCH_LINK* link : LinksWhere(*document, doomed)) master_(kd::MCB_DELETE_LINK, *link);
}

void PatchBayEditor::DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) {
  if (!pin.Owner || !pin.Owner->Module) return;
  const Batch batch(bay_);
  const uint32_t uid = pin.Owner->Module->identity.uniqueId;
  // One pin can stand for several ports: with a first port of 4, slot 2 is port 6.
  const uint32_t port = pin.FirstPort + slot;
  const bool input = pin.IsInput();
  Begin(BA_DISCONNECT_MODULE, true);
  DeleteLinksWhere([&](const PATCH_LINK& link) {
    // A link's src end is the input that receives and its dest end the output that feeds it, which
    // is the reverse of what the names suggest. The whole editor relies on this.
    return input ? link.srcUid == uid && link.srcPin == port : link.destUid == uid && link.destPin == port;
  });
  End(true);
}

// ---- The selection's commands ----

void PatchBayEditor::CopySelection() {
  // With no modules selected the clipboard keeps its earlier content; otherwise it is replaced.
  const ZN_SELECTION& selection = bay_.Selection();
  if (selection.Kind != SELECTION_MODULES || selection.Objects.empty()) return;
  clipboard_.clear();
  for (TZNGUI_PatchObjectGL* box : selection.Boxes()) {
    if (!box->Module) continue;
    const MODLIST_ELEM* entry = master_(kd::MCB_GET_MODULE_ENTRY, *box->Module);
    if (!entry) continue;
    const auto* plugin =
        entry->type == MODLIST_PLUGIN ? dynamic_cast<const TModule_VST*>(box->Module) : nullptr;
    // No links are copied, so a paste brings the modules back unconnected.
    clipboard_.push_back(MODULE_DESCRIPTOR{entry->className, box->Module->identity.name, entry->type,
                                           entry->classId, plugin ? plugin->presetsMode : 0,
                                           box->Module->guiWrapperType, box->Module->followedClockId});
    // Each box overwrites the insert point, so the last one copied decides: a box at (200, 100)
    // leaves it at (250, 150).
    bay_.SetInsertPointWorld(QPointF(box->X + 50, box->Y + 50));
  }
  bay_.SetSelectionKind(selection.Kind);
  bay_.NotifySelection();
}

void PatchBayEditor::CutSelection() {
  const ZN_SELECTION& selection = bay_.Selection();
  if (selection.Kind != SELECTION_MODULES || selection.Objects.empty()) return;
  // The copy must come first, as it reads the modules and their list entries that the deletions
  // take away.
  CopySelection();
  const Batch batch(bay_);
  // The modules are taken once each, from a copy: a deletion that fails leaves its box selected.
  const std::vector<TZNGUI_PatchObjectGL*> boxes = selection.Boxes();
  const bool outer = boxes.size() > 1;
  if (outer) Begin(BA_CUT_MODULES, true);
  // One inner group holds all the deletions; the outer one is added only for several boxes.
  Begin(BA_CUT_MODULE, true);
  for (TZNGUI_PatchObjectGL* box : boxes) {
    if (box->Module) master_(kd::MCB_DELETE_MODULE, *box->Module);
  }
  End(!outer);
  if (outer) End(true);
}

void PatchBayEditor::PasteClipboard() {
  if (clipboard_.empty()) return;
  const Batch batch(bay_);
  const bool outer = clipboard_.size() > 1;
  // No deferral is asked for: each creation decides itself whether the engine must restart.
  if (outer) Begin(BA_PASTE_MODULES, false);
  bay_.ClearSelection(true, true);
  Begin(BA_PASTE_MODULE, false);
  // The clipboard is left as it is, so it can be pasted again; the creation makes the names
  // unique.
  for (const MODULE_DESCRIPTOR& descriptor : clipboard_)
    master_(kd::MCB_CREATE_MODULE_FROM_DESCRIPTOR, descriptor);
  End(false);
  if (outer) End(false);
}

void PatchBayEditor::DeleteSelection() {
  const ZN_SELECTION& selection = bay_.Selection();
  const Batch batch(bay_);
  switch (selection.Kind) {
    case SELECTION_MODULES: {
      const std::vector<TZNGUI_PatchObjectGL*> boxes = selection.Boxes();
      const bool group = boxes.size() > 1;
      if (group) BeginDocumentGroup(PA_DELETE_MODULES, true);
      for (TZNGUI_PatchObjectGL* box : boxes) {
        if (box->Module) master_(kd::MCB_DELETE_MODULE, *box->Module);
      }
      if (group) End(true);
      break;
    }
    // The master's deletion opens its own group and powers the engine off itself, so none is
    // needed here.
    case SELECTION_MASTER:
      master_(kd::MCB_DELETE_MASTER);
      break;
    case SELECTION_LINKS: {
      std::vector<PATCH_LINK*> links;
      // The patch links are collected before the first deletion, since deleting a link also takes
      // its wire out of the bay.
      for (TZNGUI_PatchLinkGL* link : selection.Links()) links.push_back(link->Link);
      const bool group = links.size() > 1;
      if (group) BeginDocumentGroup(PA_DELETE_LINKS, true);
      for (PATCH_LINK* link : links) master_(kd::MCB_DELETE_LINK, *link);
      if (group) End(true);
      break;
    }
    default:
      break;
  }
}

void PatchBayEditor::SwapSelection() {
  const std::vector<TZNGUI_PatchObjectGL*> boxes = bay_.Selection().Boxes();
  if (bay_.Selection().Kind != SELECTION_MODULES || boxes.size() != 2) return;
  TZN_Document* document = master_(kd::MCB_GET_DOCUMENT);
  TZNGUI_PatchObjectGL& a = *boxes[0];
  TZNGUI_PatchObjectGL& b = *boxes[1];
  if (!document || !a.Module || !b.Module) return;
  const uint32_t uid_a = a.Module->identity.uniqueId;
  const uint32_t uid_b = b.Module->identity.uniqueId;
  const Batch batch(bay_);
  Begin(BA_SWAP_MODULES, true);
  // Each module's links, its inputs' first, copied and taken out.
  struct Kept {
    PATCH_LINK copy;
    bool receiving;
  };
  // Copies are kept because the deletion hands the link itself to its undo action.
  const auto take = [&](uint32_t uid) {
    std::vector<Kept> kept;
    std::vector<PATCH_LINK*> doomed =
        LinksWhere(*document, [uid](const PATCH_LINK& l) { return l.srcUid == uid; });
    for (PATCH_LINK* link : doomed) kept.push_back({*link, true});
    for (PATCH_LINK* link : LinksWhere(*document, [uid](const PATCH_LINK& l) { return l.destUid == uid; })) {
      kept.push_back({*link, false});
      doomed.push_back(link);
    }
    for (PATCH_LINK* link : doomed) master_(kd::MCB_DELETE_LINK, *link);
    return kept;
  };
  // Both modules are stripped before either gets links; otherwise the second pass would pick up
  // links just given. A link between the two is found in the first pass only, as it is gone by the
  // second.
  const std::vector<Kept> of_a = take(uid_a);
  const std::vector<Kept> of_b = take(uid_b);
  // The first box's old place is saved because it moves first. With boxes at (100, 50) and (300,
  // 80), the first moves by (200, 30), then the second by (-200, -30).
  const int32_t ax = Whole(a.X), ay = Whole(a.Y);
  MoveBox(a, Whole(b.X) - ax, Whole(b.Y) - ay);
  MoveBox(b, ax - Whole(b.X), ay - Whole(b.Y));
  // The other module takes each link at the same port; a port it lacks, or a link that ran between the two
  // (now a loop), is refused without a word.
  const auto give = [&](const std::vector<Kept>& kept, uint32_t to) {
    for (const Kept& link : kept) {
      // Only the end that belonged to the old module changes: input 1 of module 3 becomes input 1
      // of module 5, and the far end stays.
      auto moved = std::make_unique<PATCH_LINK>(link.copy);
      moved->mark = 0;
      (link.receiving ? moved->srcUid : moved->destUid) = to;
      master_(kd::MCB_CREATE_LINK, std::move(moved), true);
    }
  };
  give(of_a, uid_b);
  give(of_b, uid_a);
  End(true);
  bay_.ClearSelection(true, true);
}

void PatchBayEditor::DisconnectModule(TModule& module, bool unplug_only) {
  TZN_Document* document = master_(kd::MCB_GET_DOCUMENT);
  if (!document) return;
  const uint32_t uid = module.identity.uniqueId;
  if (unplug_only) {
    DeleteLinksWhere([uid](const PATCH_LINK& link) { return link.srcUid == uid; });
    DeleteLinksWhere([uid](const PATCH_LINK& link) { return link.destUid == uid; });
    return;
  }
  // What fed input n and what listened to output n, for every n that has both.
  std::vector<PATCH_LINK> feeders;
  std::vector<PATCH_LINK> listeners;
  // An input without a feeder is passed over, and one numbered beyond the last output has no
  // partner: with four inputs and two outputs, inputs 2 and 3 just lose their links.
  for (uint32_t input = 0; input < module.audioInputs.size(); ++input) {
    const std::vector<PATCH_LINK*> fed = LinksWhere(*document, [uid, input](const PATCH_LINK& link) {
      return link.srcUid == uid && link.srcPin == input;
    });
    if (fed.empty()) continue;
    std::vector<PATCH_LINK> heard;
    if (input < module.audioOutputs.size()) {
      for (PATCH_LINK* link : LinksWhere(*document, [uid, input](const PATCH_LINK& l) {
             return l.destUid == uid && l.destPin == input;
           })) {
        heard.push_back(*link);
      }
    }
    for (PATCH_LINK* link : fed) {
      if (!heard.empty()) feeders.push_back(*link);
      master_(kd::MCB_DELETE_LINK, *link);
    }
    // Added once an input, outside the loop over its feeders, so several feeders do not double the
    // listeners.
    listeners.insert(listeners.end(), heard.begin(), heard.end());
  }
  // The output links were only copied so far. This removes them all, including those of outputs
  // whose input had no feeder.
  DeleteLinksWhere([uid](const PATCH_LINK& link) { return link.destUid == uid; });
  // Each feeder is joined to each listener of the same number, so two feeders and three listeners
  // give six links. If output 0 of module 2 fed input 0 here, and output 0 here fed input 1 of
  // module 6, the new link has src 6, pin 1 and dest 2, pin 0.
  for (const PATCH_LINK& feeder : feeders) {
    for (const PATCH_LINK& listener : listeners) {
      if (listener.destPin != feeder.srcPin) continue;
      auto bridge = std::make_unique<PATCH_LINK>();
      bridge->srcUid = listener.srcUid;
      bridge->srcPin = listener.srcPin;
      bridge->destUid = feeder.destUid;
      bridge->destPin = feeder.destPin;
      master_(kd::MCB_CREATE_LINK, std::move(bridge), true);
    }
  }
}

void PatchBayEditor::DisconnectSelection(bool unplug_only) {
  if (bay_.Selection().Kind != SELECTION_MODULES) return;
  const std::vector<TZNGUI_PatchObjectGL*> boxes = bay_.Selection().Boxes();
  if (boxes.empty()) return;
  const Batch batch(bay_);
  const bool outer = boxes.size() > 1;
  if (outer) Begin(BA_DISCONNECT_MODULES, true);
  // Each pass reads the links afresh, so neighbours work too: in A to X to Y to B, taking out X
  // leaves A to Y to B, and taking out Y then leaves A to B.
  for (TZNGUI_PatchObjectGL* box : boxes) {
    if (!box->Module) continue;
    Begin(BA_DISCONNECT_MODULE, true);
    DisconnectModule(*box->Module, unplug_only);
    End(!outer);
  }
  if (outer) End(true);
}
