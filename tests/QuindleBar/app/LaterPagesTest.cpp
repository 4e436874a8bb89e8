// The accounts, FileVault and summary pages, offscreen: what each shows for the model's replies
// (garbled ones included), what their buttons send to the scripted worker, and that typed
// passwords do not outlive their use. With QUINDLE_SHOTS_DIR set, their main states are drawn
// there, dark and light.

#include <cstdlib>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "SetupPagesTesting.h"
#include "app/Renderer.h"
#include "app/SetupWindow.h"
#include "setup/AccountsPage.h"
#include "setup/ConfirmationCard.h"
#include "setup/FileVaultPage.h"
#include "setup/SetupView.h"
#include "setup/SummaryPage.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Account = SetupModel::AccountInfo;

Json doc(const char* text) { return Json::parse(text); }

// Copies the button texts in order, so one vector comparison checks how many buttons there are,
// their order and their wording.
std::vector<std::string> titles(const std::vector<QPushButton*>& buttons) {
    std::vector<std::string> out;
    for (const auto* b : buttons) out.push_back(b->text().toStdString());
    return out;
}

// After the two names come the administrator, hidden and secure token flags, in that order. The
// four accounts cover the protected user, the Zorivode, a plain standard account and a second
// administrator, and the tests reach them by index.
const std::vector<Account> sampleAccounts = {
    {"ada", "Ada Lovelace", true, true, true},
    {"zori", "Zorivode", true, true, false},
    {"bo", "Bo", false, false, false},
    {"cy", "Cy Admin", true, false, true},
};

// Adds two helpers to the shared fixture. Some tests show a bare page and keep a reference to it;
// others open the whole window and fetch the page from it with windowPage.
class LaterPagesTest : public SetupPagesFixture {
protected:
    // The caller names the page type it expects. Null means the window is showing some other page,
    // so callers check the result before they use it for the first time.
    template <class Page>
    Page* windowPage() const {
        return dynamic_cast<Page*>(setupWindow->view()->page());
    }
    // Scripts an answer for ping and for nothing else, for tests that look only at what is sent
    // and not at what comes back.
    void pingable() { replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"}}); }
};

// --- the accounts page ------------------------------------------------------------------------------

TEST_F(LaterPagesTest, TheAccountsPageListsEachAccountWithItsKind) {
    // The page is shown before the model knows anything. Each setter below must then update this
    // same page, as it is not built again between the checks.
    auto& page = show(new AccountsPage(model()), 760);
    // Nothing known yet: a loading line, no empty card, and no guest line either way.
    EXPECT_EQ(text(page.introLabel()), "Loading...");
    EXPECT_TRUE(page.rows().empty());
    EXPECT_FALSE(shown(page.findChild<QWidget*>("accountsCard")));
    EXPECT_FALSE(shown(page.guestCard()));
    EXPECT_FALSE(shown(page.guestOffLine())) << "not known is not off";
    EXPECT_FALSE(shown(page.removalSection()));

    // The status is still missing here, so the intro has to take the Zorivode's account as not yet
    // made and says "Once", not "Now that".
    model().setMe(doc(R"({"me":"ada","guardian":"zori"})"));
    EXPECT_EQ(text(page.introLabel()),
              "Quindle protects 'ada'. Once the Zorivode's account exists, make yours and any other administrator "
              "standard, and remove accounts nobody uses.");
    model().setStatus(doc(R"({"guardianAdmin":true,"guest":false})"));
    model().setAccounts(sampleAccounts);
    EXPECT_TRUE(shown(page.findChild<QWidget*>("accountsCard")));
    EXPECT_EQ(text(page.introLabel()),
              "Quindle protects 'ada'. Now that the Zorivode's account exists, make yours and any other administrator "
              "standard, and remove accounts nobody uses. The Zorivode's account is hidden from the login window on "
              "purpose.");
    // Asserted, not just expected: the loop below indexes four rows and would read past the end of
    // a shorter list.
    ASSERT_EQ(page.rows().size(), 4u);
    // The expected rows, in the order the accounts were given. Captions add a part for each flag
    // that is set: zori has administrator and hidden but no token, which gives "Zorivode,
    // administrator, hidden". The two leading spaces belong to the tag text.
    const struct {
        std::string name, tag, caption;
        std::vector<std::string> buttons;
    } rows[] = {
        {"ada", "  you", "Ada Lovelace, administrator, hidden, secure token", {"Make me standard"}},
        {"zori", "  Zorivode", "Zorivode, administrator, hidden", {}},
        {"bo", "", "Bo, standard", {"Remove...", "Protect this one instead"}},
        {"cy", "", "Cy Admin, administrator, secure token", {"Make standard", "Remove..."}},
    };
    for (size_t i = 0; i < 4; ++i) {
        const auto& r = page.rows()[i];
        EXPECT_EQ(text(r.nameLabel), rows[i].name);
        EXPECT_EQ(r.nameLabel->font().weight(), QFont::DemiBold);
        EXPECT_EQ(text(r.tagLabel), rows[i].tag);
        EXPECT_EQ(text(r.captionLabel), rows[i].caption);
        EXPECT_EQ(titles(r.buttons), rows[i].buttons) << rows[i].name;
    }
    EXPECT_TRUE(shown(page.guestOffLine()));
    EXPECT_EQ(text(page.guestOffLine()->textLabel()), "The guest account is off.");
    EXPECT_EQ(page.guestOffLine()->symbol(), "checkmark.circle.fill");
    EXPECT_FALSE(shown(page.guestCard()));

    // Turns both facts round at once. Without the Zorivode's administrator account the protected
    // user's own row loses its button and gets a waiting text, and the guest card takes the place
    // of the "off" line.
    model().setStatus(doc(R"({"guardianAdmin":false,"guest":true})"));
    EXPECT_EQ(page.rows()[0].waitLabel->text().toStdString(), "becomes standard once the Zorivode's account exists");
    EXPECT_TRUE(page.rows()[0].buttons.empty());
    EXPECT_TRUE(shown(page.guestCard()));
    EXPECT_FALSE(shown(page.guestOffLine()));
    // A status without the key (settings.json unreadable), or with another kind there: no line.
    for (const char* status : {R"({"guardianAdmin":true})", R"({"guest":"false"})"}) {
        // The second status holds the text "false", not the boolean, so it must count as unknown.
        // Reading it as off would show the reassuring line without grounds.
        model().setStatus(doc(status));
        EXPECT_FALSE(shown(page.guestCard())) << status;
        EXPECT_FALSE(shown(page.guestOffLine())) << status;
    }
}

// Checks the rules behind a row first, by calling tag and controls directly without a page, and
// then feeds wrongly typed values through the model to a real page.
TEST_F(LaterPagesTest, EachRowGetsTheControlsOfWhatItIs) {
    using namespace AccountsView;
    // The user names come as JSON text and guardianAdmin is put into a status by the loop. The
    // expected controls are the button titles followed by the waiting text, so {} means a row with
    // neither.
    struct Case {
        const char* me;
        bool guardianAdmin;
        Account account;
        std::string tag;
        Controls controls;
    };
    // The accounts give a name, an empty full name and the administrator flag, and leave the rest
    // at their defaults. Tag and controls are decided separately: when both names are "zori" the
    // tag goes by the Zorivode, while the controls go by the protected user.
    const Case cases[] = {
        {R"({"me":"ada","guardian":"zori"})", true, {"ada", "", true}, "  you", {{"Make me standard"}, ""}},
        {R"({"me":"ada","guardian":"zori"})", false, {"ada", "", true}, "  you",
         {{}, "becomes standard once the Zorivode's account exists"}},
        {R"({"me":"ada","guardian":"zori"})", true, {"ada", "", false}, "  you", {}},
        {R"({"me":"ada","guardian":"zori"})", true, {"zori", "", true}, "  Zorivode", {}},
        {R"({"me":"ada","guardian":"zori"})", false, {"zori", "", false}, "  Zorivode", {}},
        {R"({"me":"ada","guardian":"zori"})", true, {"cy", "", true}, "", {{"Make standard", "Remove..."}, ""}},
        {R"({"me":"ada","guardian":"zori"})", true, {"bo", "", false}, "", {{"Remove...", "Protect this one instead"}, ""}},
        // The names compare exactly.
        {R"({"me":"ada","guardian":"zori"})", true, {"Ada", "", false}, "", {{"Remove...", "Protect this one instead"}, ""}},
        // Without "guardian", the account named so is the Zorivode's.
        {R"({"me":"ada"})", true, {"guardian", "", true}, "  Zorivode", {}},
        // The protected user named like the Zorivode's account: that tag, the protected user's controls.
        {R"({"me":"zori","guardian":"zori"})", true, {"zori", "", true}, "  Zorivode", {{"Make me standard"}, ""}},
        {R"({"me":"zori","guardian":"zori"})", false, {"zori", "", true}, "  Zorivode",
         {{}, "becomes standard once the Zorivode's account exists"}},
    };
    for (const auto& c : cases) {
        // The inner braces make a one-key object, such as {"guardianAdmin":true}, which stands in
        // for the worker's status reply.
        const Facts f = Facts::of(doc(c.me), Json{{"guardianAdmin", c.guardianAdmin}});
        EXPECT_EQ(tag(f, c.account), c.tag) << c.me << " " << c.account.name;
        EXPECT_EQ(controls(f, c.account), c.controls) << c.me << " " << c.account.name;
    }
    // Wrong kinds read as empty text or false; the page draws them all the same.
    const Json garbled = doc(R"({"accounts":[{"name":5,"fullName":["x"],"admin":"yes","hidden":1,
                                               "secureToken":null},{"name":"bo"}]})");
    const auto a = Account::from(garbled["accounts"][0]);
    // The text "yes" and the number 1 are not booleans, so they must not make anyone an
    // administrator or hidden. The number 5 likewise gives an empty name, not "5".
    EXPECT_EQ(a, (Account{"", "", false, false, false}));
    // The caption starts with the full name, so an empty one leaves the comma in front.
    EXPECT_EQ(caption(a), ", standard");
    model().setMe(doc(R"({"me":7,"guardian":false})"));
    model().setStatus(doc(R"({"guardianAdmin":"true"})"));
    model().setAccounts({a, Account::from(garbled["accounts"][1])});
    // Built after the model was filled, unlike the pages in the other tests, so the constructor
    // itself has to draw the current facts without waiting for a change.
    AccountsPage page(model());
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(text(page.rows()[0].tagLabel), "  you") << "an empty name is the empty protected user's";
    EXPECT_EQ(text(page.rows()[1].captionLabel), ", standard");
    // The first account is left out because its empty name equals the empty protected user's, the
    // same match that gave it the "you" tag above.
    EXPECT_EQ(removable(Facts::of(model()), model().accounts()), (std::vector<std::string>{"bo"}));
}

// Follows the removal section through its life: opened by a row, closed by an empty name, sent,
// and destroyed with a password still typed in. At the end of each of these the password field
// must be empty.
TEST_F(LaterPagesTest, RemovingAnAccountTakesAnAdministratorAndForgetsThePassword) {
    pingable();
    daemonInstalled = true;
    auto& page = show(new AccountsPage(model()), 760);
    // No "guardian" key, so the Zorivode's account is the one named "guardian", and that is the
    // name "Remove..." fills in below.
    model().setMe(doc(R"({"me":"ada"})"));
    model().setAccounts({{"ada", "Ada", true}, {"guardian", "Zorivode", true, true}, {"bo", "Bo"}, {"cy", "Cy", true}});
    EXPECT_FALSE(shown(page.removalSection()));

    // "Remove..." on any row fills in the Zorivode's name and opens the section.
    page.rows()[3].buttons[1]->click();
    EXPECT_EQ(page.adminUserField()->text().toStdString(), "guardian");
    EXPECT_TRUE(shown(page.removalSection()));
    // The section offers each removable account, not only the one whose row was clicked. The
    // protected user and the Zorivode are not among them.
    EXPECT_EQ(titles(page.removeButtons()), (std::vector<std::string>{"Remove bo", "Remove cy"}));
    EXPECT_EQ(page.adminPasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.adminUserField()->placeholderText().toStdString(), "administrator");

    // Emptying the name closes the section, and the password goes with it.
    page.adminPasswordField()->setText("typed");
    // The section is open only while the administrator's name is not empty, so clearing the name
    // is how it closes. The password has to be dropped at that moment, or it would be waiting
    // there when the section opens again.
    page.adminUserField()->clear();
    EXPECT_FALSE(shown(page.removalSection()));
    EXPECT_EQ(page.adminPasswordField()->text().toStdString(), "");
    page.rows()[2].buttons[0]->click();
    EXPECT_TRUE(shown(page.removalSection()));
    EXPECT_EQ(page.adminPasswordField()->text().toStdString(), "") << "nothing comes back";

    // Busy or not, the buttons work.
    model().setBusy(true);
    // Unlike the FileVault page, which disables its button while the model is busy, this page
    // leaves its buttons enabled, and the removal below is sent with busy still set.
    for (QPushButton* b : page.removeButtons()) EXPECT_TRUE(b->isEnabled());
    for (const auto& r : page.rows())
        for (QPushButton* b : r.buttons) EXPECT_TRUE(b->isEnabled());
    page.adminPasswordField()->setText("pw");
    page.removeButtons()[0]->click();
    // The click returns before the worker has answered. The refresh count goes up once the
    // operation and the refresh after it are through, so the checks below see a settled state.
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 1; }));
    EXPECT_EQ(sent()[0],
              (Json{{"op", "removeAccount"}, {"user", "bo"}, {"adminUser", "guardian"}, {"adminPassword", "pw"}}));
    // The operation comes first and the refresh then asks for status, accounts and me. Each action
    // therefore adds four entries, which the later tests use to find their own.
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"removeAccount", "status", "accounts", "me"}));
    EXPECT_EQ(page.adminPasswordField()->text().toStdString(), "");
    // The name stays while the password goes, so another account can be removed after typing only
    // the password again.
    EXPECT_EQ(page.adminUserField()->text().toStdString(), "guardian");

    // The page going empties the field first.
    page.adminPasswordField()->setText("again");
    // Starts as a text the field never holds. If the page went without clearing the field, no
    // change would be signalled and this would still read "unchanged".
    std::string last = "unchanged";
    QObject::connect(page.adminPasswordField(), &QLineEdit::textChanged,
                     [&last](const QString& now) { last = now.toStdString(); });
    // Destroys the page, so the page reference dangles from here on. Only the local string may be
    // read after this, and it was declared before the connection that writes to it.
    held_.reset();
    EXPECT_EQ(last, "");
}

// Runs the accounts page inside the real window and clicks one button after another. No reply is
// scripted for makeStandard or protect, yet a refresh is expected after each of them too.
TEST_F(LaterPagesTest, AccountButtonsSendTheirOperationThenRefresh) {
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"guestOff", R"({"ok":false,"text":"The guest account is still on."})"},
             {"status", R"({"ok":true,"guest":true,"guardianAdmin":true})"},
             {"me", R"({"ok":true,"me":"ada","guardian":"zori"})"},
             {"accounts", R"({"ok":true,"accounts":[{"name":"ada","fullName":"Ada","admin":true},)"
                          R"({"name":"bo","fullName":"Bo","admin":true}]})"}});
    daemonInstalled = true;
    showWindow();
    model().setMe(doc(R"({"me":"ada","guardian":"zori"})"));
    model().setStatus(doc(R"({"guardianAdmin":true,"guest":true})"));
    model().setAccounts({{"ada", "Ada", true}, {"bo", "Bo", true}});
    model().go(Step::accounts);
    auto* page = windowPage<AccountsPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(titles(page->rows()[1].buttons), (std::vector<std::string>{"Make standard", "Remove..."}));
    page->rows()[1].buttons[0]->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 1; }));
    // With four requests an action, the operations of the four clicks in this test stand at 0, 4,
    // 8 and 12.
    EXPECT_EQ(sent()[0], (Json{{"op", "makeStandard"}, {"user", "bo"}}));
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"makeStandard", "status", "accounts", "me"}));

    // Fetched again after the refresh, so the click goes to the page the window shows now.
    page = windowPage<AccountsPage>();
    page->rows()[0].buttons[0]->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 2; }));
    EXPECT_EQ(sent()[4], (Json{{"op", "makeStandard"}, {"user", "ada"}}));

    // The scripted accounts reply makes bo an administrator on each refresh. He is made standard
    // by hand here, which changes his buttons to "Remove..." and "Protect this one instead", so
    // index 1 is now the protect button.
    model().setAccounts({{"ada", "Ada", true}, {"bo", "Bo", false}});
    page->rows()[1].buttons[1]->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 3; }));
    EXPECT_EQ(sent()[8], (Json{{"op", "protect"}, {"user", "bo"}}));

    // The scripted status says the guest account is on, so the card is still there after three
    // refreshes.
    ASSERT_TRUE(shown(page->guestCard()));
    EXPECT_EQ(text(page->guestOnLine()->textLabel()),
              "The guest account is on, and guests aren't protected by Quindle.");
    page->turnOffButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 4; }));
    EXPECT_EQ(sent()[12], (Json{{"op", "guestOff"}}));
    // The text of the failed reply must outlast the refresh that follows it, or the person would
    // never see why nothing changed.
    EXPECT_EQ(model().problem(), "The guest account is still on.");
    // Turning it off failed and the status still reports the guest account, so the card stays and
    // can be used again.
    EXPECT_TRUE(shown(page->guestCard()));
    EXPECT_TRUE(shown(setupWindow->view()->problemBanner()));
}

// --- the FileVault page ---------------------------------------------------------------------------

TEST_F(LaterPagesTest, TheFileVaultPageFollowsTheStatus) {
    using namespace FileVaultView;
    auto& page = show(new FileVaultPage(model()));
    // Until the account is known: a loading line and no password field naming nobody.
    EXPECT_EQ(text(page.introLabel()), "Loading...");
    EXPECT_FALSE(shown(page.passwordField()));
    // The user's name is enough to leave the loading state. The status has not come yet, and
    // FileVault counts as off until it does.
    model().setMe(doc(R"({"me":"ada"})"));
    EXPECT_EQ(text(page.introLabel()), introOff);
    EXPECT_TRUE(shown(page.passwordField()));
    EXPECT_EQ(page.actButton()->text().toStdString(), "Turn FileVault on");
    EXPECT_EQ(text(page.passwordRow()->labelLabel()), "Password for 'ada'");
    EXPECT_EQ(text(page.passwordRow()->hintLabel()),
              "Your own password, which macOS needs for this. It's used once and not saved.");
    EXPECT_EQ(page.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.confirmation(), nullptr);

    model().setStatus(doc(R"({"fileVault":true})"));
    EXPECT_EQ(text(page.introLabel()), introOn);
    EXPECT_EQ(page.actButton()->text().toStdString(), "Make a new recovery key");
    EXPECT_EQ(text(page.passwordRow()->labelLabel()), "Password for 'ada'");
    model().setStatus(doc(R"({"fileVault":"yes"})"));
    EXPECT_EQ(page.actButton()->text().toStdString(), "Turn FileVault on") << "another kind reads as off";

    // The confirmation card only while a person is the accepted Zorivode.
    const struct {
        const char* me;
        bool card;
    } cases[] = {
        {R"({"guardianStatus":"accepted","offered":["recoveryKey"]})", true},
        {R"({"guardianStatus":"accepted","escrow":false})", true},
        {R"({"guardianStatus":"accepted","escrow":true,"offered":["recoveryKey"]})", false},
        {R"({"guardianStatus":"invited","offered":["recoveryKey"]})", false},
        {R"({"guardianStatus":"none"})", false},
        {R"({"guardianStatus":"accepted","escrow":"true","offered":["recoveryKey"]})", true},
    };
    for (const auto& c : cases) {
        model().setMe(doc(c.me));
        // The page has no card object at all when none is due, so the pointer itself is compared,
        // not its visibility. The mixed order of the cases makes the card come and go on the same
        // page.
        EXPECT_EQ(page.confirmation() != nullptr, c.card) << c.me;
    }
    model().setMe(doc(R"({"guardianStatus":"accepted","guardianEmail":"ada@example.com","offered":["recoveryKey"]})"));
    ASSERT_NE(page.confirmation(), nullptr);
    EXPECT_EQ(text(page.confirmation()->waitingLine()->textLabel()),
              "Waiting for ada@example.com to confirm the recovery key.");
}

// Sends the password by Return and by the button, for a failure and a success, and checks that the
// field is emptied each time. The status decides which operation is sent.
TEST_F(LaterPagesTest, FileVaultSendsThePasswordOnceAndEmptiesTheField) {
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"fileVaultEnable", R"({"ok":false,"text":"FileVault was not turned on. Check the password, or do it in System Settings."})"},
             {"newRecoveryKey", R"({"ok":true,"text":"Done.","key":"ABCD-EFGH-IJKL-MNOP-QRST-UVWX"})"}});
    auto* page = &show(new FileVaultPage(model()));
    model().setMe(doc(R"({"me":"ada"})"));
    // Kept for the whole test, so the page has to update around this field and not replace it when
    // the model changes.
    QLineEdit* field = page->passwordField();

    // Empty, or busy: neither the button nor Return does anything.
    EXPECT_FALSE(page->actButton()->isEnabled());
    // Focus matters twice: here for the Return key, and at the end, where the destroyed page must
    // not leave the model thinking a field is still focused.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    field->setText("pw");
    EXPECT_TRUE(page->actButton()->isEnabled());
    model().setBusy(true);
    EXPECT_FALSE(page->actButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    // Lets queued events run first. Without this a request sent by mistake could still be on its
    // way, and the check for none would pass too early.
    QApplication::processEvents();
    EXPECT_TRUE(sent().empty());
    model().setBusy(false);

    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 1; }));
    // No status has said that FileVault is on, so the page asks to turn it on. After the status
    // below says so, the same button sends newRecoveryKey.
    EXPECT_EQ(sent()[0], (Json{{"op", "fileVaultEnable"}, {"user", "ada"}, {"password", "pw"}}));
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"fileVaultEnable", "status", "accounts", "me"}));
    EXPECT_EQ(field->text().toStdString(), "") << "emptied after a failure";
    EXPECT_EQ(model().problem(), "FileVault was not turned on. Check the password, or do it in System Settings.");

    // The refresh has just asked the worker for me and status, and this test scripts no reply for
    // either, so both are set again before the second round.
    model().setMe(doc(R"({"me":"ada"})"));
    model().setStatus(doc(R"({"fileVault":true})"));
    field->setText("pw2");
    page->actButton()->click();
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() == 2; }));
    EXPECT_EQ(sent()[4], (Json{{"op", "newRecoveryKey"}, {"user", "ada"}, {"password", "pw2"}}));
    EXPECT_EQ(field->text().toStdString(), "");
    // The key from the reply goes to the model's secrets, not to the page. Asserted because the
    // next two lines dereference the card.
    ASSERT_TRUE(model().secrets().card.has_value());
    EXPECT_EQ(model().secrets().card->label, "FileVault recovery key");
    EXPECT_EQ(model().secrets().card->value, "ABCD-EFGH-IJKL-MNOP-QRST-UVWX");

    // The page going empties the field, and the window no longer counts a focused field.
    field->setText("left");
    std::string last = "unchanged";
    QObject::connect(field, &QLineEdit::textChanged, [&last](const QString& now) { last = now.toStdString(); });
    held_.reset();
    EXPECT_EQ(last, "");
    EXPECT_FALSE(model().fieldFocused());
}

// --- the summary page -----------------------------------------------------------------------------

TEST_F(LaterPagesTest, TheSummaryPageFollowsTheModel) {
    auto& page = show(new SummaryPage(model()));
    EXPECT_TRUE(shown(page.nothingRow()));
    EXPECT_EQ(page.tryAgainButton()->text().toStdString(), "Try again");
    // With no lines, busy alone decides between the loading label and the row that offers another
    // try.
    model().setBusy(true);
    EXPECT_TRUE(shown(page.loadingLabel()));
    EXPECT_EQ(text(page.loadingLabel()), "Loading...");
    EXPECT_FALSE(shown(page.nothingRow()));
    // The flag is set before there are lines and has to be remembered: the warning shows further
    // down, once lines arrive, without the flag being set again.
    model().setOnlyGuardianAdmin(false);
    EXPECT_FALSE(shown(page.adminsCard())) << "no lines, no warning";

    const std::vector<std::string> lines = {"ada (Ada): admin yes, hidden no, secure token yes",
                                            "guest account: ON; FileVault: OFF", "administrators: ada, zori"};
    // Busy is still set from above, so this also covers lines that are already there during a
    // reload.
    model().setSummaryLines(lines);
    EXPECT_FALSE(shown(page.loadingLabel())) << "lines stay while a reload runs";
    EXPECT_FALSE(shown(page.summaryCard()));
    EXPECT_TRUE(shown(page.factsGroup()));
    // One row a fact, in the worker's words: the account, then guest access and FileVault apart.
    const std::vector<std::pair<std::string, std::string>> facts = {
        {"ada (Ada)", "admin yes, hidden no, secure token yes"},
        {"guest account", "ON"},
        {"FileVault", "OFF"},
        {"administrators", "ada, zori"}};
    ASSERT_EQ(page.factRows().size(), facts.size());
    for (size_t i = 0; i < facts.size(); ++i) {
        EXPECT_EQ(text(page.factRows()[i]->labelLabel()), facts[i].first);
        // The value label is found by its object name, so renaming it in the row breaks this test.
        auto* value = page.factRows()[i]->findChild<QLabel*>("value");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(text(value), facts[i].second);
        EXPECT_FALSE(QFontInfo(value->font()).fixedPitch()) << "the page's own face";
    }
    EXPECT_TRUE(shown(page.adminsCard()));
    model().setOnlyGuardianAdmin(true);
    EXPECT_FALSE(shown(page.adminsCard()));

    EXPECT_FALSE(shown(page.waitingCard()));
    model().setWaiting({"Confirm your email address", "Your Zorivode accepts"});
    EXPECT_TRUE(shown(page.waitingCard()));
    ASSERT_EQ(page.waitingLines().size(), 2u);
    EXPECT_EQ(text(page.waitingLines()[0]->textLabel()), "Confirm your email address");
    EXPECT_EQ(text(page.waitingLines()[1]->textLabel()), "Your Zorivode accepts");
    for (auto* line : page.waitingLines()) EXPECT_EQ(line->symbol(), "clock");
    EXPECT_EQ(text(page.waitingNote()),
              "You'll get a notification and an email when each one is done. Then open this window again.");
    // An empty list has to take the whole card away, not leave it standing without lines.
    model().setWaiting({});
    EXPECT_FALSE(shown(page.waitingCard()));
}

// Loads the summary through the scripted worker, first with a malformed reply and then with one
// that lacks the flag, and ends by following the warning's button to the accounts page.
TEST_F(LaterPagesTest, TheSummaryLoadsAgainAndLeadsToTheAccounts) {
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"summary", R"({"ok":true,"lines":["a",3],"onlyGuardianAdmin":false})"}});
    daemonInstalled = true;
    showWindow();
    model().go(Step::summary);
    auto* page = windowPage<SummaryPage>();
    ASSERT_NE(page, nullptr);
    // A session runs, so a load asks the worker.
    call("ping");
    ASSERT_TRUE(model().hasSession());

    // Lines that are not all texts: nothing to show, and no warning without lines.
    page->tryAgainButton()->click();
    // The number of requests alone is not enough: the fourth is counted when sent, before its
    // reply has been taken in. Waiting for busy to end as well covers the reply.
    ASSERT_TRUE(waitFor([&] { return sentOps().size() == 4 && !model().busy(); }));
    // The summary is asked for last, after the three refresh requests. The ping that opened the
    // session is not in this record.
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"status", "accounts", "me", "summary"}));
    // One entry that is not a text discards the whole list, the valid "a" included. With no lines
    // left, the false flag in the same reply raises no warning.
    EXPECT_TRUE(shown(page->nothingRow()));
    EXPECT_FALSE(shown(page->adminsCard()));

    // A reply without the flag never warns.
    replies({{"summary", R"({"ok":true,"lines":["administrators: ada, zori"]})"}});
    page->tryAgainButton()->click();
    // The record keeps growing across loads, so the second load is complete at eight requests.
    ASSERT_TRUE(waitFor([&] { return sentOps().size() == 8 && !model().busy(); }));
    ASSERT_EQ(page->factRows().size(), 1u);
    // The line itself names two administrators, but the page goes by the flag and does not work
    // the warning out from the text.
    EXPECT_FALSE(shown(page->adminsCard()));

    model().setOnlyGuardianAdmin(false);
    ASSERT_TRUE(shown(page->adminsCard()));
    // Both messages are set only so that the checks below can show that moving to another page
    // clears them.
    model().setNotice("Done.");
    model().setProblem("Something.");
    page->accountsButton()->click();
    EXPECT_EQ(model().step(), Step::accounts);
    EXPECT_EQ(model().notice(), "");
    EXPECT_EQ(model().problem(), "");
    // The window is asked for its page again, as the summary page held above is no longer the one
    // on show.
    EXPECT_NE(windowPage<AccountsPage>(), nullptr);
}

// --- stills ---------------------------------------------------------------------------------------

/// The pages' main states in the window, drawn into QUINDLE_SHOTS_DIR for a person to look at.
TEST_F(LaterPagesTest, DrawsTheirStatesWhenAskedTo) {
    if (shotsFolder().empty()) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    const std::vector<Account> accounts = {{"ada", "Ada Lovelace", true, false, true},
                                           {"guardian", "Zorivode", true, true, false},
                                           {"bo", "Bo", false, false, false},
                                           {"cy", "Cy Admin", true, false, true}};
    // One picture each. The trailing members have defaults, so most states give only the first
    // four, and onlyGuardianAdmin defaults to true to keep the warning out of states that don't
    // ask for it.
    struct State {
        Step step;
        const char* name;
        const char* me;
        const char* status;
        bool removing = false;
        std::vector<std::string> lines = {};
        std::vector<std::string> waiting = {};
        bool onlyGuardianAdmin = true;
    };
    const std::vector<std::string> lines = {
        "ada (Ada Lovelace): admin yes, hidden no, secure token yes",
        "guardian (Zorivode): admin yes, hidden yes (by design), secure token no",
        "bo (Bo): admin no, hidden no, secure token no",
        "cy (Cy Admin): admin yes, hidden no, secure token yes",
        "guest account: ON; FileVault: OFF",
        "administrators: ada, guardian, cy"};
    // The name "loading" is used for two steps, so a picture is told apart by step, name and
    // appearance together, and all three go to captureWindow.
    const State states[] = {
        {Step::accounts, "loading", "{}", "{}"},
        {Step::accounts, "before", R"({"me":"ada"})", R"({"guardianAdmin":false})"},
        {Step::accounts, "guest-on", R"({"me":"ada"})", R"({"guardianAdmin":true,"guest":true})"},
        {Step::accounts, "removing", R"({"me":"ada"})", R"({"guardianAdmin":true,"guest":false})", true},
        {Step::fileVault, "loading", "{}", "{}"},
        {Step::fileVault, "off", R"({"me":"ada","guardianStatus":"none"})", R"({"fileVault":false})"},
        {Step::fileVault, "on-confirming",
         R"({"me":"ada","guardianStatus":"accepted","guardianEmail":"ada@example.com","offered":["recoveryKey"]})",
         R"({"fileVault":true})"},
        {Step::summary, "empty", "{}", "{}"},
        {Step::summary, "warning", "{}", "{}", false, lines,
         {"Your Zorivode accepts the invitation", "Confirm your email address"}, false},
        {Step::summary, "clean", "{}", "{}", false,
         {"ada (Ada Lovelace): admin no, hidden no, secure token yes",
          "guardian (Zorivode): admin yes, hidden yes (by design), secure token no",
          "guest account: off; FileVault: on", "administrators: guardian"}},
    };
    inEachAppearance([&](const std::string& word) {
        for (const auto& s : states) {
            // Leaves the previous state's page before the facts change, so that the step below is
            // entered afresh even when two states in a row use the same one.
            model().go(Step::welcome);
            model().setMe(doc(s.me));
            model().setStatus(doc(s.status));
            // Each fact is set for each state, also where the page doesn't use it, so nothing is
            // carried over from the state before.
            model().setAccounts(accounts);
            model().setSummaryLines(s.lines);
            model().setWaiting(s.waiting);
            model().setOnlyGuardianAdmin(s.onlyGuardianAdmin);
            model().go(s.step);
            // The lookup gives null on the FileVault and summary pages, which skips this part. Row
            // 2 is bo, whose first button is "Remove...", and the password typed next is drawn
            // masked by the field.
            if (auto* page = windowPage<AccountsPage>(); page && s.removing) {
                page->rows()[2].buttons[0]->click();
                page->adminPasswordField()->setText("secret");
            }
            captureWindow(s.step, s.name, word);
        }
    });
}

}  // namespace
}  // namespace quindle::test
