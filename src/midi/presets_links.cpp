/*
 * Lets one link port drive the presets ports of several modules, and lets the links be edited
 * while audio runs. There are two lists: the audio side walks the active one, while an edit fills
 * the spare through GetPresetsLinksCopy and ends with CommitPresetsLinks or
 * DiscardPresetsLinksCopy. With the engine running, a commit only requests the swap;
 * ProcessPresetsLinks performs it at the start of a block, and the committing thread waits for it
 * before releasing the old list. In each block the events of every link port are then posted on to
 * the members.
 */
#include "midi/presets_links.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/module_events.h"
#include "base/xml_gate.h"
#include "framework/module.h"
#include "framework/presets_port.h"
#include "midi/event_sequencer.h"

namespace {

constexpr uint32_t kSwapPollMs = 100;
// At one poll every 100 ms this allows 100 sleeps before a commit gives up.
constexpr uint32_t kSwapTimeoutMs = 10000;

}  // namespace

TZN_PresetsLinks::TZN_PresetsLinks(TZN_EventSequencer& sequencer, const kd::CoreCallback& core)
    : sequencer_(sequencer), core_(core) {}

TZN_PresetsLinks::~TZN_PresetsLinks() = default;

// The link is in no list yet and has no port; a commit creates the port once the link has been
// added to the copy.
std::unique_ptr<CPORT_LINK> TZN_PresetsLinks::NewPresetsLink() {
  auto link = std::make_unique<CPORT_LINK>();
  link->id = nextId_++;
  return link;
}

std::unique_ptr<CPORT_LINK> TZN_PresetsLinks::CopyPresetsLink(const CPORT_LINK& link) {
  return std::make_unique<CPORT_LINK>(link);
}

// Clears the spare first, so a second call throws away an edit not yet committed. The records are
// copied, which leaves those the audio thread reads untouched, but a copy shares its link port
// with the original.
PresetsLinkList& TZN_PresetsLinks::GetPresetsLinksCopy() {
  const uint32_t active = active_.load(std::memory_order_acquire);
  PresetsLinkList& spare = lists_[1 - active];
  spare.clear();
  for (const auto& link : lists_[active]) spare.push_back(CopyPresetsLink(*link));
  return spare;
}

bool TZN_PresetsLinks::IsPresetsLinkMember(const TMod_CPORT& port, const CPORT_LINK& link) {
  return std::any_of(link.members.begin(), link.members.end(),
                     [&](const CPORT_LINK_MEMBER& member) { return member.port == &port; });
}

void TZN_PresetsLinks::DiscardPresetsLinksCopy() {
  lists_[1 - active_.load(std::memory_order_acquire)].clear();
}

// The port is made with sample timing; ProcessPresetsLinks looks it up among the sample-accurate
// tracks and skips a link whose port has none.
void TZN_PresetsLinks::CreateLinkPort(CPORT_LINK& link) {
  link.linkPort = TMod_CPORT::ConstructUInt(core_, CPT_PRESETS, TIMING_SAMPLE, "Link-Port", "", 0, 0, 99,
                                            UNIT_NONE, true);
}

// A null link_port unbinds. The track holds a bare pointer, so the link port has to live until the
// member is bound elsewhere or unbound. A port with neither kind of track is left alone.
void TZN_PresetsLinks::Bind(const CPORT_LINK_MEMBER& member, TMod_CPORT* link_port) noexcept {
  if (!member.port) return;
  if (kd::seq::SA_TRACK* track = sequencer_.SaTrackOf(*member.port)) {
    track->link.store(link_port, std::memory_order_release);
  } else if (kd::seq::FA_TRACK* fa = sequencer_.FaTrackOf(*member.port)) {
    fa->link.store(link_port, std::memory_order_release);
  }
}

// Runs on the audio thread, or on the committing thread when the engine is stopped. It only stores
// pointers and flips the index; allocating and freeing are left to CommitPresetsLinks.
void TZN_PresetsLinks::Swap() noexcept {
  const uint32_t active = active_.load(std::memory_order_relaxed);
  // Every unbinding before any binding, so that a member moved to another link keeps driving it.
  for (const auto& link : lists_[active]) {
    for (const CPORT_LINK_MEMBER& member : link->members) Bind(member, nullptr);
  }
  for (const auto& link : lists_[1 - active]) {
    for (const CPORT_LINK_MEMBER& member : link->members) Bind(member, link->linkPort.get());
  }
  active_.store(1 - active, std::memory_order_release);
}

// Brings the ports' own linkTarget in line with the tracks after a swap. The spare is now the
// former list, so its members are reset first and the active ones set afterwards; a member found
// in both ends up with its new link.
void TZN_PresetsLinks::SyncLinkFields() {
  const PresetsLinkList& former = lists_[1 - active_.load(std::memory_order_acquire)];
  for (const auto& link : former) {
    for (const CPORT_LINK_MEMBER& member : link->members) {
      if (member.port) member.port->linkTarget = nullptr;
    }
  }
  for (const auto& link : Active()) {
    for (const CPORT_LINK_MEMBER& member : link->members) {
      if (member.port) member.port->linkTarget = link->linkPort.get();
    }
  }
}

bool TZN_PresetsLinks::WaitForSwap(uint32_t timeout_ms) const {
  for (uint32_t waited = 0; swap_.load(std::memory_order_acquire) != SWAP_IDLE; waited += kSwapPollMs) {
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSwapPollMs));
  }
  return true;
}

void TZN_PresetsLinks::CommitPresetsLinks() {
  PresetsLinkList& spare = lists_[1 - active_.load(std::memory_order_acquire)];
  for (const auto& link : spare) {
    // Ports are made before the swap is requested, because making them allocates and the audio
    // thread must not. Links copied from the active list already have theirs and keep it.
    if (!link->linkPort) CreateLinkPort(*link);
  }
  const bool engine_runs = sequencer_.IsRunning() || core_(kd::CCB_IS_ENGINE_RUNNING);
  if (engine_runs) {
    swap_.store(SWAP_REQUESTED, std::memory_order_release);
    if (!WaitForSwap(kSwapTimeoutMs)) {
      uint32_t requested = SWAP_REQUESTED;
      // Takes the request back only if no block has claimed it. If the exchange fails, the audio
      // thread is already swapping or has just finished, so the edit counts and the code waits for
      // idle.
      if (swap_.compare_exchange_strong(requested, SWAP_IDLE, std::memory_order_acq_rel)) {
        // No block came to take it: the edit stays a copy, and the links stay as they were.
        TDELWIN::LogWarning("PRESETS LINKS NOT SWAPPED: NO AUDIO BLOCK CAME");
        return;
      }
      while (swap_.load(std::memory_order_acquire) != SWAP_IDLE) std::this_thread::yield();
    }
  } else {
    // With the engine stopped no block is reading the active list, so the swap can be done right
    // here.
    Swap();
  }
  // Needs the former list to find the members to reset, so it must come before that list is
  // cleared.
  SyncLinkFields();
  // The former links go; the ports of links that are no longer active go with their last record.
  lists_[1 - active_.load(std::memory_order_acquire)].clear();
}

int TZN_PresetsLinks::ProcessPresetsLinks(const AUDIO_TOKEN& token) {
  return kd::GuardedStepOr(
      "PRESETS LINKS PROPAGATION CRASH",
      [&] {
        uint32_t requested = SWAP_REQUESTED;
        // Claiming the request by exchange makes sure that either this block swaps or the commit
        // withdraws, never both. Doing it before the loop gives the whole block one set of links.
        if (swap_.compare_exchange_strong(requested, SWAP_RUNNING, std::memory_order_acq_rel)) {
          Swap();
          // From here on the committing thread may free the former list, so nothing below may use
          // it; Active() is read afresh.
          swap_.store(SWAP_IDLE, std::memory_order_release);
        }
        for (const auto& link : Active()) {
          TMod_CPORT* port = link->linkPort.get();
          kd::seq::SA_TRACK* track = port ? sequencer_.SaTrackOf(*port) : nullptr;
          if (!track) continue;
          // The link port is never powered: its held value (posted with audio off) is taken here as well.
          sequencer_.DeliverSampleAccurate(*track, token.sample_position, token.frame_size, true);
          for (const CPORT_EVENT* event = port->events; event; event = event->next) {
            // Event offsets count from the start of the block, while posting takes a stream
            // position: offset 12 in a block starting at 48000 becomes 48012.
            const StreamPosition position = token.sample_position + event->offset;
            for (const CPORT_LINK_MEMBER& member : link->members) {
              if (member.port) sequencer_.PostToMember(*member.port, position, event->value);
            }
          }
          // Frees the events only after every member has received them.
          sequencer_.FreePortEventList(*port);
        }
        return 0;
      },
      1, LOG_DSP);
}

// Adds straight to the active list without a swap, so no audio block may be running, and the
// modules must exist already because members are found by their uid. A missing section counts as
// success with no links.
int TZN_PresetsLinks::LoadPresetsLinksXML(const TiXmlElement* section) {
  if (!section) return 0;
  return kd::GuardedStepOr(
      "PRESETS LINKS XML LOAD CRASH",
      [&] {
        PresetsLinkList& active = lists_[active_.load(std::memory_order_acquire)];
        for (const TiXmlElement* element = TXMLGate::FirstChild(section, "presets-link"); element;
             element = TXMLGate::NextSibling(element, "presets-link")) {
          std::unique_ptr<CPORT_LINK> link = NewPresetsLink();
          TXMLGate::GetStringAttr(element, "name", link->name);
          CreateLinkPort(*link);
          for (const TiXmlElement* item = TXMLGate::FirstChild(element, "link-member"); item;
               item = TXMLGate::NextSibling(item, "link-member")) {
            uint32_t uid = 0;
            if (TXMLGate::GetUIntAttr(item, "uid", uid) != 0) continue;
            TModule* module = core_(kd::CCB_FIND_MODULE_BY_UID, uid);
            if (!module) continue;
            if (!module->presets) {
              // The module exists but has no presets port. Its uid is kept so that saving writes
              // the member back instead of losing it.
              link->unreadMembers.push_back(uid);
              continue;
            }
            const CPORT_LINK_MEMBER member{module, module->presets.get()};
            Bind(member, link->linkPort.get());
            member.port->linkTarget = link->linkPort.get();
            link->members.push_back(member);
          }
          active.push_back(std::move(link));
        }
        return 0;
      },
      1);
}

// InsertEndChild stores a copy, so each element must be complete before it is inserted: members
// into their link, links into the section, the section into the root.
void TZN_PresetsLinks::SavePresetsLinksXML(TiXmlElement& root) const {
  const PresetsLinkList& active = Active();
  TiXmlElement section("presets-links");
  for (const auto& link : active) {
    TiXmlElement element("presets-link");
    TXMLGate::SetStringAttr(&element, "name", link->name);
    for (const CPORT_LINK_MEMBER& member : link->members) {
      if (!member.module) continue;
      const uint32_t uid = member.module->identity.uniqueId;
      // A module deleted but kept for undo is no longer the document's module of that id.
      if (core_(kd::CCB_FIND_MODULE_BY_UID, uid) != member.module) continue;
      TiXmlElement item("link-member");
      TXMLGate::SetUIntAttr(&item, "uid", uid);
      element.InsertEndChild(item);
    }
    for (const uint32_t uid : link->unreadMembers) {
      if (!core_(kd::CCB_FIND_MODULE_BY_UID, uid)) continue;
      TiXmlElement item("link-member");
      TXMLGate::SetUIntAttr(&item, "uid", uid);
      element.InsertEndChild(item);
    }
    section.InsertEndChild(element);
  }
  root.InsertEndChild(section);
}

// Runs a whole edit when a module is about to go: copy the links, erase the members that use its
// ports, then commit. A link left without members stays.
void TZN_PresetsLinks::OnModuleEvent(uint32_t event, TModule& module) {
  if (event != kd::MODULE_DESTROYING || Active().empty()) return;
  // Compares addresses only, against the module's presets, control and note ports.
  auto owned = [&](const TMod_CPORT* port) {
    if (!port) return false;
    if (port == module.presets.get()) return true;
    for (const auto& control : module.controlPorts) {
      if (control.get() == port) return true;
    }
    for (const auto& note : module.notePorts) {
      if (note.get() == port) return true;
    }
    return false;
  };
  bool removed = false;
  for (auto& link : GetPresetsLinksCopy()) {
    removed |=
        std::erase_if(link->members, [&](const CPORT_LINK_MEMBER& member) { return owned(member.port); }) > 0;
  }
  // A commit may wait for an audio block, so it is made only when a member was actually removed.
  if (removed) {
    CommitPresetsLinks();
  } else {
    DiscardPresetsLinksCopy();
  }
}

// Empties both lists in place, an uncommitted edit included, and restarts the link ids at 0. It
// makes no request to the audio thread, so no block may be walking the links.
void TZN_PresetsLinks::Clear() {
  // The members' tracks go with the document; their ports may be gone already.
  for (auto& list : lists_) list.clear();
  active_.store(0, std::memory_order_release);
  nextId_ = 0;
  swap_.store(SWAP_IDLE, std::memory_order_release);
}
