// Finding a form's controls by name and acting on them as a user would, for the tests of dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QString>
#include <QWidget>

namespace kd::test {

// The child of that object name; a missing one fails the test.
template <typename T>
T* Find(QWidget& parent, const char* name) {
  T* control = parent.findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// What the user does with a list: choose an item.
inline void Choose(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  combo->activated(index);
}

}  // namespace kd::test
