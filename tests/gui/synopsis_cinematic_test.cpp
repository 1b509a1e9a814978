// The synopsis from the main window: Live > Synopsis shows the document, "Route" changes what the module's
// note port receives in the MIDI engine, and the synopsis shows the new routing when it comes back.
#include <gmock/gmock.h>

#include <QTreeWidget>

#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/synopsis/live_synopsis.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/module_popups.h"
#include "midi/engine/midi_brain.h"
#include "midi/engine/midi_mapping.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

// A module with a name and one note port. That is enough for it to appear in the synopsis tree
// with a child node, and to be the target of a MIDI routing.
class Sampler : public TModule {
 public:
  explicit Sampler(const kd::CoreCallback& host) : TModule(host) {
    identity.name = "Sampler";
    AllocNotePorts(1);
    notePorts[0] = TMod_NPORT::Construct(host, "Notes");
  }
};

// Runs the synopsis against a real main window and a real core, so a click in the dialog goes all
// the way to the MIDI engine. The one module lives in the fixture; the document's module list only
// holds a pointer to it.
class SynopsisCinematicTest : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    window_ = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core_ = std::make_unique<TZarnow>(master, core_callback);
    window_->SetCore(core_.get());
    // The sampler goes into the module list of the current document, so the document has to be
    // made first.
    core_->NewDocument();
    sampler_ = std::make_unique<Sampler>(core_callback);
    core_->Document()->modules.AddModule(sampler_.get(), MODLIST_INTERNAL, "SAMPLER", 0);
  }
  // Undoes SetUp in an order that leaves no stale pointer: the module leaves the document's list
  // while the document still exists, and the window lets go of the core before the core is
  // destroyed.
  void TearDown() override {
    core_->Document()->modules.RemoveModule(sampler_->identity.uniqueId);
    sampler_->Release();
    sampler_.reset();
    window_->SetCore(nullptr);
    core_.reset();
    window_.reset();
  }
  static TZNGUI_LiveSynopsis* Synopsis() { return dynamic_cast<TZNGUI_LiveSynopsis*>(ActiveModal()); }
  // Selects the sampler's note port and asks for a routing.
  static void Route(int mode, int source) {
    TZNGUI_LiveSynopsis* synopsis = Synopsis();
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(synopsis, nullptr);
    QTreeWidget& tree = synopsis->Picker().Tree();
    QTreeWidgetItem* sampler = tree.findItems("Sampler", Qt::MatchExactly).value(0);
    ASSERT_NE(sampler, nullptr);
    tree.setCurrentItem(sampler->child(0));
    // The mode must be set before the source. A mode change refills the source list and puts it
    // back to index 0, so a source chosen earlier would be lost.
    synopsis->combo_MIDI_RECEIVE_MODE->setCurrentIndex(mode);
    synopsis->combo_MIDI_RECEIVE_MODEChange();
    synopsis->combo_MIDI_RECEIVE_SOURCE->setCurrentIndex(source);
    synopsis->combo_MIDI_RECEIVE_SOURCEChange();
    synopsis->btn_MIDI_ROUTING->click();
  }
  const MIDI_MAPPING* Receive() const {
    return core_->MidiEngine().FindMappingForPort(*sampler_->notePorts[0]);
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  std::unique_ptr<TZNGUI_MainMenu> window_;
  std::unique_ptr<TZarnow> core_;
  std::unique_ptr<Sampler> sampler_;
};

TEST_F(SynopsisCinematicTest, RouteChangesWhatTheModuleReceives) {
  QString shown_mode, shown_source, title, status;
  // The status line tells what runs, and says again what it said before once the synopsis is done.
  window_->SetStatusText(QStringLiteral("Saved."));
  // The inner RunWhileModal opens nothing itself. It is set up before Route because the click on
  // "Route" ends this showing, and its step must be ready when the main window shows the synopsis
  // again.
  RunWhileModal([&] { window_->Items()["mit_LIVE_SYNOPSIS"].trigger(); }, {[&] {
                  title = Synopsis()->windowTitle();
                  status = window_->StatusText();
                  // The next showing, after the routing was applied.
                  RunWhileModal([] {}, {[&] {
                                  shown_mode = Synopsis()->combo_MIDI_RECEIVE_MODE->currentText();
                                  shown_source = Synopsis()->combo_MIDI_RECEIVE_SOURCE->currentText();
                                  Synopsis()->btn_DONE->click();
                                }});
                  Route(2, 2);
                }});
  EXPECT_EQ(title, "Korvanda - Live Synopsis");
  EXPECT_EQ(status, "Displaying synopsis...");
  EXPECT_EQ(window_->StatusText(), "Saved.");
  const MIDI_MAPPING* receive = Receive();
  ASSERT_NE(receive, nullptr);
  // Mode 2 is "Omni" and source 2 the third input, so the code is 0x80 + 2 and the mapping covers
  // the whole device.
  EXPECT_EQ(receive->code, 0x82u);
  EXPECT_EQ(receive->kind, uint32_t{MMK_DEVICE_WIDE});
  EXPECT_EQ(receive->mode, uint32_t{MCM_NOTE_PORT_DEVICE_INERT});
  EXPECT_EQ(shown_mode, "Omni");
  EXPECT_EQ(shown_source, "Channel #3.1 to #3.16");
  EXPECT_EQ(window_->Mode(), GM_PATCH);

  // One channel, then none: the receive mapping changes, then goes.
  TZN_ModuleList one;
  one.AddModule(sampler_.get(), MODLIST_INTERNAL, "SAMPLER", ZN_NONE);
  // Three showings, prepared from the inside out: the first routes to source 19, the second routes
  // to "(None)", the third is closed with "Done".
  RunWhileModal([&] { window_->SynopsisCinematic(one, sampler_.get()); }, {[&] {
                  title = Synopsis()->windowTitle();
                  RunWhileModal([] {}, {[] {
                                  RunWhileModal([] {}, {[] { Synopsis()->btn_DONE->click(); }});
                                  Route(0, 0);
                                }});
                  Route(1, 16 + 3);
                }});
  EXPECT_EQ(title, "Korvanda - Sampler mappings");
  EXPECT_EQ(Receive(), nullptr);
  // 16 + 3 is the second input's fourth channel. A code without 0x80 makes a mapping for that one
  // channel.
  EXPECT_EQ(window_->Popups().SetModuleMIDIReceive(*sampler_, 16 + 3, false), 0);
  ASSERT_NE(Receive(), nullptr);
  EXPECT_EQ(Receive()->code, 19u);
  EXPECT_EQ(Receive()->kind, uint32_t{MMK_CHANNEL_WIDE});
  // "None" for a module that receives nothing changes nothing.
  EXPECT_EQ(window_->Popups().SetModuleMIDIReceive(*sampler_, kRoutingNone, false), 0);
  // The first call took the mapping away; this one finds none and still returns 0.
  EXPECT_EQ(window_->Popups().SetModuleMIDIReceive(*sampler_, kRoutingNone, false), 0);
  EXPECT_EQ(Receive(), nullptr);
}

}  // namespace
}  // namespace kd::test
