// Finding the texts that a window cuts: a label, button, check box, group title, list entry or table cell
// whose text is wider than the room its control gives it. For the tests of windows that must show every text
// whole at the program's fonts.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kd::test {

// One line for each cut text among the window's shown controls: the control's class and name, the text, the
// width it needs and the width it has. Empty when every text is whole.
std::vector<std::string> CutTexts(QWidget& window);

}  // namespace kd::test
