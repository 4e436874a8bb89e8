// The set-up model's steps, what counts as done, when Next may be pressed, how the window moves
// between steps, when the wizard shows, and what each showing of the window resets.

#include <gtest/gtest.h>

#include "SetupTesting.h"
#include "ground/Bundle.h"

namespace quindle::test {
namespace {

using Step = SetupStep;

TEST(SetupSteps, TableNamesAndTheRun) {
    struct Row {
        Step step;
        const char *name, *title, *symbol, *caption;
    };
    const Row rows[] = {
        {Step::welcome, "welcome", "Welcome", "hand.wave", "What Quindle does"},
        {Step::install, "install", "Install", "shippingbox", "The app and its background service"},
        {Step::keyboard, "keyboard", "Keyboard", "keyboard", "So Quindle knows you're there"},
        {Step::you, "you", "You", "person", "Your email address"},
        {Step::guardian, "guardian", "Your Zorivode", "shield", "Who holds the keys"},
        {Step::management, "management", "Management", "checkmark.shield", "Recovery Lock and locked settings"},
        {Step::guardianAccount, "guardianAccount", "Zorivode account", "key", "The only administrator"},
        {Step::accounts, "accounts", "Accounts", "person.2", "Who else can log in"},
        {Step::fileVault, "fileVault", "FileVault", "lock.doc", "The recovery key, kept safe"},
        {Step::chrome, "chrome", "Browsers", "safari", "Safari and Chrome"},
        {Step::summary, "summary", "Summary", "checklist", "Where your Mac stands"},
        {Step::maintenance, "maintenance", "Overview", "square.grid.2x2", "Your Mac at a glance"},
    };
    ASSERT_EQ(std::size(rows), allSetupSteps.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(allSetupSteps[i], r.step) << r.name;
        EXPECT_EQ(setupStepName(r.step), r.name);
        EXPECT_EQ(setupStepTitle(r.step), r.title);
        EXPECT_EQ(setupStepSymbol(r.step), r.symbol);
        EXPECT_EQ(setupStepCaption(r.step), r.caption);
        EXPECT_EQ(setupStepNamed(r.name), r.step);
        if (i < 11) {
            EXPECT_EQ(setupRun[i], r.step) << r.name;
        }
    }
    // Raw values match exactly.
    for (const char* wrong : {"keyboard\n", " keyboard", "Keyboard", "", "overview"})
        EXPECT_EQ(setupStepNamed(wrong), std::nullopt) << wrong;
}

TEST(SetupSteps, InApplicationsIsAPathBelowTheRootPrefix) {
    struct Case {
        const char *bundle, *root;
        bool in;
    };
    const Case cases[] = {
        {"/Applications/quindle.app", "", true},
        {"/Volumes/Quindle/quindle.app", "", false},
        {"/Applicationsx/quindle.app", "", false},
        {"/sim/Applications/quindle.app", "/sim", true},
        {"/Applications/quindle.app", "/sim", false},  // this machine's, not the simulated Mac's
        {"/sim/Volumes/Quindle/quindle.app", "/sim", false},
        {"/simx/Applications/quindle.app", "/sim", false},
    };
    for (const auto& c : cases) EXPECT_EQ(inApplications(c.bundle, c.root), c.in) << c.bundle << " below " << c.root;
}

class SetupModelTest : public SetupFixture {};

TEST_F(SetupModelTest, StartsWithThePartsValues) {
    root.write("sim/input-monitoring", "granted\n");
    SetupModel& m = model();
    EXPECT_EQ(m.step(), Step::welcome);
    EXPECT_FALSE(m.classic());
    EXPECT_FALSE(m.busy());
    EXPECT_TRUE(m.keyboardGranted()) << "the simulated Mac's grant";
    EXPECT_TRUE(m.onlyGuardianAdmin()) << "before anything is loaded";
    EXPECT_FALSE(m.connected());
    EXPECT_TRUE(m.secrets().isEmpty());
    EXPECT_EQ(m.sessionUsedAt(), clock->now());
    EXPECT_EQ(m.status(), Json::object());
    EXPECT_EQ(m.local(), SetupModel::Local{});
}

TEST_F(SetupModelTest, SidebarListsOneElevenOrTenSteps) {
    daemonInstalled = true;
    bundlePath = (root / "Volumes/Quindle/quindle.app").string();
    {
        SetupModel outside(options());
        outside.checkInstalled();
        EXPECT_EQ(outside.sidebarSteps(), std::vector<Step>{Step::welcome});
        // Whatever `classic` holds, a copy outside Applications never shows the wizard.
        for (bool classic : {false, true}) {
            outside.setClassic(classic);
            EXPECT_FALSE(outside.showsOnboarding());
        }
    }
    bundlePath = (root / "Applications/quindle.app").string();
    SetupModel& m = model();
    EXPECT_EQ(m.sidebarSteps(), std::vector<Step>(setupRun.begin(), setupRun.end()));
    EXPECT_TRUE(m.showsOnboarding());
    m.checkInstalled();
    const std::vector<Step> ten = {Step::maintenance, Step::keyboard, Step::you, Step::guardian, Step::management,
                                   Step::guardianAccount, Step::accounts, Step::fileVault, Step::chrome, Step::summary};
    EXPECT_EQ(m.sidebarSteps(), ten);
}

TEST_F(SetupModelTest, DoneTable) {
    struct Case {
        const char* what;
        Step step;
        std::function<void(SetupModel&)> arrange;
        bool done;
    };
    auto local = [](std::function<void(SetupModel::Local&)> edit) {
        return [edit](SetupModel& m) {
            SetupModel::Local l;
            edit(l);
            m.setLocal(l);
        };
    };
    auto me = [](Json j) { return [j](SetupModel& m) { m.setMe(j); }; };
    auto status = [](Json j) { return [j](SetupModel& m) { m.setStatus(j); }; };
    auto nothing = [](SetupModel&) {};
    auto safari = [](SetupModel::Local& l) {
        l.safariSeen = true;
        l.safariFull = true;
    };
    const Case cases[] = {
        {"install before", Step::install, nothing, false},
        {"install after", Step::install, [](SetupModel& m) { m.setInstalled(true); }, true},
        {"keyboard granted", Step::keyboard, [](SetupModel& m) { m.setKeyboardGranted(true); }, true},
        {"keyboard not", Step::keyboard, [](SetupModel& m) { m.setKeyboardGranted(false); }, false},
        {"you verified in me", Step::you, me({{"memberStatus", "verified"}}), true},
        {"you unverified in me", Step::you, me({{"memberStatus", "unverified"}}), false},
        {"you from local", Step::you, local([](auto& l) { l.memberStatus = "verified"; }), true},
        {"you: me wins over local",
         Step::you,
         [](SetupModel& m) {
             SetupModel::Local l;
             l.memberStatus = "verified";
             m.setLocal(l);
             m.setMe({{"memberStatus", "unverified"}});
         },
         false},
        {"you: a number in me falls back", Step::you,
         [](SetupModel& m) {
             SetupModel::Local l;
             l.memberStatus = "verified";
             m.setLocal(l);
             m.setMe({{"memberStatus", 1}});
         },
         true},
        {"guardian accepted", Step::guardian, me({{"guardianStatus", "accepted"}}), true},
        {"guardian invited", Step::guardian, me({{"guardianStatus", "invited"}}), true},
        {"guardian declined", Step::guardian, me({{"guardianStatus", "declined"}}), false},
        {"guardian from local", Step::guardian, local([](auto& l) { l.guardianStatus = "invited"; }), true},
        {"management", Step::management, local([](auto& l) { l.management = true; }), true},
        {"guardianAccount both", Step::guardianAccount, status({{"guardianExists", true}, {"guardianAdmin", true}}), true},
        {"guardianAccount not admin", Step::guardianAccount, status({{"guardianExists", true}, {"guardianAdmin", false}}),
         false},
        {"guardianAccount texts", Step::guardianAccount, status({{"guardianExists", "true"}, {"guardianAdmin", true}}),
         false},
        {"accounts none other", Step::accounts, status({{"guardianAdmin", true}, {"otherAdmins", Json::array()}}), true},
        {"accounts missing list", Step::accounts, status({{"guardianAdmin", true}}), true},
        {"accounts another", Step::accounts, status({{"guardianAdmin", true}, {"otherAdmins", {"anna"}}}), false},
        {"accounts not admin", Step::accounts, status({{"guardianAdmin", false}}), false},
        {"fileVault", Step::fileVault, me({{"confirmed", {"password", "recoveryKey"}}}), true},
        {"fileVault password only", Step::fileVault, me({{"confirmed", {"password"}}}), false},
        {"fileVault not texts", Step::fileVault, me({{"confirmed", "recoveryKey"}}), false},
        {"chrome: Safari alone, private unknown", Step::chrome, local(safari), true},
        {"chrome: Safari, private granted", Step::chrome,
         local([&](auto& l) {
             safari(l);
             l.safariPrivate = true;
         }),
         true},
        {"chrome: private refused", Step::chrome,
         local([&](auto& l) {
             safari(l);
             l.safariPrivate = false;
         }),
         false},
        {"chrome: Safari not full", Step::chrome, local([](auto& l) { l.safariSeen = true; }), false},
        {"chrome: Chrome there, unseen", Step::chrome,
         local([&](auto& l) {
             safari(l);
             l.chromeApp = true;
             l.chromeProfileCurrent = true;
         }),
         false},
        {"chrome: Chrome seen, profile current", Step::chrome,
         local([&](auto& l) {
             safari(l);
             l.chromeApp = true;
             l.chromeSeen = true;
             l.chromeProfileCurrent = true;
         }),
         true},
    };
    for (const auto& c : cases) {
        SetupModel m(options());
        c.arrange(m);
        EXPECT_EQ(m.done(c.step), c.done) << c.what;
    }
    SetupModel all(options());
    all.setInstalled(true);
    for (Step never : {Step::welcome, Step::summary, Step::maintenance}) EXPECT_FALSE(all.done(never));
}

TEST_F(SetupModelTest, CanProceedTable) {
    struct Case {
        const char* what;
        Step step;
        std::function<void(SetupModel&)> arrange;
        bool can;
    };
    auto me = [](Json j) { return [j](SetupModel& m) { m.setMe(j); }; };
    auto nothing = [](SetupModel&) {};
    const Case cases[] = {
        {"welcome", Step::welcome, nothing, true},
        {"busy", Step::keyboard, [](SetupModel& m) { m.setBusy(true); }, false},
        {"install before", Step::install, nothing, false},
        {"install after", Step::install, [](SetupModel& m) { m.setInstalled(true); }, true},
        {"you verified", Step::you, me({{"memberStatus", "verified"}}), true},
        {"you: no fall-back to local", Step::you,
         [](SetupModel& m) {
             SetupModel::Local l;
             l.memberStatus = "verified";
             m.setLocal(l);
         },
         false},
        {"guardian invited", Step::guardian, me({{"guardianStatus", "invited"}}), true},
        {"guardian accepted", Step::guardian, me({{"guardianStatus", "accepted"}}), true},
        {"guardian missing", Step::guardian, nothing, false},
        {"guardian a number", Step::guardian, me({{"guardianStatus", 3}}), false},
        {"keyboard not granted", Step::keyboard, [](SetupModel& m) { m.setKeyboardGranted(false); }, true},
        {"summary", Step::summary, nothing, true},
    };
    for (const auto& c : cases) {
        SetupModel m(options());
        m.setStep(c.step);
        c.arrange(m);
        EXPECT_EQ(m.canProceed(), c.can) << c.what;
    }
}

/// A secret on the card, as a worker's reply leaves it.
SetupSecrets shown(Date at) {
    SetupSecrets s;
    s.show("Administrator password", "correct horse", at);
    s.showInPerson("battery staple", at);
    return s;
}

TEST_F(SetupModelTest, NextMovesAlongTheRunAndStopsWhereItShould) {
    SetupModel& m = model();
    m.setStep(Step::keyboard);
    m.setNotice("Done.");
    m.setSecrets(shown(clock->now()));
    m.next();
    EXPECT_EQ(m.step(), Step::you);
    EXPECT_EQ(m.notice(), "");
    EXPECT_TRUE(m.secrets().isEmpty()) << "a page change forgets";

    struct Case {
        const char* what;
        Step step;
        bool busy;
    };
    for (const Case& c : {Case{"summary", Step::summary, false}, Case{"maintenance", Step::maintenance, false},
                          Case{"busy", Step::keyboard, true}}) {
        m.setStep(c.step);
        m.setBusy(c.busy);
        m.setProblem("Kept.");
        m.setSecrets(shown(clock->now()));
        m.next();
        EXPECT_EQ(m.step(), c.step) << c.what;
        EXPECT_EQ(m.problem(), "Kept.") << c.what;
        EXPECT_FALSE(m.secrets().isEmpty()) << c.what;
        m.setBusy(false);
    }
}

TEST_F(SetupModelTest, BackWalksTheRunAndFromItsStartGoesToTheOverviewOnceInstalled) {
    SetupModel& m = model();
    m.setStep(Step::you);
    m.setProblem("Old.");
    m.back();
    EXPECT_EQ(m.step(), Step::keyboard);
    EXPECT_EQ(m.problem(), "");

    struct Case {
        Step from;
        bool installed;
        Step to;
    };
    for (const Case& c : {Case{Step::welcome, false, Step::welcome}, Case{Step::welcome, true, Step::maintenance},
                          Case{Step::maintenance, true, Step::maintenance}}) {
        m.setInstalled(c.installed);
        m.setStep(c.from);
        m.setNotice("Saved.");
        m.setProblem("Careful.");
        m.setSecrets(shown(clock->now()));
        m.back();
        EXPECT_EQ(m.step(), c.to) << setupStepName(c.from) << " installed " << c.installed;
        EXPECT_EQ(m.notice(), "Saved.") << "banners kept";
        EXPECT_EQ(m.problem(), "Careful.");
        EXPECT_TRUE(m.secrets().isEmpty()) << "but the secrets go";
    }
}

TEST_F(SetupModelTest, MoveStepClampsAndWaitsForInstallationAndIdleness) {
    SetupModel& m = model();
    m.setStep(Step::welcome);
    m.moveStep(1);
    EXPECT_EQ(m.step(), Step::welcome) << "before installation";

    m.setInstalled(true);
    m.setStep(Step::maintenance);
    m.setBusy(true);
    m.moveStep(1);
    EXPECT_EQ(m.step(), Step::maintenance) << "while busy";
    m.setBusy(false);

    struct Case {
        Step from;
        long long offset;
        Step to;
    };
    const Case cases[] = {
        {Step::maintenance, 1, Step::keyboard},
        {Step::maintenance, -1, Step::maintenance},
        {Step::summary, 1, Step::summary},
        {Step::keyboard, -1, Step::maintenance},
        {Step::you, 100, Step::summary},
        {Step::you, -100, Step::maintenance},
        {Step::you, std::numeric_limits<long long>::max(), Step::summary},
        {Step::you, std::numeric_limits<long long>::min(), Step::maintenance},
        {Step::welcome, 1, Step::welcome},  // not in the installed Mac's list
    };
    for (const auto& c : cases) {
        m.setStep(c.from);
        m.setNotice("Kept unless moved.");
        m.moveStep(c.offset);
        EXPECT_EQ(m.step(), c.to) << setupStepName(c.from) << " by " << c.offset;
        EXPECT_EQ(m.notice().empty(), c.to != c.from) << "a move goes through go";
    }
}

TEST_F(SetupModelTest, GoClearsTheBannersAndForgetsForAPageChange) {
    SetupModel& m = model();
    SetupSecrets secrets;
    secrets.show("Administrator password", "pw", clock->now());
    m.setSecrets(secrets);
    m.setNotice("a");
    m.setProblem("b");
    m.go(Step::accounts);
    EXPECT_EQ(m.step(), Step::accounts);
    EXPECT_EQ(m.notice(), "");
    EXPECT_EQ(m.problem(), "");
    EXPECT_TRUE(m.secrets().isEmpty());
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->forgotten, 1) << "the wizard forgets its own copy";
}

TEST_F(SetupModelTest, StartPicksTheOverviewOrTheWizard) {
    struct Case {
        const char* what;
        bool installed, inApplications, notSetUp;
        Step step;
        bool classic;
    };
    const Case cases[] = {
        {"set-up Mac", true, true, false, Step::maintenance, true},
        {"not set up", true, true, true, Step::welcome, false},
        {"not installed", false, true, false, Step::welcome, false},
        {"disk image copy", true, false, false, Step::welcome, false},
    };
    for (const auto& c : cases) {
        daemonInstalled = c.installed;
        macNotSetUp = c.notSetUp;
        bundlePath = (root / (c.inApplications ? "Applications/quindle.app" : "Volumes/Quindle/quindle.app")).string();
        SetupModel m(options());
        m.setClassic(true);
        m.setStep(Step::fileVault);
        m.setNotice("x");
        m.setProblem("y");
        m.start();
        EXPECT_EQ(m.step(), c.step) << c.what;
        EXPECT_EQ(m.classic(), c.classic) << c.what;
        EXPECT_EQ(m.installed(), c.installed) << c.what;
        EXPECT_EQ(m.notice(), "") << c.what;
        EXPECT_EQ(m.problem(), "") << c.what;
        ASSERT_NE(wizard, nullptr) << c.what;
        EXPECT_EQ(wizard->forgotten, 1) << c.what << ": opening the window forgets";
    }
}

TEST_F(SetupModelTest, StartMidWizardOnlyClearsTheBanners) {
    // An installed, signed-in Mac whose wizard is at its protect screen: opening the window again
    // (from the panel) keeps the wizard and the password it shows the Zorivode.
    daemonInstalled = true;
    SetupModel& m = model();
    ASSERT_TRUE(m.onboarding());
    m.setSecrets(shown(clock->now()));
    for (const char* screen : {"protect", "limit", "guardian", "email"}) {
        wizard->screenName = screen;
        m.setNotice("n");
        m.setProblem("p");
        m.start();
        EXPECT_EQ(m.step(), Step::welcome) << screen;
        EXPECT_FALSE(m.classic()) << screen;
        EXPECT_TRUE(m.showsOnboarding()) << screen;
        EXPECT_EQ(m.secrets(), shown(clock->now())) << screen;
        EXPECT_EQ(wizard->forgotten, 0) << screen;
        EXPECT_EQ(m.notice(), "") << screen;
        EXPECT_EQ(m.problem(), "") << screen;
    }
    // At its first or last screen the wizard is not under way: the window starts afresh.
    for (const char* screen : {"welcome", "done"}) {
        SetupModel fresh(options());
        ASSERT_TRUE(fresh.onboarding());
        wizard->screenName = screen;
        fresh.setSecrets(shown(clock->now()));
        fresh.start();
        EXPECT_EQ(fresh.step(), Step::maintenance) << screen;
        EXPECT_TRUE(fresh.secrets().isEmpty()) << screen;
    }
}

TEST_F(SetupModelTest, TheWizardIsMadeOnceOnTheServicesAddress) {
    SetupModel& m = model();
    SetupOnboarding* first = m.onboarding();
    ASSERT_TRUE(first);
    EXPECT_EQ(onboardingBase, "https://service.test");
    EXPECT_EQ(m.onboarding(), first);

    auto o = options();
    o.makeOnboarding = nullptr;
    SetupModel without(o);
    EXPECT_EQ(without.onboarding(), nullptr);
    without.start();  // no wizard to ask: not under way
    EXPECT_EQ(without.step(), Step::welcome);
}

TEST_F(SetupModelTest, OpenSetupReleasesTheHoldAndGoesToTheStep) {
    SetupModel& m = model();
    ASSERT_TRUE(m.onboarding());
    m.hold().firstSetupStep(true);
    m.setNotice("old");
    wizard->onOpenSetup(Step::fileVault);
    EXPECT_FALSE(m.hold().held);
    EXPECT_TRUE(m.classic());
    EXPECT_EQ(m.step(), Step::fileVault);
    EXPECT_EQ(m.notice(), "");
}

TEST_F(SetupModelTest, TheCallbacksDoNothingOnceTheModelIsGone) {
    auto m = std::make_unique<SetupModel>(options());
    ASSERT_TRUE(m->onboarding());
    auto finish = wizard->onFinish;
    auto open = wizard->onOpenSetup;
    m.reset();
    finish();
    open(Step::you);
}

TEST(SetupAccountInfo, ReadsOneAccountAndDefaultsWhatIsWrong) {
    EXPECT_EQ(SetupModel::AccountInfo::from(Json{{"name", "anna"}, {"fullName", "Anna"}, {"admin", true},
                                                 {"hidden", false}, {"secureToken", true}}),
              (SetupModel::AccountInfo{"anna", "Anna", true, false, true}));
    EXPECT_EQ(SetupModel::AccountInfo::from(Json{{"name", 5}, {"admin", "yes"}, {"hidden", 1}}),
              SetupModel::AccountInfo{});
    EXPECT_EQ(SetupModel::AccountInfo::from(Json::array()), SetupModel::AccountInfo{});
}

}  // namespace
}  // namespace quindle::test
