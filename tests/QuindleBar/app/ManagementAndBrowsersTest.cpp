// The device-management and Browsers pages, offscreen: which card or rows show for the local
// facts and the `me` reply (garbled ones included), what their buttons start, and their 4 s loops
// on a steady clock moved by hand. The local facts come from a stand-in daemon and stand-in files
// below the simulated Mac's root where it matters. With QUINDLE_SHOTS_DIR set, their main states
// are drawn there, dark and light.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "Patience.h"
#include "SetupPagesTesting.h"
#include "StandInDaemon.h"
#include "app/Renderer.h"
#include "app/SetupWindow.h"
#include "base/Text.h"
#include "changes/Snapshot.h"
#include "ground/SteadyClock.h"
#include "models/MacChecks.h"
#include "services/MacFacts.h"
#include "setup/ChromePage.h"
#include "setup/ManagementPage.h"
#include "setup/SetupView.h"
#include "ui/Cards.h"
#include "ui/Look.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Words = StandInDaemon::Words;
using Local = SetupModel::Local;

// The text has to be well-formed JSON. The garbled replies in these tests parse well and are wrong
// in their types, such as a string where a dictionary belongs.
Json doc(const char* text) { return Json::parse(text); }

/// The Safari extension's seen mark, as its handler leaves it.
const std::string safariMark = "home" + std::string(MacFacts::safariMarkPath);

class ManagementAndBrowsersTest : public SetupPagesFixture {
protected:
    // Points the base fixture at this test's clock and socket, and scripts the daemon. The answers
    // read `management` and `chromeSeenAt` when a request comes in, so a test changes what the
    // next reading finds by setting a member, with no new script.
    ManagementAndBrowsersTest() {
        steadyClock = &steady;
        socketPath = daemon.path();
        daemon.answer([this](const Words& w) {
            if (w == Words{"snapshot"}) {
                Snapshot snap;
                snap.management = management;
                return Reply{true, snap.json()};
            }
            // An empty `chromeSeenAt` makes the request fail, as for an extension that has not
            // reported. Other text goes out as it stands, which lets a test send something that is
            // no time at all.
            if (w == Words{"seen", "chrome"}) return Reply{!chromeSeenAt.empty(), chromeSeenAt};
            if (w == Words{"mdm-profile"}) return Reply{false, "No profile for this Mac."};
            if (w == Words{"setup-status"}) return Reply{true, "{}"};
            return Reply{false, "unknown"};
        });
    }

    // This cannot be left to the base fixture: its members are destroyed after this class's own,
    // so a page it still held would outlive the clock its loop sleeps on.
    ~ManagementAndBrowsersTest() override {
        // The pages' loops sleep on this test's steady clock: they end before it goes.
        held_.reset();
        setupWindow.reset();
    }

    /// The Mac's own probes on this test's stand-in files and daemon.
    void standInFacts() {
        // The marks' ages are those of the files, on this machine's clock.
        macChecks = std::make_shared<MacChecks>(root.path().string(), DaemonConnection(daemon.path()), (root / "home").string(), "anna");
    }
    /// Moves the steady clock on by `seconds` and lets what comes due run.
    void pass(double seconds) {
        steady.advance(seconds);
        QApplication::processEvents();
    }
    /// The readings of the local facts the daemon has seen (each asks for its snapshot).
    size_t readings() const { return daemon.requests("snapshot").size(); }
    /// Waits until the readings reach `n`; false if they do not within a minute.
    bool readingsReach(size_t n) {
        return waitFor([&] { return readings() >= n; }, test::patienceMs);
    }
    /// Whether no page's loop waits for a round: each sleeps again on the clock, or has ended.
    bool roundsOver() const {
        // A running loop either sleeps on the clock or waits for its facts. One pending sleep
        // settles the question at once; with none, a page that still reports a running loop must
        // be in the middle of a round. This fits one looping page at a time, since the sleep of
        // one would hide the round of another.
        if (steady.pending() > 0) return true;
        // Going through the application's widgets spares the tests from handing their page in, and
        // finds pages that are hidden or sit inside a window.
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* p = dynamic_cast<ManagementPage*>(w); p && p->watching()) return false;
            if (auto* p = dynamic_cast<ChromePage*>(w); p && p->reloading()) return false;
        }
        return true;
    }
    /// Whether `expected` readings, no more and no fewer, come once `seconds` pass. A reading that
    /// is due is waited for up to a minute (a busy machine answers late); when none is due, half a
    /// second shows one that should not have come.
    ::testing::AssertionResult readingsAfter(double seconds, size_t expected) {
        // Counted before the clock moves, because a reading may start while `pass` is still
        // running and would otherwise be missed.
        const size_t before = readings();
        pass(seconds);
        // With `expected` 0 the wait is for one reading too many: after 3 readings it looks for a
        // 4th for half a second. Without the `max` the condition would hold at once and an
        // unwanted reading would slip by. The result of the wait is not used, since the count
        // below decides.
        waitFor([&] { return readings() >= before + std::max<size_t>(expected, 1); }, expected ? test::patienceMs : 500);
        // The reading's facts arrive on the main thread, and only then does a loop sleep again: the
        // clock moved on before that would find no sleep to end.
        if (readings() > before) waitFor([&] { return roundsOver(); }, test::patienceMs);
        // Gives a surplus reading time to arrive. If one was expected and a second follows
        // closely, `got` becomes 2 and the check fails, where stopping at the first would have
        // passed.
        QTest::qWait(50);
        const size_t got = readings() - before;
        if (got == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << got << " readings came after " << seconds << " s, not " << expected;
    }
    // Starts from a fresh `Local`, so facts the change does not name go back to their defaults and
    // nothing carries over from the case before.
    void setLocal(const std::function<void(Local&)>& change) {
        Local l;
        change(l);
        model().setLocal(l);
    }
    // Keeps the order of the lines, so comparing with a whole list also catches a line that is
    // missing, extra or out of place.
    static std::vector<std::string> texts(const std::vector<SymbolLine*>& lines) {
        std::vector<std::string> out;
        for (const auto* l : lines) out.push_back(l->textLabel()->text().toStdString());
        return out;
    }
    static std::vector<std::string> symbols(const std::vector<SymbolLine*>& lines) {
        std::vector<std::string> out;
        for (const auto* l : lines) out.push_back(l->symbol());
        return out;
    }
    /// The calls the stand-in tools have had, each its name and arguments.
    std::vector<std::vector<std::string>> calls() const { return macToolCalls(root.path()); }
    std::vector<std::string> opened() const {
        std::error_code error;
        if (!std::filesystem::exists(root / "sim/opened", error)) return {};
        std::vector<std::string> lines;
        // A newline at the end of the file leaves an empty last piece, which must not count as an
        // entry because tests compare the size of the list.
        for (const auto& line : text::split(root.read("sim/opened"), '\n'))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    StandInDaemon daemon{(root / "q.sock").string()};
    // What the next snapshot says about the profile. It is atomic because a test sets it while the
    // daemon may be answering.
    std::atomic<bool> management = false;
    /// Changed only while no reading is under way.
    std::string chromeSeenAt;
    // Real time does not move it, so the loops' timing can be checked to the tenth: 3.9 s brings
    // no reading and 0.1 s more brings one, however slow the machine is.
    ManualSteadyClock steady;
};

// --- device management ----------------------------------------------------------------------------

TEST_F(ManagementAndBrowsersTest, TheManagementCardFollowsTheDaemonAndTheService) {
    using namespace ManagementView;
    auto& page = show(new ManagementPage(model()));
    struct Case {
        const char* me;
        bool management;
        Shown card;
    };
    // The rows show which source wins. Enrolment, from the daemon or from the reply, gives the
    // managed card even where `available` is false. Otherwise an empty reply or a true `available`
    // offers the installation, and a reply without one gives the waiting card. Just real booleans
    // count: "yes" and 1 are read as no answer.
    const Case cases[] = {
        {"{}", false, Shown::install},
        {R"({"mdm":{"available":true,"enrolled":false}})", false, Shown::install},
        {R"({"mdm":{"available":false,"enrolled":false}})", false, Shown::waiting},
        {R"({"guardianStatus":"accepted"})", false, Shown::waiting},
        // An "mdm" that is no dictionary says nothing: after a reply, nothing is offered yet.
        {R"({"mdm":"enrolled"})", false, Shown::waiting},
        {R"({"mdm":{"available":"yes","enrolled":1}})", false, Shown::waiting},
        {R"({"mdm":{"available":false,"enrolled":true}})", false, Shown::managed},
        {R"({"mdm":{"available":false}})", true, Shown::managed},
        {"{}", true, Shown::managed},
    };
    // One page lives through the whole table, so each row also checks that the card and the watch
    // of the row before are gone. The row with `enrolled` true and `management` false separates
    // card from tick: the managed card shows, yet the step is not done.
    for (const auto& c : cases) {
        setLocal([&](Local& l) { l.management = c.management; });
        model().setMe(doc(c.me));
        EXPECT_EQ(page.shownCard(), c.card) << c.me;
        EXPECT_EQ(shown(page.managedCard()), c.card == Shown::managed) << c.me;
        EXPECT_EQ(shown(page.waitingCard()), c.card == Shown::waiting) << c.me;
        EXPECT_EQ(shown(page.installCard()), c.card == Shown::install) << c.me;
        EXPECT_EQ(page.watching(), c.card == Shown::install) << c.me;
        // The sidebar ticks the step on the daemon's word alone.
        EXPECT_EQ(model().done(Step::management), c.management) << c.me;
    }
    // The last row leaves the managed card showing. The labels of the other two cards can still be
    // read, because the cards are hidden when not wanted and not destroyed.
    EXPECT_EQ(text(page.managedLabel()->textLabel()), "Quindle manages your Mac.");
    EXPECT_EQ(page.managedLabel()->symbol(), "checkmark.shield.fill");
    EXPECT_EQ(text(page.waitingLabel()->textLabel()),
              "Device management isn't available yet. This page will offer it when it is.");
    EXPECT_EQ(page.waitingLabel()->symbol(), "clock");
    EXPECT_EQ(text(page.stepsTitleLabel()), "Two steps");
    EXPECT_EQ(text(page.stepsLabel()),
              "1. Press the button below. Quindle saves its profile and opens System Settings.\n2. In Device "
              "Management, choose Quindle and press Install. macOS asks for an administrator password. During first "
              "setup that's yours; later, turn on admin or ask your Zorivode.");
    EXPECT_EQ(page.installButton()->text().toStdString(), "Install the management profile");
}

// The line depends on the exact `recoveryLock` text, and `why` matters just for "failed". There a
// string is used as it stands, so an empty one gives "turned on: .", while a missing or non-string
// one falls back to "your Mac refused it". Other values, such as "SET" or `true`, count as still
// pending.
TEST_F(ManagementAndBrowsersTest, TheRecoveryLockLineSaysWhatTheServiceReports) {
    auto& page = show(new ManagementPage(model()));
    struct Case {
        const char* mdm;
        std::string text, symbol;
        Shade shade;
    };
    const std::string pending = "Turning on Recovery Lock...";
    const Case cases[] = {
        {R"({"enrolled":true,"recoveryLock":"set"})", "Recovery Lock is on. Its password is on your Zorivode's page.",
         "checkmark.circle.fill", Shade::emerald},
        {R"({"enrolled":true,"recoveryLock":"failed"})", "Recovery Lock couldn't be turned on: your Mac refused it.",
         "exclamationmark.circle", Shade::orange},
        {R"({"enrolled":true,"recoveryLock":"failed","why":""})", "Recovery Lock couldn't be turned on: .",
         "exclamationmark.circle", Shade::orange},
        {R"({"enrolled":true,"recoveryLock":"failed","why":"the Mac has no password"})",
         "Recovery Lock couldn't be turned on: the Mac has no password.", "exclamationmark.circle", Shade::orange},
        {R"({"enrolled":true,"recoveryLock":"failed","why":7})",
         "Recovery Lock couldn't be turned on: your Mac refused it.", "exclamationmark.circle", Shade::orange},
        {R"({"enrolled":true,"recoveryLock":""})", pending, "clock", Shade::secondary},
        {R"({"enrolled":true,"recoveryLock":"clock"})", pending, "clock", Shade::secondary},
        {R"({"enrolled":true,"recoveryLock":"SET"})", pending, "clock", Shade::secondary},
        {R"({"enrolled":true,"recoveryLock":true,"why":"ignored"})", pending, "clock", Shade::secondary},
        {R"({"enrolled":true})", pending, "clock", Shade::secondary},
    };
    for (const auto& c : cases) {
        // The table holds the inner dictionary alone. Each row has `enrolled` true, which is
        // enough for the managed card without a word from the daemon.
        model().setMe(Json{{"mdm", Json::parse(c.mdm)}});
        ASSERT_EQ(page.shownCard(), ManagementView::Shown::managed) << c.mdm;
        ASSERT_EQ(page.managedLines().size(), 3u);
        EXPECT_EQ(text(page.managedLines()[0]->textLabel()), c.text) << c.mdm;
        EXPECT_EQ(page.managedLines()[0]->symbol(), c.symbol) << c.mdm;
        EXPECT_EQ(page.managedLines()[0]->shade(), c.shade) << c.mdm;
        // The heading never says all is well over a lock that failed.
        const bool failed = c.shade == Shade::orange;
        // A lock that is still pending does not count as failed. Its line shows a clock in the
        // secondary shade, while the heading keeps its check mark and the card its emerald tint.
        EXPECT_EQ(page.managedLabel()->symbol(), failed ? "exclamationmark.shield" : "checkmark.shield.fill") << c.mdm;
        EXPECT_EQ(page.managedCard()->shownTint(), failed ? ui::Look::orange : Brand::emerald) << c.mdm;
        EXPECT_EQ(texts({page.managedLines()[1], page.managedLines()[2]}),
                  (std::vector<std::string>{"The Chrome profile is kept up to date.",
                                            "Quindle keeps running in the background."}));
        EXPECT_EQ(symbols({page.managedLines()[1], page.managedLines()[2]}),
                  (std::vector<std::string>{"checkmark.circle.fill", "checkmark.circle.fill"}));
    }
    // The line maker on its own.
    std::unique_ptr<SymbolLine> line(ManagementPage::line("Done.", true));
    EXPECT_EQ(line->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(line->shade(), Shade::emerald);
    EXPECT_EQ(line->textLabel()->font().pointSizeF(), ui::Look::font(Brand::TextStyle::callout).pointSizeF());
}

TEST_F(ManagementAndBrowsersTest, TheWatchReadsTheFactsEvery4sUntilTheProfileIsIn) {
    auto& page = show(new ManagementPage(model()));
    // Set up before the clock first moves, so that the zero count at the end covers the watch's
    // rounds and the refresh that follows them.
    QSignalSpy busy(&model(), &SetupModel::busyChanged);
    ASSERT_TRUE(page.watching());
    // The two steps pin the period from both sides: nothing at 3.9 s, one reading at 4.0 s. The
    // full 4 s after them shows that the loop sleeps a whole period again after a round.
    EXPECT_TRUE(readingsAfter(3.9, 0));
    EXPECT_TRUE(readingsAfter(0.1, 1));
    EXPECT_TRUE(readingsAfter(4, 1));
    EXPECT_EQ(model().refreshCount(), 0) << "no refresh while it watches";

    // The daemon reports the profile: one quiet refresh, and the managed card.
    management = true;
    // The flag was set while the loop slept, so this third reading, 12 s after the start, is the
    // first to carry it. The refresh comes after the reading and is waited for separately.
    EXPECT_TRUE(readingsAfter(4, 1));
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 1; }, test::patienceMs));
    EXPECT_EQ(page.shownCard(), ManagementView::Shown::managed);
    EXPECT_FALSE(page.watching());
    EXPECT_FALSE(daemon.requests("setup-status").empty()) << "the refresh asks the daemon without a session";
    // Five periods without a reading show that the watch has ended for good. The short real wait
    // after it would let a second refresh show itself before the count is checked.
    EXPECT_TRUE(readingsAfter(20, 0));
    QTest::qWait(50);
    EXPECT_EQ(model().refreshCount(), 1);
    EXPECT_EQ(busy.count(), 0) << "quiet: busy untouched";
    EXPECT_EQ(steady.pending(), 0u);
}

TEST_F(ManagementAndBrowsersTest, TheLoopsRestWhileTheirPageIsHiddenAndComeBackWithIt) {
    standInFacts();
    // `make` and `looping` deal in plain widgets so that both pages go through the same steps. The
    // casts in `looping` hold because the `make` of the same row built the page.
    struct Case {
        const char* page;
        std::function<QWidget*(QWidget*)> make;
        std::function<bool(QWidget*)> looping;
    };
    const Case cases[] = {
        {"management", [this](QWidget* in) { return new ManagementPage(model(), in); },
         [](QWidget* p) { return static_cast<ManagementPage*>(p)->watching(); }},
        {"browsers", [this](QWidget* in) { return new ChromePage(model(), in); },
         [](QWidget* p) { return static_cast<ChromePage*>(p)->reloading(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The page is the window's child and goes with it, so `page` stays valid up to the
        // `held_.reset()` at the end of the round.
        auto* window = new QWidget;
        QWidget* page = c.make(window);
        show(window);
        ASSERT_TRUE(c.looping(page));
        EXPECT_TRUE(readingsAfter(4, 1));
        // Kept for comparison, since the model's count runs on from one row of the table to the
        // next and need not be zero here.
        const int refreshes = model().refreshCount();

        // The window closes and keeps its page, off screen.
        window->close();
        // Closing a plain Qt window hides it and does not delete it, so the page can still be
        // asked. Its sleep must be cancelled and not merely ignored when it runs out, which the
        // pending count shows.
        EXPECT_FALSE(c.looping(page));
        EXPECT_EQ(steady.pending(), 0u) << "its timer still runs";
        EXPECT_TRUE(readingsAfter(20, 0));
        // The management watch ends with a refresh once the profile is in. A hidden page must not
        // take that path, or closing the window would look like a finished step.
        EXPECT_EQ(model().refreshCount(), refreshes) << "a rest is no end";

        window->show();
        // Coming back starts a whole new period. The 20 s that passed while hidden are not made up
        // for, so the next reading is due 4 s from here.
        EXPECT_TRUE(c.looping(page));
        EXPECT_TRUE(readingsAfter(3.9, 0));
        EXPECT_TRUE(readingsAfter(0.1, 1));
        // The page has to go before the next row starts. A sleep left over would upset the pending
        // counts and make `roundsOver` answer for the wrong page.
        held_.reset();
        EXPECT_EQ(steady.pending(), 0u);
    }
}

TEST_F(ManagementAndBrowsersTest, NoWatchWhileNothingIsOfferedAndNoneAfterThePageGoes) {
    auto& page = show(new ManagementPage(model()));
    // Without a reply the install card shows and the watch runs, so this reply has to stop a sleep
    // that has already begun, not just keep one from starting.
    model().setMe(doc(R"({"mdm":{"available":false}})"));
    EXPECT_FALSE(page.watching());
    EXPECT_EQ(steady.pending(), 0u);
    EXPECT_TRUE(readingsAfter(12, 0));

    // Offered later: the watch starts with the install card.
    model().setMe(doc(R"({"mdm":{"available":true}})"));
    EXPECT_TRUE(page.watching());
    EXPECT_TRUE(readingsAfter(4, 1));

    // Leaving the page ends it.
    held_.reset();
    // Destroying the page has to take its sleep off the clock. A sleep that came due later would
    // resume work for a page that is gone.
    EXPECT_EQ(steady.pending(), 0u);
    EXPECT_TRUE(readingsAfter(12, 0));
}

TEST_F(ManagementAndBrowsersTest, TheInstallButtonAsksTheDaemonForTheProfileUnlessBusy) {
    auto& page = show(new ManagementPage(model()));
    model().setBusy(true);
    EXPECT_FALSE(page.installButton()->isEnabled());
    model().setBusy(false);
    ASSERT_TRUE(page.installButton()->isEnabled());
    page.installButton()->click();
    // Checked straight after the click with no event processed in between: the model turns busy
    // within the click itself, so a quick second press finds the button disabled.
    EXPECT_TRUE(model().busy());
    EXPECT_FALSE(page.installButton()->isEnabled()) << "one installation at a time";
    ASSERT_TRUE(waitFor([&] { return !model().busy(); }, test::patienceMs));
    // The list is compared whole, so a repeated request would fail here too. The daemon's script
    // refuses it, and the refusal's text must reach `problem()` unchanged while the button becomes
    // usable again.
    EXPECT_EQ(daemon.requests("mdm-profile"), (std::vector<Words>{{"mdm-profile"}}));
    EXPECT_EQ(model().problem(), "No profile for this Mac.");
    EXPECT_TRUE(page.installButton()->isEnabled());
}

// --- browsers -------------------------------------------------------------------------------------

TEST_F(ManagementAndBrowsersTest, TheSafariRowFollowsItsMark) {
    auto& page = show(new ChromePage(model()));
    struct Case {
        bool seen, full;
        // Three answers are possible: allowed, not allowed, and no value when Safari has not said.
        std::optional<bool> privately;
        std::string state;
        std::vector<std::string> ticks, marks;
    };
    const std::string turnOn = "Turn on Quindle in the list", websites = "Websites: Always Allow on Every Website",
                      allow = "Allow in Private Browsing",
                      unknown = "Allow in Private Browsing (check it there, since Safari doesn't report it)";
    const std::string done = "checkmark.circle.fill", open = "circle", notSaid = "smallcircle.filled.circle";
    // The state names the first thing lacking, in the order seen, every website, private browsing.
    // So `full` without `seen` is still "Not yet", though its second tick is set. An unknown
    // private answer gets a neutral mark and different words in the list, but does not hold the
    // row back: with the other two true it is "On".
    const Case cases[] = {
        {false, false, std::nullopt, "Not yet", {turnOn, websites, unknown}, {open, open, notSaid}},
        {false, true, true, "Not yet", {turnOn, websites, allow}, {open, done, done}},
        {true, false, true, "On, but not for every website", {turnOn, websites, allow}, {done, open, done}},
        {true, false, false, "On, but not for every website", {turnOn, websites, allow}, {done, open, open}},
        {true, true, false, "On, but not in Private Browsing", {turnOn, websites, allow}, {done, done, open}},
        {true, true, true, "On", {}, {}},
        {true, true, std::nullopt, "On", {}, {}},
    };
    for (const auto& c : cases) {
        setLocal([&](Local& l) {
            l.safariSeen = c.seen;
            l.safariFull = c.full;
            l.safariPrivate = c.privately;
        });
        BrowserRow* row = page.safariRow();
        EXPECT_EQ(text(row->stateLabel()), c.state);
        EXPECT_EQ(row->on(), c.state == "On");
        EXPECT_EQ(shown(row->contentHolder()), !c.ticks.empty()) << c.state;
        // A row that is on hides its list, so the empty vectors in the table mean "nothing to
        // show" and there are no ticks to compare.
        if (c.ticks.empty()) continue;
        EXPECT_EQ(texts(page.safariTicks()), c.ticks);
        EXPECT_EQ(symbols(page.safariTicks()), c.marks);
        EXPECT_TRUE(shown(page.safariButton()));
        EXPECT_EQ(page.safariButton()->text().toStdString(), "Open Safari's extension settings");
    }
    EXPECT_EQ(text(page.safariRow()->nameLabel()), "Safari");
    EXPECT_EQ(page.safariRow()->iconLabel()->property("symbol").toString().toStdString(), "safari");
    EXPECT_EQ(ChromeView::tickMark(true), (LineMark{"checkmark.circle.fill", Shade::emerald}));
    EXPECT_EQ(ChromeView::tickMark(std::nullopt).shade, Shade::secondary);
}

TEST_F(ManagementAndBrowsersTest, TheChromeRowsShowOnlyWithChrome) {
    auto& page = show(new ChromePage(model()));
    // `chromeApp` keeps its default of false, which is what makes this a Mac without Chrome. The
    // step can then be done through Safari alone.
    setLocal([](Local& l) { l.safariSeen = l.safariFull = true; });
    EXPECT_TRUE(shown(page.noChromeLabel()));
    EXPECT_EQ(text(page.noChromeLabel()),
              "Chrome isn't installed. If you install it later, this page shows its extension and profile.");
    EXPECT_FALSE(shown(page.chromeRow()));
    EXPECT_FALSE(shown(page.profileRow()));
    EXPECT_TRUE(model().done(Step::chrome)) << "Safari alone";
    EXPECT_EQ(text(page.captionLabel()), "If a browser's extension stops working, your Zorivode is notified.");

    struct Case {
        bool seen, profile, current;
        std::string chrome, profileState;
        bool chromeButton;
        std::string note, button;
    };
    const std::string replaces = "Install this one in System Settings, and it replaces the old one.";
    // Chrome's row goes by `seen` first; until then a profile, even an outdated one, turns "Not
    // yet" into "Waiting for Chrome to open", and the button stays. The profile's row looks at
    // `profile` and `current` alone: absent offers an installation, present but not current offers
    // an update with the note, and current offers nothing.
    const Case cases[] = {
        {false, false, false, "Not yet", "Not yet", true, "", "Install the profile"},
        {false, true, true, "Waiting for Chrome to open", "Installed", true, "", ""},
        {false, true, false, "Waiting for Chrome to open", "Out of date", true, replaces, "Update the profile"},
        {true, true, false, "On", "Out of date", false, replaces, "Update the profile"},
        {true, false, false, "On", "Not yet", false, "", "Install the profile"},
        {true, true, true, "On", "Installed", false, "", ""},
    };
    for (const auto& c : cases) {
        // Safari is fully on in each row, so whether the step is done turns on Chrome alone. It
        // takes both halves: seen with an outdated profile is not done, nor is a current profile
        // in a Chrome not yet seen.
        setLocal([&](Local& l) {
            l.safariSeen = l.safariFull = l.chromeApp = true;
            l.chromeSeen = c.seen;
            l.chromeProfile = c.profile;
            l.chromeProfileCurrent = c.current;
        });
        const std::string what = c.chrome + " / " + c.profileState;
        EXPECT_FALSE(shown(page.noChromeLabel()));
        ASSERT_TRUE(shown(page.chromeRow()));
        ASSERT_TRUE(shown(page.profileRow()));
        EXPECT_EQ(text(page.chromeRow()->stateLabel()), c.chrome) << what;
        EXPECT_EQ(page.chromeRow()->on(), c.seen);
        EXPECT_EQ(shown(page.chromeButton()), c.chromeButton) << what;
        EXPECT_EQ(page.chromeButton()->text().toStdString(), "Open Chrome's extensions page");
        EXPECT_EQ(text(page.profileRow()->stateLabel()), c.profileState) << what;
        EXPECT_EQ(page.profileRow()->on(), c.current);
        EXPECT_EQ(shown(page.profileNoteLabel()), !c.note.empty()) << what;
        // The wording matters just while the label shows, so a hidden one is not compared. The
        // button below is treated the same way.
        if (!c.note.empty()) {
            EXPECT_EQ(text(page.profileNoteLabel()), c.note);
        }
        EXPECT_EQ(shown(page.profileButton()), !c.button.empty()) << what;
        if (!c.button.empty()) {
            EXPECT_EQ(page.profileButton()->text().toStdString(), c.button);
        }
        EXPECT_EQ(model().done(Step::chrome), c.seen && c.current) << what;
    }
    EXPECT_EQ(page.chromeRow()->iconLabel()->property("symbol").toString().toStdString(), "globe");
    EXPECT_EQ(page.profileRow()->iconLabel()->property("symbol").toString().toStdString(), "lock.shield");
}

TEST_F(ManagementAndBrowsersTest, TheButtonsOpenSafarisSettingsChromeAndTheProfile) {
    ASSERT_TRUE(installMacTools(root.path()));
    root.write("Library/quindle/quindle-chrome.mobileconfig", "<plist/>");
    standInFacts();
    auto& page = show(new ChromePage(model()));
    // `chromeProfileCurrent` stays false, so the profile counts as out of date and its button says
    // "Update the profile". The clock stands still in this test, so no round of the page's loop
    // replaces these facts.
    setLocal([](Local& l) {
        l.chromeApp = true;
        l.chromeProfile = true;
    });

    page.safariButton()->click();
    // Safari's settings are recorded within the click, so no wait is needed. The two other buttons
    // work through a tool whose call turns up later and has to be waited for.
    EXPECT_EQ(opened(), std::vector<std::string>{"studio.ostrel.quindle.bar.safari"});

    page.chromeButton()->click();
    // A count of exactly 1 also shows that the Safari button before it called no tool.
    ASSERT_TRUE(waitFor([&] { return calls().size() == 1; }, test::patienceMs));
    EXPECT_EQ(calls().back(), (std::vector<std::string>{"open", "-a", "Google Chrome", "chrome://extensions/"}));

    EXPECT_EQ(page.profileButton()->text().toStdString(), "Update the profile");
    page.profileButton()->click();
    const std::string pane = "x-apple.systempreferences:com.apple.Profiles-Settings.extension";
    // The pane is the last thing to happen, so waiting for the second entry (Safari's was the
    // first) means that the tool's call for the profile file is already recorded and
    // `calls().back()` can be read.
    ASSERT_TRUE(waitFor([&] { return opened().size() == 2; }, test::patienceMs));
    EXPECT_EQ(calls().back(), (std::vector<std::string>{
                                  "open", (root / "Library/quindle/quindle-chrome.mobileconfig").string()}));
    EXPECT_EQ(opened().back(), pane) << "System Settings after the profile";
    EXPECT_TRUE(sent().empty()) << "no worker operation";
}

TEST_F(ManagementAndBrowsersTest, TheInfoButtonTogglesTheRowsPopover) {
    auto& page = show(new ChromePage(model()));
    setLocal([](Local& l) { l.chromeApp = true; });
    BrowserRow* row = page.profileRow();
    EXPECT_FALSE(row->showInfo());
    row->infoButton()->click();
    ASSERT_TRUE(row->showInfo());
    ui::InfoPopover* pop = row->popover();
    // Fatal, because the checks that follow use the pointer.
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(pop->width(), 340);
    EXPECT_EQ(pop->layout()->contentsMargins(), QMargins(14, 14, 14, 14));
    EXPECT_EQ(text(pop->textLabel()), ChromeView::profileInfo);
    // The popover needs its layout done before its height means anything. The label wraps, so it
    // is measured by the height its text needs at the width it really got; less than that would
    // cut lines off.
    QApplication::processEvents();
    EXPECT_GE(pop->textLabel()->height(), pop->textLabel()->heightForWidth(pop->textLabel()->width()))
        << "every line of the text shows";
    EXPECT_FALSE(page.chromeRow()->showInfo()) << "each row its own";
    row->infoButton()->click();
    EXPECT_FALSE(row->showInfo());
    // A third click shows that the popover can open again after closing, and leaves it open while
    // the page is destroyed below.
    row->infoButton()->click();
    EXPECT_TRUE(row->showInfo());
    held_.reset();
}

TEST_F(ManagementAndBrowsersTest, TheFactsAreReadEvery4sUntilTheStepIsDone) {
    standInFacts();
    auto& page = show(new ChromePage(model()));
    ASSERT_TRUE(page.reloading());
    EXPECT_TRUE(readingsAfter(3.9, 0));
    EXPECT_TRUE(readingsAfter(0.1, 1));
    EXPECT_EQ(text(page.safariRow()->stateLabel()), "Not yet");
    EXPECT_TRUE(readingsAfter(4, 1));

    // Safari's mark says everything, and there is no Chrome: done, and the loop ends.
    root.write(safariMark, "full private");
    // The mark was written while the loop slept, so this round is the first to see it. The file is
    // new as well, which matters because the mark's age counts.
    EXPECT_TRUE(readingsAfter(4, 1));
    ASSERT_TRUE(waitFor([&] { return model().done(Step::chrome); }, test::patienceMs));
    EXPECT_EQ(text(page.safariRow()->stateLabel()), "On");
    EXPECT_FALSE(page.reloading());
    // The step is done, so the loop must stay ended: five periods pass without a reading.
    EXPECT_TRUE(readingsAfter(20, 0));

    // Chrome turns up (another part of the window read the facts): the loop starts again.
    std::filesystem::create_directories(root / "Applications/Google Chrome.app");
    bool read = false;
    // Reads the facts from outside the loop, without moving the clock. The new Chrome folder turns
    // the step from done to not done, and that change alone has to wake the loop. An empty folder
    // is enough for Chrome to count as installed.
    model().loadLocal([&] { read = true; });
    ASSERT_TRUE(waitFor([&] { return read; }, test::patienceMs));
    EXPECT_TRUE(page.reloading());
    EXPECT_EQ(text(page.chromeRow()->stateLabel()), "Not yet");
    // The restarted loop sleeps a full period first, so its next reading is due 4 s after the load
    // and not at once.
    EXPECT_TRUE(readingsAfter(3.9, 0));
    EXPECT_TRUE(readingsAfter(0.1, 1));

    // Leaving the page ends it.
    held_.reset();
    EXPECT_EQ(steady.pending(), 0u);
    EXPECT_TRUE(readingsAfter(8, 0));
}

TEST_F(ManagementAndBrowsersTest, UnreadableFactsReadAsNotYet) {
    standInFacts();
    std::filesystem::create_directories(root / "Applications/Google Chrome.app");
    // The plist breaks off in the middle. A profile file that cannot be read counts as no profile,
    // so the page offers to install it and does not call it out of date.
    root.write("Library/Managed Preferences/com.google.Chrome.plist", "<plist><dict><key>x</key>");
    root.write(safariMark, "full private");
    // The same words in a fresh file turn Safari's row on in the test above. Here the age of 48
    // hours alone makes the mark count for nothing.
    std::filesystem::last_write_time(root / safariMark,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    // The daemon's reply succeeds but its text is no number, so it must not pass for a sighting.
    chromeSeenAt = "soon";
    auto& page = show(new ChromePage(model()));
    bool read = false;
    // Asked for directly, since the clock stands still here and the page's own loop would not
    // read.
    model().loadLocal([&] { read = true; });
    ASSERT_TRUE(waitFor([&] { return read; }, test::patienceMs));
    EXPECT_EQ(text(page.safariRow()->stateLabel()), "Not yet");
    EXPECT_EQ(text(page.chromeRow()->stateLabel()), "Not yet");
    EXPECT_EQ(text(page.profileRow()->stateLabel()), "Not yet");
    EXPECT_EQ(page.profileButton()->text().toStdString(), "Install the profile");

    // A report of Chrome's extension a minute ago.
    chromeSeenAt = std::to_string(static_cast<int64_t>(SystemClock().now().secondsSince1970) - 60);
    read = false;
    model().loadLocal([&] { read = true; });
    ASSERT_TRUE(waitFor([&] { return read; }, test::patienceMs));
    // The profile is still unreadable, yet Chrome's row turns on: the two rows are judged apart.
    EXPECT_EQ(text(page.chromeRow()->stateLabel()), "On");
}

// --- in the window --------------------------------------------------------------------------------

TEST_F(ManagementAndBrowsersTest, BothPagesTakeTheirStepsInTheWindow) {
    daemonInstalled = true;
    showWindow();
    model().go(Step::management);
    // The page is fetched again after each step, because the view shows a different page object
    // then and an earlier pointer should not be kept.
    EXPECT_NE(dynamic_cast<ManagementPage*>(setupWindow->view()->page()), nullptr);
    model().go(Step::chrome);
    EXPECT_NE(dynamic_cast<ChromePage*>(setupWindow->view()->page()), nullptr);
    // Next is not held back by either page.
    EXPECT_TRUE(model().canProceed());
}

// --- stills ---------------------------------------------------------------------------------------

/// The pages' main states in the window, drawn into QUINDLE_SHOTS_DIR for a person to look at.
TEST_F(ManagementAndBrowsersTest, DrawsTheirStatesWhenAskedTo) {
    if (shotsFolder().empty()) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    struct State {
        Step step;
        const char* name;
        const char* me;
        std::function<void(Local&)> local;
        // Asks for a second picture, of the info popover. The last state alone sets it.
        bool info = false;
    };
    const auto nothing = [](Local&) {};
    const State states[] = {
        {Step::management, "install", "{}", nothing},
        {Step::management, "waiting", R"({"mdm":{"available":false}})", nothing},
        {Step::management, "managed", R"({"mdm":{"available":true,"enrolled":true,"recoveryLock":"set"}})", nothing},
        {Step::management, "refused",
         R"({"mdm":{"available":true,"enrolled":true,"recoveryLock":"failed","why":"the Mac has no password"}})",
         nothing},
        {Step::chrome, "none", "{}", [](Local& l) { l.chromeApp = true; }},
        {Step::chrome, "waiting", "{}",
         [](Local& l) {
             l.safariSeen = true;
             l.chromeApp = l.chromeProfile = true;
         }},
        {Step::chrome, "outdated", "{}",
         [](Local& l) {
             l.safariSeen = l.safariFull = true;
             l.safariPrivate = false;
             l.chromeApp = l.chromeSeen = l.chromeProfile = true;
         }},
        {Step::chrome, "no-chrome", "{}", [](Local& l) { l.safariSeen = l.safariFull = true; }},
        {Step::chrome, "done", "{}",
         [](Local& l) {
             l.safariSeen = l.safariFull = l.chromeApp = l.chromeSeen = l.chromeProfile = l.chromeProfileCurrent = true;
         },
         true},
    };
    inEachAppearance([&](const std::string& word) {
        for (const auto& s : states) {
            // Neighbouring states often share a step. Going by way of the welcome step means each
            // is entered anew, after its reply and facts are set, and not drawn over the state
            // before.
            model().go(Step::welcome);
            model().setMe(doc(s.me));
            // These facts last until the picture is taken, because the clock stands still and the
            // Browsers page's loop does not read over them.
            setLocal(s.local);
            model().go(s.step);
            captureWindow(s.step, s.name, word);
            // The info popover is a window of its own.
            if (auto* page = dynamic_cast<ChromePage*>(setupWindow->view()->page()); page && s.info) {
                page->safariRow()->infoButton()->click();
                // Lets the popover lay itself out before it is drawn. It needs a capture of its
                // own because the picture of the window does not contain it.
                QApplication::processEvents();
                const std::string info = shotsFolder() + "/setup-chrome-info-" + word + ".png";
                EXPECT_TRUE(Renderer::capture({{page->safariRow()->popover(), info}})) << info;
            }
        }
    });
}

}  // namespace
}  // namespace quindle::test
