// The bay's life, its selection, its shared pictures, its painting policy, its animations and
// its lighting.
#include "gui/patchbay/patch_bay.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/request_types.h"
#include "framework/module.h"
#include "gui/patchbay/patch_art.h"
#include "gui/patchbay/patch_bay_gl.h"
#include "gui/skin/skin.h"

namespace {

// Adapts MeasureText, which takes a string_view, to a function taking a std::string. A function
// pointer does not convert between the two signatures, so the constructor needs this wrapper for
// the boxes' measuring hook.
QPointF MeasureForBoxes(const std::string& text, uint32_t font) {
  return kd::patchbay::MeasureText(text, font);
}

}  // namespace

// Picks the box pointers out of the variants and leaves links aside, so a selection of links gives
// an empty list. The pointers stay owned by the bay.
std::vector<TZNGUI_PatchObjectGL*> ZN_SELECTION::Boxes() const {
  std::vector<TZNGUI_PatchObjectGL*> boxes;
  for (const Object& object : Objects) {
    if (const auto* box = std::get_if<TZNGUI_PatchObjectGL*>(&object)) boxes.push_back(*box);
  }
  return boxes;
}

std::vector<TZNGUI_PatchLinkGL*> ZN_SELECTION::Links() const {
  std::vector<TZNGUI_PatchLinkGL*> links;
  for (const Object& object : Objects) {
    if (const auto* link = std::get_if<TZNGUI_PatchLinkGL*>(&object)) links.push_back(*link);
  }
  return links;
}

// The callback is kept by reference, so the caller's object must outlive the bay.
TZNGUI_PatchBayGL::TZNGUI_PatchBayGL(QWidget* parent, const kd::MasterCallback& master_callback)
    : QWidget(parent), master_callback_(master_callback) {
  // Qt no longer clears the background before a paint event, so the painting must cover the whole
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setMinimumSize(160, 120);
  // Redraw reads this clock, so it has to run before anything asks for a repaint.
  clock_.start();
  limiter_timer_.setInterval(LimiterInterval());
  connect(&limiter_timer_, &QTimer::timeout, this, [this] { OnLimiterTick(); });
  animation_timer_.setInterval(kAnimationTickMs);
  animation_timer_.setTimerType(Qt::PreciseTimer);
  connect(&animation_timer_, &QTimer::timeout, this, [this] { OnAnimationTick(); });
  TZNGUI_PatchObjectGL::MeasureHook = &MeasureForBoxes;
  horizontal_ = kd::Config().Get(kd::config::GUI_PatcherHorizontal);
  ResetView(true);
  ClearSelection(false, false);
  limiter_timer_.start();
}

// The canvas was built on this bay and goes first, while everything it could paint still exists.
// The selection holds plain pointers and is emptied before the links and boxes it points at.
TZNGUI_PatchBayGL::~TZNGUI_PatchBayGL() {
  ReleaseOpenGL();
  limiter_timer_.stop();
  animation_timer_.stop();
  selection_.Objects.clear();
  patch_links_.clear();
  patch_objects_.clear();
  boxes_of_modules_.clear();
  master_inputs_.reset();
  master_outputs_.reset();
}

int TZNGUI_PatchBayGL::LimiterInterval() {
  // 50 frames a second give 20 ms, 60 give 16 by whole-number division. The cap at 1000 keeps the
  // interval at 1 ms or more; 2000 would divide down to 0.
  const uint32_t fps = kd::Config().Get(kd::config::GUI_PatcherFPSlimiter);
  // 0 in a configuration file would leave the limiter without an interval: it reads as the default.
  return 1000 / static_cast<int>(fps == 0 ? 50 : std::min<uint32_t>(fps, 1000));
}

void TZNGUI_PatchBayGL::SetNavigationControls(QScrollBar* horizontal, QScrollBar* vertical, QSlider* zoom) {
  horizontal_nav_ = horizontal;
  vertical_nav_ = vertical;
  zoom_bar_ = zoom;
  for (QScrollBar* bar : {horizontal, vertical}) {
    if (!bar) continue;
    // The bars run on a fixed scale of a million steps, on which a single step is 0.4 % and a page
    // 3 %.
    bar->setRange(0, 1000000);
    bar->setSingleStep(4000);
    bar->setPageStep(30000);
  }
  if (horizontal)
    connect(horizontal, &QScrollBar::sliderMoved, this, [this](int p) { On_HorizontalScroll(p); });
  if (horizontal) {
    // When actionTriggered fires, Qt has already moved sliderPosition but not yet value, so the
    // handler must read the position. valueChanged is left unconnected, so a value set by code
    // does not scroll the view.
    connect(horizontal, &QScrollBar::actionTriggered, this,
            [this, horizontal](int) { On_HorizontalScroll(horizontal->sliderPosition()); });
  }
  if (vertical) connect(vertical, &QScrollBar::sliderMoved, this, [this](int p) { On_VerticalScroll(p); });
  if (vertical) {
    connect(vertical, &QScrollBar::actionTriggered, this,
            [this, vertical](int) { On_VerticalScroll(vertical->sliderPosition()); });
  }
  if (zoom) {
    zoom->setRange(10, 100);
    zoom->setPageStep(5);
    zoom->setSingleStep(10);
    // Set before the connection is made, so the starting value does not run On_ZoomChange.
    zoom->setValue(100);
    connect(zoom, &QSlider::valueChanged, this, [this](int p) { On_ZoomChange(p); });
  }
  UpdateScrollBars();
}

// ---- Drawing surface ----

int TZNGUI_PatchBayGL::InitOpenGL() {
  if (surface_set_up_) return 1;
  // Set before the context is tried, so a later call returns 1 even where the bay fell back to
  // painting itself. With a canvas the set-up is reported later, from OnSurfaceReady.
  surface_set_up_ = true;
  if (!PatchBayCanvasGL::ContextAvailable()) {
    // No OpenGL here: the bay paints itself with the same routine.
    ReportSurfaceSetUp();
    return 0;
  }
  canvas_ = new PatchBayCanvasGL(*this);
  canvas_->Holder().setGeometry(rect());
  canvas_->Holder().show();
  return 0;
}

QOpenGLWindow* TZNGUI_PatchBayGL::Canvas() const { return canvas_; }

int TZNGUI_PatchBayGL::ReleaseOpenGL() {
  if (!canvas_) return 0;
  // Deleting the holder takes the canvas with it, and the cleared pointer sends PaintNow back to
  // the widget's own repaint. surface_set_up_ stays true, so InitOpenGL makes no new canvas
  // afterwards.
  delete &canvas_->Holder();
  canvas_ = nullptr;
  return 0;
}

// An old driver only brings up the message; the canvas stays in use and the set-up is reported as
// usual.
void TZNGUI_PatchBayGL::OnSurfaceReady(bool too_old) {
  if (too_old) {
    MESSAGE_BOX_PARAMS box;
    box.Flags = MBF_OK_CANCEL | MBF_ICON_INFORMATION;
    box.Caption = "OpenGL support error";
    box.Text =
        "Your video card driver does not support OpenGL 1.2.\r\n\r\nPlease update your driver or upgrade "
        "your "
        "video card, otherwise you may experience graphical glitches and inaccuracies. Expect performance to "
        "be "
        "very low.\r\n\r\nRefer to your video card manual or vendor website for instructions to update your "
        "driver.";
    master_callback_(kd::CCB_MESSAGE_BOX, box);
  }
  ReportSurfaceSetUp();
}

void TZNGUI_PatchBayGL::ReportSurfaceSetUp() {
  // The bay's pictures and glyphs are drawn by code on demand; these mark the moment they can be drawn.
  TDELWIN::LogInfo("[PATCHER] CORE TEXTURES LOADED");
  TDELWIN::LogInfo("[PATCHER] FONTS CREATED");
}

void TZNGUI_PatchBayGL::PaintNow() {
  if (canvas_)
    canvas_->PaintNow();
  else
    repaint();
}

// ---- Painting policy ----

void TZNGUI_PatchBayGL::Redraw(bool force) {
  if (frozen_) return;
  const int64_t now = clock_.elapsed();
  redraw_request_time_ = now;
  paint_pending_ = true;
  if (force || now - last_paint_time_ > 1000) {
    last_paint_time_ = now;
    // Cleared even when the bay is hidden and nothing is painted: the request counts as served.
    paint_pending_ = false;
    if (isVisible() && rendering_active_) PaintNow();
  }
}

void TZNGUI_PatchBayGL::OnLimiterTick() {
  // A request noted before a freeze stays pending, so the first tick after the thaw paints it.
  if (!paint_pending_ || frozen_) return;
  paint_pending_ = false;
  // Records when the paint was asked for, not when it happened. A request at 5010 ms painted at
  // 5020 leaves 5010 here, so a new one at 6011 is past the 1000 ms limit and paints at once.
  last_paint_time_ = redraw_request_time_;
  if (isVisible() && rendering_active_) PaintNow();
}

void TZNGUI_PatchBayGL::SetRenderingActive(bool active) {
  rendering_active_ = active;
  if (active) {
    // The limiter rests while rendering is off. A plain request made meanwhile stays pending and
    // is served by the first tick after this start.
    limiter_timer_.start();
    show();
  } else {
    limiter_timer_.stop();
    hide();
  }
}

void TZNGUI_PatchBayGL::SetFrozen(bool frozen) { frozen_ = frozen; }

void TZNGUI_PatchBayGL::Lock() {
  locked_ = true;
  // With notify set, the main window learns of a selection without any actions, so its Edit menu
  // has no bay command to offer while locked.
  ClearSelection(false, true);
  Redraw(true);
}

void TZNGUI_PatchBayGL::Unlock() {
  locked_ = false;
  Redraw(true);
}

void TZNGUI_PatchBayGL::SetShowLogo(bool show) {
  show_logo_ = show;
  Redraw(true);
}

void TZNGUI_PatchBayGL::ClearContent() {
  // Must come before the links are destroyed, because clearing a link selection calls
  // SetHighlighted on each selected link.
  ClearSelection(false, true);
  patch_links_.clear();
  // This cache is keyed by box address. An entry left behind could be found by a new box that
  // happens to get the same address.
  pictures_.clear();
  patch_objects_.clear();
  boxes_of_modules_.clear();
  master_outputs_.reset();
  master_inputs_.reset();
  master_inputs_picture_.clear();
  master_outputs_picture_.clear();
  magnetic_links_.clear();
  left_button_down_ = false;
  view_mode_ = VIEW_AUDIO;
  interaction_mode_ = IM_IDLE;
  insert_point_ = QPointF(0, 0);
  unsetCursor();
  // The hit and the target pin can refer to objects just destroyed, so both are reset before
  // anything reads them again.
  hit_ = PATCH_HIT{};
  target_pin_ = nullptr;
  target_slot_ = 0;
  ResetView(false);
  // Boxes hold the addresses of these pictures, so the pictures may go only after the boxes.
  ReleaseAllSharedTextures();
  SetLightColours(false);
  if (zoom_bar_) {
    // Without the blocker, moving the slider to its maximum would run On_ZoomChange in the middle
    // of the reset.
    const QSignalBlocker quiet(zoom_bar_);
    zoom_bar_->setValue(zoom_bar_->maximum());
  }
  master_callback_(kd::MCB_UPDATE_PATCH_VIEW_CHECKS, view_mode_);
  show_logo_ = true;
  engine_running_ = false;
  Redraw(true);
  TDELWIN::LogInfo("[PATCHER] CONTENT CLEARED");
}

// ---- Shared pictures ----

const QPixmap* TZNGUI_PatchBayGL::AcquireSharedTexture(const std::string& name) {
  for (ZN_PATCHBAY_SMPIX_TEX& record : shared_textures_) {
    if (record.Name == name) {
      ++record.RefCount;
      return &record.Texture;
    }
  }
  QPixmap picture = kd::skin::Pixmap(name);
  if (picture.isNull()) {
    TDELWIN::LogUXError("[PATCHER] TEXTURE LOADING PROBLEM: " + name);
    return nullptr;
  }
  // The records live in a std::list, so adding or erasing others does not move this one and the
  // returned address stays good until its last user releases it.
  shared_textures_.push_back(ZN_PATCHBAY_SMPIX_TEX{name, 1, std::move(picture)});
  return &shared_textures_.back().Texture;
}

void TZNGUI_PatchBayGL::ReleaseSharedTexture(const std::string& name) {
  const auto found = std::find_if(shared_textures_.begin(), shared_textures_.end(),
                                  [&](const ZN_PATCHBAY_SMPIX_TEX& record) { return record.Name == name; });
  // A name that has no record is ignored, for instance after ReleaseAllSharedTextures.
  if (found == shared_textures_.end()) return;
  if (--found->RefCount > 0) return;
  shared_textures_.erase(found);
}

void TZNGUI_PatchBayGL::ReleaseAllSharedTextures() { shared_textures_.clear(); }

// ---- Selection ----

bool TZNGUI_PatchBayGL::IsSelected(const ZN_SELECTION::Object& object) const {
  return std::find(selection_.Objects.begin(), selection_.Objects.end(), object) != selection_.Objects.end();
}

// Keeps duplicates out. Neither the kind nor the main window is touched here, so callers set the
// kind and call NotifySelection themselves.
void TZNGUI_PatchBayGL::AddToSelection(const ZN_SELECTION::Object& object) {
  if (IsSelected(object)) return;
  selection_.Objects.push_back(object);
}

void TZNGUI_PatchBayGL::RemoveFromSelection(const ZN_SELECTION::Object& object) {
  std::erase(selection_.Objects, object);
}

void TZNGUI_PatchBayGL::ClearSelection(bool keep_module_kind, bool notify) {
  // Only links carry a highlight to undo, and it has to happen while the list still names them.
  if (selection_.Kind == SELECTION_LINKS) {
    for (TZNGUI_PatchLinkGL* link : selection_.Links()) link->SetHighlighted(false);
  }
  selection_.Objects.clear();
  if (keep_module_kind) {
    // The list is empty, but the kind and its actions are those of modules, ready for the caller
    // to add boxes.
    SetSelectionKind(SELECTION_MODULES);
  } else {
    selection_.CopyAction = nullptr;
    selection_.CutAction = nullptr;
    selection_.PasteAction = nullptr;
    selection_.DeleteAction = nullptr;
    selection_.SelectAllAction = nullptr;
    selection_.Caption = "nothing";
    selection_.Kind = SELECTION_NOTHING;
  }
  if (notify) NotifySelection();
}

void TZNGUI_PatchBayGL::SetSelectionKind(uint32_t kind) {
  // All actions are emptied first, so going from modules to the master leaves no Copy or Cut
  // behind.
  selection_.Kind = kind;
  selection_.CopyAction = nullptr;
  selection_.CutAction = nullptr;
  selection_.DeleteAction = nullptr;
  selection_.SelectAllAction = nullptr;
  selection_.PasteAction = nullptr;
  // The clipboard is looked at now, not when the menu opens; setting the kind again refreshes this
  // action.
  if (host_ && !host_->ClipboardEmpty()) selection_.PasteAction = [this] { host_->PasteClipboard(); };
  const auto remove = [this] {
    if (host_) host_->DeleteSelection();
  };
  switch (kind) {
    case SELECTION_MODULES:
      selection_.CopyAction = [this] {
        if (host_) host_->CopySelection();
      };
      selection_.CutAction = [this] {
        if (host_) host_->CutSelection();
      };
      selection_.DeleteAction = remove;
      selection_.SelectAllAction = [this] { SelectAll(); };
      selection_.Caption = "module";
      break;
    case SELECTION_MASTER:
      selection_.DeleteAction = remove;
      selection_.Caption = "master module";
      break;
    case SELECTION_LINKS:
      selection_.DeleteAction = remove;
      selection_.SelectAllAction = [this] { SelectAll(); };
      selection_.Caption = "patch link";
      break;
    default:
      selection_.Caption = "nothing";
      break;
  }
}

void TZNGUI_PatchBayGL::SelectMaster() {
  if (selection_.Kind == SELECTION_MASTER) return;
  ClearSelection(false, false);
  SetSelectionKind(SELECTION_MASTER);
  // The outputs box stands for the whole master, also when the user picked the inputs side.
  if (master_outputs_) AddToSelection(master_outputs_.get());
  NotifySelection();
}

void TZNGUI_PatchBayGL::SelectAll() {
  // The master stays selected alone, and nothing selected stays so.
  if (selection_.Kind == SELECTION_LINKS) {
    // The links already selected keep their places at the front, since AddToSelection skips them;
    // the others follow.
    for (auto& link : patch_links_) {
      AddToSelection(link.get());
      link->SetHighlighted(true);
    }
  } else if (selection_.Kind == SELECTION_MODULES) {
    // The list is built anew, so its order follows patch_objects_ instead of the order of the
    // user's clicks. Notification waits until it is full.
    ClearSelection(true, false);
    for (auto& box : patch_objects_) AddToSelection(box.get());
  }
  if (selection_.Kind != SELECTION_NOTHING) NotifySelection();
  Redraw(true);
}

void TZNGUI_PatchBayGL::BringToFront(TZNGUI_PatchObjectGL* box) {
  const auto found = std::find_if(patch_objects_.begin(), patch_objects_.end(),
                                  [box](const auto& held) { return held.get() == box; });
  if (found == patch_objects_.end()) return;
  // Moves the box to the last place and keeps the others in order: A B C D with B chosen becomes A
  // C D B.
  std::rotate(found, found + 1, patch_objects_.end());
}

TZNGUI_PatchBayGL::CLICK_SELECTION TZNGUI_PatchBayGL::DecideClickSelection(
    const ZN_SELECTION::Object& object) const {
  // Without a modifier, an unselected object replaces the selection, while a selected one changes
  // nothing, so a group survives a click on one of its members. With Ctrl or Shift, the click adds
  // an unselected object or takes a selected one out.
  const bool modifier = ModifierHeld();
  if (!IsSelected(object)) return {!modifier, false, true};
  return {false, modifier, false};
}

void TZNGUI_PatchBayGL::NotifySelection() { master_callback_(kd::MCB_UPDATE_EDIT_MENU, &selection_); }

bool TZNGUI_PatchBayGL::ModifierHeld() const {
  return (current_modifiers_ & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
}

// ---- Zoom, animations, focus, lighting ----

void TZNGUI_PatchBayGL::SetZoom(float zoom) {
  // StartAnimation's steps can overshoot the range and rely on this clamp.
  zoom_ = std::clamp(zoom, 0.0f, 1.0f);
  ClampPan();
  UpdateScrollBars();
  Redraw(false);
}

void TZNGUI_PatchBayGL::StartAnimation(uint32_t kind) {
  // The loop below runs events, so a second call can arrive during an animation; it returns
  // without starting another.
  if (animation_timer_.isActive()) return;
  animation_kind_ = kind;
  animation_ticks_ = 0;
  if (kind == ANIMATION_OPEN) {
    // Opening adds 0.07 a tick, so the zoom passes 1 on tick 15, about 300 ms after the start. The
    // stretch is halved on each tick and set to exactly 1 at the end.
    zoom_ = 0.0001f;
    stretch_x_ = 10000.0f;
  } else {
    stretch_x_ = 1.0f;
  }
  master_callback_(kd::MCB_SET_SCHED_GRANULARITY, false);
  animation_start_ = clock_.elapsed();
  const bool quit_on_last = QApplication::quitOnLastWindowClosed();
  // A window closed while the nested loop runs must not end the application; the previous setting
  // is put back afterwards.
  QApplication::setQuitOnLastWindowClosed(false);
  if (host_) host_->HoldMessages(true);
  animation_timer_.start();
  // Input waits until the view stands still again; timers and paints go on.
  while (animation_timer_.isActive()) {
    // Sleeps until something happens instead of spinning. The loop ends when StopAnimation stops
    // the timer, so that call is what lets StartAnimation return.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
  if (host_) host_->HoldMessages(false);
  QApplication::setQuitOnLastWindowClosed(quit_on_last);
}

void TZNGUI_PatchBayGL::OnAnimationTick() {
  // A tick is due every 20 ms from the start. A frame that took longer than that is not painted again for
  // each tick it held up: the ticks that fell due meanwhile are taken together, so the view reaches its end
  // when the animation's time is up, however long its frames take to paint.
  const int64_t due =
      std::max<int64_t>(animation_ticks_ + 1, (clock_.elapsed() - animation_start_) / kAnimationTickMs);
  bool done = false;
  // With 3 ticks done and 130 ms gone, due is max(4, 6) = 6, so ticks 4 to 6 are taken in this one
  // call. When the clock is not ahead, exactly one tick is taken.
  while (!done && animation_ticks_ < due) {
    ++animation_ticks_;
    if (animation_kind_ == ANIMATION_OPEN) {
      zoom_ += 0.07f;
      stretch_x_ *= 0.5f;
      SetZoom(zoom_);
      // SetZoom has already cut 1.05 back to 1, which still meets this test.
      if (zoom_ >= 1.0f) {
        stretch_x_ = 1.0f;
        done = true;
      }
    } else {
      zoom_ -= 0.05f;
      // The zoom is held just above zero while the stretch goes on growing. From 1, a factor of
      // 1.2 a tick first reaches 50 on tick 22, after about 440 ms.
      if (zoom_ <= 0.0f) zoom_ = 1e-14f;
      stretch_x_ *= 1.2f;
      SetZoom(zoom_);
      done = stretch_x_ >= 50.0f;
    }
  }
  if (done) StopAnimation();
}

void TZNGUI_PatchBayGL::StopAnimation() {
  animation_timer_.stop();
  // Forced, because the final stretch was set after the last SetZoom and should show without
  // waiting for the limiter.
  Redraw(true);
  master_callback_(kd::MCB_RESTORE_SCHED_GRANULARITY, false);
}

void TZNGUI_PatchBayGL::CentreViewOn(float x, float y) {
  // Makes pan plus centre offset the negative of the point: offset (100, -50) and point (300, 200)
  // give pan (-400, -150). ClampPan may then hold the view back, so the point need not end up
  // centred.
  pan_ = QPointF(-centre_offset_.x() - x, -centre_offset_.y() - y);
  ClampPan();
  UpdateScrollBars();
}

void TZNGUI_PatchBayGL::FocusObject(TZNGUI_PatchObjectGL* box, bool select) {
  if (!box) return;
  BringToFront(box);
  // Y is the box's top edge and y grows upwards, so half the height is subtracted. A box at (100,
  // 200) sized 81 x 50 is centred on (140, 175).
  CentreViewOn(box->X + std::floor(box->Width * 0.5f), box->Y - std::floor(box->Height * 0.5f));
  if (select) {
    ClearSelection(true, true);
    AddToSelection(box);
    NotifySelection();
  }
  Redraw(true);
}

void TZNGUI_PatchBayGL::FocusModule(const TModule* module, bool select) {
  // FocusObject ignores a null box, so a module without one leaves the view as it is.
  FocusObject(FindObjectOfModule(module), select);
}

void TZNGUI_PatchBayGL::FocusMaster(bool outputs, bool select) {
  TZNGUI_MasterPatchObjectGL* box = outputs ? master_outputs_.get() : master_inputs_.get();
  if (!box) return;
  CentreViewOn(box->X + std::floor(box->Width * 0.5f), box->Y - std::floor(box->Height * 0.5f));
  // The side decides only where the view goes; the selection is the same for both.
  if (select) SelectMaster();
  Redraw(true);
}

void TZNGUI_PatchBayGL::SetLightColours(bool alarm) {
  // With lighting switched off in the configuration, alarm_ keeps its value and nothing is
  // redrawn.
  if (!kd::Config().Get(kd::config::GUI_PatcherLighting)) return;
  alarm_ = alarm;
  Redraw(true);
}

// ---- The frame around the bay ----

PatchBayFrame::PatchBayFrame(QWidget* parent, const kd::MasterCallback& master_callback) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  bay_ = new TZNGUI_PatchBayGL(this, master_callback);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  zoom_ = new QSlider(Qt::Horizontal, this);
  zoom_->setToolTip("Zoom");
  zoom_->setFixedWidth(140);
  zoom_->setFocusPolicy(Qt::StrongFocus);
  grid->addWidget(bay_, 0, 0);
  grid->addWidget(vertical_, 0, 1);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(6);
  bottom->setContentsMargins(0, 0, 4, 0);
  bottom->addWidget(horizontal_, 1);
  auto* caption = new QLabel(QStringLiteral("Zoom"), this);
  caption->setBuddy(zoom_);
  bottom->addWidget(caption);
  bottom->addWidget(zoom_);
  // Spans both columns, so the vertical bar ends above this row.
  grid->addLayout(bottom, 1, 0, 1, 2);
  // The bay takes all the room the bars leave, also while they are hidden.
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(0, 1);
  bay_->SetNavigationControls(horizontal_, vertical_, zoom_);
  // The canvas takes the bay's present size here; resizeEvent fits it again once the layout has
  // placed the bay.
  bay_->InitOpenGL();
}

void TZNGUI_PatchBayGL::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (canvas_) canvas_->Holder().setGeometry(rect());
  // At zero height the zones and scroll bars keep their last layout.
  if (height() == 0) return;
  LayoutZones();
  UpdateScrollBars();
}
