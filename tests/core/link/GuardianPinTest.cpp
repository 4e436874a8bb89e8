// The Zorivode PIN: which PINs can be chosen, how wrong tries count and lock, and its stored form.

#include "link/GuardianPin.h"

#include <regex>

#include <gtest/gtest.h>

namespace quindle {
namespace {

// A fixed clock makes every lock time below exact: a lock of 900 seconds ends at 1772000900, the
// number the JSON test expects.
const Date kNow = Date::since1970(1772000000);
constexpr const char* kSalt = "s4lt";

// Gives a record with a PIN already set. `set` returns an error text, or nothing when it succeeds,
// so EXPECT_FALSE here means the PIN was taken. No old PIN is passed because a new record has none
// to prove.
GuardianPin withPin(const char* pin = "123456") {
    GuardianPin record;
    EXPECT_FALSE(record.set(pin, std::nullopt, kNow, kSalt));
    return record;
}

// Length alone doesn't decide: digits outside ASCII are refused too, both alone and mixed with
// ASCII ones. `kept` answers with nothing, while `set` answers with the text to show.
TEST(GuardianPinForm, OnlySixAsciiDigitsAreKept) {
    for (const char* pin : {"12345", "1234567", "12345a", "123 45", "", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6",
                            "12345\xD9\xA6", "１２３４５６"}) {
        EXPECT_FALSE(GuardianPin::kept(pin, kSalt)) << pin;
        GuardianPin record;
        EXPECT_EQ(record.set(pin, std::nullopt, kNow, kSalt), "Choose 6 digits.");
        // A refused choice leaves the record equal to a new one, with no stored form and no try
        // counted.
        EXPECT_EQ(record, GuardianPin{});
    }
    // The leading zero must survive, so the PIN is handled as text and not as a number.
    const auto stored = GuardianPin::kept("012345", kSalt);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::regex_match(*stored, std::regex("s4lt:[0-9a-f]{64}"))) << *stored;
}

TEST(GuardianPinForm, TheDigestIsPbkdf2WithTheSalt) {
    // PBKDF2-HMAC-SHA256, 600 000 rounds, password "123456", salt "s4lt" (worked out separately
    // with OpenSSL's kdf tool).
    EXPECT_EQ(GuardianPin::hashIterations, 600000);
    const std::string digest = GuardianPin::hash("123456", kSalt);
    EXPECT_EQ(digest, "d7bffb927d49b5b14dc06becf9aa4f787638283582" "89e332fa1d317c28d679b8");
    EXPECT_NE(digest, GuardianPin::hash("123456", "other"));
}

TEST(GuardianPinTries, FourWrongThenRightLeavesNoLock) {
    GuardianPin record = withPin();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record.check("000000", kNow), "That's not the PIN.");
    EXPECT_EQ(record.tries, 4);
    EXPECT_FALSE(record.check("123456", kNow));
    EXPECT_EQ(record.tries, 0);
    EXPECT_FALSE(record.lockedUntil);
}

TEST(GuardianPinTries, TheFifthWrongTryLocksForFifteenMinutes) {
    GuardianPin record = withPin();
    for (int i = 0; i < 4; ++i) record.check("000000", kNow);
    EXPECT_EQ(record.check("000000", kNow),
              "That's not the PIN. Too many wrong tries, so it's locked for 15 minutes.");
    // The count goes back to 0 as the lock is set; from here `lockedUntil` does the refusing.
    EXPECT_EQ(record.tries, 0);
    EXPECT_EQ(record.lockedUntil, kNow + 900);

    const GuardianPin locked = record;
    // Even the right PIN is refused during the lock. The minutes left are rounded up: 900 - 61 =
    // 839 seconds gives 14, and the single second left at 899 gives 1.
    EXPECT_EQ(record.check("123456", kNow + 61), "Too many wrong tries. Try again in 14 minutes.");
    EXPECT_EQ(record, locked);
    // Changing the PIN obeys the same lock, even with the right old PIN.
    EXPECT_EQ(record.set("654321", "123456", kNow + 899, kSalt), "Too many wrong tries. Try again in 1 minutes.");

    // An expired lock stays until the next right PIN, and refuses nothing.
    EXPECT_EQ(record.check("000000", kNow + 900), "That's not the PIN.");
    EXPECT_EQ(record.lockedUntil, kNow + 900);
    EXPECT_FALSE(record.check("123456", kNow + 901));
    EXPECT_FALSE(record.lockedUntil);
}

TEST(GuardianPinChange, NeedsTheOldPin) {
    GuardianPin record = withPin();
    // Leaving out the old PIN once one is set counts as a wrong try, just like giving a wrong one.
    EXPECT_EQ(record.set("654321", std::nullopt, kNow, "new"), "That's not the PIN.");
    EXPECT_EQ(record.tries, 1);
    EXPECT_EQ(record.set("654321", "000000", kNow, "new"), "That's not the PIN.");
    EXPECT_EQ(record.tries, 2);
    EXPECT_FALSE(record.set("654321", "123456", kNow, "new"));
    EXPECT_EQ(record.tries, 0);
    EXPECT_TRUE(record.stored->starts_with("new:"));
    EXPECT_FALSE(record.check("654321", kNow));
}

TEST(GuardianPinCheck, WithoutAUsableStoredForm) {
    GuardianPin none;
    EXPECT_EQ(none.check("123456", kNow), "No PIN is set yet.");
    // The stored form is the salt, a colon and the digest. Without the colon the record is treated
    // as having no PIN, and the attempt isn't counted.
    GuardianPin noColon;
    noColon.stored = "abc";
    EXPECT_EQ(noColon.check("123456", kNow), "No PIN is set yet.");
    EXPECT_EQ(noColon.tries, 0);
}

TEST(GuardianPinFirst, WaitsOnlyAfterTheFirstHour) {
    EXPECT_FALSE(GuardianPin::firstPinWaits(std::nullopt, kNow));
    // The hour is inclusive: 3600 seconds don't wait, 3600.5 do. A missing start, or one later
    // than now, doesn't wait either.
    EXPECT_FALSE(GuardianPin::firstPinWaits(kNow, kNow + 3600));
    EXPECT_TRUE(GuardianPin::firstPinWaits(kNow, kNow + 3600.5));
    EXPECT_FALSE(GuardianPin::firstPinWaits(kNow, kNow - 10));
}

TEST(GuardianPinJson, RoundTripsAndNeedsTries) {
    GuardianPin record;
    record.stored = "s:" + std::string(64, 'a');
    record.tries = 3;
    record.lockedUntil = kNow + 900;
    const JsonContext ctx;
    const Json written = toJson(record, ctx);
    EXPECT_EQ(written, Json::parse(R"({"stored":"s:)" + std::string(64, 'a') + R"(","tries":3,"lockedUntil":1772000900})"));
    GuardianPin back;
    decode(written, back, ctx);
    EXPECT_EQ(back, record);

    // Unset optional fields are left out, but `tries` is written even at 0, since decoding throws
    // without it.
    EXPECT_EQ(toJson(GuardianPin{}, ctx), Json::parse(R"({"tries":0})"));
    GuardianPin out;
    EXPECT_THROW(decode(Json::parse(R"({"stored":"s:x"})"), out, ctx), JsonError);
    EXPECT_THROW(decode(Json::parse(R"({"tries":"1"})"), out, ctx), JsonError);
    EXPECT_THROW(decode(Json::parse("[]"), out, ctx), JsonError);
}

}  // namespace
}  // namespace quindle
