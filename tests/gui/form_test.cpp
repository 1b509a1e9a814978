#include <gmock/gmock.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>

#include "base/types.h"
#include "gui/forms/form_style.h"
#include "gui/forms/number_fields.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"

namespace kd::forms {
namespace {

class Forms : public testing::Test {
 protected:
  void SetUp() override { ApplyProgramStyle(test::TestApplication()); }
};

TEST_F(Forms, TheProgramStyleIsDarkFusionInDejaVu) {
  const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
  EXPECT_EQ(QApplication::font().family(), "DejaVu Sans Condensed");
  EXPECT_EQ(QApplication::font().pixelSize(), 11);
  const QPalette palette = QApplication::palette();
  EXPECT_LT(palette.color(QPalette::Window).lightness(), 60);
  EXPECT_GT(palette.color(QPalette::WindowText).lightness(), 200);
  EXPECT_GT(palette.color(QPalette::Disabled, QPalette::WindowText).lightness(),
            palette.color(QPalette::Window).lightness() + 60);  // disabled text stays readable
  QLabel* label = PlainLabel(QStringLiteral("<b>R&D</b>"));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  delete label;
  // A form keeps every label it holds to plain text, also one made the usual way.
  Form form;
  auto* markup = new QLabel(QStringLiteral("<i>Live Set</i>"), &form);
  form.show();
  EXPECT_EQ(markup->textFormat(), Qt::PlainText);
  form.hide();
  EXPECT_EQ(LiteralAmpersands(QStringLiteral("Drums & Bass")), QStringLiteral("Drums && Bass"));
}

// An unchecked radio button is a hollow ring on the plate, a checked one holds a dot of the highlight: the
// two read apart at a glance, and the unchecked one is no dark dot.
TEST_F(Forms, RadioButtonsReadOnAndOffOnTheDarkPlates) {
  const QPalette palette = QApplication::palette();
  auto centre_of = [](bool checked) {
    QRadioButton button(QStringLiteral("Channel"));
    button.setChecked(checked);
    button.resize(button.sizeHint());
    const QImage picture = button.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(&button);
    const QRect indicator = button.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &button);
    return QColor(picture.pixel(indicator.center()));
  };
  const QColor off = centre_of(false), on = centre_of(true);
  EXPECT_GE(off.lightness(), palette.color(QPalette::Window).lightness()) << off.name().toStdString();
  EXPECT_LE(std::abs(off.lightness() - palette.color(QPalette::Button).lightness()), 8)
      << off.name().toStdString();
  const QColor highlight = palette.color(QPalette::Highlight);
  EXPECT_LE(std::abs(on.red() - highlight.red()) + std::abs(on.green() - highlight.green()) +
                std::abs(on.blue() - highlight.blue()),
            24)
      << on.name().toStdString() << " against " << highlight.name().toStdString();
}

// A form with a field and a default button, as most dialogs are.
struct FieldForm : Form {
  FieldForm() {
    auto* layout = new QVBoxLayout(this);
    field = new QLineEdit(this);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout->addWidget(field);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { EndModal(kModalOk); });
  }
  QLineEdit* field;
  QPushButton* ok;
};

// A menu's separator line stands out from the menu's ground on the dark stage, as an item's text does.
TEST_F(Forms, MenuSeparatorsAreVisibleOnTheDarkMenus) {
  QMenu menu;
  QStyleOptionMenuItem option;
  option.initFrom(&menu);
  option.menuItemType = QStyleOptionMenuItem::Separator;
  option.rect = QRect(0, 0, 120, 9);
  QImage picture(option.rect.size(), QImage::Format_RGB32);
  picture.fill(Qt::magenta);
  {
    QPainter painter(&picture);
    QApplication::style()->drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
  }
  int ground = 255, line = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const int lightness = QColor(picture.pixel(60, y)).lightness();
    ground = std::min(ground, lightness);
    line = std::max(line, lightness);
  }
  EXPECT_EQ(QColor(picture.pixel(60, 0)), option.palette.color(QPalette::Window));
  EXPECT_GE(line - ground, 40) << "line " << line << ", ground " << ground;
}

TEST_F(Forms, ReturnPressesTheDefaultButtonAndEscapeCancelsFromAnyControl) {
  FieldForm form;
  EXPECT_EQ(test::RunModal(form, {[&] { form.field->setFocus(); }, [] { test::TypeKey(Qt::Key_Return); }}),
            kModalOk);
  EXPECT_EQ(test::RunModal(form, {[&] { form.field->setFocus(); }, [] { test::TypeKey(Qt::Key_Escape); }}),
            kModalCancel);
  EXPECT_FALSE(form.isVisible());
}

// Tab and Shift+Tab stop at the chosen one of a group of radio buttons, where the space bar keeps the choice;
// a group with nothing chosen is reached at its first button. A choice made with the arrows moves the stop.
TEST_F(Forms, TabStopsAtTheChosenRadioButtonOfAGroup) {
  struct Case {
    const char* what;
    int chosen;  // the radio checked before the run, -1 for none
    Qt::Key key;
    int landed;  // the radio the key lands on
  };
  const Case cases[] = {{"the second chosen, Tab", 1, Qt::Key_Tab, 1},
                        {"the second chosen, Shift+Tab", 1, Qt::Key_Backtab, 1},
                        {"the first chosen, Tab", 0, Qt::Key_Tab, 0},
                        {"none chosen, Tab", -1, Qt::Key_Tab, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new QPushButton(QStringLiteral("First"), &form);
    QRadioButton* radios[] = {new QRadioButton(QStringLiteral("Direct"), &form),
                              new QRadioButton(QStringLiteral("Free"), &form)};
    auto* last = new QPushButton(QStringLiteral("Last"), &form);
    for (QWidget* widget : {static_cast<QWidget*>(first), static_cast<QWidget*>(radios[0]),
                            static_cast<QWidget*>(radios[1]), static_cast<QWidget*>(last)})
      layout->addWidget(widget);
    if (c.chosen >= 0) radios[c.chosen]->setChecked(true);
    QWidget* landed = nullptr;
    test::RunModal(form, {[&] { (c.key == Qt::Key_Tab ? first : last)->setFocus(Qt::OtherFocusReason); },
                          [&] { test::TypeKey(c.key); }, [&] { landed = form.focusWidget(); },
                          [] { test::TypeKey(Qt::Key_Escape); }});
    EXPECT_EQ(landed, radios[c.landed]);
  }
  // Down chooses the next radio; Tab from the button before then lands on it.
  Form form;
  auto* layout = new QVBoxLayout(&form);
  auto* first = new QPushButton(QStringLiteral("First"), &form);
  auto* direct = new QRadioButton(QStringLiteral("Direct"), &form);
  auto* free_select = new QRadioButton(QStringLiteral("Free"), &form);
  for (QWidget* widget :
       {static_cast<QWidget*>(first), static_cast<QWidget*>(direct), static_cast<QWidget*>(free_select)})
    layout->addWidget(widget);
  direct->setChecked(true);
  QWidget* landed = nullptr;
  test::RunModal(form, {[&] { direct->setFocus(Qt::OtherFocusReason); }, [] { test::TypeKey(Qt::Key_Down); },
                        [&] { first->setFocus(Qt::OtherFocusReason); }, [] { test::TypeKey(Qt::Key_Tab); },
                        [&] { landed = form.focusWidget(); }, [] { test::TypeKey(Qt::Key_Escape); }});
  EXPECT_TRUE(free_select->isChecked());
  EXPECT_EQ(landed, free_select);
}

TEST_F(Forms, AFormMayHideAndShowItselfWhileItRuns) {
  FieldForm form;
  const ModalResult result = test::RunModal(form, {[&] { form.hide(); },
                                                   [&] {
                                                     EXPECT_TRUE(form.IsRunningModal());
                                                     form.show();
                                                   },
                                                   [&] { form.EndModal(ZN_NONE + 3); }});
  EXPECT_EQ(result, ZN_NONE + 3u);  // results above 2^31 come back whole
}

// A running form, and a Qt dialog run by ExecOnTop, keep above the windows that stay on top, and go back to
// their own flags afterwards.
TEST_F(Forms, ARunningFormOrDialogStaysOnTop) {
  FieldForm form;
  bool on_top = false;
  EXPECT_EQ(test::RunModal(form, {[&] { on_top = form.windowFlags().testFlag(Qt::WindowStaysOnTopHint); },
                                  [] { test::TypeKey(Qt::Key_Escape); }}),
            kModalCancel);
  EXPECT_TRUE(on_top);
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  QDialog dialog;
  on_top = false;
  std::function<void()> answer = [&] {
    if (QApplication::activeModalWidget() != &dialog) return QTimer::singleShot(10, answer);
    on_top = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    dialog.accept();
  };
  QTimer::singleShot(0, answer);
  EXPECT_EQ(ExecOnTop(dialog), QDialog::Accepted);
  EXPECT_TRUE(on_top);
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The folder question shows above the windows that stay on top (the settings dialog that asks it), under its
// caption; it gives the folder chosen, and nothing when cancelled.
TEST_F(Forms, TheFolderQuestionStaysOnTopAndGivesTheChosenFolder) {
  const QString folder = QDir::tempPath();
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "cancelled");
    bool on_top = false;
    QString caption;
    std::function<void()> answer = [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return QTimer::singleShot(10, answer);
      on_top = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      caption = dialog->windowTitle();
      if (!choose) return dialog->reject();
      dialog->setDirectory(folder);
      dialog->selectFile(folder);
      QMetaObject::invokeMethod(dialog, "accept");
    };
    QTimer::singleShot(0, answer);
    const std::optional<std::string> chosen = AskForFolder(QStringLiteral("Select a folder..."));
    EXPECT_TRUE(on_top);
    EXPECT_EQ(caption, "Select a folder...");
    if (choose) {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(QDir(QString::fromStdString(*chosen)).canonicalPath(), QDir(folder).canonicalPath());
    } else {
      EXPECT_FALSE(chosen.has_value());
    }
  }
}

TEST_F(Forms, AFormDestroyedWhileItRunsEndsItsRun) {
  auto* form = new FieldForm;
  EXPECT_EQ(test::RunModal(*form, {[&] { delete form; }}), kModalNone);
}

TEST_F(Forms, ClosingActsAsEscapeUnlessTheFormRefuses) {
  FieldForm form;
  EXPECT_EQ(test::RunModal(form, {[&] { form.close(); }}), kModalCancel);

  struct Stubborn : FieldForm {
    int refused = 0;
    void CloseRequested() override { ++refused; }
  } stubborn;
  EXPECT_EQ(test::RunModal(stubborn, {[&] { stubborn.close(); },
                                      [&] {
                                        EXPECT_TRUE(stubborn.isVisible());
                                        stubborn.EndModal(kModalOk);
                                      }}),
            kModalOk);
  EXPECT_EQ(stubborn.refused, 1);
}

TEST_F(Forms, KeysAreSeenByTheFormBeforeTheControl) {
  struct Previewing : FieldForm {
    QString seen;
    bool PreviewKey(QKeyEvent& key) override {
      seen += key.text();
      return key.text() == QStringLiteral("x");  // the form keeps "x" from the field
    }
  } form;
  test::RunModal(form, {[&] { form.field->setFocus(); }, [] { test::TypeText(QStringLiteral("axb")); },
                        [] { test::TypeKey(Qt::Key_Escape); }});
  EXPECT_EQ(form.field->text(), QStringLiteral("ab"));
  EXPECT_TRUE(form.seen.startsWith(QStringLiteral("axb")));
}

TEST_F(Forms, CentringTruncatesTheHalvesTowardZero) {
  QWidget window;
  window.resize(301, 201);
  CenterOnMonitor(window, QRect(100, 50, 1001, 601));
  EXPECT_EQ(window.pos(), QPoint(100 + 500 - 150, 50 + 300 - 100));
  CenterOnMonitor(window, QRect(-1920, -1080, 1920, 1080));  // a monitor left of and above the primary
  EXPECT_EQ(window.pos(), QPoint(-1920 + 960 - 150, -1080 + 540 - 100));
  // Without a pointer on any screen the primary screen is used.
  EXPECT_EQ(PointerScreenGeometry(), QGuiApplication::primaryScreen()->geometry());
}

TEST_F(Forms, TheCinematicEntersAndLeavesTheModeAroundTheRun) {
  struct Mode : AppModalMode {
    std::vector<std::string> calls;
    void Enter() override { calls.push_back("enter"); }
    void Leave() override { calls.push_back("leave"); }
  } mode;
  FieldForm form;
  test::RunWhileModal([&] { EXPECT_EQ(RunCinematic(form, &mode), kModalCancel); },
                      {[&] { mode.calls.push_back("running"); }, [] { test::TypeKey(Qt::Key_Escape); }});
  EXPECT_THAT(mode.calls, testing::ElementsAre("enter", "running", "leave"));
}

// The window system may focus the window clicked to open a menu only once the menu runs (a menu that could
// not take the keyboard in time): that window is the active one once the menu is gone, and a click on its
// field gives the field the keys.
TEST_F(Forms, AWindowFocusedWhileAMenuRanIsActiveOnceItEnds) {
  QWidget main;
  main.setWindowTitle(QStringLiteral("Main"));
  QWidget popup(nullptr, Qt::Tool);
  popup.setWindowTitle(QStringLiteral("Popup"));
  auto* field = new QLineEdit(&popup);
  field->setFocusPolicy(Qt::ClickFocus);
  popup.show();
  ASSERT_TRUE(test::ShowSettled(popup));
  main.show();
  ASSERT_TRUE(test::ShowSettled(main));
  ASSERT_EQ(QApplication::activeWindow(), &main);

  QMenu menu;
  menu.addAction(QStringLiteral("Recall"));
  int tries = 0;
  std::function<void()> close_once_focused = [&] {
    if (QGuiApplication::focusWindow() == popup.windowHandle() || ++tries > 200) {
      menu.close();
    } else {
      QTimer::singleShot(5, &menu, close_once_focused);
    }
  };
  QTimer::singleShot(0, &menu, [&] {
    popup.activateWindow();
    close_once_focused();
  });
  RunPopupMenu(menu, QPoint(10, 10));
  ASSERT_EQ(QGuiApplication::focusWindow(), popup.windowHandle());
  EXPECT_EQ(QApplication::activeWindow(), &popup);
  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(Forms, NumberFieldsKeepToTheirBoundsAndThePoint) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German));  // whose decimal separator is a comma
  IntField channels(1, 16);
  channels.SetValue(40);
  EXPECT_EQ(channels.Value(), 16);
  channels.setText(QStringLiteral("7"));
  EXPECT_EQ(channels.Value(), 7);
  channels.setText(QStringLiteral("70"));  // out of range while typing: the last valid value stands
  EXPECT_EQ(channels.Parse(), std::nullopt);
  int position = 0;
  QString letters = QStringLiteral("1a");
  EXPECT_EQ(channels.validator()->validate(letters, position), QValidator::Invalid);
  QString negative = QStringLiteral("-3");
  EXPECT_EQ(channels.validator()->validate(negative, position), QValidator::Invalid);  // bounds are positive

  FloatField gain(-24.0, 6.0, 2);
  gain.SetValue(-3.456);
  EXPECT_EQ(gain.text(), QStringLiteral("-3.46"));
  gain.setText(QStringLiteral("1.5"));
  EXPECT_DOUBLE_EQ(gain.Value(), 1.5) << gain.text().toStdString();
  gain.setText(QStringLiteral("1,5"));
  EXPECT_EQ(gain.Parse(), std::nullopt);
  gain.SetValue(std::numeric_limits<double>::quiet_NaN());
  EXPECT_DOUBLE_EQ(gain.Value(), 1.5);  // a non-number keeps the value
  gain.SetValue(100.0);
  EXPECT_EQ(gain.text(), QStringLiteral("6.00"));
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace kd::forms
