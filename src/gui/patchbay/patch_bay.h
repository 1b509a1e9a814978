// The patch bay: the control in which the user sees and wires the current document's patch. It owns a box
// per module, the two boxes of the master's device side and the drawn links, lays them out in a world with
// zones for the master boxes, paints the whole picture with one QPainter routine under one QTransform (under
// a frame-rate limiter), and turns mouse and keys into selections, moves, rubber bands, pans, zooms and new
// links. It never changes the document: links and moves go to its host and the master callback, whose
// handlers change the document and call back here to change the drawing. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointF>
#include <QTimer>
#include <QTransform>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/requests.h"
#include "gui/patchbay/patch_bay_host.h"
#include "gui/patchbay/patch_objects.h"

class PatchBayCanvasGL;
class QOpenGLWindow;
class QScrollBar;
class QSlider;
class TMaster;

// The selection, handed to the main window with every change (MCB_UPDATE_EDIT_MENU) to build its Edit menu.
// An empty action is a command the selection does not offer.
struct ZN_SELECTION {
  using Object = std::variant<TZNGUI_PatchObjectGL*, TZNGUI_PatchLinkGL*>;
  std::vector<Object> Objects;  // boxes (kind 1), links (kind 2) or the master outputs box alone (kind 3)
  std::function<void()> CopyAction;
  std::function<void()> CutAction;
  std::function<void()> PasteAction;
  std::function<void()> DeleteAction;
  std::function<void()> SelectAllAction;
  std::string Caption = "nothing";  // "nothing", "module", "master module" or "patch link"
  uint32_t Kind = 0;                // 0 nothing, 1 modules, 2 patch links, 3 master module

  // The selected boxes (kinds 1 and 3) and links (kind 2), in selection order.
  std::vector<TZNGUI_PatchObjectGL*> Boxes() const;
  std::vector<TZNGUI_PatchLinkGL*> Links() const;
};

enum SelectionKind : uint32_t {
  SELECTION_NOTHING = 0,
  SELECTION_MODULES = 1,
  SELECTION_LINKS = 2,
  SELECTION_MASTER = 3,
};

// The bay's views of the patch.
enum PatchViewMode : uint32_t {
  VIEW_AUDIO = 0,
  VIEW_CLOCK = 1,
  VIEW_SEQUENCER = 2,
};

// What the mouse is doing.
enum PatchInteraction : uint32_t {
  IM_IDLE = 0,
  IM_PAN = 1,
  IM_MOVE_BOXES = 2,
  IM_RUBBER_BAND = 3,
  IM_NEW_LINK = 4,
  IM_MASTER_INPUTS_ADD = 5,
  IM_MASTER_INPUTS_REMOVE = 6,
  IM_MASTER_OUTPUTS_ADD = 7,
  IM_MASTER_OUTPUTS_REMOVE = 8,
  IM_PIN_ADD = 9,
  IM_PIN_REMOVE = 10,
  IM_ZONE_TOP_LEFT = 11,
  IM_ZONE_BOTTOM_RIGHT = 12,
};

// The view animations.
enum PatchAnimation : uint32_t {
  ANIMATION_OPEN = 1,   // a live file has been opened
  ANIMATION_CLOSE = 4,  // a live file is being closed
};

// A link proposed while a box is dragged: a slot of the dragged box's pin and one of another object's pin.
struct MAGNETIC_LINK {
  TZNGUI_PatchPinGL* own_pin;
  TZNGUI_PatchPinGL* other_pin;
  uint32_t own_slot;
  uint32_t other_slot;
};

// One shared thumbnail picture, by resource name, with its users counted.
struct ZN_PATCHBAY_SMPIX_TEX {
  std::string Name;
  uint32_t RefCount = 0;
  QPixmap Texture;
};

class TZNGUI_PatchBayGL : public QWidget {
 public:
  TZNGUI_PatchBayGL(QWidget* parent, const kd::MasterCallback& master_callback);
  ~TZNGUI_PatchBayGL() override;

  // The owner's edit services; null leaves the gestures that end in an edit without effect.
  void SetHost(PatchBayHost* host) { host_ = host; }
  PatchBayHost* Host() const { return host_; }
  // The two scroll bars and the zoom slider; the bay takes their signals.
  void SetNavigationControls(QScrollBar* horizontal, QScrollBar* vertical, QSlider* zoom);

  // Sets up the drawing surface: an OpenGL canvas where a context can be had, the bay itself elsewhere.
  // 0; 1 when called a second time. ReleaseOpenGL gives the canvas up (0 failed steps).
  int InitOpenGL();
  int ReleaseOpenGL();
  bool UsesOpenGL() const { return canvas_ != nullptr; }
  // The OpenGL canvas's window; null where the bay paints itself.
  QOpenGLWindow* Canvas() const;
  // The canvas's context is current and set up; `too_old` when the driver lacks OpenGL 1.2.
  void OnSurfaceReady(bool too_old);
  // Paints the picture onto a surface that shows the bay (the bay itself or its canvas).
  void PaintOnto(QPainter& painter);

  // Painting.
  void Redraw(bool force);
  void SetRenderingActive(bool active);
  bool RenderingActive() const { return rendering_active_; }
  void SetFrozen(bool frozen);
  bool Frozen() const { return frozen_; }
  void SetPopupsEnabled(bool enabled) { popups_enabled_ = enabled; }
  void Lock();
  void Unlock();
  bool Locked() const { return locked_; }
  void SetShowLogo(bool show);
  bool ShowLogo() const { return show_logo_; }
  // Removes every object, resets the view and the selection (the document is not touched).
  void ClearContent();
  // Paints one frame into an image of the control's size (what a paint event shows).
  QImage RenderFrame();
  uint64_t PaintCount() const { return paint_count_; }

  // Content, called when the document's modules and links change.
  int CreateMasterObjects(TMaster* master);  // 0; 1 for a null master or a missing picture
  void DeleteMasterObjects();
  TZNGUI_PatchObjectGL* AddPatchObject(TModule* module, int32_t x, int32_t y);
  void AttachPatchObject(std::unique_ptr<TZNGUI_PatchObjectGL> box);
  std::unique_ptr<TZNGUI_PatchObjectGL> DetachPatchObject(TZNGUI_PatchObjectGL* box);
  void DeletePatchObject(std::unique_ptr<TZNGUI_PatchObjectGL> box);
  void ChangeObjectPicture(TZNGUI_PatchObjectGL* box, const std::string& old_name,
                           const std::string& new_name);
  void RefreshObjectCaption(TZNGUI_PatchObjectGL* box);
  int AddPatchLink(PATCH_LINK* link);  // 0; 1 when the link's boxes or pins are missing
  void DeletePatchLink(TZNGUI_PatchLinkGL* link);
  void RemoveLinksOfObject(TZNGUI_PatchObjectGL* box);
  TZNGUI_PatchObjectGL* FindObjectOfModule(const TModule* module) const;
  TZNGUI_PatchObjectGL* FindObjectByUID(uint32_t uid) const;
  TZNGUI_PatchLinkGL* FindLinkObject(const PATCH_LINK* link) const;
  QPoint NextInsertPoint();
  void SetInsertPoint(int x, int y);  // client pixels
  void SetInsertPointWorld(QPointF point) { insert_point_ = point; }
  void RefreshActiveStates();
  // Moves a box to a world position (undo and redo of a move), or by a distance.
  void SetObjectPosition(TZNGUI_PatchObjectGL* box, int32_t x, int32_t y);
  void MoveObject(TZNGUI_PatchObjectGL* box, int32_t dx, int32_t dy);
  // Moves every selected box and tells the host.
  void MoveSelection(int32_t dx, int32_t dy);
  void SetEngineRunning(bool running) { engine_running_ = running; }

  const std::vector<std::unique_ptr<TZNGUI_PatchObjectGL>>& PatchObjects() const { return patch_objects_; }
  const std::vector<std::unique_ptr<TZNGUI_PatchLinkGL>>& PatchLinks() const { return patch_links_; }
  TZNGUI_MasterPatchObjectGL* MasterInputsObject() const { return master_inputs_.get(); }
  TZNGUI_MasterPatchObjectGL* MasterOutputsObject() const { return master_outputs_.get(); }

  // Selection.
  const ZN_SELECTION& Selection() const { return selection_; }
  bool IsSelected(const ZN_SELECTION::Object& object) const;
  void AddToSelection(const ZN_SELECTION::Object& object);
  void RemoveFromSelection(const ZN_SELECTION::Object& object);
  void ClearSelection(bool keep_module_kind, bool notify);
  void SetSelectionKind(uint32_t kind);
  void SelectMaster();
  void SelectAll();
  void BringToFront(TZNGUI_PatchObjectGL* box);
  struct CLICK_SELECTION {
    bool clear_first;
    bool deselect;
    bool select;
  };
  CLICK_SELECTION DecideClickSelection(const ZN_SELECTION::Object& object) const;
  void NotifySelection();

  // View geometry (world units; y upwards).
  void ResetView(bool default_size);
  void LayoutZones();
  void UpdateModuleZone(bool force);
  void ClampPan();
  void SetViewMode(uint32_t mode);
  uint32_t ViewMode() const { return view_mode_; }
  void UpdateScrollBars();
  void SetHorizontalLayout(bool horizontal);
  bool HorizontalLayout() const { return horizontal_; }
  bool ScreenToWorld(double x, double y, bool with_centre_offset, QPointF& point) const;
  QPoint WorldToScreen(QPointF point, bool with_centre_offset) const;
  static bool PointInQuad(const ART_QUAD& quad, QPointF point);
  static bool ObjectInQuad(const ART_QUAD& quad, const TZNGUI_PatchObjectGL& box);
  // The view transform from world units to client pixels.
  QTransform ViewTransform(bool with_centre_offset) const;
  PATCH_HIT FindObjectAt(QPointF point, bool include_zones);

  // Zoom, animation, focus and lighting.
  void SetZoom(float zoom);
  float Zoom() const { return zoom_; }
  float StretchX() const { return stretch_x_; }
  QPointF Pan() const { return pan_; }
  QPointF CentreOffset() const { return centre_offset_; }
  void SetPan(QPointF pan) { pan_ = pan; }
  // Plays an animation to its end, the GUI's events running meanwhile (input held back).
  void StartAnimation(uint32_t kind);
  void StopAnimation();
  uint32_t AnimationTicks() const { return animation_ticks_; }
  void CentreViewOn(float x, float y);
  void FocusObject(TZNGUI_PatchObjectGL* box, bool select);
  void FocusModule(const TModule* module, bool select);
  void FocusMaster(bool outputs, bool select);
  void SetLightColours(bool alarm);
  bool AlarmLighting() const { return alarm_; }

  // Zones and the interaction's state, for the picture and the tests.
  const ART_QUAD& PatchArea() const { return patch_area_; }
  const ART_QUAD& ModuleZone() const { return module_zone_; }
  const ART_QUAD& AudioInputZone() const { return audio_input_zone_; }
  const ART_QUAD& AudioOutputZone() const { return audio_output_zone_; }
  const ART_QUAD& MidiInputZone() const { return midi_input_zone_; }
  const ART_QUAD& MidiOutputZone() const { return midi_output_zone_; }
  const ART_QUAD& ClockZone() const { return clock_zone_; }
  const ART_QUAD& RubberBand() const { return rubber_band_; }
  uint32_t InteractionMode() const { return interaction_mode_; }
  const std::vector<MAGNETIC_LINK>& MagneticLinks() const { return magnetic_links_; }
  const std::list<ZN_PATCHBAY_SMPIX_TEX>& SharedTextures() const { return shared_textures_; }

  // Shared thumbnails: the picture of a resource name, loaded once and counted.
  const QPixmap* AcquireSharedTexture(const std::string& name);
  void ReleaseSharedTexture(const std::string& name);
  void ReleaseAllSharedTextures();

  // Magnetic linking of a dragged box.
  void FindMagneticLinks(TZNGUI_PatchObjectGL* box);
  void CreateMagneticLinks();
  void ClearMagneticLinks();
  bool IsMagneticSlot(const TZNGUI_PatchPinGL* pin, uint32_t slot) const;

  // The interval of the frame-rate limiter, from "GUI-PatcherFPSlimiter" (0 reads as the default).
  static int LimiterInterval();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 public:
  // The handlers of the mouse, wheel, keys, slider and scroll bars (client pixels; Qt's modifiers).
  void On_GlobalMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y,
                          bool double_click);
  void On_GlobalMouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void On_GlobalMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void On_MouseWheel(Qt::KeyboardModifiers shift, int delta, QPoint global);
  void On_KeyDown(int key, Qt::KeyboardModifiers shift);
  void On_KeyUp(int key, Qt::KeyboardModifiers shift);
  void On_ZoomChange(int position);
  void On_HorizontalScroll(int position);
  void On_VerticalScroll(int position);

 private:
  struct PRESS {
    Qt::MouseButton button;
    Qt::KeyboardModifiers shift;
    int x;
    int y;
    bool double_click;
    QPointF world;
  };
  void On_BackgroundMouseDown(const PRESS& press);
  void On_PatchObjectMouseDown(const PRESS& press, TZNGUI_PatchObjectGL* box);
  void On_PatchPinMouseDown(const PRESS& press, TZNGUI_PatchPinGL* pin);
  void On_PatchPinButtonMouseDown(const PRESS& press, TZNGUI_PatchPinGL* pin, bool add);
  void On_PatchLinkMouseDown(const PRESS& press, TZNGUI_PatchLinkGL* link);
  void On_MasterObjectMouseDown(const PRESS& press);
  void On_MasterChannelMouseDown(const PRESS& press, uint32_t side, bool add);
  void On_PatchZoneCornerMouseDown(const PRESS& press, bool top_left);
  void DragLink(int x, int y, bool multi);
  void ReleaseLink(bool multi);
  void SelectPinOwner(TZNGUI_PatchPinGL* pin);
  bool ModifierHeld() const;
  static bool ExtendsSelection(Qt::KeyboardModifiers shift);
  void HidePointer(bool hidden);
  void WarpPointer(QPoint client);
  // The pointer's travel since the last event in world units, whole units taken and the rest kept.
  QPointF TakeDragStep(int x, int y, bool round_up);
  void ScrollAlongX(int position, QScrollBar* bar);
  void ScrollAlongY(int position, QScrollBar* bar);
  void ShowPopup(PatchPopup which, TModule* module, PATCH_LINK* link);
  void OnLimiterTick();
  void OnAnimationTick();
  void PaintNow();
  void ReportSurfaceSetUp();
  void PaintFrame(QPainter& painter);
  void PaintZones(QPainter& painter, const QRectF& visible);
  void PaintGrid(QPainter& painter, const QRectF& visible);
  void PaintLatencies(QPainter& painter, const QRectF& visible);
  void PaintLinks(QPainter& painter, const QRectF& visible);
  void PaintSelectionFrames(QPainter& painter);
  void PaintBoxes(QPainter& painter, const QRectF& visible);
  void PaintFeedback(QPainter& painter);
  const QPixmap& BoxPicture(TZNGUI_PatchObjectGL& box);
  const QPixmap& CaptionPicture(TZNGUI_PatchObjectGL& box);
  // Draws a box's picture under the light: its colours multiplied by the light that falls on each point.
  void DrawLitPicture(QPainter& painter, const QTransform& placement, const QPixmap& picture, QSizeF extent);
  // The light that falls on each device pixel of the control, kept until its size or the light set changes.
  const std::vector<uint32_t>& LightMap(qreal dpr);
  QRectF VisibleWorld() const;
  int ClientW() const;
  int ClientH() const;
  // Width and height of the area as the geometry uses them (exchanged in the horizontal layout).
  int AreaW() const;
  int AreaH() const;
  void ForgetGestureOn(const TZNGUI_PatchObjectGL* box);

  const kd::MasterCallback& master_callback_;
  PatchBayHost* host_ = nullptr;
  PatchBayCanvasGL* canvas_ = nullptr;  // held by a child; none before InitOpenGL and where OpenGL is missing
  bool surface_set_up_ = false;
  QScrollBar* horizontal_nav_ = nullptr;
  QScrollBar* vertical_nav_ = nullptr;
  QSlider* zoom_bar_ = nullptr;
  QTimer limiter_timer_;
  QTimer animation_timer_;
  QElapsedTimer clock_;
  std::vector<std::unique_ptr<TZNGUI_PatchObjectGL>> patch_objects_;
  // The box of each module, so that a load's links find their boxes without a search of the bay.
  std::unordered_map<const TModule*, TZNGUI_PatchObjectGL*> boxes_of_modules_;
  std::vector<std::unique_ptr<TZNGUI_PatchLinkGL>> patch_links_;
  std::list<ZN_PATCHBAY_SMPIX_TEX> shared_textures_;  // boxes hold their pictures' addresses
  std::vector<MAGNETIC_LINK> magnetic_links_;
  std::unique_ptr<TZNGUI_MasterPatchObjectGL> master_inputs_;
  std::unique_ptr<TZNGUI_MasterPatchObjectGL> master_outputs_;
  std::string master_inputs_picture_;
  std::string master_outputs_picture_;
  int64_t redraw_request_time_ = 0;
  int64_t last_paint_time_ = -100000;
  bool paint_pending_ = false;
  uint64_t paint_count_ = 0;
  float zoom_ = 1.0f;
  float stretch_x_ = 1.0f;
  float rotation_angle_ = 0.0f;
  uint32_t animation_kind_ = ANIMATION_OPEN;
  uint32_t animation_ticks_ = 0;
  int64_t animation_start_ = 0;  // on clock_
  static constexpr int kAnimationTickMs = 20;
  ZN_SELECTION selection_;
  QPoint drag_anchor_;
  QPointF insert_point_;
  QPointF mouse_world_;
  QPointF wheel_focus_;
  QPointF pan_;
  QPointF centre_offset_;
  QPointF press_world_;
  bool frozen_ = false;
  bool left_button_down_ = false;
  PATCH_HIT hit_;
  TZNGUI_PatchPinGL* target_pin_ = nullptr;
  uint32_t target_slot_ = 0;
  ART_QUAD patch_area_;
  ART_QUAD clock_zone_;
  ART_QUAD midi_input_zone_;
  ART_QUAD audio_input_zone_;
  ART_QUAD audio_output_zone_;
  ART_QUAD midi_output_zone_;
  ART_QUAD rubber_band_;
  ART_QUAD module_zone_;
  bool show_logo_ = true;
  bool locked_ = false;
  bool popups_enabled_ = true;
  bool engine_running_ = false;
  bool alarm_ = false;
  bool horizontal_ = false;
  bool space_held_ = false;
  bool pointer_hidden_ = false;
  uint32_t view_mode_ = VIEW_AUDIO;
  uint32_t interaction_mode_ = IM_IDLE;
  QPoint last_mouse_;  // client pixels of the last mouse event
  QPointF drag_rest_;  // world travel of a drag not yet taken in whole units
  bool rendering_active_ = true;
  Qt::KeyboardModifiers current_modifiers_;  // of the last input event
  struct CACHED_PICTURE {
    uint64_t revision = 0;
    uint32_t view = 0;
    uint8_t theme = 0;
    QPixmap picture;
    QPixmap caption;
    std::string caption_text;
  };
  std::map<const TZNGUI_PatchObjectGL*, CACHED_PICTURE> pictures_;
  std::vector<uint32_t> light_map_;  // a pixel of factors for each device pixel, row by row
  QSize light_map_size_;
  bool light_map_alarm_ = false;
};

// The bay with its two navigation bars and its zoom slider, as the main window's client area shows it.
class PatchBayFrame : public QWidget {
 public:
  PatchBayFrame(QWidget* parent, const kd::MasterCallback& master_callback);
  TZNGUI_PatchBayGL& Bay() const { return *bay_; }
  QScrollBar& HorizontalNav() const { return *horizontal_; }
  QScrollBar& VerticalNav() const { return *vertical_; }
  QSlider& ZoomBar() const { return *zoom_; }

 private:
  TZNGUI_PatchBayGL* bay_;
  QScrollBar* horizontal_;
  QScrollBar* vertical_;
  QSlider* zoom_;
};
