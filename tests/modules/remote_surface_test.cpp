// The remote-control surfaces: their target ports, what the snapshot keeps, when a posted binding shows, and
// the target words resolved against a small document.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <string>
#include <vector>

#include "base/core_requests.h"
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/remote_surfaces.h"
#include "modules/control/remotes/target_word.h"
#include "modules/module_catalogue.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::ControlValue;
using kd::remote::kNoTarget;
using kd::remote::TargetWord;

// What a catalogue row must produce: the port names in port order, and one unit shared by those
// ports.
struct SurfaceCase {
  const char* id;
  std::vector<std::string> names;
  uint32_t unit;
};

TEST(RemoteSurfaces, EachClassOwnsOnlyHiddenTargetPortsThatStartUnbound) {
  // Port numbering differs between classes: the four-way knobs and switches count their names from
  // 0, the faders from 1. The presets surface is the only one here that points at a module instead
  // of a control port.
  const SurfaceCase cases[] = {
      {"RMC-KNOB1", {"Target"}, UNIT_TARGET_CPORT},
      {"RMC-KNOB4", {"Target 0", "Target 1", "Target 2", "Target 3"}, UNIT_TARGET_CPORT},
      {"RMC-FADER2", {"Target 1", "Target 2"}, UNIT_TARGET_CPORT},
      {"RMC-SWITCH1", {"Target"}, UNIT_TARGET_CPORT},
      {"RMC-SWITCH4", {"Target 0", "Target 1", "Target 2", "Target 3"}, UNIT_TARGET_CPORT},
      {"RMC-XYPAD1", {"X-Target", "Y-Target"}, UNIT_TARGET_CPORT},
      {"RMC-XYPAD2", {"X-Target", "Y-Target"}, UNIT_TARGET_CPORT},
      {"RMC-LCD1", {"Target"}, UNIT_TARGET_CPORT},
      {"RMC-PRESETS1", {"Target"}, UNIT_TARGET_MODULE},
  };
  kd::test::PatchRig rig;
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.id);
    const MODULE_CLASS* row = FindModuleClass(c.id);
    ASSERT_NE(row, nullptr);
    // The module is built straight from its catalogue row and never added to the rig, so the test
    // releases it itself before the unique_ptr deletes it.
    std::unique_ptr<TModule> module = row->make(rig.core, row->variant);
    EXPECT_EQ(module->identity.name, row->name);
    EXPECT_EQ(module->identity.kind, uint32_t{MODULE_REMOTE});
    EXPECT_TRUE(module->identity.selfPowered);
    // Both counts are tested at once: a sum of zero means neither inputs nor outputs.
    EXPECT_EQ(module->identity.audioInputCount + module->identity.audioOutputCount, 0u);
    EXPECT_EQ(module->cutPort, nullptr);
    ASSERT_EQ(module->controlPorts.size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      const TMod_CPORT& port = *module->controlPorts[i];
      EXPECT_EQ(port.name, c.names[i]);
      EXPECT_EQ(port.type, uint32_t{CPT_TARGET});
      EXPECT_EQ(port.unit, c.unit);
      EXPECT_TRUE(port.flags & CPF_HIDDEN);
      EXPECT_EQ(port.Value().AsUInt(), kNoTarget);
    }
    ASSERT_NE(module->snapshot, nullptr);
    // The snapshot must start unbound as well as the ports, or a surface nobody touched would be
    // stored with a binding.
    for (ControlValue cell : module->snapshot->cells) EXPECT_EQ(cell.AsUInt(), kNoTarget);
    module->Release();
  }
}

TEST(RemoteSurfaces, BindingPostedDuringABlockShowsAfterTheNextProcessAndIsStored) {
  kd::test::PatchRig rig;
  auto& knobs = rig.Add<TModule_RMCKNOB4>();
  ASSERT_EQ(rig.Build(), 0u);
  const uint32_t word = TargetWord(7, 3);
  rig.Post(*knobs.controlPorts[2], 0, ControlValue::FromUInt(word));
  // Posting only queues the change; the port keeps its old value until a block has been processed.
  EXPECT_EQ(knobs.controlPorts[2]->Value().AsUInt(), kNoTarget);
  ASSERT_EQ(rig.Step(), 0);
  EXPECT_EQ(knobs.controlPorts[2]->Value().AsUInt(), word);
  // A neighbouring port shows that the post reached index 2 alone.
  EXPECT_EQ(knobs.controlPorts[1]->Value().AsUInt(), kNoTarget);
  rig.TakeDown();

  // Stored after the patch is taken down, so the binding has to survive the end of processing.
  // Cells follow port order, one for each of the four ports.
  auto preset = knobs.StorePreset(0, ZN_NONE);
  ASSERT_NE(preset, nullptr);
  ASSERT_EQ(preset->cells.size(), 4u);
  EXPECT_EQ(preset->cells[2].AsUInt(), word);
  EXPECT_EQ(preset->cells[0].AsUInt(), kNoTarget);
}

TEST(RemoteSurfaces, BindingsOfSurfacesAndTheLfoComeBackFromTheSavedState) {
  kd::test::PatchRig rig;
  TModule_RMCFADER2 faders(rig.core);
  TModule_RBCLFO lfo(rig.core);
  // The two words use 0xFFFF in opposite halves: as the module it selects a global port, as the
  // port it selects a module's presets port. Together they check that both special forms survive
  // saving.
  faders.controlPorts[1]->SetValue(ControlValue::FromUInt(TargetWord(0xFFFF, 3)));
  lfo.controlPorts[TModule_RBCLFO::PORT_TARGET]->SetValue(ControlValue::FromUInt(TargetWord(5, 0xFFFF)));
  const auto saved_faders = faders.SaveXMLState();
  const auto saved_lfo = lfo.SaveXMLState();
  ASSERT_NE(saved_faders, nullptr);
  ASSERT_NE(saved_lfo, nullptr);

  // Loading into new modules, whose ports start unbound, means that the values below can only come
  // from the saved state.
  TModule_RMCFADER2 faders_again(rig.core);
  TModule_RBCLFO lfo_again(rig.core);
  ASSERT_EQ(faders_again.LoadXMLState(*saved_faders), 0);
  ASSERT_EQ(lfo_again.LoadXMLState(*saved_lfo), 0);
  // The port that was never bound must come back unbound, not take its neighbour's word.
  EXPECT_EQ(faders_again.controlPorts[0]->Value().AsUInt(), kNoTarget);
  EXPECT_EQ(faders_again.controlPorts[1]->Value().AsUInt(), TargetWord(0xFFFF, 3));
  EXPECT_EQ(lfo_again.controlPorts[TModule_RBCLFO::PORT_TARGET]->Value().AsUInt(), TargetWord(5, 0xFFFF));
  // The casts give the list one common element type. These modules were never added to the rig, so
  // they are released by hand before they go out of scope.
  for (TModule* module : {static_cast<TModule*>(&faders), static_cast<TModule*>(&lfo),
                          static_cast<TModule*>(&faders_again), static_cast<TModule*>(&lfo_again)})
    module->Release();
}

// A document of two modules and a global port, as the core serves it.
struct Document {
  // The handlers are served before the port and the knob module are built on this host. They
  // capture `this`, so the document must stay where it was constructed.
  Document() {
    host.Serve(kd::CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.Serve(kd::CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.Serve(kd::CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      const auto found = modules.find(uid);
      return found == modules.end() ? nullptr : found->second;
    });
    // Searches from port to owner. The presets port is compared separately because it is not among
    // controlPorts.
    host.Serve(kd::CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT& port) -> TModule* {
      for (auto& [uid, module] : modules) {
        if (&port == module->presets.get()) return module;
        for (auto& each : module->controlPorts)
          if (each.get() == &port) return module;
      }
      return nullptr;
    });
    // Index 5 is the only global port, so a word naming any other index finds nothing.
    host.Serve(kd::CCB_GET_GLOBAL_PORT,
               [this](uint32_t index) -> TMod_CPORT* { return index == 5 ? global.get() : nullptr; });
    // The inverse of the handler above; an empty result tells the caller that the port is not a
    // global one.
    host.Serve(kd::CCB_GET_GLOBAL_PORT_INDEX, [this](const TMod_CPORT& port) -> std::optional<uint32_t> {
      if (&port == global.get()) return 5;
      return std::nullopt;
    });
    global = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Global", "", 0, 0, 1, UNIT_NONE, true);
    knob = std::make_unique<TModule_RMCKNOB4>(host);
    // Must equal the key used below. The way from word to module goes through the map key, but the
    // search by port hands back only the module, so the way back depends on its own id.
    knob->identity.uniqueId = 12;
    modules[12] = knob.get();
  }
  ~Document() { knob->Release(); }

  // Declared first and so destroyed last, after the port and the module that were built on it. The
  // map holds plain pointers and owns nothing.
  kd::CoreCallback host;
  std::map<ModuleUid, TModule*> modules;
  std::unique_ptr<TMod_CPORT> global;
  std::unique_ptr<TModule_RMCKNOB4> knob;
};

TEST(TargetWords, ResolveToPortsPresetsAndGlobalsAndBackAgain) {
  Document doc;
  using kd::remote::ResolveTarget;
  // Expected module and port for a word. A global port has no module, and a word that fails to
  // resolve gives null for both, even when its module exists, as with port 4 of a module whose
  // ports end at 3.
  struct Case {
    uint32_t word;
    TModule* module;
    TMod_CPORT* port;
  } cases[] = {
      {TargetWord(12, 3), doc.knob.get(), doc.knob->controlPorts[3].get()},
      {TargetWord(12, 0xFFFF), doc.knob.get(), doc.knob->presets.get()},
      {TargetWord(12, 4), nullptr, nullptr},  // past the module's ports
      {TargetWord(13, 0), nullptr, nullptr},  // no such module
      {TargetWord(0xFFFF, 5), nullptr, doc.global.get()},
      {TargetWord(0xFFFF, 24), nullptr, nullptr},
      {kNoTarget, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto resolved = ResolveTarget(doc.host, c.word);
    EXPECT_EQ(resolved.module, c.module);
    EXPECT_EQ(resolved.port, c.port);
    // Only words that reached a port can be turned back; the others have no port to start from.
    if (c.port) {
      EXPECT_EQ(kd::remote::WordOfPort(doc.host, *c.port), c.word);
    }
  }
  // This port belongs neither to a module in the map nor to the global list, so both searches fail
  // and no word can name it.
  const auto stray =
      TMod_CPORT::ConstructReal(doc.host, CPT_REAL, TIMING_SAMPLE, "Stray", "", 0, 0, 1, 0, false);
  EXPECT_EQ(kd::remote::WordOfPort(doc.host, *stray), kNoTarget);
}

}  // namespace
