/*
 * Builds Member values of four kinds, gives each a text id, and turns stored lists of sites, apps
 * and category ids into one ordered list of members.
 */
#include "ui/Member.h"

namespace quindle::ui {

Member Member::app(std::string bundleIdentifier) { return Member(App{std::move(bundleIdentifier)}); }
Member Member::category(SiteCategories::Category category) {
    // Categories and services are held through shared pointers to const, while apps and sites are
    // passed by value.
    return Member(std::make_shared<const Category>(Category{std::move(category)}));
}
Member Member::service(SitePresets::Preset preset, std::vector<std::string> hosts) {
    return Member(std::make_shared<const Service>(Service{std::move(preset), std::move(hosts)}));
}
Member Member::site(std::string site) { return Member(Site{std::move(site)}); }

// The prefix keeps kinds apart when their text is equal. A service's id uses the preset's name
// alone, so its hosts don't affect it.
std::string Member::id() const {
    switch (kind()) {
    case Kind::app: return "app:" + asApp()->bundleIdentifier;
    case Kind::category: return "cat:" + asCategory()->category.id;
    case Kind::service: return "svc:" + asService()->preset.name;
    case Kind::site: return "site:" + asSite()->site;
    }
    return {};
}

std::vector<Member> Member::list(const std::vector<std::string>& sites, const std::vector<std::string>& apps,
                                 const std::vector<std::string>& categories) {
    SitePresets::Grouped grouped = SitePresets::group(sites);
    std::vector<Member> out;
    out.reserve(categories.size() + apps.size() + grouped.services.size() + grouped.others.size());
    // An id that named() doesn't find is skipped, so the list can end shorter than the space
    // reserved.
    for (const std::string& id : categories)
        if (auto known = SiteCategories::named(id)) out.push_back(category(std::move(*known)));
    for (const std::string& a : apps) out.push_back(app(a));
    for (auto& s : grouped.services) out.push_back(service(std::move(s.preset), std::move(s.hosts)));
    for (std::string& s : grouped.others) out.push_back(site(std::move(s)));
    return out;
}

}  // namespace quindle::ui
