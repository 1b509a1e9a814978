// Running a modal form from a test: the steps run inside the form's own loop, one after another, each once
// the previous has been processed; a form still running after the last step fails the test and is ended,
// so that a broken key rule cannot hang the test program.
#pragma once

#include <functional>
#include <vector>

#include "gui/forms/form.h"

class QWidget;

namespace kd::test {

using ModalStep = std::function<void()>;

kd::forms::ModalResult RunModal(kd::forms::Form& form, std::vector<ModalStep> steps);
// The same for a function that builds and runs a form itself (a cinematic); the steps act on the active
// modal window.
void RunWhileModal(const std::function<void()>& run, std::vector<ModalStep> steps);

// Types a key into the widget that has the focus in the active window (the window itself when none has it).
void TypeKey(Qt::Key key, const QString& text = {});
void TypeText(const QString& text);
// The modal window now shown, if any.
QWidget* ActiveModal();
// Runs `act`, which may pop up a menu in a loop of its own; closes the menu and says whether one came.
bool PopsUpAMenu(const std::function<void()>& act);

}  // namespace kd::test
