// The worker's small readers that need no Mac: text parameters, the e-mail test and the link facts.

#include <gtest/gtest.h>

#include "setup/SetupWorker.h"

namespace quindle::test {
namespace {

// Table tests for three static functions of SetupWorker, called without building a worker: one
// reads a text parameter from JSON, one judges an e-mail address, one turns the settings into the
// facts about the link. The first two run lists of inputs with expected results and print the
// failing input. The last changes one Settings object step by step and calls the function again
// after each change, so its checks depend on their order.
TEST(WorkerParameters, TextParametersAreTrimmedAndAnythingElseIsEmpty) {
    const Json params = {
        {"name", "  alice\n"}, {"flag", true},     {"number", 5},      {"nothing", nullptr},
        {"list", {"alice"}},   {"inner", " a b "}, {"tabs", "\t\r\n"},
    };
    // "missing" is not in the parameters at all, so an absent key must give an empty string, not
    // an exception. "tabs" is present but trims down to nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"name", "alice"}, {"flag", ""},     {"number", ""}, {"nothing", ""},
        {"list", ""},      {"inner", "a b"}, {"tabs", ""},   {"missing", ""},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(SetupWorker::str(params, key), value) << key;
    // Parameters that are an array instead of an object also give empty: "0" is taken as a key,
    // not as the index of "alice".
    EXPECT_EQ(SetupWorker::str(Json::array({"alice"}), "0"), "");
}

TEST(WorkerParameters, AnAddressNeedsOneAtAndADotAfterItAndNoSpaces) {
    // The dot needs text on both sides, so "anna@.com" and "anna@example." fail. The whole string
    // must match: a good address followed by a newline and a second one is refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"anna@example.com", true},
        {"a@b.c", true},
        {"anna.b+tag@mail.example.co.uk", true},
        {"anna@example", false},
        {"anna@.com", false},
        {"anna@x..com", true},  // the pattern asks for no more
        {"anna@example.", false},
        {"@example.com", false},
        {"anna@", false},
        {"anna@@example.com", false},
        {"anna@ex@ample.com", false},
        {"an na@example.com", false},
        {"anna@example.com\nx@y.z", false},
        {"anna\u2003@example.com", false},  // an em space
        {"", false},
    };
    for (const auto& [address, good] : cases) EXPECT_EQ(SetupWorker::looksLikeEmail(address), good) << address;
    // Kept in the settings and said back: no longer than a mail path (254 bytes).
    const std::vector<std::pair<size_t, bool>> lengths = {{242, true}, {243, false}, {3u << 20, false}};
    // The domain part adds 12 bytes, so 242 gives exactly 254 and passes, while 243 gives 255 and
    // fails. The last case, 3 MiB long, must come back as a plain false too.
    for (const auto& [local, good] : lengths) {
        std::string address(local, 'a');
        address += "@example.com";
        EXPECT_EQ(SetupWorker::looksLikeEmail(address), good) << address.size() << " bytes";
    }
}

TEST(WorkerLinkInfo, AnEmptyLinkGivesAllSixFactsFourOfThemEmpty) {
    Settings s = Settings::defaults("anna");
    // The whole object is compared, so a key added to or dropped from the result fails here.
    EXPECT_EQ(SetupWorker::linkInfo(s), (Json{{"memberEmail", ""},
                                              {"memberStatus", ""},
                                              {"guardianEmail", ""},
                                              {"guardianStatus", ""},
                                              {"me", "anna"},
                                              {"guardian", "guardian"},
                                              {"linked", false}}));
    s.guardianService.status = "accepted";
    s.guardianService.guardianEmail = "zori@example.com";
    EXPECT_EQ(SetupWorker::linkInfo(s)["guardianStatus"], "accepted");
    EXPECT_EQ(SetupWorker::linkInfo(s)["guardianEmail"], "zori@example.com");
    // Linked only once registered: both the install's id and its key.
    s.guardianService.installID = "install-1";
    // The status is already "accepted" and the id is set, yet without the key this is still not a
    // link.
    EXPECT_EQ(SetupWorker::linkInfo(s)["linked"], false);
    s.guardianService.installKey = "key-1";
    EXPECT_EQ(SetupWorker::linkInfo(s)["linked"], true);
}

}  // namespace
}  // namespace quindle::test
