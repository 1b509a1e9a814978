// The patch bay in the main window: a link drawn with the mouse joins the document, is saved with the boxes'
// places, and comes back with them when the file is opened again.
#include <gmock/gmock.h>

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "gui/main/main_window.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/module_catalogue.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/patchbay_rig.h"

namespace {

namespace cfg = kd::config;
using kd::test::ScopedSetting;

void Send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons held,
          Qt::KeyboardModifiers mods = {}) {
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton, held, mods);
  QApplication::sendEvent(&widget, &event);
}

// Modifiers held once the button is down.
void Drag(QWidget& widget, QPoint from, QPoint to, Qt::KeyboardModifiers held = {}) {
  Send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int i = 1; i <= 4; ++i)
    Send(widget, QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton, held);
  Send(widget, QEvent::MouseButtonRelease, to, Qt::NoButton, held);
}

TEST(PatchBayWindow, ADrawnLinkIsSavedAndOpenedAgainWithTheBoxes) {
  kd::test::TestApplication();
  ScopedSetting quiet(cfg::GUI_DisableSaveConfirmations, true);
  // Opening leaves the document in patch mode and unpowered: no sound card to ask here.
  ScopedSetting unpowered(cfg::CORE_AutoPowerOnLoad, false);
  ScopedSetting patch_mode(cfg::GUI_AutoEditModeOnLoad, false);
  ScopedSetting no_perform(cfg::CORE_AutoPerfModeOnLoad, false);
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window(master, core_callback);
  TZarnow core(master, core_callback);
  window.SetCore(&core);
  window.resize(1200, 900);
  window.show();
  QApplication::processEvents();

  window.NewDocument();
  TZN_Document& document = *core.Document();
  ASSERT_NE(master(kd::MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
  TZNGUI_PatchBayGL& bay = window.PatchBay();
  ASSERT_NE(bay.MasterInputsObject(), nullptr);
  // A module of the catalogue, placed as the editor places a new one.
  const MODULE_CLASS* row = FindModuleClass("ODRIVE1");
  ASSERT_NE(row, nullptr);
  TModule* module = document.Adopt(row->make(core_callback, row->variant));
  module->identity.uniqueId = document.NextModuleUid();
  document.modules.AddModule(module, MODLIST_INTERNAL, row->class_id, 0);
  ASSERT_NE(bay.AddPatchObject(module, -120, 60), nullptr);
  bay.UpdateModuleZone(true);
  bay.CentreViewOn(0, 0);

  // From the module's first input up to the master's first device input.
  const TZNGUI_PatchObjectGL& box = *bay.FindObjectOfModule(module);
  const TZNGUI_PatchPinGL& input = *box.InputPins[0];
  const TZNGUI_PatchPinGL& device = *bay.MasterInputsObject()->OutputPins[0];
  const QPoint from = bay.WorldToScreen(QPointF(input.SlotX(0), input.SlotY()), true);
  const QPoint to = bay.WorldToScreen(QPointF(device.SlotX(0), device.SlotY()), true) + QPoint(0, 25);
  Drag(bay, from, to);
  ASSERT_EQ(document.links.Count(), 1u);
  const PATCH_LINK& link = document.links.At(0);
  EXPECT_EQ(link.srcUid, module->identity.uniqueId);
  EXPECT_EQ(link.srcPin, 0u);
  EXPECT_EQ(link.destUid, 0u);
  EXPECT_EQ(link.destPin, device.FirstPort);
  ASSERT_EQ(bay.PatchLinks().size(), 1u);

  // The output, with Shift, to both device outputs: two links, one undo step.
  const TZNGUI_PatchPinGL& output = *box.OutputPins[0];
  const TZNGUI_PatchPinGL& speakers = *bay.MasterOutputsObject()->InputPins[0];
  ASSERT_GE(speakers.VisibleSlots, 2u);
  Drag(bay, bay.WorldToScreen(QPointF(output.SlotX(0), output.SlotY()), true),
       bay.WorldToScreen(QPointF(speakers.SlotX(0), speakers.SlotY()), true) - QPoint(0, 25),
       Qt::ShiftModifier);
  EXPECT_EQ(document.links.Count(), 3u);
  EXPECT_EQ(bay.PatchLinks().size(), 3u);
  window.Items()["mit_EDIT_UNDO"].trigger();
  EXPECT_EQ(document.links.Count(), 1u);
  EXPECT_EQ(bay.PatchLinks().size(), 1u);

  // Saved with the box's place, and opened again.
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "patchbay_window_test.kdl";
  ASSERT_TRUE(window.SaveDocumentTo(path.string()));
  ASSERT_EQ(window.OpenFile(path.string()), 0);
  const TZN_Document& reopened = *core.Document();
  ASSERT_EQ(reopened.links.Count(), 1u);
  ASSERT_EQ(bay.PatchObjects().size(), 1u);
  EXPECT_EQ(bay.PatchObjects().front()->X, -120);
  EXPECT_EQ(bay.PatchObjects().front()->Y, 60);
  EXPECT_EQ(bay.PatchLinks().size(), 1u);
  EXPECT_FALSE(bay.ShowLogo());
  EXPECT_EQ(bay.Zoom(), 1.0f);  // the opening animation ran to its end
  kd::test::SaveToGallery(window, "patchbay_main_window");

  window.CloseDocument();
  EXPECT_TRUE(bay.PatchObjects().empty());
  EXPECT_TRUE(bay.ShowLogo());
  window.SetCore(nullptr);
  std::filesystem::remove(path);
}

}  // namespace
