// The wizard and what reaches it from outside: the addresses the service gives show escaped on
// every page that names them, and an address longer than the worker takes one is refused before
// anything is sent or stored.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "WizardFixture.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/Time.h"
#include "rules/GuardianLink.h"

namespace quindle::test {
namespace {

/// Addresses a hostile service gives: one that sets the window title, clears the screen and
/// turns on hidden text (by ESC, and by the one-byte C1 introducer) and starts a line of its
/// own; one that makes the rest of its line read reversed.
const std::vector<std::string> hostileAddresses = {
    "mia\x1b]0;owned\x07\x1b[2J\x1b[8m\xc2\x9b" "8m\r\nx@example.com",
    "mia\xe2\x80\xae\xe2\x80\xa8moc.elpmaxe@x",
};

/// What the terminal showed, less the wizard's own sequences (clearing the screen, bold, green
/// and back) and with its line ends as "\n": whatever control is left came from outside.
std::string withoutOwnSequences(const std::string& shown) {
    std::string out;
    for (size_t i = 0; i < shown.size();) {
        bool own = false;
        for (std::string_view sequence : {"\x1b[2J\x1b[3J\x1b[H", "\x1b[1m", "\x1b[32m", "\x1b[0m", "\r\n"}) {
            if (shown.compare(i, sequence.size(), sequence) == 0) {
                if (sequence == "\r\n") out += '\n';
                i += sequence.size();
                own = true;
                break;
            }
        }
        if (!own) out += shown[i++];
    }
    return out;
}

TEST_F(WizardTest, AddressesFromTheServiceReachTheTerminalEscapedOnEveryPage) {
    // When the service says a change of Zorivode waits, and the time it takes effect.
    const int64_t appliesAt = 1'772'600'000;
    const std::string when = Calendar().format(Date::since1970(appliesAt), "EEE d MMM HH:mm");
    auto waiting = [&](const std::string& status, std::string_view successor) {
        return Json{{"guardianStatus", status},
                    {"guardianChange", {{"email", std::string(successor)}, {"appliesAt", appliesAt}}}}
            .dump();
    };
    // What the service says of a confirmed Member's install at the start of the run.
    auto serviceHolds = [&](const std::string& member, std::string_view guardian, const std::string& status) {
        service.answer("GET", "/v1/installs/me",
                       {200, Json{{"memberEmail", member},
                                  {"memberStatus", "verified"},
                                  {"guardianEmail", std::string(guardian)},
                                  {"guardianStatus", status}}
                                 .dump()});
    };
    for (const std::string& address : hostileAddresses) {
        const std::string shown = text::escapedControls(address);
        SCOPED_TRACE(shown);
        struct Page {
            std::string name;
            /// What the service and the settings hold.
            std::function<void()> arrange;
            /// Steps through the Member and Zorivode pages, checking what they show.
            std::function<void(PtyProgram&)> walk;
        };
        const std::vector<Page> pages = {
            {"the Member not yet confirmed",
             [&] {
                 registered("unverified");
                 service.answer("GET", "/v1/installs/me",
                                {200, Json{{"memberEmail", address}, {"memberStatus", "unverified"}}.dump()});
             },
             [&](PtyProgram& wizard) {
                 EXPECT_TRUE(wizard.expect("A code was sent to")) << wizard.output();
                 EXPECT_TRUE(wizard.expect(shown)) << wizard.output();
                 at(wizard, "Use a different address than " + shown + "? [y/N] ", "");
                 at(wizard, "Send a fresh code to " + shown + "? [Y/n] ", "n");
                 at(wizard, "The code from the email (or Enter to do this later): ", "");
             }},
            {"the Zorivode invited",
             [&] {
                 registered("verified", "invited", "zori@example.com");
                 serviceHolds(address, address, "invited");
             },
             [&](PtyProgram& wizard) {
                 EXPECT_TRUE(wizard.expect(shown + ", confirmed\r\n")) << wizard.output();
                 EXPECT_TRUE(wizard.expect(shown)) << wizard.output();
                 EXPECT_TRUE(wizard.expect("was invited but has not accepted yet.")) << wizard.output();
                 at(wizard, "Invite a different Zorivode? [y/N] ", "");
             }},
            {"the Zorivode declined",
             [&] {
                 registered("verified", "declined", "zori@example.com");
                 serviceHolds("mia@example.com", address, "declined");
             },
             [&](PtyProgram& wizard) {
                 EXPECT_TRUE(wizard.expect(shown)) << wizard.output();
                 EXPECT_TRUE(wizard.expect("declined. Ask someone else.")) << wizard.output();
                 at(wizard, "Who holds the keys? [1/2] ", "1");
                 at(wizard, "Zorivode's email address: ", "");
             }},
            {"the Zorivode accepted",
             [&] {
                 registered("verified", "accepted", "zori@example.com");
                 serviceHolds(address, address, "accepted");
             },
             [&](PtyProgram& wizard) {
                 EXPECT_TRUE(wizard.expect(shown + ", confirmed\r\n")) << wizard.output();
                 EXPECT_TRUE(wizard.expect(shown + " has accepted\r\n")) << wizard.output();
             }},
            {"the Zorivode invited, a person named in its place while the change waits",
             [&] {
                 registered("verified", "invited", "zori@example.com");
                 serviceHolds(address, address, "invited");
                 service.answer("POST", "/v1/installs/guardian", {200, waiting("invited", "new@example.com")});
             },
             [&](PtyProgram& wizard) {
                 at(wizard, "Invite a different Zorivode? [y/N] ", "y");
                 at(wizard, "Who holds the keys? [1/2] ", "1");
                 at(wizard, "Zorivode's email address: ", "new@example.com");
                 EXPECT_TRUE(wizard.expect("new@example.com takes over " + when + " unless " + shown +
                                           " objects. They have an email about it.\r\n"))
                     << wizard.output();
             }},
            {"the Zorivode declined, the service named in its place while the change waits",
             [&] {
                 registered("verified", "declined", "zori@example.com");
                 serviceHolds(address, address, "declined");
                 service.answer("POST", "/v1/installs/guardian", {200, waiting("declined", escrowGuardianEmail)});
             },
             [&](PtyProgram& wizard) {
                 at(wizard, "Who holds the keys? [1/2] ", "2");
                 at(wizard, "A contact's email address, or Enter for none: ", "");
                 EXPECT_TRUE(wizard.expect("Quindle takes over " + when + " unless " + shown +
                                           " objects. They have an email about it.\r\n"))
                     << wizard.output();
             }},
            {"the service holding the keys, with a contact",
             [&] {
                 registered("verified", "accepted", std::string(escrowGuardianEmail));
                 settings.guardianService.contact = address;
                 settings.guardianService.contactStatus = "named";
                 serviceHolds(address, escrowGuardianEmail, "accepted");
             },
             [&](PtyProgram& wizard) {
                 EXPECT_TRUE(wizard.expect("Quindle holds the keys; contact " + shown + "\r\n")) << wizard.output();
             }},
        };
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            settings = Settings::defaults("mia");
            settings.guardianService.baseURL = service.baseURL();
            page.arrange();
            auto wizard = begin();
            page.walk(*wizard);
            EXPECT_EQ(toTheEnd(*wizard), 0);
            const std::string screen = withoutOwnSequences(wizard->output());
            EXPECT_TRUE(nothingRaw(screen, Lines::any)) << screen;
            // The summary names the same addresses, escaped as every page does.
            if (page.name != "the Zorivode declined") {
                EXPECT_NE(screen.find("\n  You: " + shown), std::string::npos) << screen;
            }
        }
    }
}

TEST_F(WizardTest, AnAddressOverTheWorkersBoundIsRefusedBeforeAnythingIsSentOrStored) {
    // Addresses of so many bytes, all of them "a" but the domain.
    auto address = [](size_t bytes) { return std::string(bytes - 12, 'a') + "@example.com"; };
    service.answer("POST", "/v1/installs", {200, R"({"installId":"i1","installKey":"k1"})"});
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"invited"})"});
    struct Asked {
        std::string name;
        bool registered;      ///< a Mac whose Member is confirmed, else one with no install
        std::string choice;   ///< the answer to who holds the keys, when the page asks
        std::string prompt;   ///< where the address is typed
        std::string path;     ///< where the service would be sent it
        std::string key;      ///< under which key of the request's body
    };
    const std::vector<Asked> asked = {
        {"the Member's", false, "", "Your email address: ", "/v1/installs", "memberEmail"},
        {"a person's as Zorivode", true, "1", "Zorivode's email address: ", "/v1/installs/guardian", "guardianEmail"},
        {"the contact's", true, "2", "A contact's email address, or Enter for none: ", "/v1/installs/guardian",
         "contact"},
    };
    for (const Asked& a : asked) {
        for (const size_t bytes : {size_t{255}, size_t{3012}, size_t{254}}) {
            SCOPED_TRACE(a.name + ", " + std::to_string(bytes) + " bytes");
            settings = Settings::defaults("mia");
            settings.guardianService.baseURL = service.baseURL();
            if (a.registered) registered("verified", "none");
            const size_t sentBefore = requests("POST", a.path).size();
            auto wizard = begin();
            if (a.registered) {
                at(*wizard, "Who holds the keys? [1/2] ", a.choice);
            } else {
                at(*wizard, "Your name [", "");
            }
            at(*wizard, a.prompt, address(bytes));
            const bool refused = bytes > 254;
            if (refused) {
                EXPECT_TRUE(wizard->expect("  That does not look like an email address.\r\n")) << wizard->rest();
            }
            // A Member registered is asked for the code at once.
            if (!refused && !a.registered) at(*wizard, "The code from the email (or Enter to do this later): ", "");
            EXPECT_EQ(toTheEnd(*wizard), 0);
            const auto sent = requests("POST", a.path);
            if (refused) {
                EXPECT_EQ(sent.size(), sentBefore);
                EXPECT_EQ(saved(), settings);
                continue;
            }
            ASSERT_EQ(sent.size(), sentBefore + 1);
            EXPECT_EQ(Json::parse(sent.back().body).value(a.key, ""), address(bytes));
            const GuardianLink link = saved().guardianService;
            EXPECT_TRUE(link.memberEmail == address(bytes) || link.guardianEmail == address(bytes) ||
                        link.contact == address(bytes));
        }
    }
}

}  // namespace
}  // namespace quindle::test
