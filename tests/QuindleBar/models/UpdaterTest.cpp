// The updater against a loopback stand-in service, the stand-in Mac tools below a test root and
// a test's own signing key.

#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "CodeSigning.h"
#include "DiskImage.h"
#include "MacTools.h"
#include "Patience.h"
#include "Sandbox.h"
#include "StandInService.h"
#include "base/Version.h"
#include "ground/SteadyClock.h"
#include "models/Updater.h"
#include "services/ReleaseCheck.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

const std::string testKey(64, '1');
// Makes a signature that is sound in itself but doesn't meet the requirement in options(), which
// is built from testKey.
const std::string otherKey(64, '2');

// The Qt event loop keeps running during the wait, so signals and tasks can go on while the test
// stands here.
bool waitFor(const std::function<bool()>& done, int ms = test::patienceMs) { return QTest::qWaitFor(done, ms); }

class UpdaterTest : public ::testing::Test {
public:
    Sandbox box;
    StandInService service;
    ManualSteadyClock steady;
    // A quarter of a second is exact in binary, so the time can be stored in the defaults, read
    // back and compared with plain equality.
    std::shared_ptr<ManualClock> wall = std::make_shared<ManualClock>(Date::since1970(1'800'000'000.25));

    void SetUp() override { ASSERT_TRUE(installMacTools(box.path())); }

    std::string root() const { return box.path().string(); }
    fs::path home() const { return box / "Users/me"; }
    // Each call names the same file, so what a test writes here is what an updater made from
    // options() finds, and the reverse.
    platform::UserDefaults defaults() const {
        return platform::UserDefaults::inFile(home() / "Library/Preferences/studio.ostrel.quindle.bar.json");
    }

    // Returns a new set at each call, which a test may change before it builds its updater, as
    // those for the bundle's place and the tool limit do.
    Updater::Options options() {
        Updater::Options o;
        o.feed = service.baseURL() + "/release.json";
        o.rootPrefix = root();
        o.bundlePath = root() + "/Applications/quindle.app";
        o.home = home();
        o.defaults = defaults();
        o.requirement = ReleaseCheck::makerRequirement(*platform::publicKeyOf(testKey));
        o.wallClock = wall;
        // A bare pointer to the fixture's clock, so an updater must not outlive the fixture; those
        // declared inside a test body don't.
        o.steadyClock = &steady;
        // Far beyond what the stand-in tools take on a busy machine.
        o.toolLimit = 600;
        return o;
    }

    /// An image holding one bundle laid out (and signed unless `key` is empty) by `info`;
    /// `touch` may change the bundle after signing.
    std::string image(const AppInfo& info, const std::string& key = testKey, const std::string& volume = "quindle 0.9.60",
                      const std::function<void(const fs::path&)>& touch = {}) {
        // The counter gives each image its own stage folder, so files from an earlier image can't
        // end up in the next one.
        const fs::path stage = box / ("stage-" + std::to_string(++staged_));
        writeApp(stage / "quindle.app", info);
        if (!key.empty()) {
            EXPECT_TRUE(platform::signBundle(stage / "quindle.app", key));
        }
        // It is handed the stage folder, not the bundle, so a caller adds quindle.app to the path
        // itself.
        if (touch) touch(stage);
        return diskImage(stage, volume);
    }

    /// Publishes a release whose image is `bytes` (its digest written upper-case) at /files/...;
    /// with `redirected` the feed names /download/..., which redirects there.
    void publish(const std::string& bytes, const std::string& version = "0.9.60", StandInService::Answer download = {},
                 bool redirected = false) {
        std::string digest = platform::sha256OfBytes(bytes);
        // The cast to unsigned char keeps toupper defined for every char value. With the digest in
        // upper case, an update succeeds only if the updater doesn't depend on the feed's letter
        // case.
        for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string path = "/files/quindle-" + version + ".dmg";
        const std::string named = redirected ? "/download/quindle-" + version + ".dmg" : path;
        service.answer("GET", "/release.json",
                       {200, R"({"version":")" + version + R"(","url":")" + service.baseURL() + named +
                                 R"(","sha256":")" + digest + R"("})"});
        if (redirected) service.answer("GET", named, {302, "", {}, "text/plain", {{"Location", path}}});
        // The caller's status, chunking and announced length are kept, but body and content type
        // are overwritten here. A test that wants to serve another body has to answer the path
        // again after publish().
        download.body = bytes;
        download.contentType = "application/octet-stream";
        service.answer("GET", path, download);
    }

    // A failed assertion returns from this function only, so after a timeout the failure is
    // recorded and the calling test goes on to its next line.
    static void finish(Task<> task) { ASSERT_TRUE(waitFor([&] { return task.done(); })); }

    /// Checks the feed, then updates.
    void update(Updater& updater) {
        finish(updater.check());
        ASSERT_TRUE(updater.available());
        finish(updater.downloadAndInstall());
    }

    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }

    std::string calls() const { return box.read("sim/calls"); }

    /// Replaces a stand-in tool with a script.
    void script(const std::string& tool, const std::string& body) const {
        // Removing the entry first makes the write create a new file instead of writing into what
        // stands there; the mode set below lets it be run as a program.
        fs::remove(box / ("usr/bin/" + tool));
        box.write("usr/bin/" + tool, "#!/bin/sh\n" + body);
        fs::permissions(box / ("usr/bin/" + tool), fs::perms(0755));
    }

private:
    int staged_ = 0;
};

// --- the feed ---------------------------------------------------------------------------------

TEST_F(UpdaterTest, AFeedOfTheRunningVersionStoresTheTimeAndClearsTheRelease) {
    Updater updater(options());
    // Offered beforehand, so that the test can see the check take it away. The feed's version
    // comes from Version::current, so the test holds when that number moves.
    updater.setAvailable(Updater::Release{"0.9.70"});
    service.answer("GET", "/release.json",
                   {200, R"({"version":")" + std::string(Version::current) + R"(","url":"https://d.example/q.dmg","sha256":"ab"})"});
    finish(updater.check());
    EXPECT_FALSE(updater.available());
    ASSERT_TRUE(updater.checkedAt());
    EXPECT_EQ(updater.checkedAt()->secondsSince1970, 1'800'000'000.25);
    // This is the entry from which the schedule tests let start() judge how old the last check is.
    EXPECT_EQ(defaults().number("updateCheckedAt"), 1'800'000'000.25);
    EXPECT_EQ(service.requests().at(0).path, "/release.json");
}

TEST_F(UpdaterTest, AFeedThatCannotBeUsedChangesNothing) {
    // In order: no digest, an address that is no URL, a good body under status 404, JSON of the
    // wrong shape, and a redirect to a file. After each one the offered release must stand and no
    // check time may be kept, so a bad feed doesn't pass for a recent check.
    const std::vector<StandInService::Answer> answers = {
        {200, R"({"version":"0.9.60","url":"https://d.example/q.dmg"})"},
        {200, R"({"version":"0.9.60","url":"not a url","sha256":"ab"})"},
        {404, R"({"version":"0.9.60","url":"https://d.example/q.dmg","sha256":"ab"})"},
        {200, "[]"},
        {302, "", {}, "application/json", {{"Location", "file:///etc/passwd"}}},
    };
    for (const auto& answer : answers) {
        Updater updater(options());
        updater.setAvailable(Updater::Release{"0.9.70"});
        service.answer("GET", "/release.json", answer);
        finish(updater.check());
        EXPECT_EQ(updater.available(), Updater::Release{"0.9.70"}) << answer.body;
        EXPECT_FALSE(updater.checkedAt()) << answer.body;
        EXPECT_FALSE(defaults().number("updateCheckedAt")) << answer.body;
    }
}

TEST_F(UpdaterTest, ANewerFeedIsPublishedWithItsDigestInLowerCase) {
    Updater updater(options());
    service.answer("GET", "/release.json",
                   {200, R"({"version":"0.9.60","url":"https://d.example/q.dmg","sha256":"ABCDEF","size":3.0})"});
    finish(updater.check());
    // The feed gives the size as 3.0, which is read as the whole number 3; the two last texts are
    // not in the feed and stay empty.
    EXPECT_EQ(updater.available(), (Updater::Release{"0.9.60", "https://d.example/q.dmg", "abcdef", 3, "", ""}));
}

// --- the schedule -----------------------------------------------------------------------------

TEST_F(UpdaterTest, AwayFromTheInstalledPlaceNothingIsScheduled) {
    auto o = options();
    // The bundle runs from a mounted volume instead of the Applications folder, so start() must
    // leave neither a timer nor a wait on the clock.
    o.bundlePath = root() + "/Volumes/quindle 0.9.60/quindle.app";
    Updater updater(o);
    updater.start();
    EXPECT_FALSE(updater.timer());
    EXPECT_EQ(steady.pending(), 0u);
}

TEST_F(UpdaterTest, ARecentCheckSkipsTheLaunchCheckButNotTheWeeklyOne) {
    service.answer("GET", "/release.json", {200, R"({"version":"0.9.59","url":"https://d.example/q.dmg","sha256":"ab"})"});
    // An hour old, well within the day for which a check counts as recent.
    defaults().setNumber("updateCheckedAt", wall->now().secondsSince1970 - 3600);
    Updater updater(options());
    updater.start();
    EXPECT_TRUE(updater.timer());
    steady.advance(Updater::launchDelay);
    // That no request comes can only be seen by waiting in real time, since the service answers
    // over a real socket.
    QTest::qWait(200);
    EXPECT_EQ(requestsFor("/release.json"), 0u);

    // The clock has now moved by launchDelay plus checkEvery, so the weekly check is due whether
    // its week counts from start() or from the end of the launch delay.
    steady.advance(Updater::checkEvery);
    ASSERT_TRUE(waitFor([&] { return updater.checkedAt().has_value(); }));
    EXPECT_EQ(requestsFor("/release.json"), 1u);
    EXPECT_TRUE(updater.timer()) << "it runs again the week after";
}

TEST_F(UpdaterTest, AnOldCheckChecksFortyFiveSecondsAfterLaunch) {
    service.answer("GET", "/release.json", {200, R"({"version":"0.9.59","url":"https://d.example/q.dmg","sha256":"ab"})"});
    // Two days old, so a launch check is due: 44 seconds after start() there must be no request,
    // and one second more reaches the 45.
    defaults().setNumber("updateCheckedAt", wall->now().secondsSince1970 - 2 * 86400);
    Updater updater(options());
    updater.start();
    steady.advance(44);
    QTest::qWait(100);
    EXPECT_EQ(requestsFor("/release.json"), 0u);
    steady.advance(1);
    ASSERT_TRUE(waitFor([&] { return updater.checkedAt().has_value(); }));
    EXPECT_EQ(requestsFor("/release.json"), 1u);
}

// --- updating -----------------------------------------------------------------------------------

TEST_F(UpdaterTest, ASignedNewerReleaseIsOpenedFromItsDiskImage) {
    // Big enough for progress along the way; the download is redirected once, on loopback.
    publish(image({"studio.ostrel.quindle.bar", "0.9.60", std::string(300000, 'x')}), "0.9.60", {}, true);

    Updater updater(options());
    std::vector<std::string> statuses;
    std::vector<double> progress;
    // The texts are collected as they change, because after the update only the last one can still
    // be read.
    QObject::connect(&updater, &Updater::statusChanged, [&] { statuses.push_back(updater.status()); });
    QObject::connect(&updater, &Updater::progressChanged, [&] {
        // Progress is empty when no download is under way; those changes are left out and just the
        // numbers kept.
        if (updater.progress()) progress.push_back(*updater.progress());
    });
    update(updater);

    const std::string volume = root() + "/Volumes/quindle 0.9.60";
    EXPECT_EQ(updater.failed(), "");
    EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading Quindle 0.9.60...", "Opening the disk image...",
                                                  "Quindle 0.9.60 is open from the disk image. Continue the update there."}));
    EXPECT_FALSE(updater.progress());
    // The least that shows progress along the way: 0 at the start, a fraction, then 1. How many
    // fractions come depends on how the body arrives, so the number isn't fixed.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_GT(progress[1], 0);
    EXPECT_LT(progress[1], 1);
    EXPECT_EQ(progress.back(), 1);
    // The new copy has only been opened, not installed, so the release stays on offer.
    EXPECT_TRUE(updater.available());
    EXPECT_TRUE(fs::exists(home() / "Library/Caches/studio.ostrel.quindle/updates/quindle-0.9.60.dmg"));
    // The log is compared whole, so both order and arguments count. The detach comes first even
    // with nothing mounted, since a volume left from an earlier attempt would hold the name that
    // the new one needs.
    EXPECT_EQ(calls(), "hdiutil\tdetach\t-force\t" + volume + "\n" +
                           "hdiutil\tattach\t-nobrowse\t-noautoopen\t" +
                           (home() / "Library/Caches/studio.ostrel.quindle/updates/quindle-0.9.60.dmg").string() + "\n" +
                           "open\t-a\t" + volume + "/quindle.app\n");
    EXPECT_TRUE(fs::exists(volume + "/quindle.app/Contents/MacOS/QuindleBar")) << "the volume stays mounted";
}

TEST_F(UpdaterTest, EachFailureSaysWhyAndEndsTheAttempt) {
    const AppInfo signedInfo{"studio.ostrel.quindle.bar", "0.9.60"};
    struct Case {
        const char* name;
        std::function<void(UpdaterTest&)> arrange;
        std::string failed;
    };
    const std::string unsignedText(Updater::notSigned);
    const std::vector<Case> cases = {
        {"status 500",
         [&](UpdaterTest& t) { t.publish(t.image(signedInfo), "0.9.60", {500, ""}); },
         "The download failed. Try again later."},
        {"another digest",
         [&](UpdaterTest& t) {
             t.publish(t.image(signedInfo));
             // Comes after publish(), so the feed keeps the digest of the real image while the
             // path serves other bytes.
             t.service.answer("GET", "/files/quindle-0.9.60.dmg", {200, "not the image"});
         },
         "The download didn't match the published checksum, so nothing was installed."},
        {"attach fails",
         [&](UpdaterTest& t) {
             t.publish(t.image(signedInfo));
             // Only attach fails; other calls succeed. The tool's output ends in an empty line,
             // and the expected text shows that trailing line breaks are cut before it is shown.
             t.script("hdiutil", "[ \"$1\" = attach ] || exit 0\nprintf 'hdiutil: attach failed\\n\\n'\nexit 1\n");
         },
         "The disk image couldn't be opened: hdiutil: attach failed"},
        {"no hdiutil",
         [&](UpdaterTest& t) {
             t.publish(t.image(signedInfo));
             // With the program gone it can't be started at all, and the system's own error text
             // takes the place of the tool's output.
             fs::remove(t.box / "usr/bin/hdiutil");
         },
         "The disk image couldn't be opened: No such file or directory"},
        {"no app",
         [&](UpdaterTest& t) {
             t.box.write("empty/README", "nothing here");
             t.publish(diskImage(t.box / "empty", "quindle 0.9.60"));
         },
         "The disk image has no app on it."},
        {"a volume that is not there",
         [&](UpdaterTest& t) {
             t.publish(t.image(signedInfo));
             // The tool reports success but mounts nothing, which must end like an image without
             // an app.
             t.script("hdiutil", "exit 0\n");
         },
         "The disk image has no app on it."},
        {"unsigned", [&](UpdaterTest& t) { t.publish(t.image(signedInfo, "")); }, unsignedText},
        {"a changed byte",
         [&](UpdaterTest& t) {
             t.publish(t.image(signedInfo, testKey, "quindle 0.9.60", [](const fs::path& stage) {
                 // One byte added after signing leaves the signature in place but no longer true
                 // of the program file.
                 std::ofstream(stage / "quindle.app/Contents/MacOS/QuindleBar", std::ios::app) << "!";
             }));
         },
         unsignedText},
        {"another key", [&](UpdaterTest& t) { t.publish(t.image(signedInfo, otherKey)); }, unsignedText},
        {"another identifier",
         [&](UpdaterTest& t) { t.publish(t.image({"studio.ostrel.other", "0.9.60"})); },
         unsignedText},
        {"the running version",
         [&](UpdaterTest& t) { t.publish(t.image({"studio.ostrel.quindle.bar", "0.9.59"})); },
         "The disk image has Quindle 0.9.59, which isn't newer than this one, so nothing was installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sandbox. Mounted volumes are cleared and the tools put back, because
        // a case may have replaced or removed hdiutil and the next would inherit that.
        fs::remove_all(box / "Volumes");
        ASSERT_TRUE(installMacTools(box.path()));
        c.arrange(*this);
        Updater updater(options());
        update(updater);
        EXPECT_EQ(updater.failed(), c.failed);
        EXPECT_EQ(updater.status(), "");
        EXPECT_FALSE(updater.progress());
        EXPECT_TRUE(updater.available()) << "it can be started again";
        // The line break and the tab tie the match to a call of the tool, so the same word inside
        // a path doesn't count.
        EXPECT_EQ(calls().find("\nopen\t"), std::string::npos) << "nothing was opened";
        // Keeps the calls of one case from being read as those of the next.
        fs::remove(box / "sim/calls");
    }
}

TEST_F(UpdaterTest, WithoutAnAnnouncedLengthProgressComesOnlyAtTheEnd) {
    // A chunked body carries no length, so no fraction can be worked out while it arrives. The
    // bundle is also laid out without a version.
    publish(image({"studio.ostrel.quindle.bar", std::nullopt, std::string(300000, 'x')}), "0.9.60", {.chunked = true});
    Updater updater(options());
    std::vector<double> progress;
    QObject::connect(&updater, &Updater::progressChanged, [&] {
        if (updater.progress()) progress.push_back(*updater.progress());
    });
    finish(updater.check());
    // No wait lies between the two calls, so the first update is still running when the second is
    // asked for; the second must end at once and send no request of its own.
    Task<> first = updater.downloadAndInstall();
    Task<> second = updater.downloadAndInstall();
    EXPECT_TRUE(second.done()) << "one update at a time";
    finish(first);
    EXPECT_EQ(progress, (std::vector<double>{0, 1}));
    EXPECT_EQ(updater.failed(), "");
    EXPECT_EQ(requestsFor("/files/quindle-0.9.60.dmg"), 1u);
    EXPECT_NE(calls().find("open\t-a\t" + root() + "/Volumes/quindle 0.9.60/quindle.app\n"), std::string::npos)
        << "a copy that states no version is opened";
}

TEST_F(UpdaterTest, TheFirstAppInNameOrderIsTheOneChecked) {
    const fs::path stage = box / "several";
    // Written first and unfit: it is unsigned and has another identifier. The update can succeed
    // only if a.app is picked by its name and not by the order of creation.
    writeApp(stage / "b.app", {"studio.ostrel.other", "9"});
    writeApp(stage / "a.app", {"studio.ostrel.quindle.bar", "0.9.60"});
    ASSERT_TRUE(platform::signBundle(stage / "a.app", testKey));
    publish(diskImage(stage, "quindle 0.9.60"));
    Updater updater(options());
    update(updater);
    EXPECT_EQ(updater.failed(), "");
    EXPECT_NE(calls().find("open\t-a\t" + root() + "/Volumes/quindle 0.9.60/a.app\n"), std::string::npos);
}

// --- the faults mended ----------------------------------------------------------------------------

// The download goes to a file as it comes, whatever length is announced: a bogus one costs no
// memory and fails with the transport's error; nothing half written or unchecked is left.
TEST_F(UpdaterTest, ABogusLengthFailsWithTheTransportsErrorAndLeavesNoFile) {
    const fs::path updates = home() / "Library/Caches/studio.ostrel.quindle/updates";
    // The service announces a trillion bytes but has only the small image to send, so the transfer
    // ends far short of its length.
    publish(image({"studio.ostrel.quindle.bar", "0.9.60"}), "0.9.60", {.announcedLength = 1'000'000'000'000});
    Updater updater(options());
    update(updater);
    EXPECT_NE(updater.failed(), "");
    // The general text is for refusals such as a bad status; here the transport's own error has to
    // come through instead.
    EXPECT_NE(updater.failed(), Updater::downloadFailed);
    EXPECT_EQ(updater.failed().find("bad_alloc"), std::string::npos);
    EXPECT_FALSE(updater.progress());
    // is_empty throws when the folder doesn't exist, so this also shows that the updates folder
    // was made and then left with nothing in it.
    EXPECT_TRUE(fs::is_empty(updates));

    // A body that is not the published image is written, found wrong and removed.
    publish(image({"studio.ostrel.quindle.bar", "0.9.60"}));
    service.answer("GET", "/files/quindle-0.9.60.dmg", {200, std::string(200000, 'z')});
    Updater again(options());
    update(again);
    EXPECT_EQ(again.failed(), Updater::checksumMismatch);
    EXPECT_TRUE(fs::is_empty(updates));
}

TEST_F(UpdaterTest, ADownloadLongerThanTheCapFailsAndOneOfItsLengthIsTaken) {
    // The real cap is 512 MiB, tried here on a smaller one.
    EXPECT_EQ(Updater::maxDownloadBytes, size_t{512} * 1024 * 1024);
    const size_t cap = 200'000;
    // download() is called directly here, without an updater around it, so the test makes the
    // folder for the target file.
    fs::create_directories(home());
    const fs::path file = home() / "capped.dmg";
    // An announced length can be judged before the body comes; a chunked body shows itself too
    // long only as its bytes are counted. Both ways must give the same answer.
    for (const bool announced : {true, false}) {
        // The cap itself is allowed: 200,000 bytes are taken and 200,001 are refused.
        for (const size_t length : {cap, cap + 1}) {
            SCOPED_TRACE(std::to_string(length) + (announced ? " announced" : " not announced"));
            StandInService::Answer answer{200, std::string(length, 'x')};
            answer.chunked = !announced;
            service.answer("GET", "/big", answer);
            try {
                Updater::download(service.baseURL() + "/big", file, [](double) {}, cap);
                EXPECT_EQ(fs::file_size(file), cap);
                // Each branch checks the length that belongs to it, so success with 200,001 bytes
                // fails the test here, and a refusal of 200,000 fails it in the handler below.
                EXPECT_EQ(length, cap);
            } catch (const Updater::Failure& failure) {
                EXPECT_EQ(failure.text(), Updater::downloadFailed);
                EXPECT_EQ(length, cap + 1);
                EXPECT_FALSE(fs::exists(file));
            }
        }
    }
}

TEST_F(UpdaterTest, TheLaunchCheckRunsOnlyWhenTheLastOneIsMoreThanADayOld) {
    service.answer("GET", "/release.json", {200, R"({"version":"0.9.59","url":"https://d.example/q.dmg","sha256":"ab"})"});
    // An age of exactly staleAfter still counts as recent and brings no check; a quarter of a
    // second more does.
    for (const auto& [age, checks] : {std::pair{Updater::staleAfter, false}, std::pair{Updater::staleAfter + 0.25, true}}) {
        SCOPED_TRACE(age);
        // The service's log runs on through both rounds, so each is measured against the count at
        // its own start.
        const size_t before = requestsFor("/release.json");
        defaults().setNumber("updateCheckedAt", wall->now().secondsSince1970 - age);
        Updater updater(options());
        updater.start();
        steady.advance(Updater::launchDelay);
        if (checks) {
            EXPECT_TRUE(waitFor([&] { return updater.checkedAt().has_value(); }));
        } else {
            QTest::qWait(200);
        }
        EXPECT_EQ(requestsFor("/release.json"), before + (checks ? 1 : 0));
    }
}

TEST_F(UpdaterTest, AHungHdiutilEndsTheAttemptAtItsLimit) {
    publish(image({"studio.ostrel.quindle.bar", "0.9.60"}));
    // It would hang for longer than the test waits: only the limit ends the attempt.
    script("hdiutil", "[ \"$1\" = attach ] || exit 0\necho mounting\nexec sleep 3600\n");
    auto o = options();
    o.toolLimit = 0.5;
    Updater updater(o);
    update(updater);
    EXPECT_EQ(updater.failed(), "The disk image couldn't be opened: hdiutil didn't finish within 0.5 seconds.");
    EXPECT_FALSE(updater.progress());
}

TEST_F(UpdaterTest, OnlyHttpsOrLoopbackIsRead) {
    const fs::path secret = box.write("secret.dmg", "secret");
    // The digest is right for the file, so if the file were read it would pass the checksum; a
    // refusal must therefore come from its address.
    const std::string digest = platform::sha256OfBytes("secret");
    // The sandbox path begins with a slash, so joining the two gives a complete file address on
    // this machine.
    const std::string fileURL = "file://localhost" + secret.string();
    const auto feedNaming = [&](const std::string& url) {
        return StandInService::Answer{200, R"({"version":"0.9.60","url":")" + url + R"(","sha256":")" + digest + R"("})"};
    };
    const fs::path kept = home() / "Library/Caches/studio.ostrel.quindle/updates/quindle-0.9.60.dmg";

    service.answer("GET", "/release.json", feedNaming(fileURL));
    Updater named(options());
    finish(named.check());
    EXPECT_FALSE(named.available()) << "a file is no release";

    // The feed now names a loopback address, which is allowed, so the check offers the release and
    // the file address turns up only in the redirect during the download.
    service.answer("GET", "/release.json", feedNaming(service.baseURL() + "/elsewhere"));
    service.answer("GET", "/elsewhere", {302, "", {}, "text/plain", {{"Location", fileURL}}});
    Updater redirected(options());
    update(redirected);
    EXPECT_EQ(redirected.failed(), Updater::downloadFailed);
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace quindle::test
