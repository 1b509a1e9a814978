#include "support/gui/modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

namespace kd::test {
namespace {

struct Script {
  QPointer<kd::forms::Form> form;  // the form the steps act on; found at the first step when not given
  std::vector<ModalStep> steps;
};

// Runs step `next` once the loop is idle, and the next one after it; the chain stops when its form is no
// longer running, so that nothing left over can act on a later test's form. The first step waits until the
// form is the active window, as a user's keys do: under a window manager that comes after the form is shown,
// and only then do its controls get the focus events their rules follow.
void Queue(std::shared_ptr<Script> script, size_t next) {
  QTimer::singleShot(0, [script, next] {
    if (!script->form && next == 0) script->form = dynamic_cast<kd::forms::Form*>(ActiveModal());
    if (!script->form || !script->form->IsRunningModal()) {
      if (next == 0) ADD_FAILURE() << "no modal form to act on";
      return;
    }
    if (next == 0 && !script->form->isActiveWindow()) {
      if (!QTest::qWaitForWindowActive(script->form.data())) {
        ADD_FAILURE() << "the modal form never became the active window";
        script->form->EndModal(0xFFFFFFFFu);
        return;
      }
      if (!script->form || !script->form->IsRunningModal()) return;
    }
    if (next < script->steps.size()) {
      script->steps[next]();
      // A step that ended the form ends the chain at once, before a later run of the same form can begin.
      if (script->form && script->form->IsRunningModal()) Queue(script, next + 1);
      return;
    }
    ADD_FAILURE() << "the form was still running after the last step";
    script->form->EndModal(0xFFFFFFFFu);
  });
}

}  // namespace

QWidget* ActiveModal() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* form = dynamic_cast<kd::forms::Form*>(window);
    if (form && form->IsRunningModal()) return form;
  }
  return nullptr;
}

bool PopsUpAMenu(const std::function<void()>& act) {
  bool looked = false;
  bool popped = false;
  // Runs inside the menu's own loop when there is one, else at the next turn of ours.
  QTimer::singleShot(0, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popped = true;
      popup->close();
    }
    looked = true;
  });
  act();
  while (!looked) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return popped;
}

kd::forms::ModalResult RunModal(kd::forms::Form& form, std::vector<ModalStep> steps) {
  Queue(std::make_shared<Script>(Script{&form, std::move(steps)}), 0);
  return form.ShowModal();
}

void RunWhileModal(const std::function<void()>& run, std::vector<ModalStep> steps) {
  Queue(std::make_shared<Script>(Script{nullptr, std::move(steps)}), 0);
  run();
}

void TypeKey(Qt::Key key, const QString& text) {
  QWidget* window = ActiveModal();
  ASSERT_NE(window, nullptr) << "no modal window";
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

void TypeText(const QString& text) {
  QWidget* window = ActiveModal();
  ASSERT_NE(window, nullptr) << "no modal window";
  QTest::keyClicks(window->focusWidget() ? window->focusWidget() : window, text);
}

}  // namespace kd::test
