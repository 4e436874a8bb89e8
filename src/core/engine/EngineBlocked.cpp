// What is closed right now: host names, applications and site categories, and the hosts file's
// block that follows them. The names are made again only when the rules, the open set or a
// freeze moved; the rest is recomputed on every call.
//
// The closed-set rule: every set is enforced, and a set is closed unless it is the open set and
// no freeze or focus session holds. A set still waiting out its pause is closed.

#include <set>
#include <unordered_set>
#include <utility>

#include "engine/Engine.h"
#include "engine/Hosts.h"
#include "rules/Names.h"
#include "rules/SiteCategories.h"

namespace quindle {

namespace {

/// A list of names that keeps the first occurrence of each. The names run to tens of thousands:
/// each is copied once, into the list, and the look-up holds views of the names as given, which
/// the caller keeps until the list is taken.
class NameList {
public:
    explicit NameList(size_t expected) {
        names_.reserve(expected);
        seen_.reserve(expected);
    }
    void add(const std::string& name) {
        if (seen_.insert(name).second) names_.push_back(name);
    }
    std::vector<std::string> take() { return std::move(names_); }

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string_view> seen_;
};

}  // namespace

bool Engine::closedNow(const SiteSet& set) const {
    return onDemandBlock() || !state.openSet || *state.openSet != set.name;
}

std::vector<std::string> Engine::blockedNames() const { return *closedNames(); }

std::shared_ptr<const std::vector<std::string>> Engine::closedNames() const {
    // Every step and command asks, and the list runs to thousands of names: it is made again
    // only when something it is made of moved.
    const bool blockHolds = onDemandBlock().has_value();
    if (closedNamesSeen && closedNamesSeen->rules == rulesGeneration_ && closedNamesSeen->openSet == state.openSet &&
        closedNamesSeen->blockHolds == blockHolds)
        return closedNamesSeen->names;
    auto names = namesClosing(blockHolds ? std::nullopt : state.openSet);
    closedNamesSeen = ClosedNamesSeen{rulesGeneration_, state.openSet, blockHolds, names};
    return names;
}

std::shared_ptr<const std::vector<std::string>> Engine::namesClosing(const std::optional<std::string>& open) const {
    // The seeds of each category named, looked up once and kept while the list looks at them.
    std::vector<std::pair<const std::vector<std::string>*, std::vector<std::string>>> seeds;
    auto seedsOf = [&](const std::vector<std::string>& ids) {
        for (const auto& id : ids)
            if (auto category = SiteCategories::named(id)) seeds.emplace_back(&ids, std::move(category->seeds));
    };
    size_t expected = settings.alwaysBlocked.size();
    for (const auto& set : settings.sets) {
        if (open && *open == set.name) continue;
        expected += set.sites.size();
        seedsOf(set.categories);
    }
    seedsOf(settings.alwaysCategories);
    for (const auto& [from, found] : seeds) expected += found.size();

    NameList list(expected);
    auto addSites = [&](const std::vector<std::string>& sites) {
        for (const auto& site : sites)
            if (!names::isPath(site)) list.add(site);  // path rules never reach hosts or DNS
    };
    auto addSeeds = [&](const std::vector<std::string>& ids) {
        for (const auto& [from, found] : seeds)
            if (from == &ids)
                for (const auto& seed : found)
                    if (!names::covers(settings.allowed, seed)) list.add(seed);
    };
    for (const auto& set : settings.sets) {
        if (open && *open == set.name) continue;
        addSites(set.sites);
        addSeeds(set.categories);
    }
    addSites(settings.alwaysBlocked);
    addSeeds(settings.alwaysCategories);
    return std::make_shared<const std::vector<std::string>>(list.take());
}

uint64_t Engine::closingHostsBytes() { return closingHostsBytes(system.hostsText()); }

uint64_t Engine::closingHostsBytes(const std::shared_ptr<const std::string>& file) {
    if (file->empty()) return 0;
    // The file's own lines stay as they are; the block is the one with every set closed. Each is
    // counted, never written out, and only when it moved: the block's with the rules, the own
    // lines' with the file's text, which the daemon's own writes of the block leave as they were.
    if (!closingBlockSeen || closingBlockSeen->rules != rulesGeneration_) {
        // With no set open the names closed now are those, already made.
        const auto names = state.openSet ? namesClosing(std::nullopt) : closedNames();
        closingBlockSeen = ClosingBlockSeen{rulesGeneration_, Hosts::blockBytes(*names)};
    }
    if (!closingOwnSeen || (closingOwnSeen->file != file && *closingOwnSeen->file != *file))
        closingOwnSeen = ClosingOwnSeen{file, Hosts::keptBytes(*file)};
    else
        closingOwnSeen->file = file;
    return closingOwnSeen->bytes + closingBlockSeen->bytes;
}

bool Engine::roomToEnd() {
    system.roomToClose(closingHostsBytes());
    return system.roomToEnforce();
}

bool Engine::closingPaidFor(uint64_t before) {
    const uint64_t closing = closingHostsBytes();
    const bool held = system.roomToClose(closing);
    // Only a closing that can come, an open set's, and only a change that made it larger: one
    // that does not leaves the room no worse than it was.
    return held || !state.openSet || closing <= before;
}

bool Engine::hostsLackClosedSetNames(const std::string& text) const {
    const std::set<std::string> found = Hosts::blocked(text);
    for (const auto& set : settings.sets) {
        if (!closedNow(set)) continue;
        for (const auto& site : set.sites)
            if (!names::isPath(site) && !found.count(site)) return true;
        for (const auto& id : set.categories)
            if (auto category = SiteCategories::named(id))
                for (const auto& seed : category->seeds)
                    if (!names::covers(settings.allowed, seed) && !found.count(seed)) return true;
    }
    return false;
}

std::set<std::string> Engine::closedApps() const {
    std::set<std::string> apps(settings.alwaysApps.begin(), settings.alwaysApps.end());
    for (const auto& set : settings.sets)
        if (closedNow(set)) apps.insert(set.apps.begin(), set.apps.end());
    return apps;
}

std::set<std::string> Engine::closedCategories() const {
    std::set<std::string> ids(settings.alwaysCategories.begin(), settings.alwaysCategories.end());
    for (const auto& set : settings.sets)
        if (closedNow(set)) ids.insert(set.categories.begin(), set.categories.end());
    return ids;
}

std::optional<std::string> Engine::categoryClosing(const std::string& host) const {
    const std::set<std::string> closed = closedCategories();
    if (closed.empty()) return std::nullopt;
    if (names::covers(settings.allowed, host)) return std::nullopt;
    for (const auto& id : closed) {
        auto category = SiteCategories::named(id);
        if (category && names::covers(category->seeds, host)) return id;
    }
    if (categoryLookup) {
        // The lookup names one list per host; only that one is compared.
        if (auto id = categoryLookup(host); id && closed.count(*id)) return id;
    }
    if (closed.count(std::string(SiteCategories::everySite))) {
        if (names::covers(SiteCategories::essentialHosts(), host) || names::covers(settings.allowed, host))
            return std::nullopt;
        if (host.find('.') != std::string::npos) return std::string(SiteCategories::everySite);
    }
    return std::nullopt;
}

bool Engine::isBlockedName(const std::string& host) const { return names::covers(*closedNames(), host); }

bool Engine::allowsThroughBlocklist(const std::string& host) const { return names::covers(settings.allowed, host); }

void Engine::holdHosts(bool hold) {
    hostsHeld = hold;
    if (!hold) applyHosts();
}

void Engine::writeHostsFile(const std::string& text) {
    if (!hostsClosing) {
        system.writeHosts(text, WriteRoom::common);
        return;
    }
    system.writeHosts(text, WriteRoom::enforcing);
    // Owed until the block is found in place: a write that failed is tried again with the same
    // room, and one that worked gives none of it to the writes after it.
    hostsClosing = *system.hostsText() != text;
}

void Engine::applyHosts() {
    if (hostsHeld) return;
    const auto names = closedNames();
    if (restoreLinkedHosts(*names)) {
        if (state.adminOpen) {
            hostsRelinked = true;
            return;
        }
        // Only root makes the link: the user while left an administrator, or anyone in a window
        // the daemon did not see. A put-back that does not hold yet (a full disk) is tried at
        // every step and told once, and once more when it holds.
        if (!hostsLinkHeld && hostsLinkUnheldTold) return;
        hostsLinkUnheldTold = !hostsLinkHeld;
        const std::string found = hostsLinkedViolation();
        system.record(Event{now, Event::Kind::lockout, std::nullopt, std::nullopt, found});
        system.post("/tamper", found);
        return;
    }
    if (std::exchange(hostsLinkUnheldTold, false)) {
        // Put back in place of the link at last, outside the checks that would say so.
        system.post("/tamper", hostsLinkedViolation());
    }
    const auto file = system.hostsText();
    const std::string& text = *file;
    if (text.empty()) {
        // An unreadable file reads as empty; writing now would wipe the user's own entries.
        log("the hosts file could not be read; leaving it alone this time");
        return;
    }
    // Every step and command comes here: a file and names found right together before are not
    // gone through again. The file is still looked at each time, so an edit of it is undone; the
    // very text found right last time (the adapter's same object) is not even compared again.
    if (hostsSeen && hostsSeen->names == names && hostsSeen->file == file) {
        hostsClosing = false;
        return;
    }
    if (!hostsLookedAt) {
        // What a restart owes is a closing the file lacks, not a tightening kept while the disk
        // had no room for it: only a closed set's names missing take the room kept for enforcing.
        hostsLookedAt = true;
        hostsClosing = hostsClosing && hostsLackClosedSetNames(text);
    }
    // The room kept for a closing follows what it would write now.
    system.roomToClose(closingHostsBytes(file));
    hostsKept = text;
    if (hostsSeen && hostsSeen->names == names && *hostsSeen->text == text) {
        hostsSeen->file = file;
        hostsClosing = false;
        return;
    }
    auto next = std::make_shared<const std::string>(Hosts::rewrite(text, *names));
    const bool same = *next == text;
    if (same) {
        hostsClosing = false;
    } else {
        // Leave the file and the DNS cache alone when idle. A write that failed leaves the old
        // text, which differs from `next`, so the next step tries again (a closing still owed).
        writeHostsFile(*next);
        system.flushDNS();
        hostsKept = *next;
        // The new text keeps the old one's own lines: the closing's count of them stands.
        if (closingOwnSeen && closingOwnSeen->file == file) closingOwnSeen->file = next;
    }
    hostsSeen = HostsSeen{names, std::move(next), same ? file : nullptr};
}

bool Engine::restoreLinkedHosts(const std::vector<std::string>& names) {
    if (!system.hostsIsLink()) return false;
    // Whatever the link points at stays unread: its text would land in a file everyone reads.
    const std::string next = Hosts::rewrite(hostsKept.empty() ? std::string(Hosts::macDefault) : hostsKept, names);
    // Undoing what root did to the file is the daemon's own doing, whoever asked for the step.
    system.writeHosts(next, WriteRoom::enforcing);
    system.flushDNS();
    if (hostsSeen) hostsSeen->file.reset();
    // Read back: on a full disk the link can stay, and it is not said gone while it is there.
    hostsLinkHeld = !system.hostsIsLink();
    if (hostsLinkHeld) {
        hostsKept = next;
        log("the hosts file was replaced by a link; a regular file with the block is back in its place");
    } else {
        log("the hosts file was replaced by a link; a regular file with the block could not be put in its place "
            "yet, and Quindle tries again at every step");
    }
    return true;
}

std::string Engine::hostsLinkedViolation() const {
    return std::string(Hosts::path) + " was changed or removed" + (hostsLinkHeld ? " (restored)" : " (could not be restored yet)");
}

}  // namespace quindle
