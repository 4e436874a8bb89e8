#include "EngineBridge.h"

#include <memory>

namespace quindle {

EngineBridge::EngineBridge(const Settings& settings, const std::optional<State>& state, SystemAdapter& system,
                           std::optional<Calendar> calendar, const Clock* clock)
    : engine(settings, state.value_or(State()), system, std::move(calendar), clock) {}

std::string EngineBridge::stateJSON() const {
    if (encodedState_ && *encodedState_ == engine.state) return encoded_;
    std::string bytes = engine.state.json();
    encodedState_ = engine.state;
    encoded_ = bytes;
    return bytes;
}

void EngineBridge::addDNSBlocked(int64_t count) {
    engine.state.dnsBlocked = engine.state.dnsBlocked.value_or(0) + count;
}

void EngineBridge::enforceApps(Date now) {
    // The application timer's calls stamp their log lines with their own time, as a tick does.
    engine.now = now;
    engine.enforceApps(now);
}

namespace {

/// What a checkpoint holds of the engine. The rules are the engine's shared copy: taken before
/// every request, they cost a counter, and the generation tells whether they moved since.
struct Saved {
    std::shared_ptr<const Settings> settings;
    uint64_t rulesGeneration = 0;
    State state;
    bool settingsChanged = false;
    std::optional<std::string> unwrittenSettings;
    std::vector<std::string> violations;

    bool rulesMoved(const Engine& engine) const {
        return rulesGeneration != engine.rulesGeneration() && !(*settings == engine.settings);
    }
};

}  // namespace

std::any EngineBridge::checkpoint(const std::vector<std::string>& words) const {
    // Nothing to undo after words that only read.
    if (Engine::onlyReads(words)) return {};
    return std::make_shared<const Saved>(Saved{engine.sharedSettings(), engine.rulesGeneration(), engine.state,
                                               engine.settingsChanged, engine.unwrittenSettings, engine.violations});
}

bool EngineBridge::changedSince(const std::any& saved) const {
    const auto* held = std::any_cast<std::shared_ptr<const Saved>>(&saved);
    if (!held || !*held) return false;
    return !((*held)->state == engine.state) || (*held)->rulesMoved(engine);
}

void EngineBridge::restore(const std::any& saved, bool filesAsThen) {
    const auto* held = std::any_cast<std::shared_ptr<const Saved>>(&saved);
    if (!held || !*held) return;
    const Saved& was = **held;
    const bool rulesMoved = was.rulesMoved(engine);
    State turn = std::move(engine.state);
    engine.state = was.state;
    engine.violations = was.violations;
    // Only the request is undone: what its turn enforced stays, so the undo never loosens.
    engine.keepEnforced(turn);
    if (filesAsThen) {
        // settings.json holds what it held then, and nothing is written again.
        if (rulesMoved) engine.replaceSettings(*was.settings);
        engine.settingsChanged = was.settingsChanged;
        engine.unwrittenSettings = was.unwrittenSettings;
        return;
    }
    if (!rulesMoved) return;
    engine.replaceSettings(*was.settings);
    // The newer rules may have reached settings.json already: the file is written again with the
    // rules in force, and the daemon hands them out again.
    engine.settingsChanged = true;
    try {
        engine.unwrittenSettings = engine.settings.json();
    } catch (const JsonError&) {
        engine.unwrittenSettings = was.unwrittenSettings;
    }
}

bool EngineBridge::enforcedSince(const std::any& saved) const {
    const auto* held = std::any_cast<std::shared_ptr<const Saved>>(&saved);
    return held && *held && Engine::enforces(engine.state, (*held)->state);
}

bool EngineBridge::onlyEnforcedSince(const std::any& saved) {
    const auto* held = std::any_cast<std::shared_ptr<const Saved>>(&saved);
    if (!held || !*held) return false;
    const Saved& was = **held;
    const State turn = engine.state;
    // A window opened is not kept but undone, and undoing it acts on the Mac: never tried here.
    if (was.rulesMoved(engine) || !Engine::enforces(turn, was.state) || (turn.adminOpen && !was.state.adminOpen))
        return false;
    engine.state = was.state;
    engine.keepEnforced(turn);
    // Time the request's first steps kept on the wait clock is no change of the request's.
    engine.state.waitClock = turn.waitClock;
    const bool same = engine.state == turn;
    engine.state = turn;
    return same;
}

bool EngineBridge::enforcesBeyond(const std::string& written) const {
    try {
        return Engine::enforces(engine.state, State::parse(written));
    } catch (const std::exception&) {
        return true;
    }
}

DaemonEngine::OutsideEdit EngineBridge::takeOutsideEdit(const Settings& edited, Date now) {
    Engine::OutsideEdit result = engine.takeOutsideEdit(edited, now);
    return OutsideEdit{result.same, std::move(result.taken), std::move(result.putBack)};
}

}  // namespace quindle
