/*
 * Carries what the patch bay asks for to the main window, and carries the window's keys to the
 * bay. Gesture calls go straight to the window's bay editor, menus or messages, and nothing is
 * kept here between calls. In the other direction, an application-wide event filter catches keys
 * on the window's native window while the mode is GM_PATCH. The window must outlive the host,
 * which holds it by reference.
 */
#include "gui/main/patch_bay_link.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>
#include <memory>

#include "base/master_requests.h"
#include "gui/main/main_window.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/editing/bay_editor.h"
#include "gui/patchbay/patch_bay.h"

namespace {

// A key reaches the main window's native window before the widget with the focus; the bay takes its own.
class PatchKeyPreview final : public QObject {
 public:
  explicit PatchKeyPreview(TZNGUI_MainMenu& window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Qt delivers a key to the native window and then to widgets, so matching only the window
    // handle gives the bay each key once.
    if (!watched->isWindowType() || watched != window_.windowHandle() || window_.Mode() != GM_PATCH) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    TZNGUI_PatchBayGL& bay = window_.PatchBay();
    // With the focus on the bay, the key reaches it by normal delivery and would otherwise count
    // twice.
    if (key->isAutoRepeat() || QApplication::focusWidget() == &bay) return false;
    if (type == QEvent::KeyPress) {
      bay.On_KeyDown(key->key(), key->modifiers());
    } else {
      bay.On_KeyUp(key->key(), key->modifiers());
    }
    // False lets the key go on to the focused widget.
    return false;
  }

 private:
  TZNGUI_MainMenu& window_;
};

}  // namespace

MainPatchBayHost::MainPatchBayHost(TZNGUI_MainMenu& window)
    : window_(window), key_preview_(std::make_unique<PatchKeyPreview>(window)) {
  QApplication::instance()->installEventFilter(key_preview_.get());
}

// Destroying key_preview_ also removes the filter from the application, as Qt does for any
// destroyed filter object.
MainPatchBayHost::~MainPatchBayHost() = default;

void MainPatchBayHost::CreateLinks(std::span<const PATCH_LINK> links, bool quiet) {
  window_.BayEdits().CreateLinks(links, quiet);
}
void MainPatchBayHost::BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) {
  window_.BayEdits().BoxesMoved(moves);
}
void MainPatchBayHost::DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) {
  window_.BayEdits().DisconnectPinSlot(pin, slot);
}
void MainPatchBayHost::ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) {
  window_.BayEdits().ChannelRangeChanged(side, new_first, old_first);
}
void MainPatchBayHost::CopySelection() { window_.BayEdits().CopySelection(); }
void MainPatchBayHost::CutSelection() { window_.BayEdits().CutSelection(); }
void MainPatchBayHost::PasteClipboard() { window_.BayEdits().PasteClipboard(); }
void MainPatchBayHost::DeleteSelection() { window_.BayEdits().DeleteSelection(); }
bool MainPatchBayHost::ClipboardEmpty() const { return window_.BayEdits().ClipboardEmpty(); }

void MainPatchBayHost::ShowPopup(const PATCH_POPUP_REQUEST& request) { window_.Menus().ShowPopup(request); }

void MainPatchBayHost::HoldMessages(bool held) { window_.Messages().SetHeld(held); }
