/*
 * Turns actions on codes into word lists for the daemon and folds the replies into the state a
 * view draws. A command goes through `run`, which sends the words, lets `apply` update notes,
 * shown codes and the screen, then has `load` fetch the list again. The fetched list also decides
 * which entries of `shown_` survive. The exchange runs off the calling thread; the coroutine
 * changes state after it resumes, and `changed` tells observers to read it again.
 */
#include "models/CodesPaneModel.h"

#include <exception>
#include <utility>

#include "base/Text.h"
#include "ground/Model.h"
#include "link/CodesCommand.h"
#include "link/CodesCopy.h"
#include "services/SocketClient.h"

namespace quindle {

namespace {

/// A JSON document, or none for text that is not exactly one.
std::optional<Json> parsed(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string CodesPaneModel::Ask::id() const {
    std::string joined;
    for (const auto& word : words) {
        // No separator goes before the first word: {"delete", "7"} becomes "delete 7".
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

CodesPaneModel::Transport CodesPaneModel::socketTransport(DaemonConnection daemon) {
    // The closure owns its connection, so it does not depend on the caller's object. It puts
    // "codes" in front: {"list"} is sent as {"codes", "list"}.
    return [daemon = std::move(daemon)](const std::vector<std::string>& words) {
        std::vector<std::string> request{"codes"};
        request.insert(request.end(), words.begin(), words.end());
        // The daemon reads no more than a line; a longer request would arrive cut.
        if (!SocketProtocol::fitsOnLine(request)) return Reply{false, SocketProtocol::tooLongText};
        return daemon.send(request, notRunning);
    };
}

CodesPaneModel::CodesPaneModel(const Clock& wall, Transport transport, SteadyClock& steady, QObject* parent)
    : QObject(parent), wall_(wall), steady_(steady), transport_(std::move(transport)) {}

CodesPaneModel::CodesPaneModel(const DaemonConnection& daemon, const Clock& wall, SteadyClock& steady,
                               QObject* parent)
    : CodesPaneModel(wall, socketTransport(daemon), steady, parent) {}

// The refresh loop works on this object's members, so it is cancelled before they go.
CodesPaneModel::~CodesPaneModel() { refresh_.cancel(); }

std::optional<KeptCodes> CodesPaneModel::readList(const Reply& reply) {
    if (!reply.ok) return std::nullopt;
    auto doc = parsed(reply.text);
    // A bare JSON value such as 3 or null parses but is no list; it counts as a failed read, like
    // a refusal.
    if (!doc || !(doc->is_object() || doc->is_array())) return std::nullopt;
    return KeptCodes::fromService(*doc);
}

Json CodesPaneModel::replyObject(const std::string& text) {
    auto doc = parsed(text);
    // An empty object instead of none lets `apply` look up fields without a check: a plain-text
    // reply simply has no fields.
    if (!doc || !doc->is_object()) return Json::object();
    return *doc;
}

std::map<std::string, CodeShown> CodesPaneModel::keptShown(const std::map<std::string, CodeShown>& shown,
                                                           const KeptCodes& list, Date now) {
    std::map<std::string, CodeShown> kept;
    for (const auto& [id, entry] : shown) {
        const KeptCode* match = nullptr;
        for (const auto& code : list.codes) {
            if (code.id == id) {
                match = &code;
                break;
            }
        }
        if (!match) continue;
        const bool setting = match->state == "setting";
        // The end is exclusive and required: with `showUntil` 100 an entry stays at 99 and goes at
        // 100, and one without an end goes at once. A code in "setting" has no such limit.
        const bool showing = match->state == "showing" && match->showUntil && *match->showUntil > now;
        if (setting || showing) kept.emplace(id, entry);
    }
    return kept;
}

std::string CodesPaneModel::addName(const std::string& typed) { return text::trimSpacesTabs(typed); }

// Tests the same trimmed name that `addWords` sends, so a name of spaces alone is refused before a
// request is made.
bool CodesPaneModel::canMake(const std::string& typed, bool busy) { return !busy && !addName(typed).empty(); }

std::vector<std::string> CodesPaneModel::addWords(int digits, const std::string& typed) {
    return {"add", std::to_string(digits), addName(typed)};
}

// The pointer leads into `data_` and dies when `load` replaces the list; copy what is needed
// before suspending.
const KeptCode* CodesPaneModel::code(const std::string& id) const {
    if (!data_) return nullptr;
    for (const auto& c : data_->codes)
        if (c.id == id) return &c;
    return nullptr;
}

// None clears the text. `changed` goes out even when the value is the same, as in the setters
// below.
void CodesPaneModel::setProblem(std::optional<std::string> text) {
    problem_ = std::move(text);
    emit changed();
}

void CodesPaneModel::setNote(std::optional<std::string> text) {
    note_ = std::move(text);
    emit changed();
}

void CodesPaneModel::setAsking(std::optional<Ask> ask) {
    asking_ = std::move(ask);
    emit changed();
}

void CodesPaneModel::setSettingsFor(std::optional<std::string> id) {
    settingsFor_ = std::move(id);
    emit changed();
}

void CodesPaneModel::setAdding(bool adding) {
    adding_ = adding;
    emit changed();
}

void CodesPaneModel::setScreen(std::optional<Screen> screen) {
    screen_ = std::move(screen);
    emit changed();
}

void CodesPaneModel::setConfirmSet(std::optional<std::string> id) {
    confirmSet_ = std::move(id);
    emit changed();
}

void CodesPaneModel::setNewLabel(std::string label) {
    newLabel_ = std::move(label);
    emit changed();
}

void CodesPaneModel::setNewDigits(int digits) {
    // Both bounds are allowed; a number outside them leaves the old choice and emits nothing.
    if (digits < minDigits || digits > maxDigits) return;
    newDigits_ = digits;
    emit changed();
}

std::string CodesPaneModel::unavailableLine() const {
    std::string line = unavailableText;
    if (unavailableWhy_) line += " " + *unavailableWhy_;
    return line;
}

// None means a code can be made. The missing list is tested first, since availability is unknown
// until one arrives.
std::optional<std::string> CodesPaneModel::newCodeRefusal() const {
    if (!data_) return std::string(loadingText);
    if (!data_->available) return unavailableLine();
    return std::nullopt;
}

std::string CodesPaneModel::when(Date date) const { return whenText(date, Calendar(), wall_.now()); }

Task<Reply> CodesPaneModel::send(std::vector<std::string> words) {
    // Copied so that the work on the other thread holds its own transport and no pointer to the
    // model.
    Transport transport = transport_;
    auto exchange = offThread([transport, words = std::move(words)]() -> Reply {
        try {
            return transport(words);
        } catch (...) {
            // Any failure to reach the daemon reads the same to the user.
            return Reply{false, notRunning};
        }
    });
    Reply reply = co_await exchange;
    co_return reply;
}

Task<void> CodesPaneModel::load() {
    Task<Reply> sending = send({"list"});
    const Reply reply = co_await sending;
    if (auto list = readList(reply)) {
        // Filtered before the next line moves the list away, and in the same step, so `shown_` and
        // `data_` agree when `changed` is emitted.
        shown_ = keptShown(shown_, *list, wall_.now());
        data_ = std::move(*list);
        // The service's own list says whether codes are available; the earlier refusal is over.
        unavailableWhy_.reset();
    } else if (!data_) {
        problem_ = reply.text;
        // Refusals that only Setup lifts: nothing is loading, the codes are not available here
        // until then (a later good list replaces this one).
        if (!reply.ok && (reply.text == CodesCommand::notSetUp || reply.text == CodesCommand::notVerified)) {
            // Having a list, even this empty one, ends the loading state; later failed loads then
            // take the last branch and leave it alone.
            data_ = KeptCodes{};
            unavailableWhy_ = reply.text;
        }
    } else {
        // A failed reload keeps the earlier list and emits nothing, so a short outage does not
        // empty the pane.
        co_return;
    }
    emit changed();
}

// Answers whether the command itself succeeded; the reload's outcome does not count. `busy_` stays
// set through that reload, so `canMake` refuses until it has ended.
Task<bool> CodesPaneModel::run(std::vector<std::string> words) {
    busy_ = true;
    emit changed();
    // Passes a copy of the words, because `apply` needs them after the reply.
    Task<Reply> sending = send(words);
    const Reply reply = co_await sending;
    // Comes before the reload: a code just revealed is stored first, and `load` then keeps or
    // drops it by the new list.
    if (reply.ok) apply(words, reply);
    else problem_ = reply.text;
    emit changed();
    Task<void> reloading = load();
    co_await reloading;
    busy_ = false;
    emit changed();
    co_return reply.ok;
}

void CodesPaneModel::apply(const std::vector<std::string>& words, const Reply& reply) {
    problem_.reset();
    const Json object = replyObject(reply.text);
    std::optional<KeptCode> code;
    if (auto it = object.find("code"); it != object.end()) code = KeptCode::fromService(*it);
    if (words.empty()) return;
    const std::string& first = words[0];
    auto at = [this](Date d) { return when(d); };
    // Reads a field as seconds since 1970; a missing or non-numeric one gives none, and the caller
    // falls back to another note.
    auto number = [&](const char* key) -> std::optional<Date> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number()) return std::nullopt;
        return Date::since1970(it->get<double>());
    };
    auto isTrue = [&](const char* key) {
        auto it = object.find(key);
        return it != object.end() && it->is_boolean() && it->get<bool>();
    };
    if (first == "add" || first == "reveal") {
        if (auto revealed = CodeShown::fromService(object); revealed && revealed->code) {
            // Copied before the entry is moved into the map, since `lastShown_` needs it
            // afterwards.
            const std::string id = revealed->code->id;
            shown_.insert_or_assign(id, std::move(*revealed));
            lastShown_ = id;
        }
        note_.reset();
        // Opens the read step only when no screen or add form is up. After "add", `makeCode` opens
        // the screen itself.
        if (first == "reveal" && code && !screen_ && !adding_) screen_ = Screen{code->id, Screen::Step::read};
    } else if (first == "confirm") {
        if (code) shown_.erase(code->id);
        note_ = isTrue("changed") ? "New code confirmed. Quindle has hidden it." : "Confirmed. Quindle has hidden it.";
    } else if (first == "hide") {
        if (code) shown_.erase(code->id);
        note_ = "Hidden.";
    } else if (first == "ask") {
        note_ = CodesCopy::asked(code, at);
    } else if (first == "cancel") {
        note_ = "Cancelled.";
    } else if (first == "reads") {
        // A date wins over `cancelled`, and a reply with neither reads as saved: {"cancelled":
        // true} gives "Cancelled.", {} gives "Saved.".
        if (auto applies = number("appliesAt")) note_ = "Takes effect at " + when(*applies) + ". Your Zorivode is notified.";
        else if (isTrue("cancelled")) note_ = "Cancelled.";
        else note_ = "Saved.";
    } else if (first == "delete") {
        if (auto applies = number("appliesAt")) note_ = "Removed at " + when(*applies) + ". Your Zorivode is notified.";
        else note_ = "Removed.";
    } else if (first == "undelete") {
        note_ = "Cancelled. The code stays.";
    }
}

void CodesPaneModel::startRefresh() {
    // Keeps a second call from starting another loop beside the running one.
    if (refreshing()) return;
    refresh_ = refreshLoop();
}

void CodesPaneModel::stopRefresh() { refresh_.cancel(); }

Task<void> CodesPaneModel::refreshLoop() {
    for (;;) {
        // Loading comes before the sleep, so the first list is requested at once. The pause counts
        // from the end of a load, so a slow exchange delays the next one instead of overlapping
        // it.
        Task<void> loading = load();
        co_await loading;
        // A cancelled task's sleep answers false at once, also when it was cancelled mid-load.
        const bool slept = co_await sleepFor(refreshSeconds, steady_);
        if (!slept) co_return;
    }
}

void CodesPaneModel::takeNewCodeRequest() {
    // Before the first list arrives neither branch runs, and the request has no effect.
    if (data_ && data_->available) setAdding(true);
    // The request cannot be met: the toolbar's button says why rather than nothing.
    else if (data_) setProblem(problem_.value_or(unavailableLine()));
}

void CodesPaneModel::confirmAsking() {
    if (!asking_) return;
    // Taken out first, because the next call clears `asking_`.
    std::vector<std::string> words = asking_->words;
    setAsking(std::nullopt);
    run(std::move(words));
}

void CodesPaneModel::dismissAsking() { setAsking(std::nullopt); }

Task<void> CodesPaneModel::makeCode() {
    if (!canMake(newLabel_, busy_)) co_return;
    Task<bool> adding = run(addWords(newDigits_, newLabel_));
    const bool ok = co_await adding;
    if (!ok) co_return;
    // Cleared only after success, so a refused command leaves the typed name and the form for
    // another try.
    newLabel_.clear();
    adding_ = false;
    emit changed();
    // An interrupted pause carries on the same way.
    co_await sleepFor(setScreenPause, steady_);
    if (lastShown_) setScreen(Screen{*lastShown_, Screen::Step::set});
}

// Takes the code by value: a pointer into the list would not survive the reload inside `run`.
Task<void> CodesPaneModel::open(KeptCode code, Screen::Step step) {
    Task<bool> revealing = run({"reveal", code.id});
    const bool ok = co_await revealing;
    // That reload may already have dropped the entry, for example when its time ran out; the
    // screen is then not moved to this step.
    if (ok && shown_.count(code.id)) setScreen(Screen{code.id, step});
}

Task<void> CodesPaneModel::hideNow(std::string id) {
    Task<bool> hiding = run({"hide", id});
    const bool ok = co_await hiding;
    // After a failure the screen stays open, with the reason in `problem_`.
    if (ok) setScreen(std::nullopt);
}

void CodesPaneModel::toSetStep() {
    if (!screen_ || screen_->step == Screen::Step::set) return;
    setScreen(Screen{screen_->id, Screen::Step::set});
}

Task<void> CodesPaneModel::confirmSetting() {
    if (!confirmSet_) co_return;
    // Copied before the question is closed, which clears `confirmSet_`; the command still needs
    // the id.
    const std::string id = *confirmSet_;
    setConfirmSet(std::nullopt);
    Task<bool> confirming = run({"confirm", id});
    const bool ok = co_await confirming;
    if (ok) setScreen(std::nullopt);
}

}  // namespace quindle
