#pragma once
// Helpers of the Codes pane's tests: a stand-in daemon on a temporary QUINDLE_SOCKET that records
// every request and answers "codes" requests as the test says, the application's steady clock
// and a wall clock that move only when told, and the zone pinned to UTC.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "ShellTesting.h"
#include "StandInDaemon.h"
#include "base/Json.h"
#include "base/Time.h"
#include "ground/Model.h"
#include "ground/SteadyClock.h"
#include "models/CodesPaneModel.h"

namespace quindle::test {

using Words = std::vector<std::string>;

/// 2026-12-14 09:00 UTC, a Monday.
inline constexpr double morning = 1797238800;

/// A code as the service describes it.
inline Json codeJson(const std::string& id, const std::string& label, const std::string& state, Json extra = Json::object()) {
    Json code = {{"id", id}, {"label", label}, {"digits", 4}, {"state", state}};
    for (auto it = extra.begin(); it != extra.end(); ++it) code[it.key()] = it.value();
    return code;
}

/// A list reply's text.
inline std::string listText(std::vector<Json> codes, bool available = true, int64_t delay = 21600) {
    return json::write(Json{{"available", available}, {"delay", delay}, {"codes", Json(codes)}}, json::Style::compact);
}

class CodesFixture : public ::testing::Test {
protected:
    CodesFixture() : wall(Date::since1970(morning)), steady(steadyClock_) {
        env.set("QUINDLE_SOCKET", socketPath());
        env.set("TZ", "UTC");
        daemon.emplace(socketPath());
        answerCodes([](const Words&) { return Reply{true, listText({})}; });
    }
    ~CodesFixture() override {
        if (daemon) daemon->releaseAll();
        codes.reset();
        model.reset();
        // Replies already under way land before the next test's clock is in place.
        QTest::qWait(20);
    }

    std::string socketPath() const { return (root / "q.sock").string(); }

    /// The daemon refuses snapshots and answers "codes" requests (without that word) with `answer`.
    void answerCodes(std::function<Reply(const Words&)> answer) {
        daemon->answer([answer](const Words& words) {
            if (words.empty() || words[0] != "codes") return Reply{false, "refused"};
            return answer(Words(words.begin() + 1, words.end()));
        });
    }
    /// `list` for "codes list", `reply` for every other codes request.
    void serve(const std::string& list, Reply reply = {true, "{}"}) {
        answerCodes([list, reply](const Words& words) {
            if (words == Words{"list"}) return Reply{true, list};
            return reply;
        });
    }

    /// The application's model, on the stand-in daemon and polled only when asked.
    Model& appModel() {
        Model::Options options;
        options.daemon = DaemonConnection(socketPath());
        options.rootPrefix = root.path().string();
        options.pollInterval = std::chrono::hours(1);
        options.inventoryInterval = std::chrono::hours(24);
        options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        options.followers.clear();
        options.steadyClock = &steady;
        model = std::make_unique<Model>(options);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->refreshing(); }, test::patienceMs));
        return *model;
    }
    /// Requests to the test's daemon.
    CodesPaneModel::Transport transport() const { return CodesPaneModel::socketTransport(DaemonConnection(socketPath())); }
    /// A pane model of its own on the daemon and the wall clock.
    CodesPaneModel& paneModel() {
        codes = std::make_unique<CodesPaneModel>(wall, transport(), steady);
        return *codes;
    }

    /// Runs the task to its end.
    template <class T>
    static void finish(const Task<T>& task) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return task.done(); }, test::patienceMs));
    }
    /// The "codes" requests so far, without that word.
    std::vector<Words> sent() const {
        std::vector<Words> out;
        for (const auto& words : daemon->requests("codes")) out.emplace_back(words.begin() + 1, words.end());
        return out;
    }
    /// The requests other than "list".
    std::vector<Words> commands() const {
        std::vector<Words> out;
        for (auto& words : sent())
            if (words != Words{"list"}) out.push_back(words);
        return out;
    }

    Sandbox root;
    ManualClock wall;
    ManualSteadyClock steadyClock_;
    ManualSteadyClock& steady;
    ScopedEnvironment env;
    std::optional<StandInDaemon> daemon;
    std::unique_ptr<Model> model;
    std::unique_ptr<CodesPaneModel> codes;
};

}  // namespace quindle::test
