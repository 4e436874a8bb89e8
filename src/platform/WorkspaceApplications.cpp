// The running applications of a simulated Mac, kept in a JSON document that tests and a person
// edit; hiding, showing and quitting are written back into it.

#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Workspace.h"

namespace quindle::platform::Workspace {

namespace {

using nlohmann::json;

/// A document larger than this is not read: no simulated Mac runs that many applications.
constexpr std::uintmax_t largestDocument = 4 * 1024 * 1024;

// The JSON library keeps parsed whole numbers unsigned unless they carry a minus sign, so each
// form gets its own range check before the narrowing cast. 501 passes; 0, -1, 501.0 and true do
// not, and 2147483648 is refused instead of wrapping to a negative pid.
std::optional<int32_t> pidIn(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        auto n = value.get<uint64_t>();
        if (n == 0 || n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(n);
    }
    auto n = value.get<int64_t>();
    if (n <= 0 || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(n);
}

std::mutex& endLock() {
    static std::mutex lock;
    return lock;
}

// Shared by every instance in the process and touched only under endLock.
std::vector<EndRequest>& endRecord() {
    static std::vector<EndRequest> requests;
    return requests;
}

void noteEnd(int32_t pid, bool forced) {
    std::lock_guard guard(endLock());
    endRecord().push_back({pid, forced});
}

std::optional<std::string> textIn(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

class SimulatedApplications final : public Applications {
public:
    // The two strings are joined before they become a path: the constant begins with "/", and the
    // path's own "/" operator would let it replace the prefix. "/tmp/mac" gives
    // "/tmp/mac/sim/workspace.json".
    explicit SimulatedApplications(std::string rootPrefix)
        : file_(rootPrefix.empty() ? std::filesystem::path() : std::filesystem::path(rootPrefix + simulatedApplicationsFile)) {}

    std::vector<RunningApplication> running() override { return appsIn(load()); }

    std::optional<RunningApplication> frontmost() override {
        // One load serves both lookups, so the pid and the list come from the same state of the
        // document. A "frontmost" pid without a usable entry counts as none.
        const json doc = load();
        auto pid = frontPid(doc);
        if (!pid) return std::nullopt;
        for (auto& app : appsIn(doc))
            if (app.pid == *pid) return app;
        return std::nullopt;
    }

    bool hide(int32_t pid) override { return setHidden(pid, true); }
    bool unhide(int32_t pid) override { return setHidden(pid, false); }

    bool terminate(int32_t pid) override {
        // Noted before the outcome is known, so a request for a pid that has no entry is on record
        // too, although the call returns false.
        noteEnd(pid, false);
        return end(pid, false);
    }
    bool forceTerminate(int32_t pid) override {
        noteEnd(pid, true);
        return end(pid, true);
    }

    void observeActivations(Activated activated) override {
        // Only the first observer sets the baseline. The application already in front is thus not
        // announced as new, and a later observer does not swallow a change that deliver has yet to
        // report.
        if (observers_.empty()) lastFront_ = frontPid(load());
        observers_.push_back(std::move(activated));
    }

    void deliver() override {
        if (observers_.empty()) return;
        const json doc = load();
        auto front = frontPid(doc);
        if (front == lastFront_) return;
        // Stored before anyone is told, so an observer that calls deliver again does not hear of
        // the same change twice. "None" is stored as well: 501, none, 501, each seen by its own
        // call, announces 501 again.
        lastFront_ = front;
        if (!front) return;
        for (auto& app : appsIn(doc)) {
            if (app.pid != *front) continue;
            // A copy: an observer may add observers of its own.
            const auto observers = observers_;
            for (const auto& tell : observers) tell(app);
            return;
        }
    }

    Delivery delivery() const override {
        if (file_.empty()) return {};
        // The folder is watched along with the file because write replaces the document by
        // renaming, and because the document may not exist yet.
        return {.polled = false, .watched = {file_.parent_path().string(), file_.string()}};
    }

private:
    // Gives back an object in every case, so callers can use find straight away; a missing,
    // oversized, malformed or non-object document reads as an empty one. Nothing is cached, so
    // each call sees the latest edits.
    json load() const {
        if (file_.empty()) return json::object();
        std::error_code ec;
        auto size = std::filesystem::file_size(file_, ec);
        if (ec || size > largestDocument) return json::object();
        std::ifstream in(file_, std::ios::binary);
        if (!in) return json::object();
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // With exceptions off, broken text yields a discarded value, which is not an object and so
        // falls through to the empty one below.
        auto doc = json::parse(bytes.str(), nullptr, false);
        return doc.is_object() ? doc : json::object();
    }

    static std::optional<int32_t> frontPid(const json& doc) {
        auto it = doc.find("frontmost");
        return it == doc.end() ? std::nullopt : pidIn(*it);
    }

    static std::vector<RunningApplication> appsIn(const json& doc) {
        std::vector<RunningApplication> apps;
        auto list = doc.find("apps");
        if (list == doc.end() || !list->is_array()) return apps;
        for (const auto& entry : *list) {
            if (!entry.is_object()) continue;
            auto pid = entry.find("pid");
            auto number = pid == entry.end() ? std::nullopt : pidIn(*pid);
            if (!number) continue;
            bool seen = false;
            // Compared with the entries already accepted, so the first of a pid wins; one skipped
            // for a bad pid does not count.
            for (const auto& app : apps) seen = seen || app.pid == *number;
            if (seen) continue;
            RunningApplication app;
            app.pid = *number;
            app.bundleIdentifier = textIn(entry, "bundleIdentifier");
            app.name = textIn(entry, "name");
            auto hidden = entry.find("hidden");
            app.hidden = hidden != entry.end() && hidden->is_boolean() && hidden->get<bool>();
            apps.push_back(std::move(app));
        }
        return apps;
    }

    // Changes the first entry of the pid, the same one appsIn reports, and writes the whole
    // document back so that keys unknown here survive.
    bool setHidden(int32_t pid, bool hidden) {
        json doc = load();
        auto list = doc.find("apps");
        if (list == doc.end() || !list->is_array()) return false;
        for (auto& entry : *list) {
            if (!entry.is_object()) continue;
            auto found = entry.find("pid");
            // An unreadable pid gives an empty optional, which equals no number, so such an entry
            // is passed over.
            if (found == entry.end() || pidIn(*found) != pid) continue;
            entry["hidden"] = hidden;
            // Showing an application does not bring it forward, so only hiding touches
            // "frontmost".
            if (hidden && frontPid(doc) == pid) doc.erase("frontmost");
            return write(doc);
        }
        return false;
    }

    /// Takes the application's entries out (all of its pid's, so no later twin takes its place),
    /// unless it is only asked and says it ignores that.
    bool end(int32_t pid, bool forced) {
        json doc = load();
        auto list = doc.find("apps");
        if (list == doc.end() || !list->is_array()) return false;
        bool found = false, stays = false;
        json kept = json::array();
        for (auto& entry : *list) {
            // Entries that are not objects or have no usable pid compare unequal to any pid and
            // are carried over untouched.
            auto number = entry.is_object() && entry.contains("pid") ? pidIn(entry["pid"]) : std::nullopt;
            if (number != pid) {
                kept.push_back(entry);
                continue;
            }
            // The first entry decides for its twins, being the one running() shows. If the first
            // 501 ignores quitting and a second 501 does not, a plain request keeps both and a
            // forced one removes both.
            if (!found) {
                auto ignores = entry.find("ignoresQuit");
                stays = !forced && ignores != entry.end() && ignores->is_boolean() && ignores->get<bool>();
            }
            found = true;
            if (stays) kept.push_back(entry);
        }
        if (!found) return false;
        // True means the application exists and was asked, not that it ended; the document needs
        // no write.
        if (stays) return true;
        *list = std::move(kept);
        if (frontPid(doc) == pid) doc.erase("frontmost");
        return write(doc);
    }

    /// Beside the document and renamed over it, so a reader never sees half of it.
    bool write(const json& doc) const {
        std::error_code ec;
        auto temporary = file_;
        // The process's pid in the name keeps two processes from writing the same temporary file,
        // and staying in the document's folder keeps the rename within one file system.
        temporary += ".tmp" + std::to_string(::getpid());
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out << doc.dump(2) << '\n';
            // Checked before the rename, so a full disk cannot replace a good document with a
            // cut-off one. The enclosing block closes the stream before the file is moved.
            if (!out.flush()) {
                std::filesystem::remove(temporary, ec);
                return false;
            }
        }
        std::filesystem::rename(temporary, file_, ec);
        if (ec) std::filesystem::remove(temporary, ec);
        return !ec;
    }

    std::filesystem::path file_;
    std::vector<Activated> observers_;
    // The front pid at the last look; it has meaning only once there is an observer.
    std::optional<int32_t> lastFront_;
};

}  // namespace

std::vector<EndRequest> endRequests() {
    // Held while the result is copied, so the caller's list is unaffected by later requests.
    std::lock_guard guard(endLock());
    return endRecord();
}

std::unique_ptr<Applications> applications(const std::string& rootPrefix) {
    return std::make_unique<SimulatedApplications>(rootPrefix);
}

}  // namespace quindle::platform::Workspace
