/*
 * Answers from one fixed set of rules whether a host name is blocked, which closed category closes
 * it and which Safe Search host replaces it. The constructor prepares a hash set of the closed
 * names and the seed hosts of each closed category. A blocking decision then tries the closed
 * names, the categories and the block list in that order and stops at the first match. An allowed
 * site overrides the last two, but not a closed name.
 */
#include "DNSFilter.h"

#include "rules/Names.h"
#include "rules/SiteCategories.h"
#include "services/SafeSearch.h"

namespace quindle {

bool DNSFilter::Parts::operator==(const Parts& other) const {
    static const std::vector<std::string> none;
    // A null list equals an empty one; comparing the pointers first spares the walk through a
    // shared list.
    const bool sameNames = closedNames == other.closedNames ||
                           (closedNames ? *closedNames : none) == (other.closedNames ? *other.closedNames : none);
    return sameNames && closedCategories == other.closedCategories && allowed == other.allowed &&
           safeSearch == other.safeSearch && useBlocklist == other.useBlocklist && blocklist == other.blocklist &&
           categoryLists == other.categoryLists;
}

DNSFilter::DNSFilter(Parts parts) : parts_(std::move(parts)) {
    // Reads `parts_`, as the parameter has been moved from; the views point into the vector that
    // `parts_` keeps alive.
    if (parts_.closedNames) {
        closedNames_.reserve(parts_.closedNames->size());
        closedNames_.insert(parts_.closedNames->begin(), parts_.closedNames->end());
    }
    for (const auto& id : parts_.closedCategories) {
        auto category = SiteCategories::named(id);
        if (category) closedSeeds_.emplace_back(id, std::move(category->seeds));
    }
}

bool DNSFilter::covered(const std::unordered_set<std::string_view>& rules, std::string_view host) {
    if (rules.empty()) return false;
    // The name itself, then what follows each dot: the same matches as `names::covers`, one
    // look-up each.
    if (rules.count(host)) return true;
    for (size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1))
        if (rules.count(host.substr(dot + 1))) return true;
    return false;
}

std::optional<std::string> DNSFilter::categoryClosing(std::string_view host) const {
    const auto& closed = parts_.closedCategories;
    if (closed.empty()) return std::nullopt;
    const std::string name(host);
    if (names::covers(parts_.allowed, name)) return std::nullopt;
    for (const auto& [id, seeds] : closedSeeds_)
        if (names::covers(seeds, name)) return id;
    // The first list holding the host names its category; only that one is compared.
    for (const auto& [id, list] : parts_.categoryLists) {
        if (!list || !list->contains(name)) continue;
        if (closed.count(id)) return id;
        // Leaves the loop, not the method: the every-site rule can still close a host whose own
        // category is open.
        break;
    }
    if (closed.count(std::string(SiteCategories::everySite))) {
        if (names::covers(SiteCategories::essentialHosts(), name)) return std::nullopt;
        // A name without a dot, such as "printer", is not closed by the every-site rule.
        if (name.find('.') != std::string::npos) return std::string(SiteCategories::everySite);
    }
    return std::nullopt;
}

bool DNSFilter::blocks(std::string_view host) const {
    if (covered(closedNames_, names::normalHost(host))) return true;
    if (categoryClosing(host)) return true;
    return parts_.useBlocklist && parts_.blocklist && parts_.blocklist->contains(host) &&
           !names::covers(parts_.allowed, host);
}

std::optional<std::string> DNSFilter::rewrite(std::string_view host) const {
    if (!parts_.safeSearch) return std::nullopt;
    return SafeSearch::target(host);
}

}  // namespace quindle
