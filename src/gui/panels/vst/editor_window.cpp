#include "gui/panels/vst/editor_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include "base/core_requests.h"
#include "modules/vst/vst_editor_probe.h"
#include "modules/vst/vst_module.h"

namespace {

constexpr int kIdleIntervalMs = 30;

}  // namespace

TModule_VST_WGUI_PANEL2::TModule_VST_WGUI_PANEL2(const kd::CoreCallback& host)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      host_(&host) {
  MakeBlack();
  // While it is up, the program's other windows take no mouse or keys; the sound and MIDI go on, since
  // nothing waits for it to close.
  setWindowModality(Qt::ApplicationModal);
  in_reach_ = std::make_unique<kd::forms::InReachWhileModal>(*this);
}

TModule_VST_WGUI_PANEL2::TModule_VST_WGUI_PANEL2(QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint | Qt::Tool) {
  MakeBlack();
}

void TModule_VST_WGUI_PANEL2::MakeBlack() {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // A native window of its own, whose id survives re-parenting: the plug-in's editor lives in it.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
}

void* TModule_VST_WGUI_PANEL2::NativeHandle() {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(winId()));
}

void TModule_VST_WGUI_PANEL2::showEvent(QShowEvent* event) {
  if (host_) (*host_)(kd::CCB_REMOVE_KEYBOARD_HOOK);
  QWidget::showEvent(event);
}

void TModule_VST_WGUI_PANEL2::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  if (host_) (*host_)(kd::CCB_INSTALL_KEYBOARD_HOOK);
}

void TModule_VST_WGUI_PANEL2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !Borderless()) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

VstOpenEditor::VstOpenEditor(TModule_VST& module, TModule_VST_WGUI_PANEL2& window) : module_(module) {
  // A plug-in switched off after a fault is never called again: its editor stays closed.
  if (module.Faulted()) return;
  const auto knobs = module.hostCallback(kd::CCB_GET_KNOBS_MOUSE_MODE);
  module.hostCallback(kd::CCB_MASK_FPU_EXCEPTIONS);
  module.Dispatch(vst::effSetEditKnobMode, 0, knobs);
  module.Dispatch(vst::effEditOpen, 0, 0, window.NativeHandle());
  module.Dispatch(vst::effSetEditKnobMode, 0, knobs);
  module.Dispatch(vst::effEditTop);
  module.Dispatch(vst::effIdle);
  module.Dispatch(vst::effEditIdle);
  module.editorOpen = !module.Faulted();
  // A plug-in that fails, in its editor or anywhere else, leaves a window with nothing alive in it: it is
  // closed, and a popup gives the keys back to the program as it goes.
  QObject::connect(&idle_, &QTimer::timeout, [this, &window] {
    if (!module_.Faulted()) module_.Dispatch(vst::effEditIdle);
    if (!module_.Faulted()) return;
    idle_.stop();
    module_.editorOpen = false;
    if (window.isVisible()) window.close();
  });
  idle_.start(kIdleIntervalMs);
}

VstOpenEditor::~VstOpenEditor() {
  idle_.stop();
  if (module_.editorOpen) module_.Dispatch(vst::effEditClose);
  module_.editorOpen = false;
}

std::optional<vst::ERect> VstOpenEditor::Rect() const {
  if (!module_.editorOpen) return std::nullopt;
  vst::ERect* rect = nullptr;
  module_.Dispatch(vst::effEditGetRect, 0, 0, &rect);
  if (!rect) return std::nullopt;
  return *rect;
}

bool EditorPopupShown() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const auto* popup = dynamic_cast<const TModule_VST_WGUI_PANEL2*>(window);
    if (popup && !popup->Borderless() && popup->isVisible()) return true;
  }
  return false;
}

bool CanEmbedEditors() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void InstallVstEditorProbe() {
  if (!CanEmbedEditors()) {
    SetVstEditorProbe(nullptr);
    return;
  }
  SetVstEditorProbe([](TModule_VST& module) -> std::optional<vst::ERect> {
    TModule_VST_WGUI_PANEL2 probe(nullptr);
    probe.setGeometry(-1, 0, 1, 1);
    probe.show();
    module.Dispatch(vst::effEditOpen, 0, 0, probe.NativeHandle());
    vst::ERect* rect = nullptr;
    module.Dispatch(vst::effEditGetRect, 0, 0, &rect);
    std::optional<vst::ERect> measured;
    if (rect) measured = *rect;
    module.Dispatch(vst::effEditClose);
    return measured;
  });
}
