// The bay's drawing surface where the system has OpenGL: a window of its own, held by a widget that covers
// the bay, that paints the bay's picture with the bay's QPainter routine into its own context. The window
// takes neither input nor the focus: the pointer, the wheel, drags and the keys reach the bay beneath it as
// they reach the bay without OpenGL. A window rather than an OpenGL widget: with a widget the whole main
// window is composed through OpenGL, its picture uploaded as a texture, and the bay drawn into a framebuffer
// of its own besides. It logs the context's life and reports a driver older than OpenGL 1.2 once. GUI thread
// only.
#pragma once

#include <QOpenGLWindow>
#include <string>

class QWidget;
class TZNGUI_PatchBayGL;

class PatchBayCanvasGL : public QOpenGLWindow {
 public:
  explicit PatchBayCanvasGL(TZNGUI_PatchBayGL& bay);
  ~PatchBayCanvasGL() override;

  // Whether this system can give the bay an OpenGL context at all.
  static bool ContextAvailable();
  // The widget in the bay that holds the window; it owns the canvas.
  QWidget& Holder() const { return *holder_; }
  // Paints at once where the window is shown, as a widget's repaint does; a window's own update would come
  // with a later pass of the event loop.
  void PaintNow();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  TZNGUI_PatchBayGL& bay_;
  QWidget* holder_ = nullptr;
};

namespace kd::patchbay {
// Whether a renderer string names a software rasterizer rather than a graphics card.
bool IsSoftwareRenderer(const std::string& renderer);
}  // namespace kd::patchbay
