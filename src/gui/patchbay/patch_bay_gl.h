// The bay's drawing surface where the system has OpenGL: a child that covers the bay, lets the mouse through
// to it and paints the bay's picture with the bay's QPainter routine into its own context. It logs the
// context's life and reports a driver older than OpenGL 1.2 once. GUI thread only.
#pragma once

#include <QOpenGLWidget>
#include <string>

class TZNGUI_PatchBayGL;

class PatchBayCanvasGL : public QOpenGLWidget {
 public:
  explicit PatchBayCanvasGL(TZNGUI_PatchBayGL& bay);
  ~PatchBayCanvasGL() override;

  // Whether this system can give the bay an OpenGL context at all.
  static bool ContextAvailable();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  TZNGUI_PatchBayGL& bay_;
};

namespace kd::patchbay {
// Whether a renderer string names a software rasterizer rather than a graphics card.
bool IsSoftwareRenderer(const std::string& renderer);
}  // namespace kd::patchbay
