// The reply banner, the credential row with the pasteboard, and the pasteboard itself.

#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Pasteboard.h"
#include "Patience.h"
#include "UiTesting.h"
#include "ground/SteadyClock.h"
#include "ui/Look.h"
#include "ui/SmallRows.h"

namespace quindle::ui {
namespace {

namespace Pasteboard = platform::Pasteboard;
using namespace std::chrono_literals;

TEST(Pasteboard, HoldsOneTextAndItsConcealedMark) {
    Pasteboard::setString("plain text");
    EXPECT_EQ(Pasteboard::string(), "plain text");
    EXPECT_FALSE(Pasteboard::concealed());
    Pasteboard::setString("s3cret \xE2\x9C\x93", Pasteboard::Kind::concealed);
    EXPECT_EQ(Pasteboard::string(), "s3cret \xE2\x9C\x93");
    EXPECT_TRUE(Pasteboard::concealed());
    Pasteboard::setString("after");
    EXPECT_FALSE(Pasteboard::concealed());  // replacing drops the mark with the old text
    Pasteboard::clear();
    EXPECT_EQ(Pasteboard::string(), std::nullopt);
}

TEST(ReplyBanner, GoodIsTheEmeraldTickOtherwiseTheOrangeWarning) {
    const auto good = ReplyBanner::look(true);
    EXPECT_EQ(good.symbol, "checkmark.circle.fill");
    EXPECT_EQ(good.colour, Brand::emerald);
    EXPECT_EQ(good.fill, Look::withOpacity(Brand::emerald, 0.1));
    const auto bad = ReplyBanner::look(false);
    EXPECT_EQ(bad.symbol, "exclamationmark.circle.fill");
    EXPECT_EQ(bad.colour, QColor(255, 149, 0));

    int dismissed = 0;
    ReplyBanner banner("Opened news until 15:00.", false, [&] { ++dismissed; });
    EXPECT_EQ(banner.findChild<QLabel*>("symbol")->property("symbol").toString(), "exclamationmark.circle.fill");
    EXPECT_TRUE(banner.textLabel()->wordWrap());
    banner.closeButton()->click();
    EXPECT_EQ(dismissed, 1);
}

TEST(ReplyBanner, AMultiLineReplyGrowsTheBanner) {
    ReplyBanner one("One line.", true, {});
    ReplyBanner many(std::string(600, 'w').append("\nand more\nand more"), true, {});
    EXPECT_GT(one.heightForWidth(300), 0);
    EXPECT_GT(many.heightForWidth(300), one.heightForWidth(300));
}

/// A credential row with short timings, so the test does not wait 60 seconds.
class CredentialRowTest : public ::testing::Test {
protected:
    CredentialRowTest() { Pasteboard::setString("what was there before"); }
    ~CredentialRowTest() override { Pasteboard::clear(); }
    static constexpr CredentialRow::Timing quick{200ms, 600ms};
    QtSteadyClock real;
};

TEST_F(CredentialRowTest, TheRealTimingsAreOneAndAHalfAndSixtySeconds) {
    const CredentialRow::Timing standard;
    EXPECT_EQ(standard.copiedFor, 1500ms);
    EXPECT_EQ(standard.clearAfter, 60s);
}

TEST_F(CredentialRowTest, CopyPutsExactlyTheValueMarkedConcealedAndReadsCopiedForAMoment) {
    CredentialRow row("Password", "tulip-7-harbour", real, quick);
    EXPECT_EQ(row.copyButton()->text(), "Copy");
    row.copyButton()->click();
    EXPECT_EQ(Pasteboard::string(), "tulip-7-harbour");
    EXPECT_TRUE(Pasteboard::concealed());
    EXPECT_EQ(row.copyButton()->text(), "Copied");
    EXPECT_TRUE(QTest::qWaitFor([&] { return row.copyButton()->text() == "Copy"; }, quindle::test::patienceMs));
    EXPECT_FALSE(row.copied());
}

TEST_F(CredentialRowTest, ASecondPressIsResetByTheFirstPresssTimer) {
    CredentialRow row("Password", "tulip-7-harbour", real, quick);
    row.copy();
    // The first press's timer comes due while nothing runs the event loop, and the second press
    // comes before it has run.
    std::this_thread::sleep_for(quick.copiedFor + 100ms);
    row.copy();
    EXPECT_TRUE(row.copied());
    // Reset by the first timer, however late the event loop gets to it; the second one is not
    // due yet (on a machine slow enough for it to be, both are run and the row reads the same).
    QCoreApplication::processEvents();
    EXPECT_FALSE(row.copied());
}

TEST_F(CredentialRowTest, ThePasteboardIsEmptiedLaterIfItStillHoldsTheValue) {
    {
        CredentialRow row("Password", "tulip-7-harbour", real, quick);
        row.copy();
    }  // the card may be gone by then: the value is still taken off the pasteboard
    EXPECT_EQ(Pasteboard::string(), "tulip-7-harbour");
    EXPECT_TRUE(QTest::qWaitFor([] { return !Pasteboard::string().has_value(); }, quindle::test::patienceMs));
}

TEST_F(CredentialRowTest, TheMinuteOnThePasteboardCountsTheTimeTheMacSleeps) {
    ManualSteadyClock steady;
    CredentialRow row("Password", "tulip-7-harbour", steady);
    row.copy();
    steady.advanceAsleep(59);
    EXPECT_EQ(Pasteboard::string(), "tulip-7-harbour");
    steady.advanceAsleep(1);
    EXPECT_FALSE(Pasteboard::string().has_value()) << "emptied with the lid still closed";
}

TEST_F(CredentialRowTest, SomethingCopiedSinceIsLeftAlone) {
    CredentialRow row("Password", "tulip-7-harbour", real, quick);
    row.copy();
    Pasteboard::setString("a note of the user's");
    QTest::qWait(900);
    EXPECT_EQ(Pasteboard::string(), "a note of the user's");
}

TEST_F(CredentialRowTest, AnEmptyValueIsCopiedAsEmptyText) {
    CredentialRow row("Account", "", real, quick);
    row.copy();
    EXPECT_EQ(Pasteboard::string().value_or("none"), "");
    EXPECT_EQ(row.copyButton()->text(), "Copied");
}

}  // namespace
}  // namespace quindle::ui
