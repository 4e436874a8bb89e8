// One code's settings: what shows for each state, the words each control sends and the
// confirmations it asks for.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "CodesTesting.h"
#include "Patience.h"
#include "codes/CodeSettings.h"
#include "codes/CodesPane.h"
#include "ui/Alert.h"

namespace quindle::test {
namespace {

/// 09:30 today.
constexpr double halfPast = morning + 1800;

// A record built in memory. The extra function runs after the defaults, so it can override any of
// them; when it is left out, the empty std::function tests false and is skipped.
KeptCode code(const std::string& state, std::function<void(KeptCode&)> more = {}) {
    KeptCode c;
    c.id = "r1";
    c.label = "Router";
    c.state = state;
    c.readsBeforeRotate = 3;
    if (more) more(c);
    return c;
}

std::string text(QLabel* label) { return label ? label->text().toStdString() : std::string("<none>"); }

// Builds the settings straight on the fixture's model, with no pane around it. That is enough for
// controls that send their words at once; the tests that expect an alert build a pane of their
// own.
class CodeSettingsTest : public CodesFixture {
protected:
    /// The settings of `c`, with the pane's list holding it.
    CodeSettings& settingsOf(const KeptCode& c) {
        // The view gets the record itself while the model gets the same code as JSON, so a field a
        // test relies on has to agree in both.
        Json listed = codeJson(c.id, c.label, c.state, {{"readsBeforeRotate", c.readsBeforeRotate},
                                                      {"newCode", c.newCode}});
        // A record with pendingReads must carry pendingReadsAt as well, because the time is
        // dereferenced without a check of its own.
        if (c.pendingReads)
            listed["readsChange"] = {{"reads", *c.pendingReads}, {"appliesAt", c.pendingReadsAt->secondsSince1970}};
        if (c.deleteAt) listed["deleteAt"] = c.deleteAt->secondsSince1970;
        serve(listText({listed}));
        CodesPaneModel& m = paneModel();
        Task<void> l = m.load();
        finish(l);
        view = std::make_unique<CodeSettings>(m, c);
        return *view;
    }
    /// Runs until the command and its reload are over.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !codes->busy() && !commands().empty(); }, test::patienceMs)); }

    // Owns the view behind the reference settingsOf returns; a second call replaces it and ends
    // the first reference. As a member of the derived fixture it is destroyed before the base
    // fixture's members.
    std::unique_ptr<CodeSettings> view;
};

// Calls the static parts function directly, so no widget, model or daemon is involved. The number
// passed is the delay in seconds: 86400 comes out as "1 day" in the note. The formatter is fixed
// to the test's morning, so the times don't depend on the real clock.
TEST_F(CodeSettingsTest, WhatShowsFollowsTheCodesRecord) {
    const auto at = [](Date d) { return whenText(d, Calendar(), Date::since1970(morning)); };
    const KeptCode setting = code("setting", [](KeptCode& c) { c.newCode = true; });
    CodeSettings::Parts p = CodeSettings::parts(setting, 21600, at);
    EXPECT_EQ(p.heading, "Router settings");
    EXPECT_FALSE(p.inUse);
    EXPECT_FALSE(p.cancelRequest);
    EXPECT_FALSE(p.newCodeWaiting) << "a code still being set has no new code to confirm";
    EXPECT_FALSE(p.pendingRemoval);

    // The last state is one the settings don't know. It has to behave like a code in use, with the
    // picker's count and no request to cancel.
    for (const std::string state : {"hidden", "asked", "ready", "showing", "mystery"}) {
        p = CodeSettings::parts(code(state), 86400, at);
        EXPECT_TRUE(p.inUse) << state;
        EXPECT_EQ(p.cancelRequest, state == "ready") << state;
        EXPECT_EQ(p.chosenReads, 3) << state;
        EXPECT_EQ(p.note, "A code read once is known. Fewer reads applies now; more takes effect in 1 day.") << state;
    }

    // A pending count of 0 is a real value meaning never, so the optional must be tested for
    // presence and not for being nonzero. It also wins over the 3 reads in effect when the chosen
    // count is worked out.
    p = CodeSettings::parts(code("hidden", [](KeptCode& c) {
                                c.pendingReads = 0;
                                c.pendingReadsAt = Date::since1970(halfPast);
                                c.deleteAt = Date::since1970(halfPast);
                                c.newCode = true;
                            }),
                            21600, at);
    EXPECT_EQ(p.chosenReads, 0);
    EXPECT_EQ(p.pendingReads, "Changes to never at 09:30.");
    EXPECT_EQ(p.pendingRemoval, "Removed at 09:30.");
    EXPECT_TRUE(p.newCodeWaiting);
    p = CodeSettings::parts(code("hidden", [](KeptCode& c) {
                                c.pendingReads = 5;
                                c.pendingReadsAt = Date::since1970(halfPast);
                            }),
                            21600, at);
    EXPECT_EQ(p.pendingReads, "Changes to 5 reads at 09:30.");
    // Without its time a pending count shows as chosen, but no row.
    p = CodeSettings::parts(code("hidden", [](KeptCode& c) { c.pendingReads = 5; }), 21600, at);
    EXPECT_EQ(p.chosenReads, 5);
    EXPECT_FALSE(p.pendingReads);
}

// A code still being set has nothing to rotate or cancel, so those controls are absent, not
// disabled: their getters return null.
TEST_F(CodeSettingsTest, ACodeBeingSetShowsItsHeadingADividerAndRemoveCodeWhichGoesAtOnce) {
    CodeSettings& s = settingsOf(code("setting"));
    EXPECT_EQ(text(s.headingLabel()), "Router settings");
    EXPECT_EQ(s.readsPicker(), nullptr);
    EXPECT_EQ(s.cancelRequestButton(), nullptr);
    EXPECT_EQ(s.setNewCodeButton(), nullptr);
    EXPECT_EQ(s.dividers(), 1);
    ASSERT_NE(s.removeButton(), nullptr);
    EXPECT_EQ(s.removeButton()->text().toStdString(), "Remove code");

    ui::AlertRecorder dismissing(std::nullopt);
    Model& m = appModel();
    // Releasing the model to the pane leaves the fixture's own pointer empty. From here settle()
    // can't be used, since it looks at that pointer, and the test goes through pane.codes()
    // instead.
    CodesPane pane(m, codes.release());
    CodesPaneModel& c = pane.codes();
    CodeSettings inPane(c, code("setting"));
    c.setSettingsFor("r1");
    inPane.removeButton()->click();
    EXPECT_FALSE(c.settingsFor()) << "closed before the dialog";
    ASSERT_EQ(dismissing.shown().size(), 1u);
    const ui::Alert& asked = dismissing.shown()[0];
    EXPECT_EQ(asked.title, "Remove Router?");
    EXPECT_EQ(asked.detail, "It isn't in use yet, so it goes at once.");
    // Gives the event loop time to run, so a command sent by mistake would be recorded before the
    // check that there is none.
    QTest::qWait(50);
    EXPECT_TRUE(commands().empty()) << "a dismissed dialog sends nothing";
}

// The labels are in index order: index 2 is "3 reads", the count in the record, and index 10 is
// "Never", which goes out as the count 0.
TEST_F(CodeSettingsTest, ThePickerOffersElevenCountsAndNeverSendsZero) {
    EXPECT_EQ(CodeSettings::readLabels(),
              (std::vector<std::string>{"Every read", "2 reads", "3 reads", "4 reads", "5 reads", "6 reads", "7 reads",
                                        "8 reads", "9 reads", "10 reads", "Never"}));
    CodeSettings& s = settingsOf(code("hidden"));
    QComboBox* picker = s.readsPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 11);
    EXPECT_EQ(picker->currentText().toStdString(), "3 reads");
    EXPECT_EQ(s.cancelRequestButton(), nullptr);
    picker->setCurrentIndex(10);
    // Qt emits activated only when a user picks an entry. Setting the index in code doesn't, so
    // the signal is emitted by hand.
    emit picker->activated(10);
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"reads", "r1", "0"}}));
}

// There is no separate command for cancelling a pending count. The button sends the reads command
// again with readsBeforeRotate, here 3, while the picker goes on showing the pending choice.
TEST_F(CodeSettingsTest, APendingChangeToNeverShowsNeverAndItsCancelSendsTheCountInEffect) {
    CodeSettings& s = settingsOf(code("hidden", [](KeptCode& c) {
        c.pendingReads = 0;
        c.pendingReadsAt = Date::since1970(halfPast);
    }));
    EXPECT_EQ(text(s.pendingReadsLabel()), "Changes to never at 09:30.");
    ASSERT_NE(s.readsPicker(), nullptr);
    EXPECT_EQ(s.readsPicker()->currentText().toStdString(), "Never");
    ASSERT_NE(s.cancelPendingReadsButton(), nullptr);
    s.cancelPendingReadsButton()->click();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"reads", "r1", "3"}}));
}

TEST_F(CodeSettingsTest, OnlyAReadyCodeOffersCancelRequest) {
    CodeSettings& s = settingsOf(code("ready"));
    ASSERT_NE(s.cancelRequestButton(), nullptr);
    EXPECT_EQ(s.cancelRequestButton()->text().toStdString(), "Cancel request");
    s.cancelRequestButton()->click();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"cancel", "r1"}}));
}

TEST_F(CodeSettingsTest, RemovingACodeInUseAsksOnADestructiveButton) {
    Model& m = appModel();
    serve(listText({codeJson("r1", "Router", "hidden")}));
    // This pane has its own model, made here and not the fixture's, so the wait further down
    // watches c and doesn't use settle().
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    CodesPaneModel& c = pane.codes();
    Task<void> l = c.load();
    finish(l);
    CodeSettings s(c, code("hidden"));
    // Answers the alert with the action of this title, so the removal goes ahead. The recorder has
    // to exist before the click that raises the alert.
    ui::AlertRecorder confirming("Remove");
    c.setSettingsFor("r1");
    s.removeButton()->click();
    EXPECT_FALSE(c.settingsFor());
    ASSERT_EQ(confirming.shown().size(), 1u);
    const ui::Alert& asked = confirming.shown()[0];
    EXPECT_EQ(asked.title, "Remove Router?");
    EXPECT_EQ(asked.detail, "Removing a code takes effect in 6 hours. Your Zorivode is notified.");
    ASSERT_EQ(asked.actions.size(), 1u);
    EXPECT_EQ(asked.actions[0], (ui::AlertAction{"Remove", true}));
    // Both conditions are needed: the model isn't busy before the command starts either, so an
    // idle model alone would end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.busy() && !commands().empty(); }, test::patienceMs));
    EXPECT_EQ(commands(), (std::vector<Words>{{"delete", "r1"}}));
}

// A waiting removal swaps the remove button for the undelete button; the two are never offered
// together here.
TEST_F(CodeSettingsTest, APendingRemovalShowsItsTimeAndCancelSendsUndelete) {
    CodeSettings& s = settingsOf(code("hidden", [](KeptCode& c) { c.deleteAt = Date::since1970(halfPast); }));
    EXPECT_EQ(text(s.pendingRemovalLabel()), "Removed at 09:30.");
    EXPECT_EQ(s.removeButton(), nullptr);
    ASSERT_NE(s.undeleteButton(), nullptr);
    s.undeleteButton()->click();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"undelete", "r1"}}));
}

TEST_F(CodeSettingsTest, ANewCodeWaitingAsksToConfirmIt) {
    ui::AlertRecorder dismissing(std::nullopt);
    Model& m = appModel();
    serve(listText({codeJson("r1", "Router", "hidden", {{"newCode", true}})}));
    CodesPane pane(m, new CodesPaneModel(wall, transport(), steady));
    CodesPaneModel& c = pane.codes();
    Task<void> l = c.load();
    finish(l);
    CodeSettings s(c, code("hidden", [](KeptCode& k) { k.newCode = true; }));
    // One divider more than a code being set has.
    EXPECT_EQ(s.dividers(), 2);
    ASSERT_NE(s.setNewCodeButton(), nullptr);
    s.setNewCodeButton()->click();
    ASSERT_EQ(dismissing.shown().size(), 1u);
    EXPECT_EQ(dismissing.shown()[0].title, "Is the new code set?");
    EXPECT_EQ(dismissing.shown()[0].detail, "Only confirm once your device has taken the code. Quindle then hides it.");
    EXPECT_EQ(dismissing.shown()[0].actions, (std::vector<ui::AlertAction>{{"It's set. Hide it", false}}));
    // The alert above was dismissed and so sent nothing. The words its action would send are read
    // from the static confirmAsk instead.
    EXPECT_EQ(CodeSettings::confirmAsk(code("hidden")).words, (Words{"confirm", "r1"}));
}

}  // namespace
}  // namespace quindle::test
