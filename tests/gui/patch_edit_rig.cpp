/*
 * Stands in for the window around the patch operations: a host keeps boxes, wires, panels and
 * events in plain containers, and a rig joins it to the operations and a core. A test edits
 * through the rig; the operations change the document and call the host, which updates its
 * containers and checks that no module shows two boxes and no link is drawn twice. The picture
 * then reads the document and the containers together, so a state before an edit can be compared
 * with the one after its undo or redo.
 */
#include "gui/patch_edit_rig.h"

#include "base/master_requests.h"
#include "core/document.h"
#include "framework/module.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "modules/masters/master.h"

namespace kd::test {

std::unique_ptr<DetachedBox> RecordingEditHost::DetachModuleBox(TModule& module) {
  // A detached box lives only in the returned object, so the module's slot is free until the box
  // is attached again. A module without a box gives null.
  const auto found = boxes.find(&module);
  if (found == boxes.end()) return nullptr;
  auto box = std::make_unique<Box>(*this, found->second);
  boxes.erase(found);
  return box;
}

void RecordingEditHost::AttachModuleBox(TModule& module, std::unique_ptr<DetachedBox> box) {
  // The reference cast throws if the box is of another kind. Only the position is copied back; the
  // box itself dies with the call and lowers the detached count.
  auto& kept = dynamic_cast<Box&>(*box);
  EXPECT_FALSE(boxes.contains(&module)) << "a module shows one box";
  boxes[&module] = kept.at;
}

int RecordingEditHost::CreateMasterBoxes(TMaster&) {
  // Anything but 0 reports failure here, and the flag stays as it was.
  if (refuse_boxes) return 1;
  master_boxes = true;
  return 0;
}

int RecordingEditHost::AddLinkWire(PATCH_LINK& link) {
  if (refuse_boxes) return 1;
  // The set is keyed by address, so the same link must lose its wire before it can be drawn again.
  EXPECT_TRUE(wires.insert(&link).second) << "a link is drawn once";
  return 0;
}

void RecordingEditHost::SetModuleWrapper(TModule& module, uint32_t wrapper_type) {
  SetModuleGUIWrapper(&module, wrapper_type);
}

std::optional<GUI_PLACE> RecordingEditHost::ReleasePanels(TModule& module) {
  // The GUI is destroyed even when no place is recorded. The place is copied before the erase,
  // which would leave the iterator dangling.
  module.DestroyGUI();
  const auto found = panels.find(&module);
  if (found == panels.end()) return std::nullopt;
  const GUI_PLACE place = found->second;
  panels.erase(found);
  return place;
}

void RecordingEditHost::ReleaseFocusedModule() {
  ++focus_releases;
  if (document) document->focused = nullptr;
}

void RecordingEditHost::BroadcastModuleEvent(ModuleEvent event, TModule& module) {
  // Id and name are copied, so the record stays readable after the module is gone. It is written
  // before the listener runs, so events that the listener causes come after it.
  events.emplace_back(event, module.identity.uniqueId, module.identity.name);
  if (on_event) on_event(event, module);
}

int RecordingEditHost::PowerOff() {
  ++power_offs;
  // With a callback set, the engine stops only if the callback clears the flag itself. Without
  // one, a result other than 0 leaves it running.
  if (on_power_off) return on_power_off();
  if (power_off_result == 0) running = false;
  return power_off_result;
}

bool RecordingEditHost::AddModuleBox(TModule& module, PATCH_POINT at) {
  if (refuse_boxes) return false;
  boxes[&module] = at;
  return true;
}

PATCH_POINT RecordingEditHost::NextInsertPoint() {
  // Points step to the right, (100,200), (125,200), (150,200), so that modules inserted in turn
  // can be told apart by position.
  const PATCH_POINT at{next_x, 200};
  next_x += 25;
  return at;
}

uint32_t RecordingEditHost::AskWrapper(TModule&, uint32_t type) {
  wrapper_questions.push_back(type);
  return wrapper_answer;
}

void RecordingEditHost::RestartEngine() {
  ++restarts;
  if (on_restart) on_restart();
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The tuple holds the
// receiver first, but the feeder is printed first: (0, 1, 5, 0) reads "link 5:0 -> 0:1".
void PrintTo(const PatchPicture& picture, std::ostream* out) {
  *out << "master " << picture.master << " offsets " << picture.input_offset << "/" << picture.output_offset
       << "\n";
  for (const std::string& module : picture.modules) *out << "  " << module << "\n";
  for (const auto& [receiver, input, feeder, output] : picture.links)
    *out << "  link " << feeder << ":" << output << " -> " << receiver << ":" << input << "\n";
}

PatchEditRig::PatchEditRig() {
  master.Serve(MCB_UPDATE_UNDO_REDO, [this](TZN_UserAction* undo, TZN_UserAction* redo) {
    undo_caption = undo ? "Undo " + undo->Caption() : "Undo";
    redo_caption = redo ? "Redo " + redo->Caption() : "Redo";
  });
  operations.Serve(master);
  operations.SetCore(&zarnow);
  host.document = &zarnow.NewDocument();
}

// The body runs before any member is destroyed, so boxes released with the history can still count
// themselves out in the host.
PatchEditRig::~PatchEditRig() { zarnow.CloseDocument(); }

TMaster* PatchEditRig::CreateMaster(std::string_view class_name) {
  return operations.CreateMaster(class_name, false);
}

TModule* PatchEditRig::Create(std::string_view class_id) {
  const PLUGLIST_ELEM* entry = zarnow.FindPluginByClass(CATALOGUE_INTERNAL, class_id, 0);
  EXPECT_NE(entry, nullptr) << class_id;
  if (!entry) return nullptr;
  return operations.CreateModule(CATALOGUE_INTERNAL, *entry);
}

PATCH_LINK* PatchEditRig::Link(End feeder, uint32_t output, End receiver, uint32_t input, bool quiet) {
  auto link = std::make_unique<PATCH_LINK>();
  // The src fields name the receiving end and the dest fields the feeding end. Link(7, 0, 0, 1)
  // stores srcUid 0, srcPin 1, destUid 7 and destPin 0.
  link->srcUid = receiver.uid;
  link->srcPin = input;
  link->destUid = feeder.uid;
  link->destPin = output;
  return operations.CreateLink(std::move(link), quiet);
}

PATCH_LINK* PatchEditRig::FindLink(End feeder, uint32_t output, End receiver, uint32_t input) const {
  for (const auto& link : zarnow.Document()->links) {
    if (link->srcUid == receiver.uid && link->srcPin == input && link->destUid == feeder.uid &&
        link->destPin == output)
      return link.get();
  }
  return nullptr;
}

int PatchEditRig::Undo() { return operations.UndoCommand(Document().history.UndoAction()); }
int PatchEditRig::Redo() { return operations.RedoCommand(Document().history.RedoAction()); }

PatchPicture PatchEditRig::Picture() {
  PatchPicture picture;
  TZN_Document& document = Document();
  if (document.master) {
    const MODLIST_ELEM* entry = document.modules.FindElemByUID(0);
    picture.master = entry ? entry->className : "?";
    EXPECT_TRUE(host.master_boxes) << "the master shows its boxes";
  }
  for (const auto& element : document.modules) {
    const TModule& module = *element->module;
    // The master sits in the module list under id 0; it has its own field in the picture and no
    // entry in the host's box map.
    if (module.identity.uniqueId == 0) continue;
    EXPECT_TRUE(document.Owns(&module)) << module.identity.name;
    const auto box = host.boxes.find(&module);
    std::string text = std::to_string(module.identity.uniqueId) + " " + element->className + " " +
                       module.identity.name + " " + std::to_string(module.guiWrapperType);
    text += box == host.boxes.end()
                ? " no box"
                : " " + std::to_string(box->second.x) + "," + std::to_string(box->second.y);
    picture.modules.push_back(text);
  }
  // The loop shows modules that lack a box as "no box"; the count catches the reverse, a box left
  // behind by a deleted module, such as 3 boxes for 2 modules.
  EXPECT_EQ(host.boxes.size(), picture.modules.size()) << "every box shows a module of the document";
  for (const auto& link : document.links) {
    picture.links.emplace(link->srcUid, link->srcPin, link->destUid, link->destPin);
    EXPECT_TRUE(host.wires.contains(link.get())) << "every link is drawn";
  }
  EXPECT_EQ(host.wires.size(), document.links.Count());
  picture.input_offset = document.grid.input_offset;
  picture.output_offset = document.grid.output_offset;
  return picture;
}

}  // namespace kd::test
