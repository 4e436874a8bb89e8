#pragma once
// The wizard as a program on a pseudo-terminal, against the simulated Mac (SetupRoot.h), the
// loopback stand-in service and, where a test starts one, a stand-in daemon. Its pauses are
// noted in <root>/pauses instead of waited (tests/quindle/setup/wizard).

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "PtyProgram.h"
#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "StandInService.h"
#include "base/Json.h"
#include "rules/Settings.h"
#include "TestPaths.h"

namespace quindle::test {

inline const std::string wizardProgram = std::string(quindle::test::binDir()) + "/tests/quindle-setup-wizard";
inline const std::string standinTool = std::string(quindle::test::standinsDir()) + "/quindle-standin";

class WizardTest : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        box.write("Library/quindle/quindle.log", "");
        box.write("sim/computer-name", "Mia's MacBook\n");
        account("mia", 501, "Mia Park");
        account("guardian", 502, "The Zorivode");
        list("admins", "guardian");
        list("hidden", "guardian");
        settings = Settings::defaults("mia");
        settings.guardianService.baseURL = service.baseURL();
    }

    void writeSettings() { box.write("Library/quindle/settings.json", settings.json()); }
    Settings saved() { return Settings::parse(box.read("Library/quindle/settings.json")); }

    /// A registered Mac whose Member and Zorivode are as given.
    void registered(const std::string& memberStatus, const std::string& status = "",
                    const std::string& guardianEmail = "") {
        GuardianLink& link = settings.guardianService;
        link.installID = "i1";
        link.installKey = "k1";
        link.memberEmail = "mia@example.com";
        link.memberStatus = memberStatus;
        link.status = status;
        link.guardianEmail = guardianEmail;
        // The service agrees at the start of the run.
        service.answer("GET", "/v1/installs/me",
                       {200, Json{{"memberEmail", link.memberEmail},
                                  {"memberStatus", memberStatus},
                                  {"guardianStatus", status},
                                  {"guardianEmail", guardianEmail}}
                                 .dump()});
    }

    std::unique_ptr<PtyProgram> start(unsigned uid = 0, std::map<std::string, std::string> environment = {}) {
        environment.emplace("COLUMNS", "78");
        environment.emplace("QUINDLE_TEST_PAUSES", (box / "pauses").string());
        return std::make_unique<PtyProgram>(
            std::vector<std::string>{wizardProgram, std::to_string(uid), standinTool}, environment);
    }
    /// Starts as root and passes the introduction.
    std::unique_ptr<PtyProgram> begin() {
        writeSettings();
        auto wizard = start();
        EXPECT_TRUE(wizard->expect("Handing the keys to a Zorivode")) << wizard->output();
        EXPECT_TRUE(wizard->expect("Press Enter to begin.")) << wizard->output();
        wizard->typeLine("");
        return wizard;
    }
    /// Answers a prompt once it shows.
    static void at(PtyProgram& wizard, std::string_view prompt, std::string_view typed) {
        ASSERT_TRUE(wizard.expect(prompt)) << "waiting for: " << prompt << "\n" << wizard.output();
        wizard.typeLine(typed);
    }
    /// Until `text` shows, passes every pause and declines every question (Enter for a default
    /// no, "n" for a default yes), or with `ended` answers each with the end of input; whether
    /// it showed.
    static bool through(PtyProgram& wizard, std::string_view text, bool ended = false) {
        for (;;) {
            const int seen = wizard.expectAny({text, "Press Enter to continue.", "[y/N] ", "[Y/n] "});
            if (seen <= 0) return seen == 0;
            if (ended) {
                wizard.endInput();
            } else {
                wizard.typeLine(seen == 3 ? "n" : "");
            }
        }
    }
    /// Through the pages and the summary to the end; the exit status.
    static int toTheEnd(PtyProgram& wizard) {
        EXPECT_TRUE(through(wizard, "Setup is finished. Run it again any time; steps already done are skipped."))
            << wizard.output();
        return wizard.finish();
    }

    /// Steps past the Member and Zorivode pages of a Mac that has no link.
    static void pastStepOne(PtyProgram& wizard) {
        at(wizard, "Your name [", "");
        at(wizard, "Your email address: ", "");
        at(wizard, "Press Enter to continue.", "");
        at(wizard, "Press Enter to continue.", "");
    }
    /// Types a secret once its prompt shows and the echo is off.
    static void secretAt(PtyProgram& wizard, std::string_view prompt, std::string_view typed) {
        ASSERT_TRUE(wizard.expect(prompt)) << "waiting for: " << prompt << "\n" << wizard.output();
        ASSERT_TRUE(wizard.waitForEcho(false));
        wizard.typeLine(typed);
    }
    /// The line that follows `before` on the screen (without its line end); empty when it did not show.
    static std::string lineAfter(PtyProgram& wizard, std::string_view before) {
        if (!wizard.expect(before)) return "";
        const size_t start = wizard.output().size() - wizard.rest().size();
        if (!wizard.expect("\r\n")) return "";
        const size_t end = wizard.output().size() - wizard.rest().size() - 2;
        return wizard.output().substr(start, end - start);
    }
    /// What the screen shows from the previous match up to and with `text`; empty when it did not show.
    static std::string upTo(PtyProgram& wizard, std::string_view text) {
        const size_t start = wizard.output().size() - wizard.rest().size();
        if (!wizard.expect(text)) return "";
        return wizard.output().substr(start, wizard.output().size() - wizard.rest().size() - start);
    }
    /// Takes the account off the simulated Mac.
    void withoutAccount(const std::string& name) {
        for (const char* file : {"private/etc/passwd", "sim/users", "sim/admins", "sim/hidden", "sim/tokens"}) {
            std::string kept;
            for (const auto& line : lines(file))
                if (line != name && line.rfind(name + ":", 0) != 0) kept += line + "\n";
            box.write(file, kept);
        }
        std::filesystem::remove(box / ("private/var/db/dslocal/nodes/Default/users/" + name));
    }
    /// The pauses the wizard took, in seconds.
    std::vector<std::string> pausesTaken() { return lines("pauses"); }

    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (auto& line : lines("Library/quindle/quindle.log")) out.push_back(line.substr(line.find("  setup: ") + 9));
        return out;
    }
    std::vector<StandInService::Request> requests(const std::string& method, const std::string& path) {
        std::vector<StandInService::Request> out;
        for (auto& r : service.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }
    static size_t count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
        return n;
    }

    StandInService service;
    Settings settings;
};

}  // namespace quindle::test
