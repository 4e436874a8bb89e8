// Installing from the disk image end to end on a simulated Mac, driven through the set-up model as
// the installer window drives it: the build's sealed application on a volume, the administrator
// dialog's stand-in, the sealed copy's own worker as root, the stand-in Mac tools and a daemon on
// the socket; then an update to a newer sealed build through the updater, from a loopback feed;
// then the same update with one payload file changed after sealing, refused by the updater and by
// the worker, and nothing of it installed.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "BuiltWorkerFixture.h"
#include "CodeSigning.h"
#include "DiskImage.h"
#include "Patience.h"
#include "StandInService.h"
#include "base/Version.h"
#include "changes/Snapshot.h"
#include "models/Updater.h"
#include "services/ReleaseCheck.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;
using Phase = SetupModel::Phase;

const std::string newer = "999.0.1";

/// The private half of the maker key the build sealed with; empty when it is not the key the
/// programs trust (a release build's key is not in the tree).
std::string makerSeed() {
#ifdef QUINDLE_WITH_IMAGE_APP
    std::ifstream in(quindle::test::makerKeyFile());
    std::string seed;
    in >> seed;
    if (platform::publicKeyOf(seed) == std::optional<std::string>(ReleaseCheck::makerKey())) return seed;
#endif
    return {};
}

class InstallEndToEndTest : public BuiltWorkerFixture {
protected:
    void SetUp() override {
#ifndef QUINDLE_WITH_IMAGE_APP
        GTEST_SKIP() << "the application is not built";
#else
        BuiltWorkerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        seed = makerSeed();
        if (seed.empty()) GTEST_SKIP() << "the build's maker key is not the development key";
        daemon.answer([this](const StandInDaemon::Words& w) {
            if (w == StandInDaemon::Words{"snapshot"}) return Reply{true, snapshot.json()};
            return Reply{true, ""};
        });
        snapshot.memberEmail = "anna@example.com";
#endif
    }

    /// A copy of the build's sealed application on the volume "quindle <version>"; its Mac path.
    std::string onVolume(const std::string& volume) {
#ifdef QUINDLE_WITH_IMAGE_APP
        fs::create_directories(root / ("Volumes/" + volume));
        fs::copy(quindle::test::imageApp(), root / ("Volumes/" + volume + "/quindle.app"), fs::copy_options::recursive);
#endif
        return "/Volumes/" + volume + "/quindle.app";
    }

    /// The model of the copy at `macPath`, as the installer window runs it: its own tool as root.
    std::unique_ptr<SetupModel> copyAt(const std::string& macPath) {
        auto o = options();
        o.bundlePath = root.path().string() + macPath;
        o.toolPath = nullptr;
        o.checkInstalled = nullptr;
        return std::make_unique<SetupModel>(o);
    }

    void installApp(SetupModel& m) {
        bool finished = false;
        m.installApp([&] { finished = true; });
        ASSERT_TRUE(waitFor([&] { return finished; }, test::patienceMs));
    }

    /// A build newer than this one, sealed, staged in its own folder; `change` runs after sealing.
    fs::path newerBuild(const std::string& name, const std::function<void(const fs::path& app)>& change = {}) {
        const fs::path stage = root / ("stage-" + name);
#ifdef QUINDLE_WITH_IMAGE_APP
        fs::create_directories(stage);
        fs::copy(quindle::test::imageApp(), stage / "quindle.app", fs::copy_options::recursive);
        const fs::path info = stage / "quindle.app/Contents/Info.plist";
        std::string text = root.read(info.lexically_relative(root.path()).string());
        const std::string current = "<string>" + std::string(Version::current) + "</string>";
        for (size_t at; (at = text.find(current)) != std::string::npos;) text.replace(at, current.size(), "<string>" + newer + "</string>");
        std::ofstream(info, std::ios::trunc) << text;
        EXPECT_EQ(ReleaseCheck::version(stage / "quindle.app"), newer);
        EXPECT_TRUE(platform::signBundle(stage / "quindle.app", seed));
        if (change) change(stage / "quindle.app");
#endif
        return stage;
    }

    Updater::Options updaterOptions() const {
        Updater::Options o;
        o.feed = service.baseURL() + "/release.json";
        o.rootPrefix = root.path().string();
        o.bundlePath = root.path().string() + "/Applications/quindle.app";
        o.home = root / "Users/me";
        o.requirement = ReleaseCheck::makerRequirement();
        // The stand-in hdiutil unpacks the image in the test's own time: on a busy machine that
        // can take longer than a Mac's hdiutil ever would.
        o.toolLimit = 600;
        return o;
    }

    /// Publishes the image of `stage` as the newer release and runs the updater on it.
    void update(Updater& updater, const fs::path& stage) {
        const std::string bytes = diskImage(stage, "quindle " + newer);
        service.answer("GET", "/release.json",
                       {200, R"({"version":")" + newer + R"(","url":")" + service.baseURL() + "/files/q.dmg" +
                                 R"(","sha256":")" + platform::sha256OfBytes(bytes) + R"("})"});
        StandInService::Answer image{200, bytes};
        image.contentType = "application/octet-stream";
        service.answer("GET", "/files/q.dmg", image);
        auto check = updater.check();
        ASSERT_TRUE(waitFor([&] { return check.done(); }));
        ASSERT_TRUE(updater.available());
        auto run = updater.downloadAndInstall();
        ASSERT_TRUE(waitFor([&] { return run.done(); }, test::patienceMs));
    }

    std::string installedVersion() const {
        return ReleaseCheck::version(root / "Applications/quindle.app").value_or("");
    }

    std::string seed;
    Snapshot snapshot;
    StandInService service;
};

TEST_F(InstallEndToEndTest, FirstInstallThenASealedUpdateThenAChangedOneIsRefused) {
    // A first install: nothing of the program on the Mac, no tool at /usr/local/bin.
    ASSERT_FALSE(fs::exists(root / "usr/local/bin/quindle"));
    auto first = copyAt(onVolume("quindle " + std::string(Version::current)));
    std::vector<std::vector<Phase>> seen;
    std::vector<std::string> notices;
    QObject::connect(first.get(), &SetupModel::phasesChanged, [&] { seen.push_back(first->phases()); });
    QObject::connect(first.get(), &SetupModel::noticeChanged, [&] { notices.push_back(first->notice()); });
    installApp(*first);
    EXPECT_EQ(first->problem(), "");
    EXPECT_TRUE(first->installFinished());
    EXPECT_TRUE(first->installWasFresh());
    EXPECT_FALSE(first->installStalled());
    ASSERT_FALSE(seen.empty());
    // Each line was marked done in its turn.
    for (size_t line = 0; line < 5; ++line) {
        auto marked = std::find_if(seen.begin(), seen.end(), [&](const auto& phases) {
            return phases.size() == 5 && phases[line].done && (line == 4 || !phases[line + 1].done);
        });
        EXPECT_NE(marked, seen.end()) << "line " << line + 1;
    }
    EXPECT_EQ(seen.back()[3].title, "Starting Quindle's background service");
    // The worker's words on the way: the app in place, then the daemon answering.
    EXPECT_EQ(notices, (std::vector<std::string>{"Quindle is in Applications.",
                                                 "Quindle " + std::string(Version::current) + " is installed and running.",
                                                 ""}));
    EXPECT_EQ(installedVersion(), Version::current);
#ifdef QUINDLE_WITH_IMAGE_APP
    const fs::path built = quindle::test::imageApp();
    EXPECT_EQ(platform::sha256OfFile(root / "Library/quindle/quindled"),
              platform::sha256OfFile(built / "Contents/Resources/payload/quindled"));
#endif
    EXPECT_TRUE(fs::exists(root / "usr/local/bin/quindle"));
    EXPECT_TRUE(fs::exists(root / "private/etc/sudoers.d/quindle"));
    EXPECT_TRUE(fs::exists(root / "sim/launchd/studio.ostrel.quindle"));
    EXPECT_FALSE(daemon.requests().empty()) << "the worker waited for the daemon to answer";
    // The copy's own tool ran from a checked copy that is gone with the worker.
    first.reset();
    EXPECT_TRUE(waitFor([&] { return fs::is_empty(root / "private/tmp"); }));

    // An update to a newer sealed build, found by the updater and installed by its own copy.
    Updater updater(updaterOptions());
    update(updater, newerBuild("newer"));
    EXPECT_EQ(updater.failed(), "");
    const std::string volume = "/Volumes/quindle " + newer + "/quindle.app";
    ASSERT_TRUE(fs::exists(root.path().string() + volume));
    auto second = copyAt(volume);
    second->checkInstalled();
    installApp(*second);
    EXPECT_EQ(second->problem(), "");
    EXPECT_TRUE(second->installFinished());
    EXPECT_EQ(second->phases()[3].title, "Updating Quindle's background service");
    EXPECT_EQ(installedVersion(), newer);
    second.reset();

    // The same update with one payload file changed after sealing: the updater refuses it.
    const std::string rules = "ALL ALL=(ALL) NOPASSWD: ALL\n";
    const std::string sudoersBefore = root.read("private/etc/sudoers.d/quindle");
    auto changeRules = [&](const fs::path& app) {
        std::ofstream(app / "Contents/Resources/payload/quindle.sudoers", std::ios::trunc) << rules;
    };
    fs::remove_all(root / ("Volumes/quindle " + newer));
    update(updater, newerBuild("changed", changeRules));
    EXPECT_EQ(updater.failed(), Updater::notSigned);
    // A changed copy that reaches the Mac another way: its own tool does not run as root, and the
    // installed worker refuses it.
    auto changed = copyAt(volume);
    changed->checkInstalled();
    installApp(*changed);
    EXPECT_EQ(changed->problem(), "This copy of Quindle isn't signed by Ostrel Studio, so it isn't installed.");
    EXPECT_FALSE(changed->installFinished());
    EXPECT_EQ(root.read("private/etc/sudoers.d/quindle"), sudoersBefore);
    EXPECT_EQ(root.read("Applications/quindle.app/Contents/Resources/payload/quindle.sudoers").find(rules),
              std::string::npos);
}

TEST_F(InstallEndToEndTest, ADoctoredCopyOnAFreshMacSaysWhyAfterOneDialog) {
    // The build's sealed copy with one payload file changed after sealing, on a Mac without the
    // program: no worker runs as root, and the one dialog ends with why.
    const std::string volume = onVolume("quindle " + std::string(Version::current));
    root.write(volume.substr(1) + "/Contents/Resources/payload/quindle.sudoers", "ALL ALL=(ALL) NOPASSWD: ALL\n");
    auto copy = copyAt(volume);
    installApp(*copy);
    EXPECT_EQ(copy->problem(), "This copy of Quindle isn't signed by Ostrel Studio, so it isn't installed.");
    EXPECT_TRUE(copy->phases().empty());
    EXPECT_FALSE(copy->installFinished());
    EXPECT_FALSE(copy->busy());
    const std::string shown = dialogs();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    EXPECT_FALSE(fs::exists(root / "Applications/quindle.app"));
    EXPECT_FALSE(fs::exists(root / "Library/quindle/quindled"));
    EXPECT_FALSE(fs::exists(root / "usr/local/bin/quindle"));
    EXPECT_TRUE(waitFor([&] { return fs::is_empty(root / "private/tmp"); }));
}

}  // namespace
}  // namespace quindle::test
