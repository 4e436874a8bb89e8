#include "ground/Model.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "Workspace.h"
#include "base/ProcessRunner.h"
#include "base/Text.h"
#include "ground/Background.h"
#include "ground/Brand.h"
#include "rules/GuardianLink.h"
#include "services/AdminRight.h"
#include "services/SocketClient.h"

namespace quindle {

namespace {

// Thread-pool priorities: what the person waits for goes first.
constexpr int utility = 0;
constexpr int userInitiated = 1;

/// How long the Terminal script may take before it is given up.
constexpr double shellTimeLimit = 30;

Reply ask(const std::vector<std::string>& words, const DaemonConnection& daemon) {
    return daemon.send(words, Model::commandNotSent);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::vector<std::string> prefixed(const char* first, std::vector<std::string> words) {
    words.insert(words.begin(), first);
    return words;
}

}  // namespace

// --- setting up --------------------------------------------------------------------------------

Model::Options Model::Options::standard(DaemonConnection daemon) {
    Options options;
    options.daemon = std::move(daemon);
    options.rootPrefix = standardRootPrefix();
    return options;
}

std::string Model::Options::standardRootPrefix() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    return root ? root : "";
}

Model::Model(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    refreshing_ = true;
    startSnapshotRequest();

    timer_.setInterval(static_cast<int>(options_.pollInterval.count()));
    connect(&timer_, &QTimer::timeout, this, &Model::refresh);
    timer_.start();

    scanApps();
    appsTimer_.setInterval(static_cast<int>(options_.inventoryInterval.count()));
    connect(&appsTimer_, &QTimer::timeout, this, &Model::scanApps);
    appsTimer_.start();
}

Model::~Model() = default;

// --- published state ---------------------------------------------------------------------------

void Model::setWantedPane(std::optional<SettingsPanes::Pane> pane) {
    if (wantedPane_ == pane) return;
    wantedPane_ = pane;
    emit wantedPaneChanged();
}

void Model::setLastReply(std::string text) {
    if (lastReply_ == text) return;
    lastReply_ = std::move(text);
    emit lastReplyChanged();
}

void Model::setLastReplyOK(bool ok) {
    if (lastReplyOK_ == ok) return;
    lastReplyOK_ = ok;
    emit lastReplyOKChanged();
}

void Model::setOpenAddFor(std::optional<std::string> set) {
    if (openAddFor_ == set) return;
    openAddFor_ = std::move(set);
    emit openAddForChanged();
}

void Model::setWantsNewCode(bool wanted) {
    if (wantsNewCode_ == wanted) return;
    wantsNewCode_ = wanted;
    emit wantsNewCodeChanged();
}

void Model::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void Model::setAdminPassword(std::string password) {
    if (adminPassword_ == password) return;
    adminPassword_ = std::move(password);
    emit adminPasswordChanged();
}

// Commands may overlap (a panel button while a save runs); the flag stays up until the last ends.
void Model::beginBusy() {
    if (++busyCount_ == 1) emit busyChanged();
}

void Model::endBusy() {
    if (busyCount_ > 0 && --busyCount_ == 0) emit busyChanged();
}

// --- the snapshot ------------------------------------------------------------------------------

void Model::refresh() {
    if (refreshing_) return;
    refreshing_ = true;
    startSnapshotRequest();
}

void Model::startSnapshotRequest() {
    const DaemonConnection connection = options_.daemon;
    const std::string daemon = options_.rootPrefix + "/Library/quindle/quindled";
    auto read = [this, daemon](const std::string* arrived) {
        // The reply that says what was read last is known on the spot; any other is read, or why
        // none came is looked into, on the thread pool.
        if (arrived && snapSource_ && sameReply(*snapSource_, sourceClock_, *arrived)) {
            Poll poll;
            poll.kind = Poll::Kind::unchanged;
            poll.source = snapSource_;
            applyPoll(std::move(poll));
            return;
        }
        std::optional<std::string> line;
        if (arrived) line = *arrived;
        inBackground(
            this, utility,
            [daemon, line = std::move(line)] { return readPoll(line, [&daemon] { return exists(daemon); }); },
            [](Model& model, Poll poll) { model.applyPoll(std::move(poll)); });
    };
    if (connection.startExchange(this, {"snapshot"}, pollLine_, read)) return;
    inBackground(
        this, utility,
        [connection, daemon, last = snapSource_] {
            const std::optional<std::string> line = connection.exchange({"snapshot"});
            return readPoll(line, [&daemon] { return exists(daemon); }, last);
        },
        [](Model& model, Poll poll) { model.applyPoll(std::move(poll)); });
}

namespace {

/// A JSON document read one character at a time, either as it stands or as it stands escaped
/// inside a JSON string (a reply line's text); `at` is where the next character starts.
struct Cursor {
    std::string_view text;
    size_t at = 0;
    bool escaped = false;

    /// The next character of the document; 0 at its end (an escaped one ends at its closing
    /// quote). An escape other than a quote, a backslash, a slash or white space reads as 1.
    char next() {
        if (at >= text.size()) return 0;
        const char c = text[at];
        if (!escaped || (c != '"' && c != '\\')) {
            ++at;
            return c;
        }
        if (c == '"' || at + 1 >= text.size()) return 0;
        const char e = text[at + 1];
        at += e == 'u' ? 6 : 2;
        switch (e) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        default: return 1;
        }
    }

    /// Passes over what a string holds up to where it may end or escape; most of a long document
    /// is strings (site names), and nothing in them matters but their end.
    void skipInString() {
        const size_t stop = escaped ? text.find('\\', at) : text.find_first_of("\"\\", at);
        at = stop == std::string_view::npos ? text.size() : stop;
    }
};

bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

/// Where the value of the document's top-level key starts and ends, as places in the text the
/// cursor reads; absent when it has none.
std::optional<std::pair<size_t, size_t>> topLevelValue(Cursor in, std::string_view key) {
    int depth = 0;
    char before = 0;  // the last character outside strings and white space
    std::string name;
    for (char c = in.next(); c; c = in.next()) {
        if (blank(c)) continue;
        if (c != '"') {
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') --depth;
            before = c;
            continue;
        }
        const bool isKey = depth == 1 && (before == '{' || before == ',');
        name.clear();
        for (;;) {
            if (!isKey) in.skipInString();
            char d = in.next();
            if (!d) return std::nullopt;
            if (d == '"') break;
            if (d == '\\') d = in.next();  // what follows is part of the string, whatever it is
            if (isKey) name.push_back(d);
        }
        before = '"';
        if (!isKey || name != key) continue;
        char d = in.next();
        while (blank(d)) d = in.next();
        if (d != ':') return std::nullopt;
        size_t start = in.at;
        for (d = in.next(); blank(d); d = in.next()) start = in.at;
        // A number: the value ends where the object goes on or ends.
        for (size_t end = in.at;; end = in.at) {
            if (!d) return std::nullopt;
            d = in.next();
            if (d == ',' || d == '}') return std::make_pair(start, end);
        }
    }
    return std::nullopt;
}

/// The head of a successful reply line as the daemon writes it.
constexpr std::string_view okHead = R"({"ok":"1","text":")";

bool sameApartFrom(std::string_view a, std::string_view b, std::optional<std::pair<size_t, size_t>> inA,
                   std::optional<std::pair<size_t, size_t>> inB) {
    if (!inA || !inB) return a == b;
    return a.substr(0, inA->first) == b.substr(0, inB->first) && a.substr(inA->second) == b.substr(inB->second);
}

}  // namespace

bool Model::sameSnapshot(std::string_view a, std::string_view b) {
    return sameApartFrom(a, b, topLevelValue({a, 0, false}, "now"), topLevelValue({b, 0, false}, "now"));
}

std::optional<std::pair<size_t, size_t>> Model::clockIn(std::string_view line) {
    if (!line.starts_with(okHead)) return std::nullopt;
    return topLevelValue({line, okHead.size(), true}, "now");
}

bool Model::sameReply(std::string_view a, std::string_view b) { return sameReply(a, clockIn(a), b); }

bool Model::sameReply(std::string_view a, std::optional<std::pair<size_t, size_t>> clockInA, std::string_view b) {
    if (!a.starts_with(okHead) || !b.starts_with(okHead)) return false;
    // The clock is a number, written as it stands.
    auto number = [](std::string_view value) {
        return !value.empty() && value.find_first_not_of("0123456789.-+eE") == std::string_view::npos;
    };
    // The clock changes at nearly every poll: the lines are not compared whole first, which would
    // read as far as the clock twice.
    if (!clockInA || !number(a.substr(clockInA->first, clockInA->second - clockInA->first))) return a == b;
    const auto [start, endA] = *clockInA;
    // Where the two agree up to the clock of the first, the second was read the same way up to
    // there: its clock starts at the same place and ends where its number does. Nothing but the
    // two tails is left to compare, and no character of the second is read one by one.
    if (b.size() <= start || a.substr(0, start) != b.substr(0, start)) return false;
    const size_t endB = b.find_first_of(",}", start + 1);
    return endB != std::string_view::npos && number(b.substr(start, endB - start)) && a.substr(endA) == b.substr(endB);
}

Model::Poll Model::readPoll(const std::optional<std::string>& line, const std::function<bool()>& daemonInstalled,
                            std::shared_ptr<const std::string> last) {
    Poll poll;
    // Polled every few seconds, the document is nearly always the last one again: the line is
    // compared with the last one before anything of it is read.
    if (line && last && sameReply(*last, *line)) {
        poll.kind = Poll::Kind::unchanged;
        poll.source = std::move(last);
        return poll;
    }
    const std::optional<Reply> reply = line ? SocketProtocol::decodeReply(*line) : std::nullopt;
    if (!reply) {
        poll.kind = Poll::Kind::noReply;
        poll.daemonInstalled = daemonInstalled && daemonInstalled();
        return poll;
    }
    if (!reply->ok) {
        poll.kind = Poll::Kind::refused;
        poll.text = reply->text;
        return poll;
    }
    try {
        poll.snapshot = Snapshot::parse(reply->text);
        poll.kind = Poll::Kind::decoded;
        poll.source = std::make_shared<const std::string>(*line);
    } catch (const std::exception&) {
        poll.kind = Poll::Kind::undecodable;
    }
    return poll;
}

std::optional<std::string> Model::errorText(const Poll& poll) {
    switch (poll.kind) {
    case Poll::Kind::decoded:
    case Poll::Kind::unchanged: return std::nullopt;
    case Poll::Kind::refused: return poll.text;
    case Poll::Kind::noReply: return std::string(poll.daemonInstalled ? notRunning : notInstalled);
    case Poll::Kind::undecodable: return std::string(needsUpdating);
    }
    return std::nullopt;
}

void Model::applyPoll(Poll poll) {
    if (poll.kind == Poll::Kind::unchanged && (!snap_ || poll.source != snapSource_)) {
        // Another document took its place meanwhile (a command's): the daemon is asked again.
        startSnapshotRequest();
        return;
    }
    refreshing_ = false;
    if (poll.kind == Poll::Kind::unchanged) {
        // Nothing to draw again, and nothing new for the followers: each was told of this very
        // document. One whose outcome also rests on something else (the closed-apps keeper on the
        // running applications) watches that itself.
        setError(std::nullopt);
        return;
    }
    // Only a snapshot that decodes and shows the window on keeps a revealed password; anything
    // else (no reply, a refusal, a document of another version) may hide a window that ended.
    const bool windowOn = poll.kind == Poll::Kind::decoded && poll.snapshot->admin.state == "on";
    if (!windowOn) setAdminPassword("");
    snapSource_ = poll.kind == Poll::Kind::decoded ? std::move(poll.source) : nullptr;
    // Found once per document, not at every poll: the search reads each character before the
    // clock, and in a long document that is most of the comparison's cost.
    sourceClock_ = snapSource_ ? clockIn(*snapSource_) : std::nullopt;

    if (poll.kind == Poll::Kind::decoded) {
        std::optional<Snapshot> before = std::move(snap_);
        snap_ = std::move(poll.snapshot);
        emit snapChanged();
        setError(std::nullopt);
        // Followers may send commands or change published state, never the snapshot itself.
        const auto followers = options_.followers;
        for (const auto& follow : followers)
            if (follow) follow(*this, *snap_, before);
        return;
    }
    if (poll.kind != Poll::Kind::undecodable && snap_) {
        snap_.reset();
        emit snapChanged();
    }
    setError(errorText(poll));
}

void Model::adopt(Snapshot snapshot) {
    snap_ = std::move(snapshot);
    snapSource_.reset();
    sourceClock_.reset();
    emit snapChanged();
    setError(std::nullopt);
}

// --- commands ----------------------------------------------------------------------------------

void Model::applyReply(const Reply& reply) {
    setLastReply(reply.text);
    setLastReplyOK(reply.ok);
    endBusy();
    refresh();
}

void Model::send(std::vector<std::string> words) {
    beginBusy();
    const DaemonConnection daemon = options_.daemon;
    inBackground(
        this, userInitiated, [daemon, words = std::move(words)] { return ask(words, daemon); },
        [](Model& model, Reply reply) { model.applyReply(reply); });
}

void Model::change(std::vector<std::string> words) { send(prefixed("change", std::move(words))); }

void Model::sendAll(std::vector<std::vector<std::string>> commands,
                    std::function<void(const std::vector<bool>& ok)> answered) {
    if (commands.empty()) return;
    beginBusy();
    const DaemonConnection daemon = options_.daemon;
    inBackground(
        this, userInitiated,
        [daemon, commands = std::move(commands)] {
            std::vector<Reply> replies;
            for (const auto& words : commands) replies.push_back(ask(prefixed("change", words), daemon));
            return replies;
        },
        [answered = std::move(answered)](Model& model, std::vector<Reply> replies) {
            if (answered) {
                std::vector<bool> ok;
                for (const auto& reply : replies) ok.push_back(reply.ok);
                answered(ok);
            }
            model.applyReply(batchReply(replies));
        });
}

Reply Model::batchReply(const std::vector<Reply>& replies) {
    Reply out{true, ""};
    std::vector<std::string> kept;
    for (const auto& reply : replies) {
        std::string line = reply.text;
        for (const auto& piece : text::split(reply.text, '\n')) {
            if (!piece.empty()) {
                line = piece;
                break;
            }
        }
        kept.push_back(line);
        out.ok = out.ok && reply.ok;
    }
    out.text = text::join(kept, "\n");
    return out;
}

void Model::revealAdminPassword() {
    AdminRight::Outcome outcome = AdminRight::obtain(revealPrompt);
    if (std::holds_alternative<AdminRight::Cancelled>(outcome)) return;
    if (auto* failed = std::get_if<AdminRight::Failed>(&outcome)) {
        setLastReply(failed->message);
        setLastReplyOK(false);
        return;
    }
    std::shared_ptr<AdminRight::Grant> grant = std::get<AdminRight::Granted>(outcome).grant;
    beginBusy();
    const DaemonConnection daemon = options_.daemon;
    inBackground(
        this, userInitiated,
        // The grant travels with the request and is released when the task ends; until then its
        // token verifies.
        [daemon, grant = std::move(grant)]() mutable {
            Reply reply = ask({"admin", "show", grant->token}, daemon);
            grant.reset();
            return reply;
        },
        [](Model& model, Reply reply) {
            model.endBusy();
            if (reply.ok) {
                if (auto password = passwordIn(reply.text)) {
                    model.setAdminPassword(*password);
                    return;
                }
            }
            model.setLastReply(reply.text);
            model.setLastReplyOK(reply.ok);
        });
}

std::optional<std::string> Model::passwordIn(const std::string& replyText) {
    static constexpr std::string_view label = "Password:";
    for (const auto& line : text::split(replyText, '\n')) {
        if (line.empty() || !text::startsWith(line, label)) continue;
        return text::trimSpacesTabs(std::string_view(line).substr(label.size()));
    }
    return std::nullopt;
}

// --- the application inventory -----------------------------------------------------------------

void Model::scanApps() {
    const DaemonConnection daemon = options_.daemon;
    auto scan = options_.scan;
    inBackground(
        this, utility,
        [daemon, scan] {
            std::vector<AppInventoryScanner::Found> found = scan ? scan() : std::vector<AppInventoryScanner::Found>{};
            std::vector<AppInfo> sent;
            for (const auto& item : found) {
                if (sent.size() == AppInventory::limit) break;
                sent.push_back(item.info);
            }
            // The daemon keeps the list for itself and the Zorivode's page; a refusal changes
            // nothing here and the next scan sends again.
            for (const auto& words : inventoryRequests(sent))
                if (!ask(words, daemon).ok) break;
            return found;
        },
        [](Model& model, std::vector<AppInventoryScanner::Found> found) { model.applyInventory(std::move(found)); });
}

std::vector<std::vector<std::string>> Model::inventoryRequests(const std::vector<AppInfo>& apps) {
    if (SocketProtocol::fitsOnLine({"apps", AppInventory::encode(apps)})) return {{"apps", AppInventory::encode(apps)}};
    // Each entry's share of a request line: its JSON as the line escapes it, and a comma.
    const auto entry = [](const AppInfo& app) { return AppInventory::encode({app}).substr(1); };  // "{...}]"
    const auto lineBytes = [](const std::string& text) { return SocketProtocol::encodeRequest({text}).size() - 4; };
    // The request's own words around the list: ["apps","[","nnnn/nnnn"] and the line feed.
    const size_t room = SocketProtocol::lineLimit - SocketProtocol::encodeRequest({"apps", "[]", "9999/9999"}).size() - 1;
    // Every entry goes, icons as far as the daemon's byte limit leaves room for them once the
    // entries without icons are counted; an entry too long for a line even so is left out.
    auto bare = [](AppInfo app) {
        app.icon.clear();
        return app;
    };
    size_t bareTotal = 0;
    for (const auto& app : apps) {
        const std::string text = entry(bare(app));
        if (lineBytes(text) <= room) bareTotal += text.size() + 1;  // and a part's "[" at most
    }
    size_t iconRoom = AppInventory::byteLimit > bareTotal + 1 ? AppInventory::byteLimit - bareTotal - 1 : 0;
    std::vector<std::vector<AppInfo>> parts(1);
    size_t used = 0;
    for (const auto& whole : apps) {
        AppInfo app = bare(whole);
        std::string text = entry(app);
        size_t bytes = lineBytes(text);
        if (bytes > room) continue;
        if (!whole.icon.empty()) {
            const std::string withIcon = entry(whole);
            const size_t extra = withIcon.size() - text.size();
            if (lineBytes(withIcon) <= room && extra <= iconRoom) {
                iconRoom -= extra;
                app = whole;
                text = withIcon;
                bytes = lineBytes(text);
            }
        }
        if (used + bytes > room) {
            parts.emplace_back();
            used = 0;
        }
        parts.back().push_back(std::move(app));
        used += bytes;
    }
    std::vector<std::vector<std::string>> requests;
    for (size_t i = 0; i < parts.size(); ++i)
        requests.push_back({"apps", AppInventory::encode(parts[i]),
                            std::to_string(i + 1) + "/" + std::to_string(parts.size())});
    return requests;
}

void Model::applyInventory(std::vector<AppInventoryScanner::Found> found) {
    std::vector<AppInfo> apps;
    std::map<std::string, std::string> paths;
    for (auto& item : found) {
        paths.emplace(item.info.id, item.path);  // the first path of an identifier wins
        apps.push_back(std::move(item.info));
    }
    apps_ = std::move(apps);
    emit appsChanged();
    appPaths_ = std::move(paths);
}

std::string Model::appName(const std::string& bundleIdentifier) const {
    for (const auto& app : apps_)
        if (app.id == bundleIdentifier) return app.name;
    return bundleIdentifier;
}

QIcon Model::icon(const std::string& bundleIdentifier) const {
    if (auto path = appPaths_.find(bundleIdentifier); path != appPaths_.end()) {
        if (auto file = platform::Workspace::iconFile(path->second)) {
            QImage own(QString::fromStdString(file->string()));
            if (!own.isNull()) return QIcon(QPixmap::fromImage(own));
        }
    }
    if (auto generic = Brand::image(std::string(AppInventoryScanner::genericIcon)))
        return QIcon(QPixmap::fromImage(*generic));
    return QIcon();
}

// --- the web page and the shell ------------------------------------------------------------------

std::optional<std::string> Model::websiteAddress(const std::string& path) {
    // Pages for people live on the service's web address, not on the host its programs talk to.
    const QUrl base(QString::fromUtf8(serviceWebAddress.data(), static_cast<qsizetype>(serviceWebAddress.size())));
    const QString text = base.toString() + QString::fromStdString(path);
    const QUrl url(text, QUrl::StrictMode);
    // The path is appended to the base as text, so a path such as "@elsewhere.example" would move
    // the address to another host; only addresses on the service itself are opened.
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return text.toStdString();
}

void Model::openWebsite(const std::string& path) {
    if (auto address = websiteAddress(path)) platform::Workspace::openURL(*address);
}

void Model::openShell() {
    const std::string program = options_.rootPrefix + "/usr/bin/osascript";
    QThreadPool::globalInstance()->start(
        [program] {
            ProcessRunner::run(program,
                               {program, "-e", "tell application \"Terminal\" to activate", "-e",
                                "tell application \"Terminal\" to do script \"quindle shell\""},
                               std::string(), shellTimeLimit);
        },
        userInitiated);
}

// --- texts -----------------------------------------------------------------------------------------

std::string whenText(Date date, const Calendar& calendar, Date now) {
    const bool today = calendar.startOfDay(date) == calendar.startOfDay(now);
    return calendar.format(date, today ? "HH:mm" : "EEE d MMM HH:mm");
}

std::string cliDuration(int64_t seconds) {
    if (seconds >= 86400 && seconds % 86400 == 0) return std::to_string(seconds / 86400) + "d";
    if (seconds >= 3600 && seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
    return std::to_string((seconds + 59) / 60) + "m";
}

std::string countdown(Date to, Date from) {
    const double left = std::ceil(to - from);
    const int64_t seconds = left > 0 ? static_cast<int64_t>(left) : 0;
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    return text::format("%lld h %02lld min", static_cast<long long>(seconds / 3600),
                        static_cast<long long>(seconds % 3600 / 60));
}

}  // namespace quindle
