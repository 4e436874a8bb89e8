// The wizard's frame, its first screens and the rehearsal window, on a scripted backend whose
// answers wait on a clock the test moves, drawn off screen.

#include "onboarding/OnboardingView.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "ActivationPolicy.h"
#include "Patience.h"
#include "ScriptedBackend.h"
#include "ground/Brand.h"
#include "models/RehearsalOnboarding.h"
#include "onboarding/OnboardingFrame.h"
#include "onboarding/OnboardingScreens.h"
#include "onboarding/RehearsalWindow.h"

namespace quindle {
namespace {

using Screen = OnboardingModel::Screen;
namespace Frame = OnboardingFrame;

// Checks the frame around the wizard's screens, its first screens, the fade between them and the
// rehearsal window. Tests move the model, by its own operations or by pressing buttons, and the
// view answers by replacing its screen, stage line, footer and problem line; after a move the
// screen has to be fetched again. The scripted backend notes a call as it is made but answers only
// when the clock moves, which gives tests a busy moment to look at. The shared model is built
// without that clock, so the exact fade test makes a second model that has it.
class OnboardingViewTest : public ::testing::Test {
protected:
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend};

    /// Lets the scripted answers come until nothing waits.
    void settle() {
        // The limit keeps a chain of answers that never ends from hanging the test, and the check
        // after the loop then reports it as still busy.
        for (int i = 0; i < 10 && clock.pending(); ++i) clock.advance(1);
        EXPECT_FALSE(model.busy());
    }
    /// Signs ann@example.com in with a code, through the model's own operations.
    void signIn(SignInWay way = SignInWay::signup) {
        // The answer is set before the address is submitted, and `way` is copied into the function
        // because that outlives this call. The model ends on the password screen for
        // SignInWay::password and on the code screen for the other two ways used here.
        backend.onLookup = [way] { return way; };
        model.setScreen(Screen::email);
        model.setEmail("ann@example.com");
        (void)model.submitEmail();
        settle();
    }
    int calls(const std::string& prefix) const {
        int n = 0;
        for (const auto& call : backend.calls) n += call.rfind(prefix, 0) == 0;
        return n;
    }
    // Fetches the current screen as the type the test expects; any other type records a failure
    // and gives null.
    template <class T>
    T* screenOf(OnboardingView& view) {
        auto* screen = dynamic_cast<T*>(view.screenView());
        EXPECT_NE(screen, nullptr);
        return screen;
    }
};

TEST_F(OnboardingViewTest, EachScreenHasItsColumnStageAndBackTarget) {
    struct Case {
        Screen screen;
        bool returning;
        Frame::Layout layout;
    };
    // Each layout gives the column's width, the stage counted from 0, the screen Back leads to and
    // a flag that is off for welcome alone. The summary screen appears twice because a returning
    // person is shown at stage 2 instead of 0.
    const std::vector<Case> cases = {
        {Screen::welcome, false, {540, std::nullopt, std::nullopt, false}},
        {Screen::email, false, {540, 0, Screen::welcome, true}},
        {Screen::code, false, {540, 0, Screen::email, true}},
        {Screen::password, false, {540, 0, Screen::email, true}},
        {Screen::back, false, {540, 0, std::nullopt, true}},
        {Screen::back, true, {540, 2, std::nullopt, true}},
        {Screen::guardian, false, {540, 1, std::nullopt, true}},
        {Screen::limit, false, {780, 2, Screen::guardian, true}},
        {Screen::rules, false, {700, 2, Screen::limit, true}},
        {Screen::protect, false, {620, 3, std::nullopt, true}},
        {Screen::done, true, {540, 3, std::nullopt, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(Frame::layoutOf(c.screen, c.returning), c.layout) << int(c.screen);

    // Stages count from 0 and labels from 1, so 2 reads "Step 3". Outside the range the number
    // runs on, -1 giving 0 and 7 giving 8, while the name stays at the first or last stage.
    EXPECT_EQ(Frame::stageLabel(2), "Step 3 of 4, Managed time");
    EXPECT_EQ(Frame::stageLabel(-1), "Step 0 of 4, Account");
    EXPECT_EQ(Frame::stageLabel(7), "Step 8 of 4, Protect");
    const AccountSession session{"t", "ann@example.com", false};
    EXPECT_EQ(Frame::signedInText(Screen::protect, session), "Signed in as ann@example.com");
    // The last screen leaves the account out even though there is a session.
    EXPECT_EQ(Frame::signedInText(Screen::done, session), std::nullopt);
    EXPECT_EQ(Frame::signedInText(Screen::code, std::nullopt), std::nullopt);
}

TEST_F(OnboardingViewTest, TheWelcomeScreenHasNoStageLineOrFooterAndTheBannerOnlyOnARehearsal) {
    OnboardingView plain(model);
    EXPECT_EQ(plain.banner(), nullptr);
    // The stage line does not exist on welcome, whereas the footer exists and is hidden, which is
    // why one is compared with null and the other asked whether it is visible.
    EXPECT_EQ(plain.stageLine(), nullptr);
    EXPECT_FALSE(plain.footer()->isVisibleTo(&plain));
    EXPECT_NE(dynamic_cast<WelcomeScreen*>(plain.screenView()), nullptr);

    // The banner depends on the backend, not on the screen, so a rehearsal backend is put under a
    // model of its own.
    RehearsalOnboarding rehearsal;
    OnboardingModel rehearsed(rehearsal);
    OnboardingView view(rehearsed);
    ASSERT_NE(view.banner(), nullptr);
    EXPECT_EQ(view.banner()->titleLabel()->text(), "Rehearsal: nothing on this Mac or the service changes.");
    EXPECT_EQ(view.banner()->hintLabel()->text(),
              "An address with \"back\" in it is a returning person, \"guardian\" has a password, anything else "
              "is new. Any six digits are the code.");
    EXPECT_EQ(view.stageLine(), nullptr);

    // Return on the welcome screen is "Get started"; without the icon image there is no icon row.
    auto* welcome = screenOf<WelcomeScreen>(view);
    // Holds on a machine with the image and on one without: the icon and the image are either both
    // there or both missing.
    EXPECT_EQ(welcome->icon() == nullptr, Brand::image("quindle-icon-256.png") == nullptr);
    // The key goes to the screen itself rather than to its button, so the screen must handle
    // Return.
    QTest::keyClick(welcome, Qt::Key_Return);
    EXPECT_EQ(rehearsed.screen(), Screen::email);
    ASSERT_NE(view.stageLine(), nullptr);
    EXPECT_EQ(view.stageLine()->accessibleName(), "Step 1 of 4, Account");
    EXPECT_TRUE(view.footer()->isVisibleTo(&view));
    EXPECT_NE(view.banner(), nullptr);
}

/// The old screen's opacity `elapsed` seconds into a 0.18 s ease-in-out fade, worked out from the
/// cubic through (0, 0), (0.42, 0), (0.58, 1), (1, 1) by halving: x(t) is the time's share, y(t)
/// how far the fade has gone.
double easedOpacity(double elapsed) {
    // Moments before the start count as 0 and those after the end as 1, so the curve is never
    // followed outside its range.
    const double share = std::clamp(elapsed / 0.18, 0.0, 1.0);
    // One coordinate of the cubic at t. Its end points are 0 and 1, so the term for the first
    // drops out and only the two middle values are passed in.
    auto along = [](double t, double a, double b) {
        return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
    };
    double low = 0, high = 1;
    // x(t) rises steadily, so each turn moves the lower end up when x at the middle falls short of
    // the share, and the upper end down otherwise. Sixty halvings bring the two ends as close as a
    // double can tell.
    for (int i = 0; i < 60; ++i) (along((low + high) / 2, 0.42, 0.58) < share ? low : high) = (low + high) / 2;
    // Halfway as a check: at 0.09 s the share is 0.5, t comes out as 0.5, y is 0.375 + 0.125 =
    // 0.5, and so the old screen is at 0.5.
    return 1 - along((low + high) / 2, 0, 1);
}

TEST_F(OnboardingViewTest, ANewScreenFadesInOverAFifthOfASecondEasingInAndOut) {
    EXPECT_DOUBLE_EQ(OnboardingView::transitionSeconds, 0.18);
    // The old screen goes from whole to gone, slowly at both ends: a fade run backwards, one
    // that is over at once or one at an even pace is off at some of these moments.
    for (int step = -1; step <= 11; ++step) {
        // Tenths of the fade, from one step before its start to one step after its end, so both
        // limits are covered as well.
        const double elapsed = step * 0.018;
        EXPECT_NEAR(OnboardingView::oldScreenOpacity(elapsed, 0.18), easedOpacity(elapsed), 0.005) << elapsed;
    }
    EXPECT_DOUBLE_EQ(OnboardingView::oldScreenOpacity(1, 0.18), 0);
    // At 0.036 s a fifth of the time has gone, where an even fade would be at 0.8; the next line
    // is its mirror, where an even fade would be at 0.2.
    EXPECT_GT(OnboardingView::oldScreenOpacity(0.036, 0.18), 0.88) << "slow to start";
    EXPECT_LT(OnboardingView::oldScreenOpacity(0.144, 0.18), 0.12) << "slow to end";

    // The frame on the test's clock, which moves only when told.
    OnboardingModel onClock(backend, &clock);
    OnboardingView view(onClock);
    view.resize(960, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::patienceMs));
    EXPECT_FALSE(view.transitioning()) << "the first screen just stands";
    // The old screen as it looks alone, kept to compare with the frames of the fade.
    const QImage welcome = view.grab().toImage();

    onClock.setScreen(Screen::email);
    // The fade is asked for at once, although its time does not run yet.
    ASSERT_TRUE(view.transitioning());
    auto* email = dynamic_cast<EmailScreen*>(view.screenView());
    ASSERT_NE(email, nullptr) << "the new screen stands beneath from the start";
    ASSERT_NE(view.stageLine(), nullptr);
    // However long the new screen takes before it can be drawn, the fade has not begun.
    clock.advance(0.5);
    // Half a second is far longer than the 0.18 s of the fade, so counting from the change of
    // screen would have ended it already.
    EXPECT_EQ(view.transitionOpacity(), 1.0);
    // Its first drawing starts it, with the new screen laid out beneath: only the old one shows.
    EXPECT_FALSE(email->geometry().isEmpty());
    // grab draws the view, and that drawing starts the fade at opacity 1. The picture must
    // therefore equal the welcome screen exactly, with nothing of the new one showing through.
    EXPECT_EQ(view.grab().toImage(), welcome);
    std::vector<std::pair<double, QImage>> between;  // the old screen's opacity, and the frame then
    // Nine steps of a tenth each stop just short of the end. Steps 3, 6 and 9 also keep a picture
    // with the opacity of that same moment, for the mixing check below.
    for (int step = 1; step < 10; ++step) {
        clock.advance(0.018);
        ASSERT_TRUE(view.transitioning()) << step;
        EXPECT_NEAR(*view.transitionOpacity(), easedOpacity(step * 0.018), 0.005) << step;
        if (step % 3 == 0) between.emplace_back(*view.transitionOpacity(), view.grab().toImage());
    }
    // The last tenth brings the clock to 0.18 s; the extra sixtieth of a second leaves room for
    // one more frame, in which the fade can notice that it is over.
    clock.advance(0.018 + 1.0 / 60);
    EXPECT_FALSE(view.transitioning()) << "it ends by itself";
    // A timer still waiting here would mean that the view goes on redrawing after the fade.
    EXPECT_EQ(clock.pending(), 0u) << "no frame is asked for once the fade is over";
    QCoreApplication::processEvents();
    const QImage shown = view.grab().toImage();
    // Where the two screens differ most, each frame between is the two mixed by that opacity.
    QPoint most;
    // Starts below any possible difference, so the first pixel looked at is always taken.
    int largest = -1;
    for (int y = 0; y < shown.height(); y += 2)
        for (int x = 0; x < shown.width(); x += 2) {
            // Every second pixel in both directions is enough to find a strong contrast, at a
            // quarter of the work.
            const QColor a = welcome.pixelColor(x, y), b = shown.pixelColor(x, y);
            const int difference = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            if (difference > largest) largest = difference, most = QPoint(x, y);
        }
    // The sum over three channels can reach 765. A clear contrast is needed, since two nearly
    // equal colours would pass the mixing check at any opacity.
    ASSERT_GT(largest, 200);
    for (const auto& [opacity, image] : between) {
        const QColor a = welcome.pixelColor(most), b = shown.pixelColor(most), seen = image.pixelColor(most);
        // An opacity of 0.25, for example, should show a quarter of the old colour and three
        // quarters of the new. The margin of 4 allows for rounding and for the opacity being
        // stored coarsely.
        EXPECT_NEAR(seen.red(), opacity * a.red() + (1 - opacity) * b.red(), 4) << opacity;
        EXPECT_NEAR(seen.green(), opacity * a.green() + (1 - opacity) * b.green(), 4) << opacity;
        EXPECT_NEAR(seen.blue(), opacity * a.blue() + (1 - opacity) * b.blue(), 4) << opacity;
    }
}

TEST_F(OnboardingViewTest, AFadeCanBeEndedAtOnceAndIsLeftOutWhereNothingShowsIt) {
    OnboardingView view(model);
    view.resize(960, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::patienceMs));
    const QImage welcome = view.grab().toImage();
    model.setScreen(Screen::email);
    // Ends the first fade so that the press on Back starts from a settled view.
    view.finishTransition();
    QCoreApplication::processEvents();

    // Back: a fade again, which a test or a render may end at once.
    view.backButton()->click();
    ASSERT_EQ(model.screen(), Screen::welcome);
    ASSERT_TRUE(view.transitioning());
    view.finishTransition();
    EXPECT_FALSE(view.transitioning());
    QCoreApplication::processEvents();
    // Once a fade is cut short, no trace of the other screen may remain, so the picture must match
    // the first one exactly.
    EXPECT_EQ(view.grab().toImage(), welcome);

    // The same screen drawn anew fades nothing; nor does a view off screen or one told not to.
    model.setScreen(Screen::back);
    view.finishTransition();
    QWidget* summary = view.screenView();
    // New account info replaces the widget while the model stays on the same screen. The old
    // pointer serves only for the comparison and must not be followed.
    model.setInfo(AccountInfo{"zori@example.com", {}});
    ASSERT_NE(view.screenView(), summary) << "the summary is drawn anew with the account";
    EXPECT_FALSE(view.transitioning());
    // Three cases without a fade: the same screen rebuilt, the view hidden, and a length of 0
    // while the view is visible again.
    view.hide();
    model.setScreen(Screen::welcome);
    EXPECT_FALSE(view.transitioning());
    view.show();
    view.setTransitionSeconds(0);
    model.setScreen(Screen::email);
    EXPECT_FALSE(view.transitioning());
}

TEST_F(OnboardingViewTest, BackClearsTheProblemFirstAndWaitsWhileBusy) {
    OnboardingView view(model);
    model.setScreen(Screen::email);
    model.setEmail("not an address");
    (void)model.submitEmail();
    ASSERT_EQ(model.problem(), OnboardingModel::notAnAddress);
    EXPECT_TRUE(view.problemLine()->isVisibleTo(&view));
    EXPECT_TRUE(view.problemText()->wordWrap());
    std::vector<std::string> seen;  // the problem as each screen change finds it
    // Notes the problem at the moment the signal is sent, which the state after the press could
    // not tell.
    QObject::connect(&model, &OnboardingModel::screenChanged, [&] { seen.push_back(model.problem()); });
    view.backButton()->click();
    EXPECT_EQ(model.screen(), Screen::welcome);
    // One change, with the problem already empty. Had Back moved first and cleared afterwards, the
    // entry would hold the sentence about the address and the new screen would flash it.
    EXPECT_EQ(seen, std::vector<std::string>{""});
    EXPECT_FALSE(view.problemLine()->isVisibleTo(&view));

    // Spelling out the first pair gives the list its type, so the others can stay bare. Password
    // leads back to the address, not to the code screen.
    for (auto [from, to] : {std::pair{Screen::code, Screen::email}, {Screen::password, Screen::email},
                            {Screen::rules, Screen::limit}, {Screen::limit, Screen::guardian}}) {
        model.setScreen(from);
        view.backButton()->click();
        EXPECT_EQ(model.screen(), to);
    }
    // Without a target the button is hidden, while the footer around it stays.
    for (Screen none : {Screen::back, Screen::guardian, Screen::protect, Screen::done}) {
        model.setScreen(none);
        EXPECT_FALSE(view.backButton()->isVisibleTo(&view)) << int(none);
        EXPECT_TRUE(view.footer()->isVisibleTo(&view));
    }

    model.setScreen(Screen::email);
    model.setEmail("ann@example.com");
    (void)model.submitEmail();
    // The clock has not moved, so the lookup is still waiting. Back stays in its place but is
    // disabled, which keeps the person from leaving a screen whose answer is on its way.
    ASSERT_TRUE(model.busy());
    EXPECT_TRUE(view.backButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.backButton()->isEnabled());
    EXPECT_TRUE(view.spinner()->isVisibleTo(&view));
    settle();
    EXPECT_FALSE(view.spinner()->isVisibleTo(&view));
}

TEST_F(OnboardingViewTest, ALongProblemWrapsInsideTheColumn) {
    OnboardingView view(model);
    view.resize(1080, 820);
    view.show();
    model.setScreen(Screen::email);
    QCoreApplication::processEvents();  // the screen is up before the service answers
    model.setEmail(std::string(300, 'x'));  // no address: the model's own sentence
    (void)model.submitEmail();
    // The thrown text becomes the model's problem. It has one space and then 400 letters without a
    // break, so wrapping at spaces alone would push the line out of the column.
    backend.onLookup = []() -> SignInWay {
        throw std::runtime_error(std::string(40, 'w') + " " + std::string(400, 'z'));
    };
    model.setEmail("ann@example.com");
    (void)model.submitEmail();
    // Lets the lookup fail, which replaces the earlier sentence with the long one.
    settle();
    ASSERT_FALSE(model.problem().empty());
    // The taller line reaches the page over a few turns of the event loop, once the screen's fade
    // is over: waited for as long as a busy machine takes, never a fixed time.
    const int line = view.problemText()->fontMetrics().lineSpacing();
    (void)QTest::qWaitFor([&] { return view.problemText()->height() > line; }, test::patienceMs);
    // Width and height are checked together: the text must stay inside the column, at most 540
    // wide, and so needs more than one line.
    EXPECT_LE(view.problemText()->width(), view.column()->width());
    EXPECT_LE(view.column()->width(), 540);
    EXPECT_GT(view.problemText()->height(), line);
}

TEST_F(OnboardingViewTest, TheFooterNamesTheAccountOnEveryScreenButTheLast) {
    OnboardingView view(model);
    signIn();
    ASSERT_EQ(model.screen(), Screen::code);
    // The address is known by now, but there is no session until the code is confirmed, and the
    // footer follows the session.
    EXPECT_FALSE(view.signedIn()->isVisibleTo(&view));
    // Six digits submit themselves, so no press on Confirm is needed before the answers are let
    // in.
    model.setCode("123456");
    settle();
    ASSERT_TRUE(model.session());
    EXPECT_TRUE(view.signedIn()->isVisibleTo(&view));
    EXPECT_EQ(view.signedIn()->text(), "Signed in as ann@example.com");
    model.setScreen(Screen::done);
    EXPECT_FALSE(view.signedIn()->isVisibleTo(&view));
}

TEST_F(OnboardingViewTest, TheCodeScreenSaysWhereTheCodeWentOrAsksForTheSecondOne) {
    OnboardingView view(model);
    signIn(SignInWay::signup);
    auto* code = screenOf<CodeScreen>(view);
    EXPECT_EQ(code->titleText(), "Check your email");
    EXPECT_EQ(code->leadText(), "We sent a 6-digit code to ann@example.com. It works for 15 minutes.");
    ASSERT_NE(code->note(), nullptr);
    EXPECT_EQ(code->note()->text(), "You're new to Quindle, so confirming makes your account. Nothing is installed yet.");
    ASSERT_NE(code->resend(), nullptr);
    EXPECT_EQ(code->entry()->field()->accessibleName(), "The six-digit code");
    EXPECT_FALSE(code->confirm()->isEnabled());
    code->resend()->click();
    // The first code was sent when the address was submitted, the second by this press; the call
    // is noted before its answer comes.
    EXPECT_EQ(calls("sendCode"), 2);
    settle();

    // The same screen for somebody who has an account: only the note tells the two cases apart, so
    // the text is read straight from the frame's function.
    signIn(SignInWay::code);
    EXPECT_EQ(Frame::codeTexts(model).note, "Welcome back. Confirming signs you in on this Mac.");

    signIn(SignInWay::password);
    ASSERT_EQ(model.screen(), Screen::password);
    auto* password = screenOf<PasswordScreen>(view);
    EXPECT_EQ(password->leadText(), "ann@example.com has a Zorivode password. Use it to sign in on this Mac.");
    EXPECT_FALSE(password->proceed()->isEnabled());
    // Return submits even while Continue is disabled; the service then has its say.
    backend.onSignIn = [](const std::string&) -> SignInResult {
        throw std::runtime_error("That email and password didn't match.");
    };
    QTest::keyClick(password->field(), Qt::Key_Return);
    // Nothing was typed, so the recorded call ends after the space, where the password would
    // stand.
    EXPECT_EQ(backend.calls.back(), "signIn ann@example.com ");
    settle();
    ASSERT_EQ(model.screen(), Screen::password);
    // An answer with no session but a second value means that the password was right and a code is
    // still due, which leads on to the code screen instead of signing in.
    backend.onSignIn = [](const std::string&) { return SignInResult{std::nullopt, "half-1"}; };
    QTest::keyClicks(password->field(), "secret");
    EXPECT_EQ(model.password(), "secret");
    EXPECT_TRUE(password->proceed()->isEnabled());
    password->proceed()->click();
    settle();
    ASSERT_EQ(model.screen(), Screen::code);
    auto* second = screenOf<CodeScreen>(view);
    EXPECT_EQ(second->titleText(), "Enter your second code");
    // The second code was not sent by email from here, so there is neither a note about the
    // account nor a button to send it again.
    EXPECT_EQ(second->note(), nullptr);
    EXPECT_EQ(second->resend(), nullptr);
}

TEST_F(OnboardingViewTest, TheCodeIsCleanedToSixNumeralsAndSubmittedOnce) {
    struct Case {
        std::string typed, kept;
    };
    // Everything but numerals is dropped and the first six are kept, wherever they stand: the 77
    // of the order comes before the code and pushes out its last two digits. Numerals of other
    // scripts and the half sign count and are kept as typed.
    for (const Case& c : std::vector<Case>{{"12a3", "123"},
                                           {"Your code: 482 913.", "482913"},
                                           {"Order 77, code 123456", "771234"},
                                           {"1234567", "123456"},
                                           {"\u00bd12345", "\u00bd12345"},
                                           {"\u0664\u0668\u0662-913", "\u0664\u0668\u0662913"},
                                           {"no numerals at all", ""}})
        EXPECT_EQ(Frame::cleanCode(c.typed), c.kept) << c.typed;
    // Counts characters, not bytes: in UTF-8 the half sign takes two bytes, so the text is seven
    // bytes long but six characters.
    EXPECT_EQ(Frame::codeLengthOf("\u00bd12345"), 6);
    // The result is a replacement text, if one is needed, and whether to submit. "482 913" is only
    // replaced; the replacement comes round as "482913", needs no change and is submitted, unless
    // a request is running.
    EXPECT_EQ(Frame::onCodeChange("12a3", false), (Frame::CodeChange{"123", false}));
    EXPECT_EQ(Frame::onCodeChange("482 913", false), (Frame::CodeChange{"482913", false}));
    EXPECT_EQ(Frame::onCodeChange("482913", false), (Frame::CodeChange{std::nullopt, true}));
    EXPECT_EQ(Frame::onCodeChange("482913", true), (Frame::CodeChange{std::nullopt, false}));

    // The active box is the one the next digit goes to, so two digits give box 2. It stops at 5,
    // the last box, when all six are filled, and without focus there is none.
    for (auto [code, focused, box] : {std::tuple{"", true, std::optional<int>(0)}, {"12", true, 2}, {"123456", true, 5},
                                      {"12345", true, 5}, {"123", false, std::nullopt}})
        EXPECT_EQ(Frame::activeBox(code, focused), box) << code;

    OnboardingView view(model);
    signIn();
    // A refused code keeps the model on this screen without a session, so the rest of the test can
    // go on entering codes.
    backend.onVerify = [](const std::string&) -> AccountSession { throw std::runtime_error("That code didn't match."); };
    auto* code = screenOf<CodeScreen>(view);
    // One paste: the handler writes the clean value, and only that pass submits.
    model.setCode("Your code: 482 913.");
    EXPECT_EQ(model.code(), "482913");
    EXPECT_EQ(code->entry()->field()->text(), "482913");
    // The call was made without a press on Confirm, and only once although the field changed
    // twice, first to the pasted text and then to the clean one.
    EXPECT_EQ(calls("verify"), 1);
    settle();

    model.setCode("");
    // The letter is taken out between two digits as it is typed, and two digits are too few for
    // Confirm.
    QTest::keyClicks(code->entry()->field(), "1a2");
    EXPECT_EQ(model.code(), "12");
    EXPECT_FALSE(code->confirm()->isEnabled());
    model.setCode("no numerals");
    EXPECT_EQ(model.code(), "");

    // Six digits while a request runs wait for Confirm or Return.
    code->resend()->click();
    ASSERT_TRUE(model.busy());
    model.setCode("654321");
    // The new code is kept but not submitted, so the count stays at the one call made for the
    // paste.
    EXPECT_EQ(calls("verify"), 1);
    EXPECT_FALSE(code->confirm()->isEnabled());
    settle();
    // When the request ends, the waiting code enables Confirm but is not sent by itself; the
    // second call comes only from Return below.
    EXPECT_TRUE(code->confirm()->isEnabled());
    QTest::keyClick(code->entry()->field(), Qt::Key_Return);
    EXPECT_EQ(calls("verify"), 2);
    settle();
}

TEST_F(OnboardingViewTest, AnAddressOfSpacesEnablesContinueAndTheModelJudgesIt) {
    OnboardingView view(model);
    model.setScreen(Screen::email);
    auto* email = screenOf<EmailScreen>(view);
    EXPECT_FALSE(email->proceed()->isEnabled());
    QTest::keyClicks(email->field(), " ");
    // The space is kept as typed, and Continue asks only that the text isn't empty. The judgement
    // comes on submitting, and a refused address never reaches the backend.
    EXPECT_EQ(model.email(), " ");
    EXPECT_TRUE(email->proceed()->isEnabled());
    email->proceed()->click();
    EXPECT_EQ(model.problem(), OnboardingModel::notAnAddress);
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(OnboardingViewTest, TheReturningMemberSeesTheAccountAndProtectsAtOnce) {
    // An empty account info must still give readable rows, since a returning person may have
    // neither a Zorivode nor any sets.
    EXPECT_EQ(Frame::guardianRow({}).title, "No Zorivode yet");
    EXPECT_EQ(Frame::guardianRow({}).detail, "You can name one later in Setup.");
    const AccountInfo kept{"kim@example.org", {"social", "streaming"}};
    EXPECT_EQ(Frame::guardianRow(kept).title, "Your Zorivode, kim@example.org");
    EXPECT_EQ(Frame::guardianRow(kept).detail, "They look after this Mac too.");
    EXPECT_EQ(Frame::rulesRow(kept).title, "Your rules: social, streaming");
    EXPECT_EQ(Frame::rulesRow({}).title, "No sets yet");
    EXPECT_EQ(Frame::rulesRow({}).detail, "The same on every device on your account.");

    OnboardingView view(model);
    // Set before signing in, because the account is read as part of that and its contents fill the
    // summary.
    backend.onAccount = [] { return AccountInfo{"kim@example.org", {"social", "streaming"}}; };
    signIn(SignInWay::code);
    model.setCode("123456");
    settle();
    ASSERT_EQ(model.screen(), Screen::back);
    ASSERT_NE(view.stageLine(), nullptr);
    // Stage 2 rather than 0, so the view has recognised a returning person.
    EXPECT_EQ(view.stageLine()->stage(), 2);
    EXPECT_FALSE(view.backButton()->isVisibleTo(&view));
    auto* back = screenOf<BackScreen>(view);
    std::vector<QString> texts;
    // Takes the text of each label on the screen, hidden or not, because the rows have no
    // accessors of their own.
    for (auto* label : back->findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Your Zorivode, kim@example.org"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Your rules: social, streaming"), texts.end());
    back->protect()->click();
    EXPECT_EQ(model.screen(), Screen::protect);
    EXPECT_TRUE(model.protecting());
    // The press goes straight to the protect screen, past the guardian, limit and rules screens.
    // The clock has not moved since, so only the first request of the run has been made.
    EXPECT_EQ(calls("protect"), 1);
}

TEST(RehearsalWindow, OneWindowKeptWhereTheUserLeftItWithAFreshWizardEachTime) {
    // The window is tried on a real clock here, and declared after it so that it is gone before
    // the clock is.
    QtSteadyClock clock;
    RehearsalWindow rehearsal(clock);
    EXPECT_EQ(rehearsal.window(), nullptr);
    rehearsal.show();
    QWidget* window = rehearsal.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Quindle Setup rehearsal");
    EXPECT_EQ(window->size(), QSize(1080, 820));
    EXPECT_EQ(window->minimumSize(), QSize(960, 760));
    EXPECT_TRUE(window->isVisible());
    ASSERT_FALSE(platform::ActivationPolicy::history().empty());
    // Showing the window must end with the app on the regular policy; only the latest entry
    // counts, as others may come before it.
    EXPECT_EQ(platform::ActivationPolicy::history().back(), platform::ActivationPolicy::Policy::regular);
    ASSERT_NE(rehearsal.model(), nullptr);
    EXPECT_TRUE(rehearsal.model()->backend().rehearsal());

    // Kept only to be compared with the next model: showing the window again gives the wizard a
    // new one.
    OnboardingModel* first = rehearsal.model();
    first->setScreen(Screen::email);
    window->move(120, 80);
    window->resize(1000, 800);
    // Read back after the move and the resize, so the comparison holds even where the window
    // system has adjusted the position.
    const QPoint where = window->pos();
    // The window is still open here, and showing it again keeps the widget, its place and its size
    // but starts the wizard over at welcome.
    rehearsal.show();
    EXPECT_EQ(rehearsal.window(), window);
    EXPECT_NE(rehearsal.model(), first);
    EXPECT_EQ(rehearsal.model()->screen(), Screen::welcome);
    EXPECT_EQ(window->pos(), where);
    EXPECT_EQ(window->size(), QSize(1000, 800));

    // Closing only hides the window. The pointer stays good and the place is kept for the next
    // time.
    window->close();
    EXPECT_FALSE(window->isVisible());
    rehearsal.show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), where);

    // The wizard's finish is wired to hide the window, and it can be shown again afterwards just
    // as after a close.
    rehearsal.model()->onFinish();
    EXPECT_FALSE(window->isVisible());
    rehearsal.show();
    EXPECT_TRUE(window->isVisible());
    window->close();
}

}  // namespace
}  // namespace quindle
