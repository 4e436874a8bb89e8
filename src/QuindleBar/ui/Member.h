#pragma once
// One member of a set or of the always-blocked list as the interface shows it: an application, a
// site category of the catalogue, a known service (several of a set's sites that make up one
// preset) or a single site. Sets store three flat lists of strings; `Member::list` turns them into
// the one ordered list every member view shows.
//
//   for (const Member& m : Member::list(set.sites, set.apps, set.categories)) tile(m.id());
//
// Plain values without Qt; two members are the same member when their ids are equal.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rules/SiteCategories.h"
#include "rules/SitePresets.h"

namespace quindle::ui {

class Member {
public:
    struct App {
        std::string bundleIdentifier;
    };
    struct Category {
        SiteCategories::Category category;
    };
    struct Service {
        SitePresets::Preset preset;
        std::vector<std::string> hosts;  ///< the preset's hosts found among the sites, in the preset's order
    };
    struct Site {
        std::string site;
    };
    enum class Kind { app, category, service, site };

    static Member app(std::string bundleIdentifier);
    static Member category(SiteCategories::Category category);
    static Member service(SitePresets::Preset preset, std::vector<std::string> hosts);
    static Member site(std::string site);

    /// Categories (known ids only, in the given order), then the applications, then the services
    /// in catalogue order, then the sites no service claimed, in the given order.
    static std::vector<Member> list(const std::vector<std::string>& sites, const std::vector<std::string>& apps,
                                    const std::vector<std::string>& categories);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    /// "app:", "cat:", "svc:" or "site:" followed by the identifier, category id, preset name or site.
    std::string id() const;

    /// The payload of the member's kind; nullptr for another kind.
    const App* asApp() const { return std::get_if<App>(&value_); }
    const Category* asCategory() const {
        const auto* boxed = std::get_if<std::shared_ptr<const Category>>(&value_);
        return boxed ? boxed->get() : nullptr;
    }
    const Service* asService() const {
        const auto* boxed = std::get_if<std::shared_ptr<const Service>>(&value_);
        return boxed ? boxed->get() : nullptr;
    }
    const Site* asSite() const { return std::get_if<Site>(&value_); }

    bool operator==(const Member& other) const { return id() == other.id(); }

private:
    // In the order of Kind. A list may hold thousands of sites: the rare large kinds are held
    // apart, so that a member is little more than its one string.
    using Value = std::variant<App, std::shared_ptr<const Category>, std::shared_ptr<const Service>, Site>;
    explicit Member(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace quindle::ui
