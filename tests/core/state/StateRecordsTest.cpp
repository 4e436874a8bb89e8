/*
 * Pins the JSON form of the records that are stored or exchanged: queued changes, hand-overs, the
 * baseline, account reports and account openings. Most tests build a record, compare its exact
 * bytes, then send it through the write and read helpers below and expect an equal record. Stored
 * forms are strict, so a missing required key or a wrong type throws JsonError. The form that
 * comes from the service is lenient instead: fromService replaces or drops what it can't use and
 * answers nullopt only when there is no object at all.
 */
#include <gtest/gtest.h>

#include "base/Digest.h"
#include "link/AccountOpenings.h"
#include "link/AccountReport.h"
#include "state/Baseline.h"
#include "state/HandOver.h"
#include "state/QueuedChange.h"

using namespace quindle;

namespace {

template <class T>
std::string write(const T& value) {
    // Baseline's toJson is called without a context, the others' with one. The branch not taken is
    // discarded for each T, so a record needs only the form it is called with.
    if constexpr (std::is_same_v<T, Baseline>) {
        return json::write(toJson(value), json::Style::compact);
    } else {
        return json::write(toJson(value, JsonContext{}), json::Style::compact);
    }
}

template <class T>
T read(std::string_view text) {
    // Starts from a default value, so a key that decode leaves alone shows up as the default in
    // the comparison.
    T value{};
    decode(json::parse(text), value, JsonContext{});
    return value;
}

QueuedChange accessChange() {
    // The change applies 21600.5 seconds after the request; the half second shows that fractions
    // of a date survive the trip.
    return QueuedChange{3, SettingsChange::SetAccess{"Social", 1800}, Date::since1970(1767225600),
                        Date::since1970(1767247200.5), std::nullopt};
}

}  // namespace

TEST(QueuedChange, JsonRoundTripAndOptionalFlag) {
    QueuedChange q = accessChange();
    EXPECT_EQ(write(q),
              R"({"appliesAt":1767247200.5,"change":{"setAccess":{"seconds":1800,"set":"Social"}},"id":3,)"
              R"("requestedAt":1767225600})");
    EXPECT_EQ(read<QueuedChange>(write(q)), q);

    // Absent and false read alike for the engine, but stay apart in equality.
    QueuedChange withFalse = q;
    // The flag has three states. An explicit false is written and read back as false, so a round
    // trip never turns it into an absent flag.
    withFalse.waitsForGuardian = false;
    EXPECT_NE(withFalse, q);
    EXPECT_EQ(read<QueuedChange>(write(withFalse)), withFalse);
    EXPECT_FALSE(read<QueuedChange>(write(q)).waitsForGuardian.value_or(false));

    // Null gives the same absent flag as a missing key, and the unknown key "x" doesn't stop the
    // read.
    const std::string nullFlag =
        R"({"appliesAt":1,"change":{"setGuardianOnly":{}},"id":1,"requestedAt":0,"waitsForGuardian":null,"x":1})";
    EXPECT_EQ(read<QueuedChange>(nullFlag).waitsForGuardian, std::nullopt);
}

TEST(QueuedChange, TheCountOfItsDelayIsAnOptionalKey) {
    QueuedChange q = accessChange();
    q.appliesAtCount = 21600.25;
    EXPECT_EQ(write(q),
              R"({"appliesAt":1767247200.5,"appliesAtCount":21600.25,"change":{"setAccess":{"seconds":1800,"set":"Social"}},)"
              R"("id":3,"requestedAt":1767225600})");
    EXPECT_EQ(read<QueuedChange>(write(q)), q);
    EXPECT_EQ(read<QueuedChange>(write(accessChange())).appliesAtCount, std::nullopt);
    // Being optional doesn't make the key lenient: when it is present with the wrong type, the
    // whole record fails.
    EXPECT_THROW(read<QueuedChange>(
                     R"({"appliesAt":1,"appliesAtCount":"x","change":{"setGuardianOnly":{}},"id":1,"requestedAt":0})"),
                 JsonError);
}

TEST(QueuedChange, RefusesMissingOrWrongKeys) {
    // In order: no time to apply, no change, an id that isn't whole, a change that names no case,
    // and a flag given as a number.
    for (const char* bad : {
             R"({"change":{"setGuardianOnly":{}},"id":1,"requestedAt":0})",
             R"({"appliesAt":1,"id":1,"requestedAt":0})",
             R"({"appliesAt":1,"change":{"setGuardianOnly":{}},"id":1.5,"requestedAt":0})",
             R"({"appliesAt":1,"change":{},"id":1,"requestedAt":0})",
             R"({"appliesAt":1,"change":{"setGuardianOnly":{}},"id":1,"requestedAt":0,"waitsForGuardian":1})",
         }) {
        EXPECT_THROW(read<QueuedChange>(bad), JsonError) << bad;
    }
}

TEST(HandOver, JsonRoundTrip) {
    HandOver h{"password", "s3cr/et", "guardian", Date::since1970(1767225600), std::nullopt, std::nullopt};
    EXPECT_EQ(write(h), R"({"account":"guardian","createdAt":1767225600,"kind":"password","value":"s3cr\/et"})");
    EXPECT_EQ(read<HandOver>(write(h)), h);
    // Read without "offeredAt": still on its way.
    EXPECT_EQ(read<HandOver>(write(h)).offeredAt, std::nullopt);

    // Both optional members are set here, so the trip covers their written form as well as their
    // absence above.
    h.offeredAt = Date::since1970(1767225660.25);
    h.deferred = true;
    EXPECT_EQ(read<HandOver>(write(h)), h);
    // The first record lacks its value, the second gives its time as text. The empty account is
    // not what fails them, as an account may be empty.
    EXPECT_THROW(read<HandOver>(R"({"account":"","createdAt":1,"kind":"password"})"), JsonError);
    EXPECT_THROW(read<HandOver>(R"({"account":"","createdAt":"1","kind":"password","value":"x"})"), JsonError);
}

TEST(Baseline, JsonRoundTripSetsAndKeptFiles) {
    // The explicit length 8 keeps the zero byte and what follows it; without it the string would
    // end after "root". JSON has no octal, so mode 0755 appears below as 493 and 0644 as 420.
    const KeptFile program{0755u, 8, digest::sha256Hex(std::string("root\0ALL", 8)), std::nullopt};
    const KeptFile empty{0644u, 0, digest::sha256Hex(""), std::nullopt};
    Baseline b{{{"/etc/sudoers", program}, {"/etc/empty", empty}},
               {{"quindle", std::string("me\0ALL", 6)}},
               {"guardian", "admin2"},
               {"me", "guardian"},
               "print",
               true};
    const std::string text = write(b);
    // What identifies each file, never its contents; sudoers.d's contents as Base64.
    EXPECT_NE(text.find(R"("\/etc\/sudoers":{"digest":")" + program.digest + R"(","mode":493,"size":8})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("sudoersDir":{"quindle":"bWUAQUxM"})"), std::string::npos) << text;
    EXPECT_EQ(read<Baseline>(text), b);

    // The name lists are sets: any order reads the same.
    const Baseline reordered = read<Baseline>(
        R"({"accounts":["me","guardian"],"admins":["guardian","admin2"],"chromeLocked":true,"files":{"\/etc\/sudoers":)"
        R"({"digest":")" + program.digest + R"(","mode":493,"size":8},"\/etc\/empty":{"digest":")" + empty.digest +
        R"(","mode":420,"size":0}},"guardianPrint":"print","sudoersDir":{"quindle":"bWUAQUxM"}})");
    EXPECT_EQ(reordered, b);
    EXPECT_EQ(text.find("zone"), std::string::npos);

    // An earlier version kept each file's contents: read as kept files that still carry their
    // bytes (no mode), and written so until their copies are kept.
    const Baseline earlier = read<Baseline>(
        R"({"accounts":["me"],"admins":["guardian"],"chromeLocked":true,)"
        R"("files":{"\/etc\/sudoers":"cm9vdABBTEw=","\/etc\/empty":""},"guardianPrint":"print","sudoersDir":{}})");
    // The digest is worked out from the bytes, so it matches the one of the file kept without
    // them, while the mode stays absent because the bytes alone don't tell it.
    EXPECT_EQ(earlier.files.at("/etc/sudoers"), KeptFile::fromBytes(std::string("root\0ALL", 8)));
    EXPECT_EQ(earlier.files.at("/etc/sudoers").digest, program.digest);
    EXPECT_FALSE(earlier.files.at("/etc/sudoers").mode);
    // An empty file carries bytes that are present but empty, which is not the same as carrying
    // none.
    EXPECT_EQ(earlier.files.at("/etc/empty").bytes, std::string());
    // A kept file that carries its bytes is written as a plain Base64 string instead of an object,
    // so reading and writing in turn loses nothing.
    EXPECT_NE(write(earlier).find(R"("\/etc\/sudoers":"cm9vdABBTEw=")"), std::string::npos) << write(earlier);
    EXPECT_EQ(read<Baseline>(write(earlier)), earlier);

    // The zone of the window's start, written only when known.
    Baseline zoned = b;
    zoned.zone = "Europe/London";
    EXPECT_NE(write(zoned).find(R"("zone":"Europe\/London")"), std::string::npos);
    EXPECT_EQ(read<Baseline>(write(zoned)), zoned);

    // Whether its administrators count the services' records: absent in an earlier version's.
    EXPECT_EQ(text.find("serviceRecords"), std::string::npos);
    Baseline counted = b;
    counted.serviceRecords = true;
    EXPECT_NE(write(counted).find(R"("serviceRecords":true)"), std::string::npos);
    EXPECT_EQ(read<Baseline>(write(counted)), counted);

    // Unreadable: no files, contents that are no Base64, a digest that could name anything, a mode
    // no file has, a kept file without its size.
    const std::string good = R"("digest":")" + program.digest + R"(","size":8)";
    for (const std::string& files : std::vector<std::string>{std::string(), R"(,"files":{"a":"***"})",
                                    R"(,"files":{"a":{"digest":"..\/..\/etc\/passwd","size":8}})",
                                    R"(,"files":{"a":{)" + good + R"(,"mode":4096}})",
                                    R"(,"files":{"a":{)" + good + R"(,"mode":-1}})",
                                    R"(,"files":{"a":{"digest":")" + program.digest + R"("}})"}) {
        SCOPED_TRACE(files);
        EXPECT_THROW(read<Baseline>(R"({"accounts":[],"admins":[],"chromeLocked":true,"guardianPrint":"","sudoersDir":{})" +
                                    files + "}"),
                     JsonError);
    }
}

TEST(AccountReport, JsonRoundTripAndRequiredKeys) {
    AccountReport r;
    r.kind = "open";
    r.id = "6F1C";
    r.at = Date::since1970(1767225600.75);
    r.set = "News";
    r.endsAt = Date::since1970(1767226500);
    r.dayKey = "2026-01-01";
    r.weekKey = "2025-12-29";
    r.earnedKey = "2026-01-01";
    EXPECT_EQ(write(r),
              R"({"at":1767225600.75,"dayKey":"2026-01-01","earnedKey":"2026-01-01","endsAt":1767226500,)"
              R"("id":"6F1C","kind":"open","set":"News","weekKey":"2025-12-29"})");
    EXPECT_EQ(read<AccountReport>(write(r)), r);

    // The set may be null and endsAt may be missing, but the keys of day, week and earned time are
    // required: the same record without weekKey throws.
    const auto noSet = read<AccountReport>(
        R"({"at":1,"dayKey":"d","earnedKey":"e","id":"i","kind":"close","set":null,"weekKey":"w"})");
    EXPECT_EQ(noSet.set, std::nullopt);
    EXPECT_THROW(read<AccountReport>(R"({"at":1,"dayKey":"d","earnedKey":"e","id":"i","kind":"close"})"), JsonError);
}

TEST(AccountOpenings, StoredFormRoundTrip) {
    AccountOpenings empty;
    // Counters, maps and texts are written even when zero or empty; only open and freezeUntil are
    // left out when absent.
    EXPECT_EQ(write(empty), R"({"admin":0,"budget":{},"day":"","focusDevice":"","rev":0,"total":0,"used":{}})");
    EXPECT_EQ(read<AccountOpenings>(write(empty)), empty);

    AccountOpenings a;
    a.rev = 12;
    a.open = AccountOpenings::Open{"News", Date::since1970(1767225600), Date::since1970(1767226500), "Laptop", "inst-2", ""};
    a.day = "2026-01-01";
    a.used = {{"News", 2}};
    a.total = 900;
    a.admin = 1;
    a.budget = {{"News", {"2026-01-01", 600}}};
    a.freezeUntil = Date::since1970(1767229200);
    a.focusDevice = "inst-1";
    EXPECT_EQ(read<AccountOpenings>(write(a)), a);

    // The first text lacks focusDevice, the second has a budget entry without "used". The lenient
    // reader below accepts both gaps.
    EXPECT_THROW(read<AccountOpenings>(R"({"admin":0,"budget":{},"day":"","rev":0,"total":0,"used":{}})"), JsonError);
    EXPECT_THROW(read<AccountOpenings>(R"({"admin":0,"budget":{"A":{"key":"k"}},"day":"","focusDevice":"","rev":0,)"
                                       R"("total":0,"used":{}})"),
                 JsonError);
}

TEST(AccountOpenings, ServiceFormIsLenient) {
    // The parsed value is a local that outlives the call, so the pointer passed to fromService
    // stays valid while it reads.
    auto from = [](std::string_view text) {
        const Json j = json::parse(text);
        return AccountOpenings::fromService(&j);
    };
    EXPECT_EQ(AccountOpenings::fromService(nullptr), std::nullopt);
    EXPECT_EQ(from("[]"), std::nullopt);
    EXPECT_EQ(from(R"("x")"), std::nullopt);
    EXPECT_EQ(from("7"), std::nullopt);
    // An empty object is a valid answer with every member at its default, unlike a missing or
    // wrongly shaped one.
    EXPECT_EQ(from("{}"), AccountOpenings{});

    // Text counts as 0, a fraction is cut off towards zero and a negative number is kept. 1e300
    // doesn't fit 64 bits, so it stops at the largest value, where a plain cast would be
    // undefined.
    EXPECT_EQ(from(R"({"rev":"7"})")->rev, 0);
    EXPECT_EQ(from(R"({"rev":7.9})")->rev, 7);
    EXPECT_EQ(from(R"({"total":-3})")->total, -3);
    EXPECT_EQ(from(R"({"rev":1e300})")->rev, std::numeric_limits<int64_t>::max());

    // A time must be a number above zero, otherwise there is none; fractions of a second are
    // dropped.
    EXPECT_EQ(from(R"({"freezeUntil":0})")->freezeUntil, std::nullopt);
    EXPECT_EQ(from(R"({"freezeUntil":-5})")->freezeUntil, std::nullopt);
    EXPECT_EQ(from(R"({"freezeUntil":"1767229200"})")->freezeUntil, std::nullopt);
    EXPECT_EQ(from(R"({"freezeUntil":1767229200.9})")->freezeUntil, Date::since1970(1767229200));

    // An opening without its set or with a start of 0 is dropped whole, whereas an unusable device
    // only becomes an empty text.
    EXPECT_EQ(from(R"({"open":{"startsAt":1,"endsAt":2}})")->open, std::nullopt);
    EXPECT_EQ(from(R"({"open":{"set":"A","startsAt":0,"endsAt":2}})")->open, std::nullopt);
    const auto bare = from(R"({"open":{"set":"A","startsAt":1,"endsAt":2,"device":7}})")->open;
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, (AccountOpenings::Open{"A", Date::since1970(1), Date::since1970(2), "", "", ""}));

    // The two maps differ on bad entries: "used" keeps the name with a count of 0, while "budget"
    // drops an entry that has no key or is no object. A budget entry with a key but no amount
    // counts as 0.
    EXPECT_EQ(from(R"({"used":{"A":"x","B":2}})")->used, (std::map<std::string, int64_t>{{"A", 0}, {"B", 2}}));
    EXPECT_EQ(from(R"({"budget":{"A":{"used":5},"B":{"key":"2026-01-01"},"C":3}})")->budget,
              (std::map<std::string, AccountOpenings::Budget>{{"B", {"2026-01-01", 0}}}));
}
