// The engine's services around note ports: their effect chains, the MIDI interlinks between modules, the
// MIDI keyboard's focus and the host's module events.
#include <tinyxml.h>

#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "midi/engine/midi_brain.h"
#include "midi/event_sequencer.h"
#include "midi/midi_effect_chain.h"

namespace {
// Gives each note port its effect chain, joins modules in pairs by interlink records, and keeps
// one mapping outside the slot table for the port that has the keyboard. The engine owns the
// interlinks and publishes each through an atomic pointer in its source module, so a record is
// filled before it is published and kept after it is withdrawn. The keyboard's focus mapping
// depends on the focused port and the keyboard's device and channel: a change to either takes the
// old mapping down before MakeFocusMapping builds the next. OnModuleEvent silences links and
// mappings on removal and deletes them on destruction.
constexpr const char* kEffectClasses[] = {"MSGFILTER", "NOTESRANGE", "NOTESTRANSPOSE", "NOTESVELOCITY"};

// Null for a module without note ports. Only the first port counts here: effects are saved for it
// alone, and the note-offs of an interlink go to it.
TMod_NPORT* FirstNotePort(const TModule& module) {
  return module.notePorts.empty() ? nullptr : module.notePorts.front().get();
}
}  // namespace

// Gives null for a class outside kEffectClasses, or when no factory service is set;
// RegisterNotePort then simply inserts nothing for that class.
std::unique_ptr<TMod_MIDIFX> TZN_MIDIBrain::CreateMIDIEffect(std::string_view class_id) {
  return kd::GuardedStepOr(
      "MIDI-ENGINE CREATE MIDI EFFECT",
      [&]() -> std::unique_ptr<TMod_MIDIFX> {
        const bool known = std::find(std::begin(kEffectClasses), std::end(kEffectClasses), class_id) !=
                           std::end(kEffectClasses);
        if (!known || !services_.createEffect) return nullptr;
        return services_.createEffect(class_id);
      },
      nullptr);
}

void TZN_MIDIBrain::RegisterNotePort(TMod_NPORT& port) {
  kd::GuardedAction("MIDI-ENGINE REGISTER NPORT", [&] {
    for (const char* id : kEffectClasses) {
      // The released effect belongs to the port's chain from here on; UnregisterNotePort deletes
      // it.
      if (auto effect = CreateMIDIEffect(id)) TMod_MIDIFX::InsertIntoChain(*effect.release(), port, ZN_NONE);
    }
  });
}

void TZN_MIDIBrain::UnregisterNotePort(TMod_NPORT& port) {
  kd::GuardedAction("MIDI-ENGINE UNREGISTER NPORT", [&] {
    TMod_MIDIFX* effect = port.midiEffects;
    // The port lets go of the chain before the first delete, so it never points at a freed effect.
    // The loop reads `next` before it deletes for the same reason.
    port.midiEffects = nullptr;
    while (effect) {
      TMod_MIDIFX* next = effect->next;
      delete effect;
      effect = next;
    }
  });
}

// Returns the sum of what the effects' LoadXML calls report, and 0 for an absent section. Modules
// that are not found or have no note port, and classes that the port lacks, are passed over
// without counting as failures.
int TZN_MIDIBrain::LoadEffectsXML(const TiXmlElement* section) {
  if (!section) return 0;
  return kd::GuardedStepOr(
      "MIDI-ENGINE LOAD EFFECTS FROM XML",
      [&] {
        int failures = 0;
        for (const TiXmlElement* m = TXMLGate::FirstChild(section, "module"); m;
             m = TXMLGate::NextSibling(m, "module")) {
          uint32_t uid = ZN_NONE;
          TXMLGate::GetUIntAttrOrNoneDef(m, "uid", uid, ZN_NONE);
          TModule* module = uid == ZN_NONE ? nullptr : core_(kd::CCB_FIND_MODULE_BY_UID, uid);
          TMod_NPORT* port = module ? FirstNotePort(*module) : nullptr;
          if (!port) continue;
          for (const TiXmlElement* e = TXMLGate::FirstChild(m, "MIDI-effect"); e;
               e = TXMLGate::NextSibling(e, "MIDI-effect")) {
            const std::string_view cls = TXMLGate::RawAttr(e, "class");
            // The settings go into an effect that the port already has, matched by class; none is
            // created here, so the port must have been registered before the load.
            for (TMod_MIDIFX* fx = port->midiEffects; fx; fx = fx->next) {
              if (fx->classId == cls) {
                failures += fx->LoadXML(*e);
                break;
              }
            }
          }
        }
        return failures;
      },
      1);
}

// The uid written here is the key by which LoadEffectsXML finds the module again. A module with a
// note port gets its element even when no effect has anything to save.
std::unique_ptr<TiXmlElement> TZN_MIDIBrain::SaveEffectsXML(const std::vector<TModule*>& modules) const {
  auto section = std::make_unique<TiXmlElement>("MIDI-effects");
  for (const TModule* module : modules) {
    const TMod_NPORT* port = module ? FirstNotePort(*module) : nullptr;
    if (!port) continue;
    auto* element = TXMLGate::NewElement(section.get(), "module");
    TXMLGate::SetUIntAttr(element, "uid", module->identity.uniqueId);
    for (TMod_MIDIFX* fx = port->midiEffects; fx; fx = fx->next)
      if (auto saved = fx->SaveXML()) element->LinkEndChild(saved.release());
  }
  return section;
}

// The first match is the only one, since CreateInterlink lets a module be the source of one link
// at most.
MIDI_INTERLINK* TZN_MIDIBrain::FindInterlinkBySource(const TModule& module) const {
  for (const auto& link : interlinks_)
    if (link->source == &module) return link.get();
  return nullptr;
}

MIDI_INTERLINK* TZN_MIDIBrain::FindInterlinkByDest(const TModule& module) const {
  for (const auto& link : interlinks_)
    if (link->destination == &module) return link.get();
  return nullptr;
}

// A module may be the source of one link and the destination of one: A to B and B to C can stand
// together, but beside A to B both A to C and C to B are refused. Returns 1 for a refusal and 0
// for a new link.
int TZN_MIDIBrain::CreateInterlink(TModule& source, TModule& destination) {
  if (FindInterlinkBySource(source) || FindInterlinkByDest(destination) || &source == &destination) return 1;
  if (!services_.isPluginModule || !services_.isPluginModule(source)) return 1;
  auto link = std::make_unique<MIDI_INTERLINK>();
  link->source = &source;
  link->destination = &destination;
  // The vector holds pointers, so the record keeps its address when the vector grows or other
  // links are erased.
  MIDI_INTERLINK* record = link.get();
  interlinks_.push_back(std::move(link));
  // Published last: whoever reads the pointer finds both ends set, and the record is already owned
  // by `interlinks_`.
  source.midiInterlink.exchange(record, std::memory_order_acq_rel);
  return 0;
}

// `index` must be below the size of `interlinks_`. The entries behind it move down by one, which
// is why the callers loop from the end.
void TZN_MIDIBrain::RemoveInterlink(size_t index) {
  std::unique_ptr<MIDI_INTERLINK> link = std::move(interlinks_[index]);
  interlinks_.erase(interlinks_.begin() + static_cast<std::ptrdiff_t>(index));
  // The source loses the link before the note-offs go out. In the other order a note started in
  // between would stay held at the destination.
  link->source->midiInterlink.exchange(nullptr, std::memory_order_acq_rel);
  SendAllNotesOff(FirstNotePort(*link->destination));
  // The source's processing may still hold the record: it lives until the engine is reset.
  deletedInterlinks_.push_back(std::move(link));
}

void TZN_MIDIBrain::DeleteInterlinksFrom(const TModule& module) {
  // Counting down keeps the indices still to be visited valid after an erase, and the test before
  // the decrement lets the unsigned index end at 0.
  for (size_t i = interlinks_.size(); i-- > 0;)
    if (interlinks_[i]->source == &module) RemoveInterlink(i);
}

void TZN_MIDIBrain::DeleteInterlinksOf(const TModule& module) {
  for (size_t i = interlinks_.size(); i-- > 0;)
    if (interlinks_[i]->source == &module || interlinks_[i]->destination == &module) RemoveInterlink(i);
}

// The link stays published and listed and only its flag changes, so a module that is taken out and
// put back finds its links again.
void TZN_MIDIBrain::SetModuleInterlinksActive(const TModule& module, bool active) {
  for (const auto& link : interlinks_) {
    if (link->source != &module && link->destination != &module) continue;
    link->active.store(active, std::memory_order_release);
    // Notes still held through the link would not get their note-offs by that way any more, so
    // they are released here.
    if (!active) SendAllNotesOff(FirstNotePort(*link->destination));
  }
}

// Unlike RemoveInterlink this frees the records at once, the withdrawn ones included, so no
// source's processing may still hold one. The sources themselves must still exist, as their
// pointers are reset first.
void TZN_MIDIBrain::ClearInterlinks() {
  for (const auto& link : interlinks_)
    link->source->midiInterlink.exchange(nullptr, std::memory_order_acq_rel);
  interlinks_.clear();
  deletedInterlinks_.clear();
}

int TZN_MIDIBrain::LoadInterlinksXML(const TiXmlElement* section) {
  if (!section) return 0;
  return kd::GuardedStepOr(
      "MIDI-ENGINE LOAD INTERLINKS FROM XML",
      [&] {
        int failures = 0;
        for (const TiXmlElement* e = TXMLGate::FirstChild(section, "MIDI-interlink"); e;
             e = TXMLGate::NextSibling(e, "MIDI-interlink")) {
          uint32_t src = ZN_NONE, dest = ZN_NONE;
          TXMLGate::GetUIntAttrOrNoneDef(e, "src_uid", src, ZN_NONE);
          TXMLGate::GetUIntAttrOrNoneDef(e, "dest_uid", dest, ZN_NONE);
          TModule* source = src == ZN_NONE ? nullptr : core_(kd::CCB_FIND_MODULE_BY_UID, src);
          TModule* destination = dest == ZN_NONE ? nullptr : core_(kd::CCB_FIND_MODULE_BY_UID, dest);
          // A link with a missing end is skipped silently; one that CreateInterlink refuses counts
          // as a failure.
          if (source && destination) failures += CreateInterlink(*source, *destination);
        }
        return failures;
      },
      1);
}

std::unique_ptr<TiXmlElement> TZN_MIDIBrain::SaveInterlinksXML(
    const std::function<bool(const TModule&)>& in_document) const {
  auto section = std::make_unique<TiXmlElement>("MIDI-interlinks");
  // An empty `in_document` lets every link through.
  for (const auto& link : interlinks_) {
    // A link with an end kept only for undo would come back joining modules that are not in the patch.
    if (in_document && (!in_document(*link->source) || !in_document(*link->destination))) continue;
    auto* element = TXMLGate::NewElement(section.get(), "MIDI-interlink");
    TXMLGate::SetUIntAttr(element, "src_uid", link->source->identity.uniqueId);
    TXMLGate::SetUIntAttr(element, "dest_uid", link->destination->identity.uniqueId);
  }
  return section;
}

// `value` is device x 16 + channel: 35 sets device 2, channel 3. A value of 128 or more, such as
// kMidiNoDeviceChannel, leaves the keyboard without a device.
void TZN_MIDIBrain::SetKeyboardChannel(uint32_t value) {
  const uint32_t device = KeyboardDevice();
  // The note-offs need the old device and channel, so they go out before the stores below replace
  // them.
  if (device != ZN_NONE) SendNotesOff(device, KeyboardChannel(), events_.Now(), nullptr);
  const bool set = value < 128;
  keyboardDevice_.store(set ? value / 16 : ZN_NONE, std::memory_order_relaxed);
  keyboardChannel_.store(set ? value % 16 : ZN_NONE, std::memory_order_relaxed);
  // The focused port is played from the new channel at once, as it would be had it been focused after it.
  if (!focusPort_) return;
  // The focus mapping is in neither `mappings_` nor the slot table, so this pointer is its sole
  // owner. It is retired and not deleted, because an input thread may be using it.
  if (MIDI_MAPPING* focus = focusMapping_.exchange(nullptr, std::memory_order_seq_cst))
    Retire(std::unique_ptr<MIDI_MAPPING>(focus));
  MakeFocusMapping();
}

// A null port drops the focus. Calling again with the focused port changes nothing, so the
// mapping, the held notes and the lock all stay.
void TZN_MIDIBrain::SetKeyboardFocus(TModule* module, TMod_NPORT* port) {
  if (port && port == focusPort_) return;
  if (!port && !focusPort_) return;
  const uint32_t device = KeyboardDevice(), channel = KeyboardChannel();
  if (focusPort_) {
    MIDI_MAPPING* focus = focusMapping_.load(std::memory_order_acquire);
    // The held notes are released while the mapping is still in place, as it is what SendNotesOff
    // is given to work on.
    if (focus && device != ZN_NONE) SendNotesOff(device, channel, events_.Now(), focus);
    focusMapping_.store(nullptr, std::memory_order_seq_cst);
    if (focus) Retire(std::unique_ptr<MIDI_MAPPING>(focus));
    // The lock falls with the old focus, so a caller that wants one has to set it after this call.
    keyboardLock_ = nullptr;
  }
  focusPort_ = port;
  focusModule_ = port ? module : nullptr;
  MakeFocusMapping();
}

// `focusMapping_` must be null on entry, or the store at the end would lose the record it held;
// both callers take the old one out first. Without a keyboard device nothing is made, and
// SetKeyboardChannel calls again once there is one.
void TZN_MIDIBrain::MakeFocusMapping() {
  const uint32_t device = KeyboardDevice(), channel = KeyboardChannel();
  if (!focusPort_ || !focusModule_ || device == ZN_NONE) return;
  if (TMod_NPORT* first = FirstNotePort(*focusModule_)) {
    for (const MIDI_MAPPING* m : mappings_) {
      if (m->port != first) continue;
      // For device 2, channel 3 a device-wide mapping with code 130 or a channel-wide one with
      // code 35 counts. A second path to the port would play every note twice.
      if ((m->kind == MMK_DEVICE_WIDE && m->code == 128 + device) ||
          (m->kind == MMK_CHANNEL_WIDE && m->code == device * 16 + channel))
        return;  // the keyboard already reaches it
    }
  }
  const bool midi_port = focusPort_->type == CPT_MIDI;
  // The record is neither linked nor listed, so it is never saved or counted. SelectMidiConverter
  // gives it the channel forwarder for a MIDI port and no converter for a note port.
  auto focus = NewMapping(focusModule_, focusPort_, device * 16 + channel,
                          midi_port ? MCM_MIDI_PORT_CHANNEL : MCM_NOTE_PORT_CHANNEL_INERT, MMK_CHANNEL_WIDE,
                          midi_port ? 1 : 0);
  focusMapping_.store(focus.release(), std::memory_order_seq_cst);
}

void TZN_MIDIBrain::OnModuleEvent(uint32_t event, TModule& module) {
  switch (event) {
    // The removed module may come back, so its mappings and links are kept and only switched off;
    // the next case switches them on again.
    case kd::MODULE_REMOVED:
      if (keyboardLock_ == &module) SetKeyboardFocus(nullptr, nullptr);
      SetModuleMappingsActive(module, false);
      SetModuleInterlinksActive(module, false);
      break;
    case kd::MODULE_ADDED:
      SetModuleMappingsActive(module, true);
      SetModuleInterlinksActive(module, true);
      break;
    // Mappings, interlinks and the focus hold plain pointers to the module and its ports, so all
    // of them have to go before it does.
    case kd::MODULE_DESTROYING:
      if (focusPort_ && FirstNotePort(module) == focusPort_) SetKeyboardFocus(nullptr, nullptr);
      DeleteModuleMappings(module);
      DeleteInterlinksOf(module);
      break;
    default:
      break;
  }
}
