/*
 * Pins how the whole state is written to its JSON file and read back. A new state writes only the
 * required keys; the optional ones appear once they hold a value. Most tests start from
 * newStateBytes, from fullState or from withKey, which swaps one key of a new state, then parse
 * the result and compare whole states. Damage is handled at two levels: a wrong type at the top
 * fails the file with JsonError, while a bad entry in the queue, the hand-overs or the account
 * outbox is left out and noted. Neither errors nor notes may quote a secret.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "base/Digest.h"
#include "state/State.h"

using namespace quindle;

namespace {

// Compared byte for byte, so indentation, the spaces around the colons and the key order count
// too. Keys sort by byte value, which puts "breakWarned" before "breaksWereOn".
constexpr const char* newStateBytes = R"({
  "adminOpen" : false,
  "adminPassword" : "",
  "adminReason" : "",
  "adminUID" : 0,
  "adminUsed" : 0,
  "adminWarned" : false,
  "breakEnforcing" : false,
  "breakIntervals" : [],
  "breakWarned" : false,
  "breaksWereOn" : false,
  "day" : "",
  "dnsSaved" : {},
  "dnsUpstreams" : [],
  "frozenApps" : [],
  "lockReasons" : [],
  "nextChangeID" : 1,
  "queue" : [],
  "screenLocked" : false,
  "totalUsed" : 0,
  "used" : {},
  "warned" : false
})";

Date at(double seconds) { return Date::since1970(seconds); }

// The id alone tells two of these reports apart, which is enough to see which one was kept when an
// entry is dropped.
AccountReport report(std::string id) {
    AccountReport r;
    r.kind = "close";
    r.id = std::move(id);
    r.at = at(1767225600);
    r.set = "News";
    r.dayKey = "2026-01-01";
    r.weekKey = "2025-12-29";
    r.earnedKey = "2026-01-01";
    return r;
}

/// A state with every field holding a value, nested records included.
State fullState() {
    // The optional keys that have tests of their own, such as waitClock, guardianUID and
    // listsFetched, stay unset here. Those tests add them on top and expect 77, 74 and 72 keys
    // against the 71 of this state, so setting one more top-level key here shifts all four counts.
    State s;
    s.day = "2026-01-01";
    s.used = {{"News", 2}, {"a/b", 1}};
    s.totalUsed = 1200;
    // Goes through the setter because the stored field must be absent, not empty, when there is
    // nothing to keep.
    s.setBudgetUsed({{"News", 600}});
    s.budgetWeek = "2025-12-29";
    s.openSet = "News";
    s.openEnd = at(1767226500.5);
    s.openStart = at(1767225600.25);
    s.warned = true;
    s.pendingSet = "Games";
    s.pendingAt = at(1767225700);
    s.openReason = "reading the paper";
    s.cooldownUntil = at(1767230000);
    s.hostsOpenSet = "legacy";
    s.adminUsed = 2;
    s.adminOpen = true;
    s.adminEnd = at(1767227400);
    s.adminPendingAt = at(1767225000);
    s.adminWarned = true;
    // The largest unsigned 32-bit value, and below it the smallest and largest signed process ids,
    // show that no number is narrowed or loses its sign on the way.
    s.adminUID = std::numeric_limits<uint32_t>::max();
    s.frozenApps = {{std::numeric_limits<int32_t>::min(), "com.example.low"}, {4242, "com.example.game"},
                    {std::numeric_limits<int32_t>::max(), "com.example.high"}};
    s.adminPassword = "pa/ss word";
    s.adminReason = "install printer";
    s.adminStart = at(1767225600);
    s.baseline = Baseline{{{"/etc/hosts", KeptFile{0644u, 20, digest::sha256Hex("127.0.0.1 localhost\n"), std::nullopt}}},
                          {{"quindle", "me ALL\n"}}, {"guardian"}, {"guardian", "me"}, "print", true};
    s.lockedUntil = at(1767830400);
    // The words here must not contain "null", since the round-trip test searches the whole text
    // for it.
    s.lockReasons = {"the hosts file changed", "a new account"};
    s.adminEnding = std::vector<std::string>{"a new account"};
    s.lastBeat = at(1);
    s.lastClock = at(2);
    s.lastTick = at(3);
    s.lastIdleCheck = at(4);
    s.queue = {QueuedChange{1, SettingsChange::SetAccess{"News", 1800}, at(10), at(20), std::nullopt},
               QueuedChange{2, SettingsChange::SetGuardianOnly{}, at(11), at(21), true}};
    s.nextChangeID = 3;
    s.protectedSince = at(5);
    s.dnsBlocked = 77;
    s.leaveRequestedAt = at(6);
    s.leaveAt = at(7);
    s.leaveUninstall = false;
    s.adminStrippedAt = at(8);
    s.guardianMade = true;
    s.setHandOvers({HandOver{"password", "hunter2-secret", "guardian", at(9), at(10), true},
                    HandOver{"recoveryKey", "ABCD-EFGH", "", at(9), std::nullopt, std::nullopt}});
    s.breakIntervals = {Interval{at(100), at(200)}, Interval{at(300), at(400.5)}};
    s.breakWarned = true;
    s.breakGraceAt = at(12);
    s.breakEnforcing = true;
    s.breaksWereOn = true;
    s.breakForcedAt = at(13);
    s.breakLockedAt = at(14);
    s.breakReturns = 2;
    s.breakGraceUntil = at(15);
    s.idleSince = at(16);
    s.humanIdle = 30;
    s.humanIdleAt = at(17);
    s.screenLocked = true;
    s.freezeUntil = at(18);
    s.focusUntil = at(19);
    s.earnedPool = State::EarnedPool{"2026-01-01", 600, 300, "2026-01-01", 2, at(20), at(21), 60, 30};
    s.frontmost = "com.apple.safari";
    s.frontmostAt = at(22);
    s.focusApps = std::map<std::string, int64_t>{{"Xcode", 1200}};
    s.focusTickAt = at(23);
    s.lastFocus = "25 min: Xcode";
    s.browserWarnedAt = std::map<std::string, Date>{{"Google Chrome", at(24)}};
    AccountOpenings account;
    account.rev = 4;
    account.day = "2026-01-01";
    account.open = AccountOpenings::Open{"News", at(25), at(26), "Laptop", "inst-2", "why"};
    s.account = account;
    s.accountOutbox = std::vector<AccountReport>{report("a"), report("b")};
    s.openFromAccount = true;
    s.adminFromAccount = false;
    s.lastReport = at(27);
    s.dnsSaved = {{"Wi-Fi", {"192.168.1.1"}}, {"Ethernet", {"empty"}}};
    s.dnsUpstreams = {"192.168.1.1", "1.1.1.1"};
    return s;
}

// Collects only the top-level names; keys inside nested records don't count towards the totals the
// tests expect.
std::set<std::string> keysOf(const std::string& bytes) {
    std::set<std::string> keys;
    const Json j = json::parse(bytes);
    for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
    return keys;
}

// Returns the message instead of just expecting a throw, so tests can check how it begins and what
// it leaves out. A parse that succeeds gives a fixed text that a test can tell from an error.
std::string parseError(std::string_view bytes) {
    try {
        State::parse(bytes);
    } catch (const JsonError& e) {
        return e.what();
    }
    return "(no error)";
}

/// The new state's bytes with `key` set to the raw JSON `value`.
std::string withKey(const std::string& key, std::string_view value) {
    // All other keys keep the values of a new state, so a failure can only come from the one
    // replaced. The value has to be valid JSON itself, or the helper throws before State::parse is
    // reached.
    Json j = json::parse(State().json());
    j[key] = json::parse(value);
    return json::write(j);
}

}  // namespace

TEST(State, NewStateWritesExactlyTheRequiredKeys) {
    const State s;
    EXPECT_EQ(s.json(), newStateBytes);
    // Equal counts together with each listed key being present mean that the two sets match, as
    // long as requiredKeys repeats no name.
    EXPECT_EQ(keysOf(s.json()).size(), std::size(State::requiredKeys));
    for (auto key : State::requiredKeys) EXPECT_EQ(keysOf(s.json()).count(std::string(key)), 1u) << key;
    EXPECT_EQ(State::parse(s.json()), s);
    EXPECT_EQ(s.nextChangeID, 1);
    EXPECT_TRUE(s.day.empty());
}

TEST(State, FullStateRoundTripsAndRewritesTheSameBytes) {
    const State s = fullState();
    const std::string bytes = s.json();
    EXPECT_EQ(keysOf(bytes).size(), 71u);
    const State back = State::parse(bytes);
    EXPECT_EQ(back, s);
    // Equal states could still differ in their text, so the bytes are compared as well: reading
    // and saving without a change leaves the file as it was.
    EXPECT_EQ(back.json(), bytes);
    EXPECT_EQ(s.json(), bytes);
    // Slashes are escaped, dates are seconds since 1970 with their fractions.
    EXPECT_NE(bytes.find(R"("pa\/ss word")"), std::string::npos);
    EXPECT_NE(bytes.find("\"openEnd\" : 1767226500.5"), std::string::npos);
    // An optional without a value is left out of the file rather than written as null.
    EXPECT_EQ(bytes.find("null"), std::string::npos);
}

TEST(State, TheWaitClockAndTheCountsOfWaitsAreOptionalKeys) {
    State s = fullState();
    s.waitClock = WaitClock(3600.5, 86400);
    s.waitClock->restarts = 1;
    s.waitClock->bootedAt = 1767000000.25;
    s.dayEndCount = 7200;
    s.lockedUntilCount = 608400;
    s.leaveAtCount = 25200.5;
    s.freezeUntilCount = 90000;
    s.guardianLostAt = at(1767225700);
    // This count and the zone below sit inside nested records, so they add nothing to the
    // top-level total: 71 plus the six keys set above gives 77.
    s.queue[0].appliesAtCount = 25200;
    s.baseline->zone = "Europe/London";
    const std::string bytes = s.json();
    EXPECT_EQ(keysOf(bytes).size(), 77u);
    EXPECT_EQ(State::parse(bytes), s);
    EXPECT_NE(bytes.find("\"waitClock\" : {\n    \"bootedAt\" : 1767000000.25,\n    \"elapsed\" : 3600.5,\n"
                         "    \"lastUptime\" : 86400,\n    \"restarts\" : 1\n  }"),
              std::string::npos)
        << bytes;

    // The file of a version without them reads with every one absent.
    const State old = State::parse(fullState().json());
    // Tests for presence, not value: an optional that held 0 would count as true here and fail.
    EXPECT_FALSE(old.waitClock || old.dayEndCount || old.lockedUntilCount || old.leaveAtCount ||
                 old.freezeUntilCount || old.guardianLostAt || old.queue[0].appliesAtCount || old.baseline->zone);

    // A wait clock is read as strictly as any nested record: without its count it fails the file.
    EXPECT_THROW(State::parse(withKey("waitClock", R"({"lastUptime":1})")), JsonError);
    EXPECT_THROW(State::parse(withKey("leaveAtCount", R"("soon")")), JsonError);
    // For an optional key null means absent, so the result equals a new state. A required key set
    // to null fails the file instead.
    EXPECT_EQ(State::parse(withKey("waitClock", "null")), State());
}

TEST(State, TheZorivodesIdentityAndAnOpeningInAWindowAreOptionalKeys) {
    State s = fullState();
    s.openedInWindow = true;
    s.guardianUID = 501;
    s.guardianGeneratedUID = "9F2C-0001";
    const std::string bytes = s.json();
    EXPECT_EQ(keysOf(bytes).size(), 74u);
    EXPECT_EQ(State::parse(bytes), s);
    EXPECT_NE(bytes.find("\"guardianGeneratedUID\" : \"9F2C-0001\""), std::string::npos) << bytes;

    const State old = State::parse(fullState().json());
    // openedInWindow is an optional too, so this also fails if the key were read as present but
    // false.
    EXPECT_FALSE(old.openedInWindow || old.guardianUID || old.guardianGeneratedUID);
    EXPECT_THROW(State::parse(withKey("guardianUID", R"("501")")), JsonError);
    EXPECT_THROW(State::parse(withKey("openedInWindow", "1")), JsonError);
}

TEST(State, TheListsFetchedAreAnOptionalKeyReadStrictly) {
    State s = fullState();
    // The digest of an empty text is still a digest, so a list that was fetched and found empty
    // has a record like any other.
    const std::string emptied = digest::sha256Hex("");
    s.listsFetched = std::map<std::string, State::ListFetch>{
        {"blocklist", {at(1767225600.5), digest::sha256Hex("bet.example\n")}},
        {State::categoryFetchKey("gambling"), {at(1767000000), emptied}},
    };
    const std::string bytes = s.json();
    EXPECT_EQ(keysOf(bytes).size(), 72u);
    EXPECT_EQ(State::parse(bytes), s);
    EXPECT_NE(bytes.find("\"category:gambling\" : {\n      \"at\" : 1767000000,\n      \"sha256\" : \"" + emptied +
                         "\"\n    }"),
              std::string::npos)
        << bytes;

    // A state from before has none; one record more or less, or another time or digest, is
    // another state.
    EXPECT_FALSE(State::parse(fullState().json()).listsFetched);
    // Each function makes one change to a fresh copy, so every part of the record has to take part
    // in equality by itself: a missing entry, the time, the digest and an extra entry.
    for (const auto& change : std::vector<std::function<void(State&)>>{
             [](State& t) { t.listsFetched->erase("blocklist"); },
             [](State& t) { t.listsFetched->at("blocklist").at += 1; },
             [&](State& t) { t.listsFetched->at("blocklist").sha256 = emptied; },
             [](State& t) { t.listsFetched->emplace(State::categoryFetchKey("dating"), t.listsFetched->at("blocklist")); },
         }) {
        State other = s;
        change(other);
        EXPECT_NE(other, s);
    }

    // A record needs both its time and its digest, each of the right type. One bad record fails
    // the whole file here, unlike a bad entry in the queue.
    for (const char* bad : {R"([])", R"({"blocklist":{"at":1}})", R"({"blocklist":{"sha256":"ab"}})",
                            R"({"blocklist":{"at":"soon","sha256":"ab"}})", R"({"blocklist":{"at":1,"sha256":7}})"}) {
        EXPECT_THROW(State::parse(withKey("listsFetched", bad)), JsonError) << bad;
    }
    EXPECT_EQ(State::parse(withKey("listsFetched", "null")), State());
}

TEST(State, MissingRequiredKeysTakeNewStateValues) {
    EXPECT_EQ(State::parse("{}"), State());
    EXPECT_EQ(State::parse(" { } "), State());

    State expected;
    expected.day = "2026-01-01";
    EXPECT_EQ(State::parse(R"({"day":"2026-01-01"})"), expected);

    // The full state has its counter at 3; with the key erased it reads as 1, the value of a new
    // state.
    Json noCounter = json::parse(fullState().json());
    noCounter.erase("nextChangeID");
    EXPECT_EQ(State::parse(json::write(noCounter)).nextChangeID, 1);
}

TEST(State, UnknownKeysAreDroppedOnTheNextWrite) {
    // The unknown key is dropped while reading, so the parsed state already equals a new one and
    // has nothing left to write.
    const State s = State::parse(withKey("comeBackLater", R"({"x":[1,2]})"));
    EXPECT_EQ(s, State());
    EXPECT_EQ(s.json(), newStateBytes);
}

TEST(State, EmptyBudgetAndHandOversAreNeverStored) {
    State s;
    s.setBudgetUsed({});
    s.setHandOvers({});
    EXPECT_FALSE(s.budgetUsedStored.has_value());
    EXPECT_FALSE(s.handOversStored.has_value());
    EXPECT_EQ(s.json(), newStateBytes);

    // The change functions follow the same rule as the setters: once the edit has emptied the map
    // or list, the stored field goes back to absent and its key leaves the file.
    s.changeBudgetUsed([](auto& m) { m["News"] = 60; });
    EXPECT_EQ(s.budgetUsed(), (std::map<std::string, int64_t>{{"News", 60}}));
    s.changeBudgetUsed([](auto& m) { m.erase("News"); });
    EXPECT_FALSE(s.budgetUsedStored.has_value());
    EXPECT_TRUE(s.budgetUsed().empty());

    const HandOver h{"password", "x", "guardian", at(1), std::nullopt, std::nullopt};
    s.setHandOvers({h});
    EXPECT_EQ(s.handOversStored, std::vector<HandOver>{h});
    s.changeHandOvers([](auto& list) { list.clear(); });
    EXPECT_FALSE(s.handOversStored.has_value());

    // A file that holds them empty still reads, and reads the same through the derived fields,
    // yet is not equal to a state where they are absent.
    const State fromFile = State::parse(withKey("budgetUsedStored", "{}"));
    EXPECT_TRUE(fromFile.budgetUsed().empty());
    EXPECT_NE(fromFile, State());
    EXPECT_TRUE(State::parse(withKey("handOversStored", "[]")).handOvers().empty());
}

TEST(State, FrozenAppsAlternateProcessIdAndBundle) {
    State s;
    // The map's keys are numbers, which JSON objects can't have, so it is written as one flat list
    // of key, value, key, value.
    s.frozenApps = {{4242, "com.example.game"}};
    const Json j = json::parse(s.json());
    EXPECT_EQ(json::write(j["frozenApps"], json::Style::compact), R"([4242,"com.example.game"])");
    EXPECT_EQ(State::parse(s.json()), s);

    // When a process id comes twice the later bundle wins, so 1 ends up with "b".
    EXPECT_EQ(State::parse(withKey("frozenApps", R"([1,"a",1,"b"])")).frozenApps,
              (std::map<int32_t, std::string>{{1, "b"}}));
    // The lists fail for an odd length, for a pair in the wrong order, or for 2147483648, one
    // above the largest signed 32-bit number. An object is refused even though its key looks like
    // a process id.
    for (const char* bad : {R"([4242])", R"([4242,"a",7])", R"(["a",4242])", R"([2147483648,"a"])",
                            R"({"4242":"a"})", "null"}) {
        EXPECT_THROW(State::parse(withKey("frozenApps", bad)), JsonError) << bad;
    }
    EXPECT_NE(parseError(withKey("frozenApps", "[1]")).find("odd number"), std::string::npos);
}

TEST(State, AdminUIDHoldsUnsigned32Bits) {
    State s;
    s.adminUID = 4294967295u;
    EXPECT_EQ(State::parse(s.json()).adminUID, 4294967295u);
    // 4294967296 is one past the largest 32-bit value; it must fail rather than wrap round to 0,
    // and -1 must not wrap to the largest.
    EXPECT_THROW(State::parse(withKey("adminUID", "4294967296")), JsonError);
    EXPECT_THROW(State::parse(withKey("adminUID", "-1")), JsonError);
}

TEST(State, BadDocumentsFailWithTheRightReader) {
    // Not a JSON object or array: the JSON reader's error.
    for (std::string_view bytes : {std::string_view(""), std::string_view("7"), std::string_view("\"x\""),
                                   std::string_view("null"), std::string_view("{\"day\":"), std::string_view("true")}) {
        // Finding the text at position 0 means that the message begins with it; what follows may
        // vary with the input.
        EXPECT_EQ(parseError(bytes).rfind("The data isn't valid JSON", 0), 0u) << bytes << ": " << parseError(bytes);
    }
    // An array: the state reader's error.
    EXPECT_EQ(parseError("[]"), "Expected an object at the document, found an array.");
}

TEST(State, WrongTopLevelTypesFailTheWholeFile) {
    // A required key may be missing but not null or of another type. The nested records here, such
    // as a baseline without its files, fail the file too, because only entries of certain lists
    // can be left out one by one.
    const std::pair<const char*, const char*> cases[] = {
        {"used", "null"},
        {"used", "[]"},
        {"day", "3"},
        {"totalUsed", "1.5"},
        {"queue", "{}"},
        {"queue", "null"},
        {"accountOutbox", R"("x")"},
        {"handOversStored", "{}"},
        {"openEnd", R"("tomorrow")"},
        {"guardianMade", "1"},
        {"breakIntervals", R"([{"start":1}])"},
        {"earnedPool", R"({"periodKey":"","earned":0,"sessionsDay":"","sessionsToday":0})"},
        {"baseline", R"({"sudoersDir":{},"admins":[],"accounts":[],"guardianPrint":"","chromeLocked":false})"},
        {"account", R"({"rev":0})"},
        {"budgetUsedStored", R"({"News":"x"})"},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_THROW(State::parse(withKey(key, value)), JsonError) << key << " = " << value;
    }
}

TEST(State, OneBadNestedEntryIsLeftOutAndTheRestKept) {
    Json j = json::parse(fullState().json());
    // Damages one entry in each of three lists, then adds a bare string where a hand-over object
    // belongs, so that the note about it could leak the secret if it quoted the value.
    j["queue"][0].erase("appliesAt");
    j["accountOutbox"][1].erase("weekKey");
    j["handOversStored"][0].erase("createdAt");
    j["handOversStored"].push_back("hunter2-secret");

    std::vector<std::string> dropped;
    const State s = State::parse(json::write(j), &dropped);

    State expected = fullState();
    // Only the damaged entries go; their neighbours keep their order and values. The added string
    // needs no step here, as it never becomes a hand-over.
    expected.queue.erase(expected.queue.begin());
    expected.accountOutbox->pop_back();
    expected.changeHandOvers([](auto& list) { list.erase(list.begin()); });
    EXPECT_EQ(s, expected);

    // Two of the four notes belong to hand-overs. They come in the order queue, hand-overs,
    // account reports, whatever order the damage was done in, and each names the kind of entry.
    ASSERT_EQ(dropped.size(), 4u);
    EXPECT_NE(dropped[0].find("queued change"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[0].find("queue[0]"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[1].find("hand-over"), std::string::npos) << dropped[1];
    EXPECT_NE(dropped[3].find("account report"), std::string::npos) << dropped[3];
    EXPECT_NE(dropped[3].find("weekKey"), std::string::npos) << dropped[3];
    for (const auto& line : dropped) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("pa/ss"), std::string::npos) << line;
    }

    // Without a place for the notes the entries are dropped all the same.
    EXPECT_EQ(State::parse(json::write(j)), expected);
}

TEST(State, SecretsStayOutOfErrors) {
    Json j = json::parse(fullState().json());
    // A hand-over with a bad value would only be left out; the wrong adminReason below is what
    // makes parse throw.
    j["handOversStored"][1]["value"] = 12345;
    j["adminReason"] = 5;  // fails the whole file
    const std::string error = parseError(json::write(j));
    // Without this check the searches below would pass for a parse that raised no error.
    EXPECT_NE(error, "(no error)");
    EXPECT_EQ(error.find("hunter2"), std::string::npos);
    EXPECT_EQ(error.find("pa/ss"), std::string::npos);
}

TEST(State, AFileCutInsideASecretFailsWithoutQuotingIt) {
    const std::string whole = fullState().json();
    // The secrets are spelled as they stand in the file, with the slash escaped, or the search
    // would miss the first one.
    for (std::string_view secret : {"pa\\/ss wo", "hunter2-sec"}) {
        const size_t cut = whole.find(secret);
        ASSERT_NE(cut, std::string::npos) << secret;
        // Ends the text inside the quoted secret, so the reader meets the end of input while it
        // still holds part of it.
        const std::string error = parseError(whole.substr(0, cut + secret.size()));
        EXPECT_EQ(error.rfind("The data isn't valid JSON", 0), 0u) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        // Leaves out the slash, so a quoted piece is found whether it was escaped or not.
        EXPECT_EQ(error.find("ss wo"), std::string::npos) << error;
    }
}

TEST(State, UnwritableTimeFailsTheWrite) {
    State s;
    // JSON has no way to write infinity, so saving has to throw instead of producing a file that
    // can't be read back.
    s.lastTick = at(std::numeric_limits<double>::infinity());
    EXPECT_THROW(s.json(), JsonError);
}

TEST(State, FilledMergesObjectsButNeverArrays) {
    const Json defaults = json::parse(R"({"a":1,"m":{"x":1,"y":2},"l":[1,2],"n":{"z":0}})");
    const Json object = json::parse(R"({"m":{"x":5},"l":[9],"n":null,"extra":true})");
    // Inside "m" the given x stays 5 and the missing y is filled in as 2. The list is taken whole,
    // [9] and not [9,2], a null already there is not replaced by the default, and keys unknown to
    // the defaults stay.
    EXPECT_EQ(State::filled(object, defaults),
              json::parse(R"({"a":1,"m":{"x":5,"y":2},"l":[9],"n":null,"extra":true})"));
}
