// The one alert: its dialog's buttons and roles, the answer the user's choice gives, and the
// recorder that stands in for it in tests.

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ui/Alert.h"

namespace quindle::ui {
namespace {

// The true beside the action marks it as destructive, which the first test sees as the button's
// DestructiveRole. No cancel text is given here, so the box gets the default Cancel button.
const Alert freeze{.title = "Freeze every set until 07:00? Nobody can undo it, not even your Zorivode.",
                   .actions = {{"Freeze", true}}};

// Matches either the "action" property or the visible text, and the first match in the box's own
// order wins. The result is null when nothing matches, so a test should check it before use. The
// cast is unchecked and relies on the box holding push buttons.
QPushButton* button(QMessageBox* box, const char* action) {
    for (QAbstractButton* b : box->buttons())
        if (b->property("action").toString() == action || b->text() == action) return static_cast<QPushButton*>(b);
    return nullptr;
}

/// The alert box open on screen, once it is there.
QMessageBox* openBox() {
    QMessageBox* found = nullptr;
    // Waiting runs the event loop, so a box that is opened a little later can still appear. The
    // result of the wait is dropped because a timeout leaves the pointer null, which the callers
    // assert on. With several visible boxes the last one in the list is returned.
    static_cast<void>(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) found = box;
        return found != nullptr;
    }, quindle::test::patienceMs));
    return found;
}

TEST(Alert, TheBoxHasItsActionsThenCancelAndReturnNeverDestroys) {
    QWidget over;
    QMessageBox* box = makeAlertBox(freeze, &over);
    EXPECT_EQ(box->text().toStdString(), freeze.title);
    ASSERT_EQ(box->buttons().size(), 2);
    QPushButton* act = button(box, "Freeze");
    QPushButton* cancel = button(box, "Cancel");
    ASSERT_TRUE(act && cancel);
    EXPECT_EQ(box->buttonRole(act), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), cancel);
    // Return presses the default button, so with Cancel as the default a hasty Return leaves the
    // sets alone.
    EXPECT_EQ(box->defaultButton(), cancel);
    // A deleted QObject leaves its parent's list of children, so deleting the box by hand does not
    // clash with the clean-up of the widget it was made for.
    delete box;

    // A notice: one ordinary action, no Cancel; Return takes the action.
    box = makeAlertBox({.title = "The code was removed.", .detail = "It no longer works.", .actions = {{"OK"}}, .cancel = ""},
                       &over);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->informativeText(), "It no longer works.");
    EXPECT_EQ(box->defaultButton(), button(box, "OK"));
    delete box;
}

TEST(Alert, TheMessageIsBoldOverSmallerInformativeTextInAColumnOfAMacAlertsWidth) {
    QMessageBox* box = makeAlertBox({.title = "Installation complete", .detail = "Quindle is installed and running.",
                                     .actions = {{"OK"}}, .cancel = ""},
                                    nullptr);
    // These are the object names QMessageBox gives its own labels. They are internal to Qt, so a
    // lookup can come back null after a Qt change; the assertion below stops the test before
    // either pointer is used.
    auto* message = box->findChild<QLabel*>("qt_msgbox_label");
    auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(message && informative);
    EXPECT_EQ(message->font().weight(), QFont::Bold);
    EXPECT_EQ(informative->font().weight(), QFont::Normal);
    // QFontInfo reports the size really used in pixels. QFont::pixelSize would return -1 for a
    // font whose size was set in points, and the comparison would mean nothing.
    EXPECT_LT(QFontInfo(informative->font()).pixelSize(), QFontInfo(message->font()).pixelSize());
    // The labels get their final widths from the layout when the box is shown, so they are
    // measured only after this.
    box->show();
    EXPECT_GE(message->width(), alertTextWidth);
    EXPECT_GE(informative->width(), alertTextWidth) << "a short detail does not make a narrow alert";
    delete box;
}

TEST(Alert, TheAnswerIsTheChosenActionOrNothing) {
    struct Case {
        const char* press;  // nullptr: Escape
        std::optional<std::string> want;
    } cases[] = {{"Freeze", "Freeze"}, {"Cancel", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& c : cases) {
        QWidget over;
        over.show();
        int answers = 0;
        // The starting text differs from every expected answer, nullopt included, so a callback
        // that never stored anything cannot pass as Cancel or Escape.
        std::optional<std::string> got = "(none)";
        showAlert(freeze, &over, [&](const std::optional<std::string>& chosen) {
            ++answers;
            got = chosen;
        });
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // showAlert has returned with the box visible and no answer given, so callers must do
        // their follow-up work in the callback and not after the call.
        EXPECT_EQ(answers, 0) << "the caller is not held while the alert is up";
        if (c.press) button(box, c.press)->click();
        else QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, quindle::test::patienceMs)) << (c.press ? c.press : "Escape");
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(got, c.want) << (c.press ? c.press : "Escape");
        // Lets events still queued by the closed box run before its window is destroyed. openBox
        // looks through all top-level widgets, so a box left over from this case could be taken
        // for the next one.
        QTest::qWait(0);
    }
}

TEST(Alert, NoAnswerOnceTheWidgetItStoodOverIsGone) {
    // Held by pointer so that the test can destroy the window while the alert is still open.
    auto over = std::make_unique<QWidget>();
    over->show();
    bool answered = false;
    showAlert(freeze, over.get(), [&](const std::optional<std::string>&) { answered = true; });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    // The box belongs to the window and goes with it; nothing answers for a view that is gone.
    over.reset();
    // A callback that had only been queued would arrive during this wait, so the check covers late
    // answers as well as immediate ones.
    QTest::qWait(10);
    EXPECT_FALSE(answered);
}

TEST(Alert, ARecorderTakesTheDialogsPlaceAndAnswersAsScripted) {
    bool answered = false;
    std::optional<std::string> got;
    {
        AlertRecorder outer("Freeze");
        {
            // The newest recorder takes the alert and the outer one sees nothing of it. Without a
            // script it answers nullopt, and it does so before showAlert returns, which is why the
            // checks below need no waiting.
            AlertRecorder inner;
            showAlert(freeze, nullptr, [&](const std::optional<std::string>& chosen) {
                answered = true;
                got = chosen;
            });
            EXPECT_TRUE(answered);
            EXPECT_EQ(got, std::nullopt);
            EXPECT_EQ(inner.shown(), std::vector<Alert>{freeze});
            EXPECT_TRUE(outer.shown().empty());
        }
        // With the inner recorder destroyed, the outer one is in charge again and gives its
        // scripted answer. It has recorded one alert, since the inner one's was never passed on.
        showAlert(freeze, nullptr, [&](const std::optional<std::string>& chosen) { got = chosen; });
        EXPECT_EQ(got, "Freeze");
        EXPECT_EQ(outer.shown().size(), 1u);
        // Replaces the scripted answer for the alerts that follow, so one recorder can play
        // several choices in turn.
        outer.answerWith(std::nullopt);
        showAlert(freeze, nullptr, [&](const std::optional<std::string>& chosen) { got = chosen; });
        EXPECT_EQ(got, std::nullopt);
    }
    // The list of top-level widgets includes hidden ones, so this also catches a box that was
    // built but never shown. It also means that a box left behind by an earlier test would fail
    // here.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

}  // namespace
}  // namespace quindle::ui
