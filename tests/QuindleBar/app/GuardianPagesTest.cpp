// The Zorivode page, the confirmation card and the Zorivode account page, offscreen: what each
// shows for the worker's `me` and `status` replies (garbled ones included), what their actions
// send to the scripted worker, and their 10 s looks on a steady clock moved by hand. With
// QUINDLE_SHOTS_DIR set, their main states are drawn there, dark and light.

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "onboarding/OnboardingView.h"

#include "Patience.h"
#include "SetupPagesTesting.h"
#include "app/AppSeams.h"
#include "app/Renderer.h"
#include "app/SetupWindow.h"
#include "ground/SteadyClock.h"
#include "setup/ConfirmationCard.h"
#include "setup/GuardianAccountPage.h"
#include "setup/GuardianPage.h"
#include "setup/SetupPageKit.h"
#include "setup/SetupView.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/Row.h"
#include "ui/Segmented.h"

namespace quindle::test {
namespace {

using Step = SetupStep;

// Parses any worker reply, not only `me`: status replies go through it too. The garbled replies
// below are still well-formed JSON; only the kinds of their values are wrong.
Json me(const char* doc) { return Json::parse(doc); }

// Runs the setup pages on a clock the test moves, so a ten-second wait costs no real ten seconds.
// Tests feed replies to model(), move the clock with pass() or refreshesAfter(), then read the
// page's widgets and what reached the worker. A page given to show() is kept by held_, and
// resetting that destroys the page.
class GuardianPagesTest : public SetupPagesFixture {
protected:
    // Members are built before this body runs, so `steady` already exists when its address is
    // stored.
    GuardianPagesTest() { steadyClock = &steady; }

    /// Moves the steady clock on by `seconds` and lets what comes due run.
    void pass(double seconds) {
        // The event pass after the advance lets work run that the due timers have queued. pass(0)
        // moves nothing and only does that second half, which the loop test relies on after it
        // ends a round.
        steady.advance(seconds);
        QApplication::processEvents();
    }
    /// The refreshes that end once `seconds` pass. One that is `due` is waited for up to a minute
    /// (a busy machine answers late); when none is, 800 ms show one that should not have come.
    int refreshesAfter(double seconds, bool due = false) {
        // The count is read before the clock moves, so a refresh that already ends inside pass()
        // is still counted.
        const int before = model().refreshCount();
        pass(seconds);
        // The wait stops at the first new refresh, so the minute for a due one is a ceiling and
        // not a cost. When none should come, the 800 ms are spent in full. The wait's own result
        // is dropped: a refresh that never came shows as a returned 0.
        waitFor([&] { return model().refreshCount() > before; }, due ? test::patienceMs : 800);
        return model().refreshCount() - before;
    }

    // Its pending() count tells a loop that has ended from one that merely skips its rounds: 1
    // while a page sleeps between looks, 0 once nothing is left to wake.
    ManualSteadyClock steady;
};

// --- the Zorivode page ---------------------------------------------------------------------------

TEST_F(GuardianPagesTest, TheZorivodePageFollowsTheStatus) {
    using namespace GuardianView;
    auto& page = show(new GuardianPage(model()));

    // No reply yet: the title and "Asking Quindle..." only.
    EXPECT_TRUE(shown(page.askingLabel()));
    EXPECT_EQ(text(page.askingLabel()), "Asking Quindle...");
    EXPECT_TRUE(shown(page.askingLabel()->parentWidget()->findChild<ui::BusySpinner*>()));
    // A braced list needs one element type, so the card and label pointers are cast to QWidget*.
    for (QWidget* w : {static_cast<QWidget*>(page.statusCardShown()), page.gateCard(),
                       static_cast<QWidget*>(page.chooserCard()), static_cast<QWidget*>(page.continueNote())})
        EXPECT_FALSE(shown(w));

    // Any answer ends the asking state. An unverified member gets the gate card in place of the
    // chooser, whatever the Zorivode status says.
    model().setMe(me(R"({"memberStatus":"unverified","guardianStatus":"none"})"));
    EXPECT_TRUE(shown(page.gateCard()));
    EXPECT_FALSE(shown(page.chooserCard())) << "no choice can be made";
    EXPECT_FALSE(shown(page.askingLabel()));

    struct Case {
        const char* me;
        // Empty means that the status card must be hidden. Otherwise tint, symbol and text must
        // match, first in the computed Status and then in the drawn widgets.
        std::optional<Status> card;
        std::string invite;
        // Expected true for the statuses none, empty and declined. An invitation still open is
        // enough to go on, so "invited" expects false just as "accepted" does.
        bool continueNote;
    };
    // Taken from the page kit, so the expected sentence names the same host as the page does.
    const std::string host = SetupPageKit::serviceHost();
    // One page takes these replies in turn, so a case also checks that the last one's widgets are
    // undone: the card shown for "declined" must go for "none" and return for the pending change.
    // An empty pendingGuardianAt reads as "soon". With escrow the text speaks of Quindle even when
    // guardianEmail is filled in, and a contact is named only once contactStatus is "accepted";
    // "declined" brings the advice to name one.
    const Case cases[] = {
        {R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})",
         Status{Tint::orange, "clock",
                    "ada@example.com hasn't accepted yet. You'll get a notification and an email when they do."},
         "Invite instead", false},
        {R"({"memberStatus":"verified","guardianStatus":"declined","guardianEmail":"ada@example.com"})",
         Status{Tint::orange, "xmark.circle", "ada@example.com declined. Ask someone else."}, "Invite instead",
         true},
        {R"({"memberStatus":"verified","guardianStatus":"none"})", std::nullopt, "Invite", true},
        {R"({"memberStatus":"verified","guardianStatus":""})", std::nullopt, "Invite", true},
        {R"({"memberStatus":"verified","guardianStatus":"accepted","guardianEmail":"ada@example.com",
             "pendingGuardian":"bo@example.com","pendingGuardianAt":""})",
         Status{Tint::orange, "clock",
                    "ada@example.com is your Zorivode. bo@example.com takes over soon, unless ada@example.com objects. "
                    "To cancel, name ada@example.com again."},
         "Invite instead", false},
        {R"({"memberStatus":"verified","guardianStatus":"accepted","guardianEmail":"ada@example.com"})",
         Status{Tint::emerald, "checkmark.shield.fill", "ada@example.com accepted being your Zorivode."},
         "Invite instead", false},
        {R"({"memberStatus":"verified","guardianStatus":"accepted","guardianEmail":"keys@quindle.ostrel.studio",
             "escrow":true,"contact":"cy@example.com","contactStatus":"declined"})",
         Status{Tint::emerald, "checkmark.shield.fill",
                    "Quindle holds the keys to your Mac. Admin and changes that relax a rule take a day, and nobody "
                    "can make them sooner. You can name a contact on your page at " + host + "."},
         "Invite instead", false},
        {R"({"memberStatus":"verified","guardianStatus":"accepted","escrow":true,"contact":"cy@example.com",
             "contactStatus":"accepted"})",
         Status{Tint::emerald, "checkmark.shield.fill",
                    "Quindle holds the keys to your Mac. Admin and changes that relax a rule take a day, and nobody "
                    "can make them sooner. cy@example.com is your contact and can deny them during that day."},
         "Invite instead", false},
    };
    for (const auto& c : cases) {
        model().setMe(me(c.me));
        // Built from the same model the page reads, so a failure here points at the wording rules,
        // while a failure only further down points at the drawing.
        const Facts f = Facts::of(model());
        EXPECT_EQ(statusCard(f), c.card) << c.me;
        EXPECT_EQ(shown(page.statusCardShown()), c.card.has_value()) << c.me;
        if (c.card) {
            EXPECT_EQ(text(page.statusCardShown()->line()->textLabel()), c.card->text);
            EXPECT_EQ(page.statusCardShown()->line()->symbol(), c.card->symbol);
            // The table uses two tints, so whatever is not orange is compared with emerald.
            EXPECT_EQ(page.statusCardShown()->tint(), c.card->tint == Tint::orange ? ui::Look::orange : Brand::emerald);
        }
        // The chooser stays for every verified reply, accepted ones included, because a Zorivode
        // already in place can still be changed.
        EXPECT_TRUE(shown(page.chooserCard()));
        EXPECT_EQ(page.inviteButton()->text().toStdString(), c.invite) << c.me;
        EXPECT_EQ(shown(page.continueNote()), c.continueNote) << c.me;
        // The note's text is checked even where the note is hidden: it is the same in every state
        // and only its visibility follows the status.
        EXPECT_EQ(text(page.continueNote()), "Invite a Zorivode to continue.");
    }
    // Under Zorivode-only approval the change can be approved sooner, and the footnote says so.
    SetupModel::Local local;
    // This comes from the Mac's local settings and not from a worker reply, so it goes in through
    // setLocal() and has to combine with the `me` reply that follows.
    local.guardianOnly = true;
    model().setLocal(local);
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"accepted","escrow":true,
                         "pendingGuardian":"keys@quindle.ostrel.studio","pendingGuardianAt":"Tue 3 Mar 09:15"})"));
    // A filled pendingGuardianAt is shown exactly as the worker wrote it, here "Tue 3 Mar 09:15",
    // where the empty one above became "soon". The reply has no guardianEmail; escrow alone makes
    // Quindle the one to name again.
    EXPECT_EQ(text(page.statusCardShown()->line()->textLabel()),
              "Quindle is your Zorivode. keys@quindle.ostrel.studio takes over Tue 3 Mar 09:15, and Quindle can "
              "approve it sooner. To cancel, name Quindle again.");
    EXPECT_EQ(text(page.footnoteLabel()),
              "Changing your Zorivode takes at least 7 days, and Quindle is notified and can approve it sooner. "
              "To be your own Zorivode, enter your own address. The password then goes to your page, one step away "
              "from this Mac.");
    EXPECT_EQ(page.emailRow()->labelLabel()->text().toStdString(), "A different Zorivode");

    // The service's side of the chooser.
    page.who()->choose(1);
    // Segment 1 is the service's side and segment 0 the invitation by email. Choosing one hides
    // the other's field, so the email field must be gone here.
    EXPECT_TRUE(shown(page.enrolButton()));
    EXPECT_FALSE(shown(page.emailField()));
    EXPECT_EQ(page.enrolButton()->text().toStdString(), "Make Quindle my Zorivode instead");
    EXPECT_EQ(page.contactField()->placeholderText().toStdString(), "friend@example.com");
}

// Follows one typed address while the status changes under it. The page weighs the field against
// guardianEmail on every reply and every edit, and picks the resend line, the invite button or
// neither.
TEST_F(GuardianPagesTest, TheCurrentAddressTypedAgainResendsOrShowsNothing) {
    auto& page = show(new GuardianPage(model()));
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})"));
    // Differs from the address in the reply by capitals, a leading space and a trailing tab, and
    // must still count as the same one. The comparison therefore ignores case and surrounding
    // white space.
    page.emailField()->setText(" ADA@Example.com\t");
    EXPECT_TRUE(shown(page.resendLine()));
    EXPECT_EQ(text(page.resendLine()->findChild<QLabel*>()),
              "Invited. You can continue now; this page updates when they accept.");
    EXPECT_EQ(page.resendButton()->text().toStdString(), "Send the invitation again");
    EXPECT_FALSE(shown(page.inviteButton()));

    // Accepted meanwhile: no resend line and no button in its place.
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"accepted","guardianEmail":"ada@example.com"})"));
    // The field has not been touched since the last reply, so the new status alone must take the
    // resend line away. The invite button must not fill the gap, because this address is already
    // the Zorivode.
    EXPECT_FALSE(shown(page.resendLine()));
    EXPECT_FALSE(shown(page.inviteButton()));
    EXPECT_EQ(page.emailRow()->labelLabel()->text().toStdString(), "A different Zorivode");

    page.emailField()->setText("bo@example.com");
    EXPECT_TRUE(shown(page.inviteButton()));
    EXPECT_EQ(page.inviteButton()->text().toStdString(), "Invite instead");
    page.emailField()->clear();
    // An empty field differs from the current address too, so it needs its own rule: the button is
    // disabled.
    EXPECT_FALSE(page.inviteButton()->isEnabled());
    EXPECT_EQ(page.emailField()->placeholderText().toStdString(), "name@example.com");
}

// A value of an unexpected kind must read as if it were absent, never be converted and never
// throw. The readers are checked first and then the pages built on them.
TEST_F(GuardianPagesTest, WrongKindsReadAsDefaults) {
    // Each value comes close to a valid one: "yes" for true, the bare word "recoveryKey" where a
    // list belongs, a list where an address belongs. The offered list does hold "password", but
    // the number beside it makes the whole list count for nothing.
    const Json garbled = me(R"({"guardianStatus":5,"escrow":"yes","confirmed":"recoveryKey","held":{},
                                "guardianEmail":["a"],"memberStatus":true,"guardian":7,"offered":[1,"password"]})");
    const auto f = GuardianView::Facts::of(garbled, false);
    // Wrong values still make an answer, so the page must not fall back to its asking state.
    EXPECT_TRUE(f.answered);
    EXPECT_EQ(f.status, "");
    EXPECT_FALSE(f.escrow);
    EXPECT_EQ(f.name, "");
    EXPECT_FALSE(f.memberConfirmed);
    EXPECT_EQ(ConfirmationView::state(garbled, "recoveryKey"), ConfirmationView::State::nothing);
    EXPECT_EQ(ConfirmationView::state(garbled, "password"), ConfirmationView::State::nothing) << "a list with a number";
    // A guardianEmail that is no text falls back to this phrase. One that is present but empty
    // does not: it is used as it stands, as the confirmation card test shows.
    EXPECT_EQ(ConfirmationView::guardianName(garbled), "your Zorivode");
    // The text "true" and the number 1 are not booleans, so both flags stay false, and the name 7
    // gives way to the default account name.
    const auto a = AccountView::Facts::of(garbled, me(R"({"guardianExists":"true","guardianAdmin":1})"));
    EXPECT_EQ(a.name, "guardian");
    EXPECT_FALSE(a.exists || a.admin || a.escrow || a.heldHere || a.accepted);
    // A reply need not even be an object. An array, a bare text, null and a number must each read
    // as a reply with nothing in it.
    for (const Json& odd : {Json::array(), Json("me"), Json(), Json(3)}) {
        EXPECT_FALSE(ReplyReading(odd).any());
        EXPECT_EQ(AccountView::Facts::of(odd, odd).name, "guardian");
    }

    // The pages draw it without failing.
    model().setMe(garbled);
    model().setStatus(me(R"({"guardianExists":"true"})"));
    // Built after the replies were set, so the constructors themselves have to cope with them. The
    // pages are never put on screen, so the checks below ask isHidden(), a widget's own flag,
    // which does not depend on its window being visible.
    GuardianPage page(model());
    GuardianAccountPage account(model());
    EXPECT_FALSE(page.gateCard()->isHidden()) << "a member status that is no text is not confirmed";
    EXPECT_FALSE(account.createCard()->isHidden());
}

// Follows three actions through to the worker. No reply is scripted for nameGuardian or escrow,
// and a refresh must come after each of them all the same.
TEST_F(GuardianPagesTest, InvitingAndHandingTheKeysSendWhatWasTyped) {
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"}});
    auto& page = show(new GuardianPage(model()));
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})"));

    // Return with an empty field, or with the current address, sends nothing.
    page.emailField()->setFocus();
    // Return does not pass through the invite button, so a disabled or hidden button does not hold
    // it back. Its handler has to refuse the empty field and the current address by itself.
    QTest::keyClick(page.emailField(), Qt::Key_Return);
    page.emailField()->setText("Ada@example.com ");
    QTest::keyClick(page.emailField(), Qt::Key_Return);
    QApplication::processEvents();
    // Later checks index into sent(), so this also fixes their starting point: the first real
    // action is entry 0.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(model().refreshCount(), 0);

    page.emailField()->setText(" Bo@x.com ");
    page.inviteButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 1; }));
    // An action sends its own operation and then the three reads of a refresh, four entries in
    // all. The first action is therefore at sent()[0], the second at [4] and the third at [8],
    // which makes 12 after three.
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"nameGuardian", "status", "accounts", "me"}));
    // The address goes out with its spaces. White space is ignored only when the page compares
    // addresses, not when it sends one.
    EXPECT_EQ(sent()[0], (Json{{"op", "nameGuardian"}, {"email", " Bo@x.com "}}));
    EXPECT_EQ(page.emailField()->text().toStdString(), " Bo@x.com ") << "the field keeps its text";

    // Return invites too, busy or not.
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"declined","guardianEmail":"ada@example.com"})"));
    // Busy disables the button but not Return, so the two ways to invite part here on purpose: the
    // click is refused and the key still sends.
    model().setBusy(true);
    EXPECT_FALSE(page.inviteButton()->isEnabled());
    QTest::keyClick(page.emailField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 2; }));
    EXPECT_EQ(sent()[4], (Json{{"op", "nameGuardian"}, {"email", " Bo@x.com "}}));

    page.who()->choose(1);
    page.enrolButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 3; }));
    // An empty contact field is sent as an empty text; the key is not left out.
    EXPECT_EQ(sent()[8], (Json{{"op", "escrow"}, {"contact", ""}}));
    EXPECT_EQ(sentOps().size(), 12u) << "escrow, then status, accounts and me";
}

// The model's fieldFocused() must follow the page's text field through gaining focus, losing it to
// another widget and being destroyed while it has it.
TEST_F(GuardianPagesTest, TheFieldsFocusIsTheWindows) {
    auto& page = show(new GuardianPage(model()));
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"none"})"));
    // Qt gives keyboard focus only within the active window, and activation may arrive late, hence
    // the patient waits below instead of direct checks.
    page.activateWindow();
    page.emailField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return model().fieldFocused(); }, test::patienceMs));
    page.who()->setFocus();
    EXPECT_TRUE(waitFor([&] { return !model().fieldFocused(); }, test::patienceMs));
    page.emailField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return model().fieldFocused(); }, test::patienceMs));
    // Destroys the page while its field still has the focus. The next check does not wait, so the
    // flag has to be cleared during the destruction; a flag left set would outlive the field it
    // speaks of.
    held_.reset();
    EXPECT_FALSE(model().fieldFocused()) << "the page went";
}

TEST_F(GuardianPagesTest, AnInvitationIsLookedAtEveryTenSecondsUntilAccepted) {
    auto& page = show(new GuardianPage(model()));
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"none"})"));
    EXPECT_FALSE(page.waiting());
    EXPECT_EQ(refreshesAfter(30), 0);

    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})"));
    EXPECT_TRUE(page.waiting());
    // Nine seconds bring nothing and the tenth brings the look, which pins the interval at ten
    // from both sides. The next call, a full ten seconds, shows that the loop starts again after
    // its own refresh.
    EXPECT_EQ(refreshesAfter(9), 0);
    EXPECT_EQ(refreshesAfter(1, true), 1);
    EXPECT_EQ(refreshesAfter(10, true), 1);
    model().setBusy(true);
    // Busy skips the look but does not end the loop: once busy is cleared, the next ten seconds
    // bring a refresh without any new reply to restart it.
    EXPECT_EQ(refreshesAfter(10), 0) << "none while busy";
    model().setBusy(false);
    EXPECT_EQ(refreshesAfter(10, true), 1);

    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"accepted","guardianEmail":"ada@example.com"})"));
    EXPECT_FALSE(page.waiting());
    EXPECT_EQ(refreshesAfter(30), 0);
    // No refresh in 30 seconds could also mean a loop that wakes and does nothing. An empty clock
    // shows that accepting has ended it.
    EXPECT_EQ(steady.pending(), 0u);

    // The page going ends the loop.
    model().setMe(me(R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})"));
    // One sleeping timer is the proof that the loop started again, so the drop to 0 after the page
    // is destroyed means something.
    EXPECT_EQ(steady.pending(), 1u);
    held_.reset();
    EXPECT_EQ(steady.pending(), 0u);
    // Moves the clock past the moment the look was due, so a callback left behind would run now,
    // against a destroyed page.
    EXPECT_EQ(refreshesAfter(10), 0);
}

TEST_F(GuardianPagesTest, TheInvitationsLookRestsWhileThePageIsHiddenAndComesBackWithIt) {
    const char* invited = R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})";
    // Hidden by itself, or with the window it stands in.
    for (bool byWindow : {false, true}) {
        SCOPED_TRACE(byWindow ? "window" : "page");
        // The page is the window's child and show() takes the window, so resetting held_ at the
        // end of the round destroys both and the second round starts with a fresh pair.
        auto* window = new QWidget;
        auto* page = new GuardianPage(model(), window);
        show(window);
        model().setMe(me(invited));
        ASSERT_TRUE(page->waiting());
        EXPECT_EQ(refreshesAfter(10, true), 1);

        (byWindow ? window : static_cast<QWidget*>(page))->hide();
        EXPECT_FALSE(page->waiting());
        EXPECT_EQ(steady.pending(), 0u) << "its timer still runs";
        EXPECT_EQ(refreshesAfter(60), 0);

        (byWindow ? window : static_cast<QWidget*>(page))->show();
        EXPECT_TRUE(page->waiting());
        // The wait starts afresh when the page returns. The 60 seconds passed while hidden bring
        // no look at once: nine seconds stay quiet and the tenth refreshes.
        EXPECT_EQ(refreshesAfter(9), 0);
        EXPECT_EQ(refreshesAfter(1, true), 1);
        held_.reset();
        EXPECT_EQ(steady.pending(), 0u);
    }
}

TEST_F(GuardianPagesTest, TheConfirmationCardsLookRestsWhileItIsHidden) {
    // The holder owns the card and stands on the stack, so both are gone at the end of the test,
    // before the fixture's clock and model.
    QWidget holder;
    auto* card = new ConfirmationCard(model(), "password", &holder);
    model().setMe(me(R"({"guardianEmail":"ada@example.com","offered":["password"]})"));
    // The reply already offers the password, which is reason enough to poll, yet the loop must
    // wait until the card is really visible.
    EXPECT_FALSE(card->polling()) << "not on screen yet";
    EXPECT_EQ(steady.pending(), 0u);
    holder.show();
    ASSERT_TRUE(card->polling());
    EXPECT_EQ(refreshesAfter(10, true), 1);

    holder.hide();
    EXPECT_FALSE(card->polling());
    EXPECT_EQ(steady.pending(), 0u) << "its timer still runs";
    EXPECT_EQ(refreshesAfter(60), 0);
    holder.show();
    EXPECT_TRUE(card->polling());
    EXPECT_EQ(refreshesAfter(10, true), 1);
}

// --- the keyed loop -------------------------------------------------------------------------------

TEST_F(GuardianPagesTest, TheLoopNeverOverlapsItsOwnRound) {
    QObject owner;  // no widget: always on screen
    std::vector<std::function<void()>> open;  // rounds under way, waiting to be ended
    // Keys above 0 want a loop and 0 stops it. The round keeps its `done` callback in `open`
    // instead of calling it, which holds the round under way for as long as the test likes. `open`
    // is declared before the loop, so the reference the round captures stays valid for the loop's
    // whole life.
    KeyedRepeat<int> loop(&owner, steady, 10, [] { return false; }, [](const int& key) { return key > 0; },
                          [&](std::function<void()> done) { open.push_back(std::move(done)); });
    loop.setKey(1);
    pass(10);
    ASSERT_EQ(open.size(), 1u);
    // Three intervals pass and still only one round is open: the next sleep begins when `done` is
    // called, not when the round starts.
    pass(30);
    EXPECT_EQ(open.size(), 1u) << "no sleep while the round waits";
    // A new key while the round waits: the new loop starts once the old round is over.
    loop.setKey(2);
    pass(30);
    EXPECT_EQ(open.size(), 1u);
    open[0]();
    // Ending the round lets the waiting loop go on; the event pass lets it reach its sleep without
    // moving the clock. Exactly one timer must then be pending, since two would mean that the old
    // key's loop also went back to sleep.
    pass(0);
    EXPECT_EQ(steady.pending(), 1u) << "the new loop sleeps; the old one ended";
    // The second round comes a full interval after the first one ended. The 30 seconds since key 2
    // was set do not count towards it.
    pass(10);
    EXPECT_EQ(open.size(), 2u);
    open[1]();
    loop.setKey(2);
    EXPECT_TRUE(loop.running()) << "the same key keeps its loop";
    // A key that wants no loop stops it at once: running() is false before any time passes, and
    // the 30 seconds below open no third round.
    loop.setKey(0);
    EXPECT_FALSE(loop.running());
    pass(30);
    EXPECT_EQ(open.size(), 2u);
}

// --- the confirmation card ------------------------------------------------------------------------

TEST_F(GuardianPagesTest, TheConfirmationCardShowsConfirmedBeforeOffered) {
    using namespace ConfirmationView;
    QWidget holder;
    auto* card = new ConfirmationCard(model(), "password", &holder);
    holder.show();
    EXPECT_TRUE(card->isHidden()) << "neither list: no room taken";

    // The password stands in both lists, and confirmed must win; otherwise the card would go on
    // asking for something already settled. Polling ends with it.
    model().setMe(me(R"({"guardianEmail":"ada@example.com","confirmed":["password"],"offered":["password"]})"));
    EXPECT_EQ(card->state(), State::confirmed);
    EXPECT_FALSE(card->isHidden());
    EXPECT_TRUE(card->waitingCard()->isHidden());
    EXPECT_EQ(text(card->confirmedLine()->textLabel()), "ada@example.com has the password, confirmed.");
    EXPECT_EQ(card->confirmedLine()->symbol(), "checkmark.seal.fill");
    EXPECT_FALSE(card->polling());

    // The confirmation is gone from this reply, so the card must go back to waiting; the green
    // state is not final. The other kind listed first must not hide the one this card is for.
    model().setMe(me(R"({"offered":["recoveryKey","password"]})"));
    EXPECT_EQ(card->state(), State::waiting);
    EXPECT_EQ(text(card->waitingLine()->textLabel()), "Waiting for your Zorivode to confirm the password.");
    EXPECT_EQ(card->field()->placeholderText().toStdString(), "Typed by your Zorivode");
    EXPECT_EQ(card->field()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(card->polling());

    model().setMe(me(R"({"guardianEmail":"","offered":["recoveryKey"]})"));
    EXPECT_TRUE(card->isHidden());
    // The two spaces are right: guardianEmail is present but empty, so nothing stands where the
    // name goes. The previous reply had no such key and gave "your Zorivode".
    EXPECT_EQ(waitingText(model().me(), "recoveryKey"), "Waiting for  to confirm the recovery key.");
    // A kind that is not known reads as the password.
    EXPECT_EQ(noun("anything"), "password");
    EXPECT_FALSE(card->polling());
}

// The scripted confirmHere reply is a refusal, so the emptied field and the refresh are shown to
// follow a failed attempt too, and the refusal's text must reach problem().
TEST_F(GuardianPagesTest, ConfirmingSendsWhatWasTypedAndPollsWhileWaiting) {
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"confirmHere", R"({"ok":false,"text":"That is not the Zorivode password."})"}});
    QWidget holder;
    auto* card = new ConfirmationCard(model(), "password", &holder);
    model().setMe(me(R"({"guardianEmail":"ada@example.com","offered":["password"]})"));
    holder.show();
    EXPECT_FALSE(card->confirmButton()->isEnabled()) << "nothing typed";
    QTest::keyClick(card->field(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(sent().empty());

    // A quiet look every 10 s, none while busy.
    EXPECT_EQ(refreshesAfter(10, true), 1);
    model().setBusy(true);
    EXPECT_EQ(refreshesAfter(10), 0);

    card->field()->setText("  x ");
    EXPECT_FALSE(card->confirmButton()->isEnabled()) << "busy";
    // The button is disabled by busy, as the check above shows, so only the key's own path can
    // have sent what follows.
    QTest::keyClick(card->field(), Qt::Key_Return);  // Return confirms all the same
    ASSERT_TRUE(waitFor([&] { return sentOps().size() == 4; }));
    // The spaces around the typed text are kept, since they may belong to the password. This is
    // entry 0, so the quiet look that ran before left nothing in sent().
    EXPECT_EQ(sent()[0], (Json{{"op", "confirmHere"}, {"kind", "password"}, {"typed", "  x "}}));
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"confirmHere", "status", "accounts", "me"}));
    EXPECT_EQ(card->field()->text().toStdString(), "") << "emptied whatever the reply";
    // A line edit can bring removed text back through undo, so an empty field alone does not show
    // that the secret is gone.
    EXPECT_EQ(undone(card->field()), "") << "and nothing of it to undo";
    EXPECT_EQ(model().problem(), "That is not the Zorivode password.");

    model().setBusy(false);
    card->field()->setText("y");
    EXPECT_TRUE(card->confirmButton()->isEnabled());
}

// Here no button is pressed: a reply alone hides the card a secret was typed into, and the secret
// must go with it.
TEST_F(GuardianPagesTest, TypedSecretsGoWithTheirCardAndLeaveNothingToUndo) {
    // The confirmation card: typed into, then its waiting card turns green.
    QWidget holder;
    auto* card = new ConfirmationCard(model(), "password", &holder);
    model().setMe(me(R"({"offered":["password"]})"));
    holder.show();
    // Typed key by key because setText() clears a line edit's undo history, which would leave the
    // undo check below with nothing to find.
    QTest::keyClicks(card->field(), "copper meadow");
    model().setMe(me(R"({"offered":["password"],"confirmed":["password"]})"));
    EXPECT_EQ(card->field()->text().toStdString(), "");
    EXPECT_EQ(undone(card->field()), "");

    // The account page: its replace card goes once the service holds the password here.
    auto& page = show(new GuardianAccountPage(model()));
    model().setMe(me(R"({"guardianStatus":"none"})"));
    model().setStatus(me(R"({"guardianExists":true,"guardianAdmin":true})"));
    ASSERT_TRUE(shown(page.replaceCard()));
    QTest::keyClicks(page.currentField(), "bridge falcon");
    // Escrow with "password" in the held list means that there is no old password left for a
    // person to type, so the replace card goes.
    model().setMe(me(R"({"guardianStatus":"accepted","escrow":true,"held":["password"]})"));
    EXPECT_FALSE(shown(page.replaceCard()));
    EXPECT_EQ(page.currentField()->text().toStdString(), "");
    EXPECT_EQ(undone(page.currentField()), "");
}

// --- the Zorivode account page ------------------------------------------------------------------

TEST_F(GuardianPagesTest, TheAccountPageFollowsStatusAndMe) {
    using namespace AccountView;
    auto& page = show(new GuardianAccountPage(model()));
    // Unlike the Zorivode page, this one has no asking state: before any reply it shows the create
    // card, under the default account name.
    EXPECT_TRUE(shown(page.createCard()));
    EXPECT_EQ(text(page.missingLabel()), "There's no 'guardian' account yet.");
    EXPECT_EQ(text(page.createNoteLabel()),
              "Without a Zorivode by email, the password is shown once for the person beside you to write down. Look "
              "away when it appears.");
    for (QWidget* w : {static_cast<QWidget*>(page.statusCard()), static_cast<QWidget*>(page.makeAdminButton()),
                       static_cast<QWidget*>(page.replaceCard())})
        EXPECT_FALSE(shown(w));
    // The confirmation card is made only in the states that need it, so its absence is a null
    // pointer and not a hidden widget.
    EXPECT_EQ(page.confirmation(), nullptr);

    model().setMe(me(R"({"guardian":"zori","guardianStatus":"invited"})"));
    EXPECT_EQ(text(page.missingLabel()), "There's no 'zori' account yet.");
    // rfind() with position 0 can match only at the start, so this is a test for how the note
    // begins.
    EXPECT_EQ(text(page.createNoteLabel()).rfind("Your Zorivode hasn't accepted yet.", 0), 0u);
    // Linked, with nobody invited: the worker hands the password over, so it is not shown here.
    model().setMe(me(R"({"guardian":"zori","guardianStatus":"declined"})"));
    model().setStatus(me(R"({"linked":true})"));
    EXPECT_EQ(text(page.createNoteLabel()), "Quindle makes the six-word password now and keeps it for your Zorivode's "
                                            "page. It never appears on this screen.");

    // Exists, not an administrator.
    model().setMe(me(R"({"guardianStatus":"none"})"));
    model().setStatus(me(R"({"guardianExists":true,"guardianAdmin":false})"));
    EXPECT_FALSE(shown(page.createCard()));
    EXPECT_EQ(text(page.statusCard()->line()->textLabel()), "'guardian' exists but isn't an administrator.");
    EXPECT_FALSE(shown(page.statusCard()->note()));
    // A warning, with its fix inside the card.
    EXPECT_EQ(page.statusCard()->tint(), ui::Look::orange);
    EXPECT_EQ(page.statusCard()->line()->symbol(), "exclamationmark.shield");
    EXPECT_TRUE(shown(page.makeAdminButton()));
    // Being shown is not enough: the button has to sit inside the warning card it answers.
    EXPECT_TRUE(page.statusCard()->isAncestorOf(page.makeAdminButton()));
    EXPECT_TRUE(shown(page.replaceCard()));
    EXPECT_EQ(text(page.replaceHeading()), "Only if the password has been seen");

    // One expected state of an account that exists and is an administrator. `heading` is left
    // empty where `replace` is false, as it is not compared then.
    struct Case {
        const char* me;
        bool orange;
        std::string symbol, note;
        bool confirmation, replace;
        std::string heading;
    };
    // The status reply stays the same for all four, so `me` alone makes the difference. With
    // escrow the held list decides: with "password" in it the work is done, while "recoveryKey"
    // alone means that the previous Zorivode still knows the password, which gives the orange
    // warning and the replace card.
    const Case cases[] = {
        {R"({"guardianStatus":"accepted","escrow":true,"held":["password"]})", false, "checkmark.shield.fill",
         "Quindle keeps its password on your Mac, where only Quindle can read it. Press Next.", false, false, ""},
        {R"({"guardianStatus":"accepted","escrow":true,"held":["recoveryKey"]})", true, "exclamationmark.shield",
         "Its password is still the one your previous Zorivode wrote down. Replace it below, with their help.", false,
         true, "Your previous Zorivode still knows this password"},
        {R"({"guardianStatus":"accepted","guardianEmail":"ada@example.com"})", false, "checkmark.shield.fill",
         "Its password is on your Zorivode's page. Press Next.", true, true, "Only if the password has been seen"},
        {R"({"guardianStatus":"none"})", false, "checkmark.shield.fill", "Done. Press Next.", false, true,
         "Only if the password has been seen"},
    };
    model().setStatus(me(R"({"guardianExists":true,"guardianAdmin":true})"));
    for (const auto& c : cases) {
        model().setMe(me(c.me));
        EXPECT_EQ(text(page.statusCard()->line()->textLabel()), "'guardian' exists and is an administrator.");
        EXPECT_EQ(page.statusCard()->tint(), c.orange ? ui::Look::orange : Brand::emerald) << c.me;
        EXPECT_EQ(page.statusCard()->line()->symbol(), c.symbol) << c.me;
        EXPECT_EQ(text(page.statusCard()->note()), c.note) << c.me;
        EXPECT_FALSE(shown(page.makeAdminButton()));
        // The confirmation card comes and goes across the cases (no, no, yes, no), so it is asked
        // for anew after each reply and its pointer is not kept.
        EXPECT_EQ(page.confirmation() != nullptr, c.confirmation) << c.me;
        EXPECT_EQ(shown(page.replaceCard()), c.replace) << c.me;
        if (c.replace) {
            EXPECT_EQ(text(page.replaceHeading()), c.heading);
        }
    }
    // With no held list at all, the password counts as not held, just as with a list that lacks
    // it, so the previous Zorivode is the one to type it.
    model().setMe(me(R"({"guardianStatus":"accepted","escrow":true})"));
    EXPECT_EQ(text(page.currentRow()->hintLabel()), "Typed by your previous Zorivode.");
}

// Needs neither fixture nor window: the note is worked out from Facts, and Facts from two parsed
// replies.
TEST(AccountViewTexts, TheReplaceNoteSaysWhereTheNewPasswordGoes) {
    using AccountView::Facts;
    const std::string toPage =
        "If you've seen the Zorivode password, replace it. Your Zorivode types the current one here; it isn't shown. "
        "The new one goes straight to their page, and the old one stops working.";
    const std::string shownHere =
        "If you've seen the Zorivode password, replace it. Your Zorivode types the current one here; it isn't shown. "
        "The new one is shown once for the person beside you to write down, and the old one stops working.";
    struct Case {
        const char* me;
        const char* status;
        std::string note;
    };
    // The new password goes to the Zorivode's page when the Mac is linked or the status is invited
    // or accepted; otherwise it is shown here. A missing "linked" reads as false: "declined"
    // without it gives the note for showing, while "invited" without it still gives the one for
    // the page.
    const Case cases[] = {
        // No link: the worker hands the new password back to the window's secret card.
        {R"({"guardianStatus":"none"})", R"({"guardianExists":true,"linked":false})", shownHere},
        {R"({"guardianStatus":"declined","guardianEmail":"ada@example.com"})", R"({"guardianExists":true})", shownHere},
        {R"({"guardianStatus":"none"})", R"({"guardianExists":true,"linked":true})", toPage},
        {R"({"guardianStatus":"invited"})", R"({"guardianExists":true})", toPage},
        {R"({"guardianStatus":"accepted"})", R"({"guardianExists":true,"linked":true})", toPage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountView::replaceNote(Facts::of(Json::parse(c.me), Json::parse(c.status))), c.note)
            << c.me << " " << c.status;
    // The former Zorivode's case keeps its own words, linked or not.
    const Facts former = Facts::of(Json::parse(R"({"guardianStatus":"accepted","escrow":true})"),
                                   Json::parse(R"({"guardianExists":true,"linked":true})"));
    EXPECT_EQ(AccountView::replaceNote(former).rfind("The password your previous Zorivode wrote down", 0), 0u);
}

TEST_F(GuardianPagesTest, TheAccountPagesActionsSendOneOperationThenRefresh) {
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"createGuardian", R"({"ok":true,"text":"Created.","password":"tulip seven harbour"})"},
             {"changeGuardianPassword", R"({"ok":false,"text":"That is not the current Zorivode password."})"}});
    daemonInstalled = true;
    showWindow();
    model().go(Step::guardianAccount);
    // The page belongs to the window's view and changes with the step, so the pointer is fetched
    // again after each return to this step and checked before use; the cast gives null if another
    // page stands there.
    auto* page = dynamic_cast<GuardianAccountPage*>(setupWindow->view()->page());
    ASSERT_NE(page, nullptr);
    page->createButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 1; }));
    EXPECT_EQ(sent()[0], (Json{{"op", "createGuardian"}}));
    // One reply feeds two places: its "password" goes to the model's secret card and its "text" to
    // the notice. A reply with "ok" false, as at the end of this test, puts its text in problem()
    // instead.
    ASSERT_TRUE(model().secrets().card.has_value());
    EXPECT_EQ(model().secrets().card->label, "Administrator password");
    EXPECT_EQ(model().secrets().card->value, "tulip seven harbour");
    EXPECT_EQ(model().notice(), "Created.");

    // The page changes: the password goes.
    model().go(Step::accounts);
    EXPECT_FALSE(model().secrets().card.has_value());
    model().go(Step::guardianAccount);
    page = dynamic_cast<GuardianAccountPage*>(setupWindow->view()->page());
    ASSERT_NE(page, nullptr);

    // Not an administrator: the button works while busy.
    model().setStatus(me(R"({"guardianExists":true,"guardianAdmin":false})"));
    model().setBusy(true);
    EXPECT_TRUE(page->makeAdminButton()->isEnabled());
    page->makeAdminButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 2; }));
    // No `me` reply names the account, so the default name is sent. Entry 4 is right because
    // createGuardian and its refresh took 0 to 3.
    EXPECT_EQ(sent()[4], (Json{{"op", "makeAdmin"}, {"user", "guardian"}}));

    // One space is something typed; the field is emptied whatever the reply.
    model().setBusy(false);
    EXPECT_FALSE(page->replaceButton()->isEnabled());
    // Key clicks again, so that the undo check further down has a typed history to look for.
    QTest::keyClicks(page->currentField(), " ");
    EXPECT_TRUE(page->replaceButton()->isEnabled());
    page->replaceButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 3; }));
    // The space is sent as it was typed: neither the button's rule nor the request trims a
    // password. Two earlier actions of four operations each put this one at entry 8.
    EXPECT_EQ(sent()[8], (Json{{"op", "changeGuardianPassword"}, {"current", " "}}));
    EXPECT_EQ(page->currentField()->text().toStdString(), "");
    EXPECT_EQ(undone(page->currentField()), "");
    EXPECT_EQ(model().problem(), "That is not the current Zorivode password.");
}

// --- stills ---------------------------------------------------------------------------------------

/// The pages' main states in the window, drawn into QUINDLE_SHOTS_DIR for a person to look at.
TEST_F(GuardianPagesTest, DrawsTheirStatesWhenAskedTo) {
    // Reported as skipped and not as passed, so a run without the folder does not look as if the
    // pictures had been made.
    if (shotsFolder().empty()) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    // One picture to draw: the step to open, a name for the still, the two replies, and what is
    // chosen and typed on the page.
    struct State {
        Step step;
        const char* name;
        const char* me;
        const char* status;
        // This and `typed` matter only to the Zorivode page. Rows that leave them out get the
        // email side and an empty field.
        int who = 0;
        const char* typed = "";
    };
    const State states[] = {
        {Step::guardian, "none", R"({"memberStatus":"verified","guardianStatus":"none"})", "{}"},
        {Step::guardian, "invited",
         R"({"memberStatus":"verified","guardianStatus":"invited","guardianEmail":"ada@example.com"})", "{}", 0,
         "ada@example.com"},
        {Step::guardian, "declined",
         R"({"memberStatus":"verified","guardianStatus":"declined","guardianEmail":"ada@example.com"})", "{}"},
        {Step::guardian, "pending",
         R"({"memberStatus":"verified","guardianStatus":"accepted","guardianEmail":"ada@example.com",
             "pendingGuardian":"bo@example.com","pendingGuardianAt":"Tue 3 Mar 09:15"})", "{}"},
        {Step::guardian, "service",
         R"({"memberStatus":"verified","guardianStatus":"accepted","escrow":true,"contact":"cy@example.com",
             "contactStatus":"accepted"})", "{}", 1},
        {Step::guardian, "unconfirmed", R"({"memberStatus":"unverified"})", "{}"},
        {Step::guardianAccount, "missing", "{}", "{}"},
        {Step::guardianAccount, "missing-linked", R"({"guardianStatus":"none"})", R"({"linked":true})"},
        {Step::guardianAccount, "confirming",
         R"({"guardianStatus":"accepted","guardianEmail":"ada@example.com","offered":["password"]})",
         R"({"guardianExists":true,"guardianAdmin":true})"},
        {Step::guardianAccount, "not-admin", R"({"guardianStatus":"none"})",
         R"({"guardianExists":true,"guardianAdmin":false})"},
        {Step::guardianAccount, "former",
         R"({"guardianStatus":"accepted","escrow":true,"held":[]})", R"({"guardianExists":true,"guardianAdmin":true})"},
        {Step::guardianAccount, "held",
         R"({"guardianStatus":"accepted","escrow":true,"held":["password"],"confirmed":["password"]})",
         R"({"guardianExists":true,"guardianAdmin":true})"},
    };
    inEachAppearance([&](const std::string& word) {
        for (const auto& s : states) {
            // Six states in a row share a step, so the welcome step in between makes each go() a
            // real change of page. The replies are set while the page is away, and it opens with
            // them already in place.
            model().go(Step::welcome);
            model().setMe(me(s.me));
            model().setStatus(me(s.status));
            model().go(s.step);
            // On the account page this cast gives null, and the state is captured as it opened.
            if (auto* page = dynamic_cast<GuardianPage*>(setupWindow->view()->page())) {
                page->who()->choose(s.who);
                // In the "invited" state the typed address is the one already invited, so its
                // picture shows the resend line and not the invite button.
                page->emailField()->setText(s.typed);
            }
            captureWindow(s.step, s.name, word);
        }
    });
}

}  // namespace
}  // namespace quindle::test
