/*
 * Checks links that make a preset change on one module reach the other members of the same link.
 * Links are edited in a copy and take effect on commit, after which the active list and each
 * member port's linkTarget must agree. Some tests run audio blocks by hand and look at what each
 * port receives; the rest save, load or destroy modules and look at the resulting members. The
 * rig's module table decides which uids count as present, so erasing an entry makes a module
 * missing while its object lives on.
 */
#include "midi/presets_links.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <atomic>
#include <thread>

#include "base/module_events.h"
#include "base/xml_gate.h"
#include "framework/presets_port.h"
#include "support/framework/test_gain.h"
#include "support/midi/sequencer_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Delivered Preset(uint32_t offset, uint32_t number) { return {offset, number}; }

// Three modules with uids 10, 11 and 12, addressed in the tests by index 0 to 2. It holds a
// reference to the rig, so the rig must be declared first and outlive it.
struct LinkedModules {
  explicit LinkedModules(SequencerRig& rig) : rig(rig) {
    for (uint32_t i = 0; i < 3; ++i) {
      modules.push_back(std::make_unique<TestGain>(rig.core, 2));
      modules.back()->identity.uniqueId = 10 + i;
      modules.back()->presets->powered.store(true);
      rig.modules[10 + i] = modules.back().get();
    }
  }
  TMod_PRESETS& Presets(int i) { return *modules[i]->presets; }
  CPORT_LINK_MEMBER Member(int i) { return {modules[i].get(), modules[i]->presets.get()}; }

  // One link of the given modules, committed.
  void Link(std::string name, std::initializer_list<int> members) {
    TZN_PresetsLinks& links = rig.sequencer->PresetsLinks();
    // The copy starts out with the links already active, so calling this twice gives two links, in
    // call order. Nothing pushed here is active until the commit.
    PresetsLinkList& copy = links.GetPresetsLinksCopy();
    auto link = links.NewPresetsLink();
    link->name = std::move(name);
    for (int i : members) link->members.push_back(Member(i));
    copy.push_back(std::move(link));
    links.CommitPresetsLinks();
  }

  SequencerRig& rig;
  std::vector<std::unique_ptr<TestGain>> modules;
};

TEST(PresetsLinks, APresetPostedToOneMemberReachesEveryMemberAtTheSameOffset) {
  SequencerRig rig(64, 2, 640);
  LinkedModules modules(rig);
  modules.Link("Verse", {0, 1});
  rig.Run();
  // The block begins at 640, so a post at 645 is due at offset 5 within it.
  modules.Presets(0).Post(645, ControlValue::FromUInt(3));

  rig.BeginBlock();
  // Must run inside the block and before the ports are read, as this is the step that passes the
  // preset on to the members.
  EXPECT_EQ(rig.sequencer->ProcessPresetsLinks(rig.token), 0);
  EXPECT_THAT(rig.Deliver(modules.Presets(0)), ElementsAre(Preset(5, 3)));
  EXPECT_THAT(rig.Deliver(modules.Presets(1)), ElementsAre(Preset(5, 3)));
  // Module 2 is in no link, so it must receive nothing.
  EXPECT_THAT(rig.Deliver(modules.Presets(2)), IsEmpty());
  rig.EndBlock();
}

TEST(PresetsLinks, APresetChosenWithAudioOffReachesTheMembersAtTheNextStart) {
  SequencerRig rig(64, 2, 640);
  LinkedModules modules(rig);
  modules.Link("Verse", {0, 1});
  // Posted before the rig runs, so there is no block position yet; the preset is expected at
  // offset 0 of the first block.
  modules.Presets(0).Post(kPostNow, ControlValue::FromUInt(4));
  rig.Run();
  rig.BeginBlock();
  rig.sequencer->ProcessPresetsLinks(rig.token);
  EXPECT_THAT(rig.Deliver(modules.Presets(1)), ElementsAre(Preset(0, 4)));
  rig.EndBlock();
}

TEST(PresetsLinks, ACommitWhileAudioRunsReturnsOnceTheEngineHasSwappedEverythingAtOnce) {
  SequencerRig rig(64, 2, 0);
  LinkedModules modules(rig);
  modules.Link("A", {0});
  rig.Run();
  std::atomic<bool> stop{false};
  // Blocks have to keep running on another thread during the commit, because the checks right
  // after it expect the engine to have taken over the new links.
  std::thread engine([&] {
    while (!stop.load()) {
      rig.BeginBlock();
      rig.sequencer->ProcessPresetsLinks(rig.token);
      rig.EndBlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Module 0 moves from link A to the new link B, which comes first: it must drive B afterwards.
  TZN_PresetsLinks& links = rig.sequencer->PresetsLinks();
  PresetsLinkList& copy = links.GetPresetsLinksCopy();
  auto b = links.NewPresetsLink();
  b->members = {modules.Member(0), modules.Member(1)};
  // Link A is emptied through index 0 before the insertion, which shifts it to index 1. It stays
  // in the list without members, hence the two active links below.
  copy[0]->members.clear();
  copy.insert(copy.begin(), std::move(b));
  links.CommitPresetsLinks();
  ASSERT_EQ(links.Active().size(), 2u);
  // The targets must be the port of the link now first in the active list; a target left on link A
  // would send module 0's presets to no one.
  EXPECT_EQ(modules.Presets(0).linkTarget, links.Active()[0]->linkPort.get());
  EXPECT_EQ(modules.Presets(1).linkTarget, links.Active()[0]->linkPort.get());
  stop.store(true);
  engine.join();
}

TEST(PresetsLinks, SectionRoundTripsAndSkipsMissingModules) {
  SequencerRig rig;
  LinkedModules modules(rig);
  modules.Link("Verse", {0, 2});
  modules.Link("Chorus", {1});
  TiXmlElement root("document");
  rig.sequencer->PresetsLinks().SavePresetsLinksXML(root);

  SequencerRig other;
  LinkedModules others(other);
  // Erased before loading, so uid 12, saved as a member of "Verse", finds no module and is dropped
  // while the link itself is kept.
  other.modules.erase(12);  // that module is gone
  ASSERT_EQ(other.sequencer->PresetsLinks().LoadPresetsLinksXML(TXMLGate::FirstChild(&root, "presets-links")),
            0);
  const PresetsLinkList& loaded = other.sequencer->PresetsLinks().Active();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->name, "Verse");
  // The members are the second rig's own modules, which shows that loading resolves them by uid
  // and carries nothing over from the first rig.
  EXPECT_THAT(loaded[0]->members, ElementsAre(others.Member(0)));
  EXPECT_EQ(loaded[1]->name, "Chorus");
  EXPECT_THAT(loaded[1]->members, ElementsAre(others.Member(1)));
  EXPECT_NE(loaded[0]->id, loaded[1]->id);
  // A null section, as when a document has none, counts as success.
  EXPECT_EQ(other.sequencer->PresetsLinks().LoadPresetsLinksXML(nullptr), 0);
}

// A member whose module reads no presets, as the stand-in for a missing one, is written back as the file had
// it while the module is in the document.
TEST(PresetsLinks, AMemberThatReadsNoPresetsIsWrittenBackWhileItsModuleIsThere) {
  SequencerRig rig;
  LinkedModules modules(rig);
  // The module stays in the table but loses its preset port, so its uid can be found and yet it
  // cannot become a member.
  modules.modules[1]->presets.reset();
  TiXmlElement file("document");
  TiXmlElement* section = TXMLGate::NewElement(&file, "presets-links");
  TiXmlElement* link = TXMLGate::NewElement(section, "presets-link");
  link->SetAttribute("name", "Both");
  for (const char* uid : {"10", "11"}) TXMLGate::NewElement(link, "link-member")->SetAttribute("uid", uid);
  TZN_PresetsLinks& links = rig.sequencer->PresetsLinks();
  ASSERT_EQ(links.LoadPresetsLinksXML(section), 0);
  ASSERT_EQ(links.Active().size(), 1u);
  // Only the working member is active; uid 11 has to be remembered elsewhere for the save below to
  // write it.
  EXPECT_THAT(links.Active()[0]->members, ElementsAre(modules.Member(0)));

  // Saves into a new root on every call, so the two results below are independent of each other.
  const auto saved = [&] {
    TiXmlElement root("document");
    links.SavePresetsLinksXML(root);
    std::vector<std::string> uids;
    const TiXmlElement* written =
        TXMLGate::FirstChild(TXMLGate::FirstChild(&root, "presets-links"), "presets-link");
    for (const TiXmlElement* member = TXMLGate::FirstChild(written, "link-member"); member;
         member = TXMLGate::NextSibling(member, "link-member"))
      uids.emplace_back(member->Attribute("uid"));
    return uids;
  };
  EXPECT_THAT(saved(), ElementsAre("10", "11"));
  // The links are not touched in between, so presence in the table is judged at the time of
  // saving, not of loading.
  rig.modules.erase(11);  // gone from the document
  EXPECT_THAT(saved(), ElementsAre("10"));
}

TEST(PresetsLinks, SavingLeavesOutModulesThatAreNoLongerInTheDocument) {
  SequencerRig rig;
  LinkedModules modules(rig);
  modules.Link("Verse", {0, 1});
  // The link still has module 11 as a member and the object still exists; only the table entry is
  // gone, and that alone must keep it out of the XML.
  rig.modules.erase(11);  // deleted, kept for undo
  TiXmlElement root("document");
  rig.sequencer->PresetsLinks().SavePresetsLinksXML(root);
  const TiXmlElement* link =
      TXMLGate::FirstChild(TXMLGate::FirstChild(&root, "presets-links"), "presets-link");
  ASSERT_NE(link, nullptr);
  const TiXmlElement* member = TXMLGate::FirstChild(link, "link-member");
  ASSERT_NE(member, nullptr);
  EXPECT_STREQ(member->Attribute("uid"), "10");
  EXPECT_EQ(TXMLGate::NextSibling(member, "link-member"), nullptr);
}

TEST(PresetsLinks, DestroyingAModuleRemovesItFromEveryLinkAndKeepsEmptyLinks) {
  SequencerRig rig;
  LinkedModules modules(rig);
  modules.Link("Verse", {0, 1});
  modules.Link("Solo", {1});
  TZN_PresetsLinks& links = rig.sequencer->PresetsLinks();
  // The event changes the active links directly, with no copy or commit by the caller. "Solo"
  // loses its only member but remains as an empty link.
  links.OnModuleEvent(kd::MODULE_DESTROYING, *modules.modules[1]);
  ASSERT_EQ(links.Active().size(), 2u);
  EXPECT_THAT(links.Active()[0]->members, ElementsAre(modules.Member(0)));
  EXPECT_THAT(links.Active()[1]->members, IsEmpty());
  // The port outlives the event here, so it must not be left pointing at a link it no longer
  // belongs to.
  EXPECT_EQ(modules.Presets(1).linkTarget, nullptr);
}

}  // namespace
}  // namespace kd::test
