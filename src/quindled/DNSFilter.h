#pragma once
// What the DNS proxy's answer threads decide by: an immutable copy of the rules' closed names and
// categories, the never-blocked sites, the Safe Search and block-list switches and the downloaded
// lists, taken on the server queue after each tick and each change of rules. The answer threads
// never reach the engine (which only the server queue may touch); they read the copy published
// last, whole, and a copy once made never changes.
//
//   published.store(std::make_shared<const DNSFilter>(parts));   // on the server queue
//   published.load()->blocks("ads.example");                     // on any thread
//
// The lists are shared, not copied: a `Blocklist` loads new text aside and swaps it in, so a
// list refreshed later is seen through an older copy, and its look-ups are safe from any thread.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "services/Blocklist.h"

namespace quindle {

class DNSFilter {
public:
    /// What a copy is made of.
    struct Parts {
        /// The engine's closed host names, shared with it: a list runs to thousands, and the
        /// engine's own never changes once made.
        std::shared_ptr<const std::vector<std::string>> closedNames;
        std::set<std::string> closedCategories;   ///< the engine's closed category ids
        std::vector<std::string> allowed;         ///< the never-blocked sites
        bool safeSearch = false;
        bool useBlocklist = false;                ///< the setting `blocklist`
        std::shared_ptr<const Blocklist> blocklist;
        /// The loaded category lists by id (every list, closed or not: a host's category is
        /// the first list holding it, as the engine finds it).
        std::map<std::string, std::shared_ptr<const Blocklist>> categoryLists;

        /// The lists compare by identity: one loaded again in place is the same list. The closed
        /// names compare by what they hold, the same list first.
        bool operator==(const Parts& other) const;
    };

    explicit DNSFilter(Parts parts);

    /// Whether the proxy answers the name as blocked: a closed name covers it, a closed
    /// category holds it, or the block list (when on) holds it and no never-blocked site covers it.
    bool blocks(std::string_view host) const;
    /// The closed category a host belongs to, found as the engine finds it; absent when none.
    std::optional<std::string> categoryClosing(std::string_view host) const;
    /// The forced Safe Search host for a name while Safe Search is on.
    std::optional<std::string> rewrite(std::string_view host) const;

    const Parts& parts() const { return parts_; }

private:
    /// Whether a name or one of the domains it lies under is in the set (as `names::covers`).
    static bool covered(const std::unordered_set<std::string_view>& rules, std::string_view host);

    Parts parts_;
    /// Views of the names `parts_` holds, which the filter keeps as long as it lives.
    std::unordered_set<std::string_view> closedNames_;
    /// The built-in seed hosts of each closed category, in id order.
    std::vector<std::pair<std::string, std::vector<std::string>>> closedSeeds_;
};

}  // namespace quindle
