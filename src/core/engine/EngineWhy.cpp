// Why a host (or a page) is closed, for the browser extensions' blocked-site pages. Unlike the
// DNS filter's test, this names the rule: the always-blocked list, a set's site or path rule, or
// a set's category. Sets are named even while open (then with "closed" false).

#include <algorithm>

#include "base/Text.h"
#include "engine/Engine.h"
#include "rules/Names.h"
#include "rules/SiteCategories.h"

namespace quindle {

namespace {

/// The host as compared: lower-cased, without one final dot.
std::string comparedHost(std::string_view host) {
    std::string h = text::lowercased(host);
    if (!h.empty() && h.back() == '.') h.pop_back();
    return h;
}

}  // namespace

Json Engine::whyClosed(const std::string& hostOrPage) const {
    if (size_t slash = hostOrPage.find('/'); slash != std::string::npos) {
        const std::string h = comparedHost(std::string_view(hostOrPage).substr(0, slash));
        const std::string path = hostOrPage.substr(slash);
        if (auto rule = names::pathRule(settings.alwaysBlocked, h, path))
            return Json{{"closed", true}, {"always", true}, {"site", *rule}, {"path", true}};
        for (const auto& set : settings.sets)
            if (auto rule = names::pathRule(set.sites, h, path))
                return Json{{"closed", closedNow(set)}, {"set", set.name}, {"site", *rule}, {"path", true}};
        return whyClosed(h);
    }

    const std::string h = comparedHost(hostOrPage);
    if (names::covers(settings.alwaysBlocked, h)) return Json{{"closed", true}, {"always", true}, {"site", h}};
    for (const auto& set : settings.sets)
        if (names::covers(set.sites, h)) return Json{{"closed", closedNow(set)}, {"set", set.name}, {"site", h}};

    if (!names::covers(settings.allowed, h)) {
        std::optional<std::string> looked;
        if (categoryLookup) looked = categoryLookup(h);
        for (const auto& set : settings.sets) {
            for (const auto& id : set.categories) {
                auto category = SiteCategories::named(id);
                if (!category) continue;
                if (names::covers(category->seeds, h) || looked == id)
                    return Json{{"closed", closedNow(set)}, {"set", set.name}, {"category", id},
                                {"categoryName", category->name}, {"site", h}};
            }
        }
    }

    const std::string web(SiteCategories::everySite);
    for (const auto& set : settings.sets) {
        if (std::find(set.categories.begin(), set.categories.end(), web) == set.categories.end()) continue;
        // The first set holding the every-site category decides; later ones are not examined.
        if (names::covers(SiteCategories::essentialHosts(), h) || names::covers(settings.allowed, h))
            return Json{{"closed", false}, {"site", h}};
        return Json{{"closed", closedNow(set)}, {"set", set.name}, {"category", web}, {"categoryName", "Every site"},
                    {"site", h}};
    }
    return Json{{"closed", false}, {"site", h}};
}

}  // namespace quindle
