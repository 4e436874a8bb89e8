/*
 * Keeps running applications in step with the snapshot's closed list. Each snapshot reaches apply
 * through the follower, which replaces the closed set and runs recheck; a timer repeats recheck
 * while something is closed or still counted as hidden here. Activations arrive separately,
 * through the observer set in start, and lead to reachedFor, which hides the application again and
 * puts up a shield. Both paths compare lower-case identifiers.
 */
#include "app/ClosedApps.h"

#include <algorithm>

#include "base/Text.h"

namespace quindle {

namespace {

// Only the list's entries are lowered here; `id` must already be in lower case or nothing matches.
bool listed(const std::vector<std::string>& ids, const std::string& id) {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& one) { return text::lowercased(one) == id; });
}

}  // namespace

ClosedApps::ClosedApps(platform::Workspace::Applications& apps) : ClosedApps(apps, Options()) {}

ClosedApps::ClosedApps(platform::Workspace::Applications& apps, Options options)
    : apps_(apps), options_(options) {
    recheck_.setInterval(static_cast<int>(options_.recheckInterval.count()));
    connect(&recheck_, &QTimer::timeout, this, &ClosedApps::recheck);
}

ClosedApps::~ClosedApps() = default;

void ClosedApps::start() {
    if (started_) return;
    started_ = true;
    // The workspace keeps this callback, so it holds a guarded pointer that turns null once the
    // keeper is destroyed.
    QPointer<ClosedApps> self(this);
    apps_.observeActivations([self](const platform::Workspace::RunningApplication& app) {
        if (!self || !app.bundleIdentifier) return;
        self->reachedFor(app, text::lowercased(*app.bundleIdentifier));
    });
    watch_ = std::make_unique<DeliveryWatch>(apps_.delivery(), options_.watchInterval, [this] { apps_.deliver(); });
}

void ClosedApps::apply(const Snapshot& snapshot, Model& model) {
    model_ = &model;
    closed_.clear();
    for (const auto& id : snapshot.closedApps) closed_.insert(text::lowercased(id));
    recheck();
}

void ClosedApps::recheck() {
    // Nothing closed and nothing of ours hidden: whatever runs, there is nothing to do.
    if (closed_.empty() && hiddenByUs_.empty()) {
        recheck_.stop();
        return;
    }
    for (const auto& app : apps_.running()) {
        if (!app.bundleIdentifier) continue;
        const std::string id = text::lowercased(*app.bundleIdentifier);
        if (closed_.count(id)) {
            if (!app.hidden) apps_.hide(app.pid);
            // Recorded even when the application was already hidden, so that one too is shown when
            // it leaves the closed list.
            hiddenByUs_.insert(id);
        } else if (hiddenByUs_.erase(id)) {
            // erase returned 1, so the identifier was hidden here and is closed no longer. One the
            // user has already brought back needs no call.
            if (app.hidden) apps_.unhide(app.pid);
        }
    }
    // One that is not running as it leaves the closed list is forgotten: it is not shown when it
    // starts later.
    std::erase_if(hiddenByUs_, [this](const std::string& id) { return !closed_.count(id); });
    if (closed_.empty() && hiddenByUs_.empty()) recheck_.stop();
    else if (!recheck_.isActive()) recheck_.start();
}

void ClosedApps::reachedFor(const platform::Workspace::RunningApplication& app, const std::string& id) {
    if (!closed_.count(id)) return;
    // The shield needs the model and its snapshot, so without them the activation is left alone,
    // before anything is hidden.
    if (!model_ || !model_->snap()) return;
    apps_.hide(app.pid);

    const Snapshot& snapshot = *model_->snap();
    // The first set that lists the application is the one the shield speaks of; it stays null when
    // none does, and the shield is then made without a set.
    const Snapshot::SetInfo* set = nullptr;
    for (const auto& candidate : snapshot.sets) {
        if (listed(candidate.apps, id)) {
            set = &candidate;
            break;
        }
    }
    const std::string name = app.name && !app.name->empty() ? *app.name : model_->appName(id);
    auto shield = std::make_unique<ShieldWindow>(shieldMessage(name, set),
                                                 set ? std::optional<Snapshot::SetInfo>(*set) : std::nullopt, model_,
                                                 options_.shieldTime);
    // Assigning destroys the previous shield, so repeated activations do not pile up windows.
    shield_ = std::move(shield);
    shield_->show();
}

Model::Follower ClosedApps::follower() {
    QPointer<ClosedApps> self(this);
    return [self](Model& model, const Snapshot& snapshot, const std::optional<Snapshot>&) {
        if (self) self->apply(snapshot, model);
    };
}

}  // namespace quindle
