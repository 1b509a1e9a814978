/*
 * Checks the module list and the patch list, which hold a host's modules and the links between
 * them. Most searches return an index and accept a start index, so a caller continues a search
 * from one past the last hit until npos. The module list refers to modules that the tests own as
 * locals, while the patch list owns its links and hands one over on removal. Links name modules by
 * unique id, not by pointer.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "framework/clock/clock.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "framework/patch_list.h"
#include "support/framework/host_rig.h"

namespace {

using kd::test::HostRig;
using testing::ElementsAre;

// Fills in just the identity fields the list tests depend on: the id for lookups, the name for
// uniqueness and the weight for order in a ring.
class Named : public TModule {
 public:
  Named(const kd::CoreCallback& host, uint32_t uid, std::string name, uint32_t weight = 0) : TModule(host) {
    identity.uniqueId = uid;
    identity.name = std::move(name);
    identity.executionWeight = weight;
  }
};

TEST(ModuleList, AddFindRemoveAndCount) {
  HostRig host;
  Named master(host.callback, 0, "Master"), delay(host.callback, 10, "Delay"),
      vst(host.callback, 14, "Synth");
  TZN_ModuleList list;
  EXPECT_EQ(list.GetMaxUID(), 9u);  // the first module gets 10
  list.AddModule(&master, MODLIST_MASTER, "MASTMUSE", 0);
  list.AddModule(&delay, MODLIST_INTERNAL, "DUBDELAY", 0);
  list.AddModule(&vst, MODLIST_PLUGIN, "synth.so", 0x53594E54);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.CountOfType(MODLIST_MASTER) + list.CountOfType(MODLIST_INTERNAL) +
                list.CountOfType(MODLIST_PLUGIN),
            3u);
  // The result is the highest id present and has nothing to do with the count: 0, 10 and 14 give
  // 14.
  EXPECT_EQ(list.GetMaxUID(), 14u);
  EXPECT_EQ(list.FindModuleByUID(0), &master);
  EXPECT_EQ(list.FindModuleByUID(14), &vst);
  EXPECT_EQ(list.FindModuleByUID(11), nullptr);
  EXPECT_EQ(list.FindElemByUID(14)->className, "synth.so");
  EXPECT_EQ(list.FindElemByUID(10)->ringLevel, ZN_NONE);
  EXPECT_TRUE(list.Contains(&delay));

  // Returns 0 when the module was found and removed, and 1 when no module has that id.
  EXPECT_EQ(list.RemoveModule(10), 0);
  EXPECT_EQ(list.RemoveModule(10), 1);
  EXPECT_FALSE(list.Contains(&delay));
  EXPECT_EQ(list.CountOfType(MODLIST_INTERNAL), 0u);
  EXPECT_EQ(list.Count(), 2u);
}

TEST(ModuleList, UniqueAndSanitizedNames) {
  HostRig host;
  Named a(host.callback, 10, "Delay"), b(host.callback, 11, "Delay (2)"), c(host.callback, 12, "Gain");
  TZN_ModuleList list;
  for (TModule* module : {static_cast<TModule*>(&a), static_cast<TModule*>(&b), static_cast<TModule*>(&c)}) {
    list.AddModule(module, MODLIST_INTERNAL, "X", 0);
  }
  // "Delay" and "Delay (2)" are both taken, so the next free number is 3.
  EXPECT_EQ(list.MakeUniqueName(nullptr, "Delay"), "Delay (3)");
  EXPECT_EQ(list.MakeUniqueName(&a, "Delay"), "Delay");  // its own name does not count
  EXPECT_EQ(list.MakeUniqueName(nullptr, "Reverb"), "Reverb");
  // Replacement works byte by byte: the accented letter is two bytes in UTF-8 and the tab is one,
  // which makes three underscores. The tilde is kept.
  EXPECT_EQ(TZN_ModuleList::SanitizeName("Caf\xc3\xa9\tmix~"), "Caf___mix~");
}

TEST(ModuleList, RingsWeightsAndPorts) {
  HostRig host;
  Named a(host.callback, 10, "A", 5), b(host.callback, 11, "B", 2), c(host.callback, 12, "C", 5);
  c.AllocControlPorts(1);
  c.controlPorts[0] = TMod_CPORT::ConstructReal(host.callback, CPT_REAL, 1, "Gain", "", 0, 0, 1, 0, false);
  c.CreatePresetsPort(1, 1, "ZN_MOD_C");
  TZN_ModuleList list;
  for (TModule* module : {static_cast<TModule*>(&a), static_cast<TModule*>(&b), static_cast<TModule*>(&c)}) {
    list.AddModule(module, MODLIST_INTERNAL, "X", 0);
  }
  EXPECT_EQ(list.GetMaxOrderInRing(2), ZN_NONE);
  // Puts the three modules in ring 2 with execution indexes 0, 1 and 0, so a search by index has a
  // duplicate to find.
  for (size_t i = 0; i < list.Count(); ++i) {
    list.At(i).ringLevel = 2;
    list.At(i).execIndex = static_cast<uint32_t>(i % 2);
  }
  EXPECT_EQ(list.GetMaxOrderInRing(2), 5u);
  const size_t first = list.FindModuleInRing(2, 5);
  EXPECT_EQ(list.At(first).module, &a);
  // Starting past the first hit skips b, whose weight is 2, and reaches c. A start of 3 is beyond
  // the last entry and gives npos.
  EXPECT_EQ(list.At(list.FindModuleInRing(2, 5, first + 1)).module, &c);
  EXPECT_EQ(list.FindModuleInRing(2, 5, 3), TZN_ModuleList::npos);
  EXPECT_EQ(list.FindElemByExecIndex(1), 1u);
  EXPECT_EQ(list.FindElemByExecIndex(0, 1), 2u);
  EXPECT_EQ(list.FindModuleByPort(c.controlPorts[0].get()), &c);
  EXPECT_EQ(list.FindModuleByPort(c.presets.get()), &c);
  EXPECT_EQ(list.FindModuleByPort(nullptr), nullptr);
  // The ports of a clock a module carries are the module's too.
  host.callback.Serve(kd::CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  host.callback.Serve(kd::CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  // Both clock handlers are installed before the clock is built on this callback. The host is
  // declared before b, so it is still alive when b destroys the clock.
  b.clock = std::make_unique<TMod_CLOCK>(host.callback);
  const auto& clock = static_cast<const TMod_CLOCK&>(*b.clock);
  for (const auto& port : clock.Ports()) EXPECT_EQ(list.FindModuleByPort(port.get()), &b);
}

TEST(PatchList, SearchesFollowBothEnds) {
  TZN_PatchList links;
  // 10 feeds the master's inputs 0 and 1, and input 0 of 11; 11 feeds the master's input 0.
  links.CreateLink(0, 0, 10, 0);
  // The first pair is the receiving module and its input, the second the feeding module and its
  // output.
  links.CreateLink(0, 1, 10, 1);
  links.CreateLink(11, 0, 10, 0);
  PATCH_LINK* last = links.CreateLink(0, 0, 11, 0);
  EXPECT_EQ(links.Count(), 4u);
  EXPECT_EQ(links.CountLinksIntoInput(0, 0), 2u);
  EXPECT_EQ(links.CountLinksOutOfOutput(10, 0), 2u);
  EXPECT_TRUE(links.LinkExists(0, 1, 10, 1));
  EXPECT_FALSE(links.LinkExists(0, 1, 10, 0));

  std::vector<size_t> into_master;
  for (size_t at = links.FindLinkIntoModule(0); at != TZN_PatchList::npos;
       at = links.FindLinkIntoModule(0, at + 1)) {
    into_master.push_back(at);
  }
  EXPECT_THAT(into_master, ElementsAre(0, 1, 3));
  // Starting at 1 skips link 0, which also enters this input, and finds link 3.
  EXPECT_EQ(links.FindLinkIntoInput(0, 0, 1), 3u);
  EXPECT_EQ(links.FindLinkOutOfOutput(10, 0, 1), 2u);
  // This search looks at the feeding end, where 11 first appears in link 3. The next looks at the
  // receiving end, where 11 appears in link 2.
  EXPECT_EQ(links.FindLinkToModule(11), 3u);
  EXPECT_EQ(links.FindLinkFromOutput(11, 0), 2u);

  // Ownership moves to the caller, so last stays valid while removed lives. A second removal finds
  // nothing and returns null.
  auto removed = links.RemoveLink(last);
  ASSERT_EQ(removed.get(), last);
  EXPECT_EQ(links.RemoveLink(last), nullptr);
  EXPECT_EQ(links.Count(), 3u);
  auto copy = TZN_PatchList::CloneLink(*removed);
  // srcUid is the receiving end and destUid the feeding one: here 11 feeds the master.
  EXPECT_EQ(copy->srcUid, 0u);
  EXPECT_EQ(copy->destUid, 11u);
  links.AppendLink(std::move(copy));
  EXPECT_EQ(links.CountLinksIntoInput(0, 0), 2u);
}

}  // namespace
