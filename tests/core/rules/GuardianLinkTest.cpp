// The Mac's link record: its computed states, which the engine and the set-up ask.

#include "rules/GuardianLink.h"

#include <gtest/gtest.h>

namespace quindle {
namespace {

// Builds a link the way a stored record is read, through `decode`, with dates counted from 2001.
// Fields missing from the text keep their defaults, so each row below needs to name only what
// matters to it.
GuardianLink read(const char* text) {
    GuardianLink link;
    decode(json::parse(text), link, {{}, DateEpoch::since2001});
    return link;
}

TEST(GuardianLinkStates, EachStateNeedsARegisteredLink) {
    const std::string escrow = std::string(escrowGuardianEmail);
    // Each row pairs a record with the five answers expected of it. A link is set only when
    // `installID` and `installKey` are both present and not empty; without that, the other four
    // stay false whatever the statuses say. Status words match by exact case, so "Invited" isn't
    // an invitation. Escrow needs the escrow address and an accepted status: the same address
    // while only invited gives false.
    const struct {
        std::string json;
        bool isSet, isAccepted, isInvited, memberVerified, isEscrow;
    } rows[] = {
        {"{}", false, false, false, false, false},
        {R"({"installID":"i"})", false, false, false, false, false},
        {R"({"installKey":"k"})", false, false, false, false, false},
        {R"({"installID":"i","installKey":"k"})", true, false, false, false, false},
        {R"({"installID":"i","status":"accepted","memberStatus":"verified"})", false, false, false, false, false},
        {R"({"installID":"i","installKey":"k","status":"accepted"})", true, true, false, false, false},
        {R"({"installID":"i","installKey":"k","status":"invited"})", true, false, true, false, false},
        {R"({"installID":"i","installKey":"k","status":"Invited"})", true, false, false, false, false},
        {R"({"installID":"i","installKey":"k","status":"invited","guardianEmail":")" + escrow + "\"}", true, false, true,
         false, false},
        {R"({"installID":"i","installKey":"k","status":"accepted","guardianEmail":")" + escrow + "\"}", true, true,
         false, false, true},
        {R"({"installID":"i","installKey":"k","memberStatus":"verified"})", true, false, false, true, false},
        {R"({"installID":"i","installKey":"k","memberStatus":"unverified"})", true, false, false, false, false},
        {R"({"installID":"","installKey":"k","memberStatus":"verified","status":"invited"})", false, false, false, false,
         false},
    };
    for (const auto& row : rows) {
        // The row's JSON is added to each failure message, because the line number is the same for
        // every row.
        const GuardianLink link = read(row.json.c_str());
        EXPECT_EQ(link.isSet(), row.isSet) << row.json;
        EXPECT_EQ(link.isAccepted(), row.isAccepted) << row.json;
        EXPECT_EQ(link.isInvited(), row.isInvited) << row.json;
        EXPECT_EQ(link.memberVerified(), row.memberVerified) << row.json;
        EXPECT_EQ(link.isEscrow(), row.isEscrow) << row.json;
    }
}

// Unlike the states above, this one doesn't ask for a registered link: no install fields are set
// here. It needs a contact, and both an empty status and "named" count as active; "declined" ends
// it.
TEST(GuardianLinkStates, AContactCountsUntilItDeclinesWhateverTheRegistration) {
    GuardianLink link;
    EXPECT_FALSE(link.contactActive());
    link.contact = "sam@example.com";
    EXPECT_TRUE(link.contactActive());
    link.contactStatus = "named";
    EXPECT_TRUE(link.contactActive());
    link.contactStatus = "declined";
    EXPECT_FALSE(link.contactActive());
}

}  // namespace
}  // namespace quindle
