// The application's hints (tool tips), shown while "GUI-DisplayHints" is on, and switched off while a
// control is dragged so that none covers the control under the pointer, and on again when the drag ends. It
// filters the application's events while it lives. GUI thread only.
#pragma once

#include <QObject>

class QEvent;

class HintSwitch : public QObject {
 public:
  explicit HintSwitch(QObject* parent);
  ~HintSwitch() override;

  // Off hides the hint on screen, and no other shows until the hints are on again.
  void SetShown(bool shown);
  bool Shown() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool shown_ = true;
};
