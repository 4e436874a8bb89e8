// An edit of settings.json made outside the engine (by hand, as root). Once the Mac is
// protected, the rules change only through the engine, so such an edit is judged: what makes
// the rules at least as strict is taken, what relaxes a rule or touches the accounts and links
// that protection rests on is put back, the file is rewritten with the result, and the Zorivode
// hears of anything put back. Before the Mac is protected, and after protection stopped, the
// edit is simply taken.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "changes/Strictness.h"
#include "engine/Engine.h"
#include "rules/RulesDoc.h"

namespace quindle {

namespace {

std::optional<std::string> encoded(const Settings& settings) {
    try {
        return settings.json();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void addOnce(std::vector<std::string>& list, const std::string& entry) {
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

/// One rule family: the fields taken from the candidate, and how the family is named.
struct Family {
    const char* description;
    std::function<void(Settings& into, const Settings& from)> take;
};

const std::vector<Family>& families() {
    static const std::vector<Family> list = {
        {"sites blocked all the time", [](Settings& s, const Settings& n) { s.alwaysBlocked = n.alwaysBlocked; }},
        {"apps blocked all the time", [](Settings& s, const Settings& n) { s.alwaysApps = n.alwaysApps; }},
        {"categories blocked all the time",
         [](Settings& s, const Settings& n) { s.alwaysCategories = n.alwaysCategories; }},
        {"sites always allowed", [](Settings& s, const Settings& n) { s.allowed = n.allowed; }},
        {"the daily total", [](Settings& s, const Settings& n) { s.dailyTotal = n.dailyTotal; }},
        {"admin windows", [](Settings& s, const Settings& n) { s.admin = n.admin; }},
        {"the waiting period", [](Settings& s, const Settings& n) { s.looseningDelay = n.looseningDelay; }},
        {"Zorivode approval", [](Settings& s, const Settings& n) { s.guardianOnly = n.guardianOnly; }},
        {"breaks", [](Settings& s, const Settings& n) { s.breaks = n.breaks; }},
        {"earned time", [](Settings& s, const Settings& n) { s.earned = n.earned; }},
        {"DNS filtering", [](Settings& s, const Settings& n) { s.dnsProxy = n.dnsProxy; }},
        {"SafeSearch", [](Settings& s, const Settings& n) { s.safeSearch = n.safeSearch; }},
        {"the block list",
         [](Settings& s, const Settings& n) {
             s.blocklist = n.blocklist;
             s.blocklistURL = n.blocklistURL;
         }},
        {"focus apps shared with your Zorivode",
         [](Settings& s, const Settings& n) { s.shareFocusApps = n.shareFocusApps; }},
    };
    return list;
}

/// Rules that are valid and, with the service's floors, at least as strict as `than`.
bool takable(const Settings& rules, const Settings& than) {
    return rules.problems().empty() && Strictness::isTighter(Engine::withEscrowFloors(rules), than);
}

}  // namespace

std::vector<std::string> Engine::relaxedParts(const Settings& present, const Settings& candidate) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < present.sets.size(); ++i) {
        const std::string& name = present.sets[i].name;
        Settings trial = present;
        if (auto replacement = candidate.set(name)) {
            trial.sets[i] = *replacement;
        } else {
            trial.sets.erase(trial.sets.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!Strictness::isTighter(trial, present)) parts.push_back("the set " + name);
    }
    for (const Family& family : families()) {
        Settings trial = present;
        family.take(trial, candidate);
        if (!Strictness::isTighter(trial, present)) parts.push_back(family.description);
    }
    return parts;
}

Engine::OutsideEdit Engine::takeOutsideEdit(const Settings& edit, Date requestTime) {
    now = requestTime;
    const Settings& current = settings;
    const auto editBytes = encoded(edit);
    const auto currentBytes = encoded(current);
    if (editBytes == currentBytes) return OutsideEdit{};

    if (neverProtected() || current.stopped) {
        applySettings(edit, "settings reloaded from settings.json");
        return OutsideEdit{false, {"everything"}, {}};
    }

    Settings result = current;
    std::vector<std::string> taken;
    std::vector<std::string> putBack;

    // Identity and links.
    if (edit.me != current.me) putBack.push_back("which account Quindle protects");
    if (edit.guardian != current.guardian) putBack.push_back("the Zorivode account");
    if (edit.tempAdmin != current.tempAdmin) putBack.push_back("the admin window's account");
    if (edit.trial && !current.trial) putBack.push_back("trial mode");
    if (!edit.trial && current.trial) {
        result.trial = false;
        taken.push_back("trial mode");
    }
    if (edit.stopped && !current.stopped) putBack.push_back("protection");
    if (edit.heartbeatURL != current.heartbeatURL) {
        if (current.heartbeatURL.empty()) {
            result.heartbeatURL = edit.heartbeatURL;
            taken.push_back("the heartbeat address");
        } else {
            putBack.push_back("the heartbeat address");
        }
    }
    if (edit.cutPattern != current.cutPattern) putBack.push_back("which browser connections close");
    if (edit.focusStartShortcut != current.focusStartShortcut) {
        result.focusStartShortcut = edit.focusStartShortcut;
        taken.push_back("the focus shortcuts");
    }
    if (edit.focusEndShortcut != current.focusEndShortcut) {
        result.focusEndShortcut = edit.focusEndShortcut;
        taken.push_back("the focus shortcuts");
    }

    // Who may use the desktop: removals are stricter, additions are not taken.
    if (edit.desktopUsers != current.desktopUsers) {
        auto has = [](const std::vector<std::string>& list, const std::string& name) {
            return std::find(list.begin(), list.end(), name) != list.end();
        };
        std::vector<std::string> kept;
        for (const auto& user : current.desktopUsers)
            if (has(edit.desktopUsers, user)) kept.push_back(user);
        if (kept != current.desktopUsers) {
            result.desktopUsers = kept;
            taken.push_back("who can use the desktop");
        }
        for (const auto& user : edit.desktopUsers)
            if (!has(current.desktopUsers, user)) {
                putBack.push_back("who can use the desktop");
                break;
            }
    }

    // The link to the service.
    if (!(edit.guardianService == current.guardianService)) {
        const GuardianLink& held = current.guardianService;
        const GuardianLink& asked = edit.guardianService;
        if (!held.isAccepted()) {
            result.guardianService = asked;
        } else if (asked.baseURL != held.baseURL || asked.installID != held.installID ||
                   asked.installKey != held.installKey) {
            putBack.push_back("the link to your Zorivode");
        }
    }

    // The rules.
    const RulesDoc editDoc = edit.rulesDoc();
    const RulesDoc resultDoc = result.rulesDoc();
    if (!(editDoc == resultDoc)) {
        const Settings candidate = result.applying(editDoc);
        if (takable(candidate, result)) {
            result = candidate;
            taken.push_back("stricter rules");
        } else {
            std::vector<std::string> relaxed = relaxedParts(result, candidate);
            if (relaxed.empty()) relaxed.push_back("a rule");
            putBack.insert(putBack.end(), relaxed.begin(), relaxed.end());
            const RulesDoc merged = resultDoc.stricter(editDoc);
            const Settings tight = result.applying(merged);
            // The merge may only restate the rules in force (a set's days and hours written as
            // its week): rules that are also no stricter than before gain nothing.
            if (!(tight.rulesDoc() == resultDoc) && takable(tight, result) &&
                !Strictness::isTighter(result, tight)) {
                result = tight;
                taken.push_back("stricter rules");
            }
        }
    }

    std::vector<std::string> inForce, undone;
    for (const auto& entry : taken) addOnce(inForce, entry);
    for (const auto& entry : putBack) addOnce(undone, entry);

    std::string note = "settings.json was edited outside Quindle";
    if (!inForce.empty()) note += "; in force: " + text::join(inForce, ", ");
    if (!undone.empty()) note += "; put back: " + text::join(undone, ", ");
    // Always rewritten, so that what was put back or dropped leaves the file too.
    applySettings(result, note);

    if (std::find(inForce.begin(), inForce.end(), "stricter rules") != inForce.end())
        system.record(Event{now, Event::Kind::ruleTightened, std::nullopt, std::nullopt,
                            "settings.json edited outside Quindle: stricter rules"});
    if (!undone.empty()) {
        const std::string list = text::join(undone, ", ");
        system.record(Event{now, Event::Kind::lockout, std::nullopt, std::nullopt,
                            "settings.json was edited outside Quindle (put back: " + list + ")"});
        system.post("/tamper",
                    "settings.json was edited outside Quindle outside an admin window; what relaxed was put back: " + list);
        system.beat("/log?msg=settings-edited-outside");
        system.notify(
            "Quindle's settings were changed outside Quindle. Changes that relax a rule are undone, and your Zorivode is notified.");
    }
    return OutsideEdit{false, std::move(inForce), std::move(undone)};
}

}  // namespace quindle
