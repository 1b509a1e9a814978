#include "gui/patchbay/patch_bay_gl.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWidget>
#include <array>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "gui/patchbay/patch_bay.h"

namespace {

std::string GLString(QOpenGLFunctions& gl, GLenum name) {
  const auto* text = reinterpret_cast<const char*>(gl.glGetString(name));
  return text ? std::string(text) : std::string();
}

}  // namespace

namespace kd::patchbay {

bool IsSoftwareRenderer(const std::string& renderer) {
  static constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "Software Rasterizer",
                                                                "swrast", "SWR"};
  for (std::string_view word : kSoftware) {
    if (renderer.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kd::patchbay

PatchBayCanvasGL::PatchBayCanvasGL(TZNGUI_PatchBayGL& bay) : bay_(bay) {
  // The server passes the pointer through the window to the bay's own; the holder lets Qt's delivery of
  // the pointer, the wheel and drops through to the bay, and takes no focus from it.
  setFlags(flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
  QSurfaceFormat surface = QSurfaceFormat::defaultFormat();
  surface.setDepthBufferSize(16);
  surface.setSwapInterval(kd::Config().Get(kd::config::GUI_PatcherForceVSync) ? 1 : 0);
  setFormat(surface);
  holder_ = QWidget::createWindowContainer(this, &bay);
  holder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  holder_->setFocusPolicy(Qt::NoFocus);
}

PatchBayCanvasGL::~PatchBayCanvasGL() {
  // The context goes with the widget; a canvas never shown never had one.
  if (context()) TDELWIN::LogInfo("[PATCHER] OPENGL CONTEXT RELEASED");
}

bool PatchBayCanvasGL::ContextAvailable() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext probe;
  return surface.isValid() && probe.create() && probe.makeCurrent(&surface);
}

void PatchBayCanvasGL::PaintNow() {
  if (!isExposed()) return;  // painted when it is shown again
  // The request a platform makes of a window to paint: it paints the whole and schedules nothing more.
  QPaintEvent now(QRect(QPoint(), size()));
  QCoreApplication::sendEvent(this, &now);
}

void PatchBayCanvasGL::initializeGL() {
  QOpenGLFunctions* gl = context()->functions();
  const std::string renderer = GLString(*gl, GL_RENDERER);
  if (kd::patchbay::IsSoftwareRenderer(renderer)) TDELWIN::LogWarning("OPENGL SOFTWARE RENDERER USED");
  TDELWIN::LogInfo("[PATCHER] OPENGL CONTEXT CREATED");
  const std::string version = GLString(*gl, GL_VERSION);
  TDELWIN::LogInfo("[PATCHER] REPORTED OPENGL VERSION: " + version);
  TDELWIN::LogInfo("[PATCHER] REPORTED OPENGL VENDOR: " + GLString(*gl, GL_VENDOR));
  TDELWIN::LogInfo("[PATCHER] REPORTED OPENGL RENDERER: " + renderer);
  const QSurfaceFormat actual = context()->format();
  const bool has_1_2 = context()->isOpenGLES() || actual.version() >= qMakePair(1, 2);
  gl->glFlush();
  TDELWIN::LogInfo("[PATCHER] OPENGL ENVIRONMENT SET");
  bay_.OnSurfaceReady(!has_1_2);
}

void PatchBayCanvasGL::paintGL() {
  QPainter painter(this);
  bay_.PaintOnto(painter);
}
