#pragma once
// The daemon's engine until the rule engine's commands and periodic steps are built: it keeps the
// rules it was started with and the runtime state read from state.json, counts blocked DNS
// answers, and answers every engine command with a sentence
// saying the engine is not in this build. The daemon around it (start-up, persistence, outside
// edits, the socket and its own commands) is the real one.

#include <optional>
#include <string>

#include "DaemonEngine.h"
#include "State.h"

namespace quindle {

class PlaceholderEngine final : public DaemonEngine {
public:
    static constexpr std::string_view notBuilt = "Quindle's rule engine is not part of this build yet.";

    /// Throws when `stateBytes` cannot be read as a state.
    PlaceholderEngine(Settings settings, const std::optional<std::string>& stateBytes);

    const Settings& settings() const override { return settings_; }
    std::string stateJSON() const override;
    bool adminOpen() const override;
    void addDNSBlocked(int64_t count) override;
    bool settingsChanged() const override { return false; }
    void clearSettingsChanged() override {}
    void setTempHomeBase(const std::string& folder) override { tempHomeBase = folder; }
    Reply handle(const std::vector<std::string>& words, Requester from, Date now) override;
    void tick(Date) override {}
    void enforceApps(Date) override {}
    void thawAll() override {}
    void noteStartup(Date, bool) override {}
    OutsideEdit takeOutsideEdit(const Settings& edited, Date now) override;
    void reportPresence(int64_t, bool, const std::optional<std::string>&, Date) override {}
    bool takeGuardianMadeMark(Date) override { return false; }

    std::string tempHomeBase = "/private/var";

private:
    Settings settings_;
    State state_;
};

}  // namespace quindle
