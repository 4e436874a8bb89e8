// events.jsonl: recording, the size bound, reading back, the Zorivode's notices, and reports.

#include <algorithm>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SimRoot.h"
#include "mac/EventLog.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

using EventLogFile = SimRoot;
using Reports = SimRoot;

const std::string kEvents = "/Library/quindle/events.jsonl";

// Appending keeps a file's inode, while putting a new file in its place changes it, which lets a
// test tell the two apart. A missing file gives 0.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Line feeds are counted, so a last line without one is not included.
size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

/// `count` event lines of exactly `width` bytes each (line feed included).
std::string eventLines(size_t count, size_t width, double firstTime = 1'700'000'000) {
    // Each line is first built with an empty note to measure it, then the note is filled up. If
    // that line had 60 bytes, a width of 100 would give 39 letters plus the line feed. The width
    // must exceed the empty line's length, since the unsigned subtraction would otherwise wrap
    // around.
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        Event e{Date{firstTime + static_cast<double>(i)}, Event::Kind::appQuit, std::nullopt,
                std::nullopt, std::string()};
        std::string line = e.line();
        e.note = std::string(width - 1 - line.size(), 'n');
        text += e.line() + "\n";
    }
    return text;
}

TEST_F(EventLogFile, TheFirstEventCreatesTheLogWithMode0600) {
    RealSystem system;
    // The half second checks that a fraction of a second survives being written and read back.
    Event e{Date{1'767'225'600.5}, Event::Kind::accessOpened, "news", std::nullopt, "lunch"};
    system.record(e);
    const std::string log = at(kEvents);
    EXPECT_EQ(read(log), e.line() + "\n");
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(system.events(Date{0}), std::vector<Event>{e});
}

TEST_F(EventLogFile, ALogOverTwoMillionBytesIsCutToItsNewest10000LinesFirst) {
    RealSystem system;
    const Event next{Date{1'800'000'000}, Event::Kind::focus, std::nullopt, 25, std::nullopt};

    // 20,000 lines of 100 bytes give exactly 2,000,000 bytes, which is still within the bound. The
    // record is therefore only appended, making 20,001 lines.
    const std::string exact = eventLines(20'000, 100);
    ASSERT_EQ(exact.size(), 2'000'000u);
    put(kEvents, exact, 0600);
    system.record(next);
    EXPECT_EQ(lineCount(read(at(kEvents))), 20'001u);

    put(kEvents, exact + "\n", 0644);
    system.record(next);
    const std::string after = read(at(kEvents));
    EXPECT_EQ(after, exact.substr(10'000 * 100) + next.line() + "\n");
    EXPECT_EQ(modeOf(at(kEvents)), 0600u);
}

TEST_F(EventLogFile, ALogOfLongLinesIsCutByBytesSoItIsNotRewrittenOnEveryRecord) {
    RealSystem system;
    put(kEvents, eventLines(2'500, 1'000), 0600);  // 2,500,000 bytes in far fewer than 10,000 lines
    // A cut by line count alone would keep all 2,500 lines, leave the file over the bound and
    // repeat the rewrite at the next record. The byte limit brings it down far enough for the
    // second record to be a plain append.
    const Event next{Date{1'800'000'000}, Event::Kind::earned, std::nullopt, 5, "25 min of focus"};
    system.record(next);
    const std::string log = at(kEvents);
    const auto size = std::filesystem::file_size(log);
    EXPECT_LE(size, EventLog::keptBytes + next.line().size() + 1);
    const ino_t cut = inodeOf(log);
    system.record(next);
    EXPECT_EQ(inodeOf(log), cut);  // appended to, not rewritten again
    // The padding events lie near 1,700,000,000, so only the two new records are at or after the
    // given time.
    EXPECT_EQ(system.events(Date{1'800'000'000}).size(), 2u);
}

TEST_F(EventLogFile, ReadingKeepsFileOrderFromTheGivenTimeAndSkipsLinesThatDoNotDecode) {
    const Event early{Date{1000}, Event::Kind::accessClosed, "news", 12, std::nullopt};
    const Event atTime{Date{2000}, Event::Kind::freeze, std::nullopt, std::nullopt, "Sat 31 Jan 07:05"};
    const Event setBack{Date{1500}, Event::Kind::lockout, std::nullopt, std::nullopt, "x"};
    // The events stand in the file as 1000, 2000, 1500, as after a clock set back. Reading from
    // 1500 includes that exact time and returns 2000 before 1500, unsorted. The blank line, the
    // text that is no JSON and the unknown kind are skipped, and the last line counts without a
    // line feed.
    put(kEvents, early.line() + "\n\nnot json\n" + atTime.line() + "\n" +
                     R"({"time":3000,"kind":"noSuchKind"})" + "\n" + setBack.line(),
        0600);
    RealSystem system;
    EXPECT_EQ(system.events(Date{1500}), (std::vector<Event>{atTime, setBack}));
    EXPECT_EQ(system.events(Date{0}), (std::vector<Event>{early, atTime, setBack}));
    std::filesystem::remove(at(kEvents));
    EXPECT_TRUE(system.events(Date{0}).empty());
}

TEST(EventNotices, SevenKindsReachTheZorivodeWithTheirNotes) {
    struct Case {
        Event::Kind kind;
        std::optional<std::string> set, note;
        std::optional<ServiceNotice> notice;
    };
    using K = Event::Kind;
    // A missing set or note is replaced by a general wording such as "a set" or "a rule", or the
    // part after the colon is left out. The last three kinds give no notice even when they carry a
    // set or a note.
    const Case cases[] = {
        {K::accessOpened, "news", "lunch", ServiceNotice{"access", "news opened: lunch"}},
        {K::accessOpened, std::nullopt, std::nullopt, ServiceNotice{"access", "a set opened"}},
        {K::adminOpened, std::nullopt, "update Xcode", ServiceNotice{"admin", "admin window: update Xcode"}},
        {K::adminOpened, std::nullopt, std::nullopt, ServiceNotice{"admin", "admin window"}},
        {K::adminDenied, std::nullopt, "why", ServiceNotice{"admin-denied", "admin window denied: why"}},
        {K::looseningQueued, std::nullopt, "delay 2h", ServiceNotice{"loosening-requested", "delay 2h"}},
        {K::looseningApplied, std::nullopt, std::nullopt, ServiceNotice{"loosening-applied", "a rule"}},
        {K::looseningCancelled, std::nullopt, std::nullopt, ServiceNotice{"loosening-cancelled", "a rule"}},
        {K::ruleTightened, "ignored", "add x.com", ServiceNotice{"tightened", "add x.com"}},
        {K::appQuit, "games", "Steam", std::nullopt},
        {K::lockout, std::nullopt, "sudoers", std::nullopt},
        {K::earned, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Event e{Date{1}, c.kind, c.set, std::nullopt, c.note};
        EXPECT_EQ(EventLog::notice(e), c.notice) << toString(c.kind);
    }
}

TEST_F(EventLogFile, NoticesGoOutOnlyOnceTheZorivodeAcceptedAndEveryEventIsLoggedEitherWay) {
    std::vector<std::pair<std::string, ServiceNotice>> told;
    // The hook is static and captures `told` by reference, so it must be cleared before this test
    // returns; a later notice would otherwise write to a vector that no longer exists.
    RealSystem::serviceNotices = [&](const GuardianLink& link, const ServiceNotice& n) {
        told.emplace_back(link.installID, n);
    };
    GuardianLink link;
    link.installID = "install-1";
    link.installKey = "key";
    link.status = "invited";
    RealSystem::setGuardianLink(link);
    RealSystem system;
    system.record(Event{Date{1}, Event::Kind::looseningApplied});
    EXPECT_TRUE(told.empty());

    link.status = "accepted";
    // The same RealSystem sees the new status, so the link is looked up at each record. The event
    // recorded while the link was "invited" is not sent afterwards.
    RealSystem::setGuardianLink(link);
    system.record(Event{Date{2}, Event::Kind::looseningApplied});
    system.record(Event{Date{3}, Event::Kind::appQuit, std::nullopt, std::nullopt, "Steam"});
    RealSystem::serviceNotices = nullptr;
    RealSystem::setGuardianLink(GuardianLink{});

    using Told = std::pair<std::string, ServiceNotice>;
    EXPECT_EQ(told, (std::vector<Told>{{"install-1", {"loosening-applied", "a rule"}}}));
    EXPECT_EQ(system.events(Date{0}).size(), 3u);
}

TEST_F(Reports, AReportIsStoredAndReplacedUnderItsName) {
    RealSystem system;
    // The name becomes the file name with ".txt" added. A second save replaces the whole text, and
    // the file is readable by all users, unlike the event log with its 0600.
    system.saveReport("2026-01-31", "first");
    system.saveReport("2026-01-31", "second");
    const std::string file = at("/Library/quindle/reports/2026-01-31.txt");
    EXPECT_EQ(read(file), "second");
    EXPECT_EQ(modeOf(file), 0644u);
}

}  // namespace
}  // namespace quindle::test
