// The window into which a plug-in draws its own editor: black, its client area the plug-in's. Three uses:
// the hidden 1 x 1 probe that measures an editor, the borderless child that the editor panel places over
// its editor area, and the popup, a floating stay-on-top tool window shown application-modal. Only the popup
// has a host: while it is shown the keyboard hook is off, so that keys reach the editor, and Escape closes
// (hides) it. The window's X11 id stays the same when it is re-parented. GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/requests.h"
#include "gui/forms/form.h"
#include "modules/vst/vst_abi.h"

class TModule_VST;

class TModule_VST_WGUI_PANEL2 final : public QWidget {
 public:
  // A popup with the host's callback.
  explicit TModule_VST_WGUI_PANEL2(const kd::CoreCallback& host);
  // A borderless window without host: a child of `parent`, or the probe when `parent` is null.
  explicit TModule_VST_WGUI_PANEL2(QWidget* parent);

  // The native window handed to effEditOpen.
  void* NativeHandle();
  bool Borderless() const { return !host_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void MakeBlack();

  const kd::CoreCallback* host_ = nullptr;
  std::unique_ptr<kd::forms::InReachWhileModal> in_reach_;  // the popup's
};

// Opens the module's editor in `window` with the calls an editor expects, and drives its idle time from a
// timer of its own (editors paint and read input there); the editor closes when this is destroyed.
class VstOpenEditor {
 public:
  VstOpenEditor(TModule_VST& module, TModule_VST_WGUI_PANEL2& window);
  ~VstOpenEditor();
  VstOpenEditor(const VstOpenEditor&) = delete;
  VstOpenEditor& operator=(const VstOpenEditor&) = delete;

  // The editor's rectangle as it reports it after opening; none when it reports nothing usable.
  std::optional<vst::ERect> Rect() const;

 private:
  TModule_VST& module_;
  QTimer idle_;
};

// Whether a popup is shown: its keys are its own, whatever a phase that ended while it was up put back.
bool EditorPopupShown();

// Whether editors can be embedded on this display (X11 windows); elsewhere no editor is opened.
bool CanEmbedEditors();

// Installs the probe through which plug-in modules measure their editors.
void InstallVstEditorProbe();
