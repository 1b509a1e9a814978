// The product picture: one splash on every monitor while the program starts, and the same form as the modal
// About box of the Help menu. Also the program's title text. GUI thread only.
#pragma once

#include <string>

#include "base/program_version.h"
#include "gui/forms/form.h"

class QLabel;
class QTimer;

// The product's name and edition as the windows print them (the version is in base/).
inline constexpr const char* kProductName = "Korvanda";
inline constexpr const char* kProgramEdition = "64 bit";
inline constexpr const char* kLegalNotice = "(c) Ostrel. All rights reserved.";

// "Korvanda v" + the version.
std::string GetApplicationTitle();

class TZNGUI_Splash : public kd::forms::Form {
 public:
  // The desktop monitor the form is centred on (the primary one when there is no such monitor). In about
  // mode the form is a tool window that a click closes; in splash mode it hides itself after 4000 ms.
  TZNGUI_Splash(int monitor, bool about_mode);
  ~TZNGUI_Splash() override;

  void SetStatusText(const std::string& text);
  // The status phase keeps the splash up: its timer no longer hides it.
  void StopTimer();

  // Shared by every splash: set when a splash's timer fired (cleared by every construction), and the mode
  // of the last one built.
  static bool TimerElapsed() { return timer_elapsed_; }
  static bool AboutMode() { return about_mode_; }

  static constexpr int kPictureSize = 380;

  QLabel* StatusLabel() const { return lbl_TEXT_DISPLAY; }

 protected:
  void Shown() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void OnTimer();

  int monitor_;
  QLabel* lbl_PRODUCT;
  QLabel* lbl_EDITION;
  QLabel* lbl_LEGAL;
  QLabel* lbl_TEXT_DISPLAY;
  QTimer* Timer;

  static bool timer_elapsed_;
  static bool about_mode_;
};
