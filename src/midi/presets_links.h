// Presets links: a link ties the presets ports of several modules together, so that a preset number posted
// to one member selects the same preset on every member, in the same block and at the same offset for the
// members that run after the master module. Each link owns a port of its own, "Link-Port"; the members'
// posts go to it, and once a block its events are posted on to every member.
//
// Threads: edits (on a copy of the links), commits, loading, saving and the module-destruction listener run
// on the GUI thread; the propagation and, while audio runs, the swap of the committed copy on the engine
// thread. The GUI thread hands a copy over only through the swap request, and waits until it is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/audio_token.h"
#include "base/requests.h"

class TiXmlElement;
class TModule;
class TMod_CPORT;
class TMod_PRESETS;
class TZN_EventSequencer;

struct CPORT_LINK_MEMBER {
  TModule* module = nullptr;
  TMod_PRESETS* port = nullptr;  // the module's presets port

  friend bool operator==(const CPORT_LINK_MEMBER&, const CPORT_LINK_MEMBER&) = default;
};

struct CPORT_LINK {
  uint32_t id = 0;  // unique in the document; a copy keeps it
  std::string name;
  std::shared_ptr<TMod_CPORT> linkPort;  // shared by a link and its copies
  std::vector<CPORT_LINK_MEMBER> members;
  // Members named by the file whose module reads no presets (the stand-in for a missing module), by unique
  // id: written back as the file had them, so that the link finds the module again once it is installed.
  std::vector<uint32_t> unreadMembers;
};

using PresetsLinkList = std::vector<std::unique_ptr<CPORT_LINK>>;

class TZN_PresetsLinks {
 public:
  TZN_PresetsLinks(TZN_EventSequencer& sequencer, const kd::CoreCallback& core);
  ~TZN_PresetsLinks();
  TZN_PresetsLinks(const TZN_PresetsLinks&) = delete;
  TZN_PresetsLinks& operator=(const TZN_PresetsLinks&) = delete;

  // GUI thread.
  std::unique_ptr<CPORT_LINK> NewPresetsLink();
  static std::unique_ptr<CPORT_LINK> CopyPresetsLink(const CPORT_LINK& link);
  // The edit copy: the spare list refilled with copies of the active links, in order.
  PresetsLinkList& GetPresetsLinksCopy();
  static bool IsPresetsLinkMember(const TMod_CPORT& port, const CPORT_LINK& link);
  // Makes the edit copy active; returns once the engine has taken it (or at once with audio off).
  void CommitPresetsLinks();
  void DiscardPresetsLinksCopy();
  const PresetsLinkList& Active() const { return lists_[active_.load(std::memory_order_acquire)]; }

  // The live file's "presets-links" section: 0 when read (also when there is none).
  int LoadPresetsLinksXML(const TiXmlElement* section);
  // Appends the section to the document's root; members whose module is not in the document are left out.
  void SavePresetsLinksXML(TiXmlElement& root) const;

  // The main window's module events: a module about to be destroyed leaves every link.
  void OnModuleEvent(uint32_t event, TModule& module);

  // Document reset: every link and its port go.
  void Clear();

  // Engine thread, once a block, just before the master's input stage. 0 when done.
  int ProcessPresetsLinks(const AUDIO_TOKEN& token);

 private:
  void CreateLinkPort(CPORT_LINK& link);
  // Unbinds every member of the active list, then binds every member of the spare list, which becomes active.
  void Swap() noexcept;
  void Bind(const CPORT_LINK_MEMBER& member, TMod_CPORT* link_port) noexcept;
  void SyncLinkFields();
  bool WaitForSwap(uint32_t timeout_ms) const;

  TZN_EventSequencer& sequencer_;
  const kd::CoreCallback& core_;
  PresetsLinkList lists_[2];
  std::atomic<uint32_t> active_{0};
  // The swap request: set by a commit, claimed and cleared by the engine thread.
  enum SwapState : uint32_t { SWAP_IDLE, SWAP_REQUESTED, SWAP_RUNNING };
  std::atomic<uint32_t> swap_{SWAP_IDLE};
  uint32_t nextId_ = 0;
};
