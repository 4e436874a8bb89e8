// The set-up worker's confirmation and FileVault operations: a secret the Zorivode types back at
// this Mac, FileVault turned on, and a new recovery key handed on.

#include <algorithm>

#include <gtest/gtest.h>

#include "WorkerFixture.h"
#include "link/LocalPasswords.h"

namespace quindle::test {
namespace {

Json failed(const std::string& text) { return Json{{"ok", false}, {"text", text}}; }
Json done(const std::string& text) { return Json{{"ok", true}, {"text", text}}; }

// Gives every test two accounts with known passwords, of which only zori is an administrator.
// Settings are left out on purpose: each test stores its own, and the first one relies on there
// being none.
class WorkerConfirmTest : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it plants accounts.
        if (IsSkipped()) return;
        account("anna", 501, "Anna", annaPassword);
        account("zori", 503, "Zorivode", zoriPassword);
        list("admins", "zori");
    }
    // Matches from the two spaces before "setup:" to the line break, so a log line with more text
    // after the expected words does not count.
    bool logged(const std::string& line) const {
        return box.read("Library/quindle/quindle.log").find("  setup: " + line + "\n") != std::string::npos;
    }
    void expectKept(const std::string& secret) {
        // Searching for an empty string succeeds at position 0, which would look like a leak. The
        // assertion names the real trouble, a secret that was not read.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(box.read("Library/quindle/quindle.log").find(secret), std::string::npos);
        EXPECT_EQ(worker().err().find(secret), std::string::npos);
    }
    // Plants FileVault as already on with a known key, without running any tool, so a test can
    // start from that state.
    void fileVaultWithKey(const std::string& key) {
        box.write("sim/filevault", "on\n");
        box.write("sim/recovery-key", key + "\n");
    }
    std::string recoveryKey() const { return text::trimWhitespace(box.read("sim/recovery-key")); }
    WorkerProcess withoutDaemon() {
        auto e = env();
        e["QUINDLE_SOCKET"] = (box / "nobody-listens.sock").string();
        return WorkerProcess({builtQuindle(), "setup-worker"}, e);
    }

    const std::string annaPassword = "anna & <co>";  // escaped in every property list
    const std::string zoriPassword = "lamp river quiet stone maple cloud";
    const std::string key = "ABCD-EFGH-JKLM-NPQR-STUV-WX23";
};

TEST_F(WorkerConfirmTest, WithoutSettingsNothingIsChecked) {
    // The request is otherwise usable, so the missing settings alone must cause the refusal, and
    // it must come before the password is looked at.
    for (const std::string op : {"confirmHere", "fileVaultEnable", "newRecoveryKey"})
        EXPECT_EQ(ask({{"op", op}, {"password", zoriPassword}}), failed("not installed")) << op;
    EXPECT_TRUE(daemon.requests().empty());
    // The list of tool calls does not even exist, which shows that no tool was run.
    EXPECT_FALSE(std::filesystem::exists(box / "sim/calls"));
}

TEST_F(WorkerConfirmTest, ARequestWithoutASecretSaysWhatToType) {
    store(unlinked());
    // A "password" member selects the in-person wording even when it is blank or a number, and it
    // wins over a complete "kind" and "typed" pair, as in the fourth row. Without it, an absent,
    // blank or unknown kind of secret gets the general wording. The kind is matched with its
    // capitals, so "RecoveryKey" is refused.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"password", "   "}}, "Type the password your Zorivode was shown."},
        {{{"password", ""}}, "Type the password your Zorivode was shown."},
        {{{"password", 7}}, "Type the password your Zorivode was shown."},
        {{{"password", " \n"}, {"kind", "password"}, {"typed", zoriPassword}}, "Type the password your Zorivode was shown."},
        {Json::object(), "Type the password or the recovery key."},
        {{{"kind", "password"}}, "Type the password or the recovery key."},
        {{{"kind", "password"}, {"typed", " \n "}}, "Type the password or the recovery key."},
        {{{"kind", "pin"}, {"typed", "1234"}}, "Type the password or the recovery key."},
        {{{"kind", "RecoveryKey"}, {"typed", key}}, "Type the password or the recovery key."},
    };
    // The pair is copied, not referenced, because the operation name is added to the request and
    // the table is const.
    for (auto [request, text] : cases) {
        request["op"] = "confirmHere";
        EXPECT_EQ(ask(request), failed(text)) << request.dump();
    }
    EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(WorkerConfirmTest, InPersonTheRightPasswordTellsTheDaemon) {
    store(unlinked());
    // Five of the six words are not enough, and in the next request a single capital letter is
    // enough to fail.
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"password", "lamp river quiet stone maple"}}),
              failed("That isn't the password. Check each word and try again."));
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"password", "Lamp river quiet stone maple cloud"}}),
              failed("That isn't the password. Check each word and try again."));
    EXPECT_TRUE(daemon.requests().empty());

    // White space around the password is dropped before the comparison, so a leading space and a
    // trailing line break do no harm.
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"password", " " + zoriPassword + "\n"}}),
              done("Confirmed. You're a standard user now."));
    // Comparing the whole list proves that the two wrong tries sent nothing and that the daemon
    // hears which kind was handed over, not the password itself.
    EXPECT_EQ(daemon.requests(), (std::vector<StandInDaemon::Words>{{"handedOver", "password"}}));
    EXPECT_TRUE(logged("Zorivode confirmed the administrator password at this Mac"));

    // From here the password is right but the daemon refuses. Its own words must appear inside the
    // answer, and the confirmation must not be reported as done.
    daemon.answer([](const auto&) { return Reply{false, "Nothing waits for that"}; });
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"password", zoriPassword}}),
              failed("Quindle didn't take it: Nothing waits for that. Is Quindle running?"));
    // With nobody listening there is no reason to quote, so the sentence closes without the colon
    // and the daemon's words.
    auto alone = withoutDaemon();
    EXPECT_EQ(alone.ask({{"op", "confirmHere"}, {"password", zoriPassword}}),
              failed("Quindle didn't take it. Is Quindle running?"));
    expectKept(zoriPassword);
}

TEST_F(WorkerConfirmTest, AHandedOverPasswordIsCheckedExactly) {
    store(unlinked());
    // Spaces inside the password count: the third entry differs only by a doubled space after the
    // first word.
    for (const std::string typed : {"lamp river quiet stone maple", "LAMP RIVER QUIET STONE MAPLE CLOUD",
                                    "lamp  river quiet stone maple cloud"}) {
        EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "password"}, {"typed", typed}}),
                  failed("That is not the Zorivode password. It must match exactly, spaces and small letters included."))
            << typed;
    }
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "password"}, {"typed", zoriPassword}}),
              done("Confirmed on this Mac."));
    // On an unlinked Mac this form of confirmation ends at the Mac: neither daemon nor service
    // hears of it, unlike the in-person form, which tells the daemon.
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(WorkerConfirmTest, OnALinkedMacTheServiceIsTold) {
    store(linked());
    service.answer("POST", "/v1/secrets/confirmed", {200, "{}"});
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "password"}, {"typed", zoriPassword}}),
              done("Confirmed: your Zorivode has the password."));
    // The body is compared whole, so it may name the kind of secret but must not carry the
    // password.
    EXPECT_EQ(bodyOf("/v1/secrets/confirmed"), (Json{{"kind", "password"}}));
    EXPECT_TRUE(logged("Zorivode password confirmed by the Zorivode at the Mac"));

    // The same right password now meets a failing service. The answer is a failure, yet it says
    // the password was right and quotes the service's "error" text.
    service.answer("POST", "/v1/secrets/confirmed", {503, R"({"error":"down for upkeep"})"});
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "password"}, {"typed", zoriPassword}}),
              failed("It is right, but the service did not take the confirmation: down for upkeep. Try again in a "
                     "moment."));
    expectKept(zoriPassword);
}

TEST_F(WorkerConfirmTest, ARecoveryKeyIsCheckedAsFileVaultWritesIt) {
    store(unlinked());
    fileVaultWithKey(key);
    // Spaces are removed and letters raised before the comparison, so this becomes exactly the
    // planted key.
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "recoveryKey"}, {"typed", "abcd - efgh - jklm - npqr - stuv - wx23"}}),
              done("Confirmed on this Mac."));
    // The first entry differs in its last digit. The second has the right characters without
    // dashes, and these are not put back for the person.
    for (const std::string typed : {"ABCD-EFGH-JKLM-NPQR-STUV-WX24", "ABCDEFGHJKLMNPQRSTUVWX23"}) {
        EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "recoveryKey"}, {"typed", typed}}),
                  failed("That key was not accepted. Check each group."))
            << typed;
    }
    // "&" and "<" are escaped, so the check tool reads the list and compares the key itself.
    fileVaultWithKey("AB&C<D&LT;");
    // Raised to capitals, this equals the planted key, with "&LT;" as four plain characters of it.
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "recoveryKey"}, {"typed", "ab&c<d&lt;"}}),
              done("Confirmed on this Mac."));
    // This could match only if the "&LT;" in the key were wrongly unescaped into "<", so it must
    // fail.
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "recoveryKey"}, {"typed", "ab&c<d<"}}),
              failed("That key was not accepted. Check each group."));

    // The linked settings replace the unlinked ones between two requests, and the next answer has
    // to follow the new ones.
    store(linked());
    fileVaultWithKey(key);
    service.answer("POST", "/v1/secrets/confirmed", {200, "{}"});
    EXPECT_EQ(ask({{"op", "confirmHere"}, {"kind", "recoveryKey"}, {"typed", key}}),
              done("Confirmed: your Zorivode has the recovery key."));
    EXPECT_EQ(bodyOf("/v1/secrets/confirmed"), (Json{{"kind", "recoveryKey"}}));
    EXPECT_TRUE(logged("recovery key confirmed by the Zorivode at the Mac"));
    expectKept(key);
}

// ---- FileVault --------------------------------------------------------------------------------

TEST_F(WorkerConfirmTest, FileVaultEnableActsForTheProtectedUserAndShowsTheKeyOnce) {
    store(unlinked());
    // The password lacks only its last ">", so a comparison that lost characters to the escaping
    // would let it through.
    EXPECT_EQ(ask({{"op", "fileVaultEnable"}, {"user", ""}, {"password", "anna & <co"}}),
              failed("FileVault was not turned on. Check the password, or do it in System Settings."));
    // An empty user stands for the protected user, which the recorded call below confirms by
    // naming anna.
    Json reply = ask({{"op", "fileVaultEnable"}, {"user", ""}, {"password", annaPassword}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["text"], "Done.");
    EXPECT_EQ(reply["key"], recoveryKey());
    EXPECT_EQ(box.read("sim/filevault"), "on\n");
    const auto all = calls();
    // The arguments are compared as a whole, so the password cannot be among them. The call may
    // stand anywhere in the list, since other tools may run around it.
    EXPECT_NE(std::find(all.begin(), all.end(),
                        std::vector<std::string>{"fdesetup", "enable", "-user", "anna", "-inputplist", "-outputplist"}),
              all.end());
    EXPECT_TRUE(logged("FileVault turned on; key shown once"));
    // The key belongs in the answer alone. The log line above says that it was shown, and this
    // makes sure it does not say which key.
    expectKept(reply["key"]);
    expectKept(annaPassword);

    // Once on, it cannot be turned on again.
    EXPECT_EQ(ask({{"op", "fileVaultEnable"}, {"user", "anna"}, {"password", annaPassword}}),
              failed("FileVault was not turned on. Check the password, or do it in System Settings."));
}

TEST_F(WorkerConfirmTest, FileVaultNamesOnlyAccountsThatCannotReadAsOptions) {
    store(unlinked());
    // The first name would read as an option, the second holds a space and the third is a path.
    for (const std::string user : {"-verbose", "a b", "../anna"}) {
        EXPECT_EQ(ask({{"op", "fileVaultEnable"}, {"user", user}, {"password", annaPassword}})["ok"], false) << user;
        EXPECT_EQ(ask({{"op", "newRecoveryKey"}, {"user", user}, {"password", annaPassword}})["ok"], false) << user;
    }
    // All six requests must be refused before the first tool runs, not by a tool that rejects the
    // name.
    EXPECT_FALSE(std::filesystem::exists(box / "sim/calls"));
}

TEST_F(WorkerConfirmTest, ANewRecoveryKeyOnAnUnlinkedMacIsShownOnce) {
    store(unlinked());
    EXPECT_EQ(ask({{"op", "newRecoveryKey"}, {"password", annaPassword}}),
              failed("fdesetup did not complete; the recovery key is unchanged. Check the password."))
        << "FileVault is off";
    fileVaultWithKey(key);
    // This is a real password on this Mac, but not anna's, so the tool refuses and the old key
    // must stay in place.
    EXPECT_EQ(ask({{"op", "newRecoveryKey"}, {"user", "anna"}, {"password", zoriPassword}}),
              failed("fdesetup did not complete; the recovery key is unchanged. Check the password."));
    EXPECT_EQ(recoveryKey(), key);

    // Leaving the user out works like naming anna. The key in the answer must differ from the
    // planted one and equal the one now in force.
    Json reply = ask({{"op", "newRecoveryKey"}, {"password", annaPassword}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["text"], "Done.");
    EXPECT_NE(reply["key"], key);
    EXPECT_EQ(reply["key"], recoveryKey());
    EXPECT_TRUE(logged("FileVault recovery key replaced; key shown once"));
    EXPECT_TRUE(daemon.requests().empty());

    // The tool says it worked but prints no key.
    refuse("exit 0: fdesetup changerecovery");
    // A zero exit status alone is not success: without a key to show, the answer is the same as
    // for a failed run.
    EXPECT_EQ(ask({{"op", "newRecoveryKey"}, {"password", annaPassword}}),
              failed("fdesetup did not complete; the recovery key is unchanged. Check the password."));
}

TEST_F(WorkerConfirmTest, ANewRecoveryKeyOnALinkedMacGoesToTheDaemon) {
    store(linked());
    fileVaultWithKey(key);
    // The whole answer is compared, so the new key cannot be in it. On a linked Mac the person at
    // the screen is only told where it goes.
    EXPECT_EQ(ask({{"op", "newRecoveryKey"}, {"password", annaPassword}}),
              done("Done. The recovery key is on its way to your Zorivode's page."));
    // The key itself travels in the third word, so this request to the daemon is the one place
    // where it is expected.
    EXPECT_EQ(daemon.requests(), (std::vector<StandInDaemon::Words>{{"handover", "recoveryKey", recoveryKey(), ""}}));
    EXPECT_TRUE(logged("FileVault recovery key replaced; the recovery key goes to the Zorivode's page"));
    expectKept(recoveryKey());

    // The tool has already replaced the key when the daemon refuses, so the change cannot be taken
    // back and the answer has to say that the new key is in force.
    daemon.answer([](const auto&) { return Reply{false, "busy"}; });
    EXPECT_EQ(ask({{"op", "newRecoveryKey"}, {"password", annaPassword}}),
              failed("The key is in force but Quindle did not take it; make another with the daemon running."));
    EXPECT_NE(worker().err().find("  Quindle did not take the recovery key: busy."), std::string::npos);
    // Read again here, because the second request has made another key than the one looked for
    // above.
    expectKept(recoveryKey());
}

}  // namespace
}  // namespace quindle::test
