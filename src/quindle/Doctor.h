#pragma once
// `quindle doctor`: is everything still holding? A fixed series of checks, one line each, and a
// closing count. It only looks: it writes nothing, changes nothing, and asks the daemon only
// `status`, `rules` and `expected-hosts`.
//
//   Doctor doctor({&std::cout, ::getuid() == 0, [&](const auto& words) { return relay.ask(words); }});
//   return doctor.run();   // 1 when a check failed, else 0
//
//   "  ok    daemon answers on its socket"
//   "  WARN  trial mode is on"
//   ""
//   "0 failing, 1 warnings."
//
// Every tool runs through Setup::run below the root prefix, without a shell or time limit; a tool
// that cannot be started reads as status -1 with no output, and each check judges that as it
// judges any other answer. The Mac's files (the hosts file among them) are read below the prefix
// too.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/Reply.h"

namespace quindle::cli {

class Doctor {
public:
    /// One request to the daemon; nothing when it cannot be reached or sends no readable reply.
    using Ask = std::function<std::optional<Reply>(const std::vector<std::string>& words)>;

    struct Surroundings {
        std::ostream* out = nullptr;
        /// The real user id is 0. Some checks need it; the others run the same for everyone.
        bool root = false;
        Ask ask;
    };

    // The hosts the doctor probes.
    static constexpr std::string_view googleHost = "www.google.com";
    static constexpr std::string_view safeSearchHost = "forcesafesearch.google.com";
    static constexpr std::string_view timeServer = "time.apple.com";
    /// The proxy's test name when the daemon expects no names at all.
    static constexpr std::string_view fallbackTestName = "www.reddit.com";
    /// The Zorivode's account when the settings cannot be read.
    static constexpr std::string_view defaultGuardian = "guardian";

    explicit Doctor(Surroundings surroundings);

    /// Runs every check in order and gives the exit status: 1 when any failed, else 0.
    int run();

    /// Prints one result: two spaces, the tag padded to five characters, a space and the text,
    /// its control characters escaped (`text::escapedControls`).
    /// "FAIL" counts into `fails`, "WARN" into `warns`; "ok" and "info" count nowhere.
    void line(std::string_view tag, std::string_view text);

    int64_t fails = 0;
    int64_t warns = 0;

private:
    std::string ask(const std::string& word, bool* ok = nullptr) const;
    /// The Zorivode's account: the settings' when settings.json can be read, else "guardian".
    std::string guardianName() const;

    void daemonChecks();
    void hostsChecks();
    void dnsChecks();
    void accountChecks();
    void machineChecks();
    void summary();

    Surroundings env_;
    std::ostream& out_;

    // Facts gathered once and shared by later checks.
    std::string rules_;
    std::vector<std::string> expected_;
    std::string hosts_;
};

}  // namespace quindle::cli
