#pragma once
// A set-up model on a sandboxed simulated Mac: the application lies in <root>/Applications, the
// clock only moves when told, sleeps wait for the test to wake them, and the operations of later
// parts are fakes the test sets. The privileged session reaches the stand-in tool through the
// stand-in administrator dialog; its scripted worker answers from <root>/setup-worker/replies.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "AuthorizationFixture.h"
#include "Patience.h"
#include "models/SetupModel.h"
#include "models/Updater.h"
#include "TestPaths.h"

namespace quindle::test {

/// The wizard's model as the set-up model sees it.
class FakeOnboarding : public SetupOnboarding {
public:
    std::string screen() const override { return screenName; }
    void forgetSecret() override { ++forgotten; }
    void setOnFinish(std::function<void()> finish) override { onFinish = std::move(finish); }
    void setOnOpenSetup(std::function<void(SetupStep)> open) override { onOpenSetup = std::move(open); }

    std::string screenName = "welcome";
    int forgotten = 0;
    std::function<void()> onFinish;
    std::function<void(SetupStep)> onOpenSetup;
};

/// What undo brings back to a secret field made readable (it stays readable): nothing, once the
/// field was emptied without a trace.
inline std::string undone(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Normal);
    field->undo();
    return field->text().toStdString();
}

class SetupFixture : public AuthorizationFixture {
protected:
    SetupFixture() {
        root.write("setup-worker/replies", "");
        setEnv("QUINDLE_SOCKET", (root / "nobody.sock").string());
        // The Overview page reads the release feed when shown: here from where nothing listens.
        Updater::Options quiet;
        quiet.feed = "http://127.0.0.1:9/release.json";
        quiet.rootPrefix = root.path().string();
        quiet.home = root.path();
        quiet.toolLimit = 5;
        quietUpdater_ = std::make_unique<Updater>(quiet);
    }
    ~SetupFixture() override {
        // Sessions still open end with the model; their workers then read the end of input.
        model_.reset();
    }

    /// The model, made on first use from `options` as the test left them.
    SetupModel& model() {
        if (!model_) model_ = std::make_unique<SetupModel>(options());
        return *model_;
    }
    /// Ends the model; the next `model()` makes a new one.
    void forgetModel() { model_.reset(); }

    SetupModel::Options options() {
        SetupModel::Options o;
        o.clock = clock;
        o.rootPrefix = root.path().string();
        o.bundlePath = bundlePath;
        o.apiBase = "https://service.test";
        o.requestTimeout = requestTimeout;
        o.sleep = [this](double seconds, std::function<void()> wake) { sleeps.push_back({seconds, std::move(wake)}); };
        o.toolPath = [this] { return tool; };
        o.checkInstalled = [this] { return daemonInstalled; };
        o.notSetUp = [this] { return macNotSetUp; };
        o.checks = macChecks ? macChecks : std::shared_ptr<LocalChecks>(checks);
        o.daemon = DaemonConnection(socketPath);
        o.updater = pagesUpdater ? pagesUpdater : quietUpdater_.get();
        o.steadyClock = steadyClock;
        o.makeOnboarding = [this](const std::string& apiBase, SetupModel&) -> std::unique_ptr<SetupOnboarding> {
            onboardingBase = apiBase;
            auto made = std::make_unique<FakeOnboarding>();
            wizard = made.get();
            return made;
        };
        return o;
    }

    /// Lets the watch's sleeps pass: the clock moves on by each sleep's length and its wake runs.
    void passSleeps(int times = 1) {
        for (int i = 0; i < times; ++i) {
            auto due = std::exchange(sleeps, {});
            ASSERT_EQ(due.size(), 1u) << "one watch sleeps at a time";
            clock->advance(due[0].first);
            due[0].second();
        }
    }

    /// Waits for a sleep of `seconds` and lets it pass (the clock moves on by as much); false when
    /// none came. Sleeps of other lengths (the idle watch's) stay where they are.
    bool passSleepOf(double seconds) {
        if (!waitFor([&] { return sleepsOf(seconds) > 0; }, test::patienceMs)) return false;
        auto at = std::find_if(sleeps.begin(), sleeps.end(), [&](const auto& s) { return s.first == seconds; });
        auto wake = std::move(at->second);
        sleeps.erase(at);
        clock->advance(seconds);
        wake();
        return true;
    }
    /// Lets sleeps of `seconds` pass, one at a time, until `over` holds; how many passed.
    int passSleepsUntil(double seconds, const std::function<bool()>& over) {
        int passed = 0;
        while (waitFor([&] { return over() || sleepsOf(seconds) > 0; }) && !over() && passSleepOf(seconds)) ++passed;
        return passed;
    }
    size_t sleepsOf(double seconds) const {
        return static_cast<size_t>(
            std::count_if(sleeps.begin(), sleeps.end(), [&](const auto& s) { return s.first == seconds; }));
    }

    /// Scripts the worker: one line per operation, name and reply (or cue).
    void replies(const std::vector<std::pair<std::string, std::string>>& lines) {
        std::string text;
        for (const auto& [op, reply] : lines) text += op + "\t" + reply + "\n";
        root.write("setup-worker/replies", text);
    }
    /// The request lines the worker has read, in order.
    std::vector<Json> requests() const {
        std::vector<Json> lines;
        std::error_code error;
        if (!std::filesystem::exists(root / "setup-worker/requests", error)) return lines;
        std::string all = root.read("setup-worker/requests");
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(Json::parse(all.substr(start, end - start)));
        return lines;
    }
    std::vector<std::string> requestOps() const {
        std::vector<std::string> ops;
        for (const auto& r : requests()) ops.push_back(r.value("op", ""));
        return ops;
    }

    /// Sends one operation and waits for its reply.
    Json call(const std::string& op, Json params = Json::object(), bool quiet = false) {
        std::optional<Json> reply;
        model().call(op, std::move(params), quiet, [&](const Json& r) { reply = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, test::patienceMs)) << op << " got no reply";
        return reply.value_or(Json());
    }

    static bool waitFor(const std::function<bool()>& done, int ms = test::patienceMs) { return QTest::qWaitFor(done, ms); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date::since1970(1'800'000'000));
    /// The steady clock the model, its pages and its wizard wait on; none: a real one of the model's.
    SteadyClock* steadyClock = nullptr;
    std::string bundlePath = (root / "Applications/quindle.app").string();
    std::string tool = standin("quindle-standin");
    double requestTimeout = test::patienceSeconds;
    bool daemonInstalled = false;
    bool macNotSetUp = false;
    bool personIsAdmin = false;
    /// The probes of this Mac: answers given in advance; the person is an administrator when
    /// `personIsAdmin` says so.
    class TestChecks : public FixedChecks {
    public:
        explicit TestChecks(const bool& admin) : admin_(admin) {}
        bool isAdmin() override { return admin_; }

    private:
        const bool& admin_;
    };
    std::shared_ptr<TestChecks> checks = std::make_shared<TestChecks>(personIsAdmin);
    /// Probes the model takes instead of `checks` when set (the Mac's own, on stand-in files).
    std::shared_ptr<LocalChecks> macChecks;
    std::string socketPath = (root / "nobody.sock").string();
    /// The updater the Maintenance pages show; none: one that reads a feed where nothing listens.
    Updater* pagesUpdater = nullptr;
    std::vector<std::pair<double, std::function<void()>>> sleeps;
    FakeOnboarding* wizard = nullptr;
    std::string onboardingBase;

private:
    std::unique_ptr<Updater> quietUpdater_;
    std::unique_ptr<SetupModel> model_;
};

}  // namespace quindle::test
