#include "settings/ProductInfo.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "base/Version.h"
#include "rules/GuardianLink.h"

namespace quindle {

namespace {

/// The year the rights line names.
constexpr const char* rightsYear = "2026";
/// Who keeps the public lists the daemon downloads by default: the adult block list
/// (Settings::defaultBlocklistURL) and the site-category lists (SiteCategories).
constexpr const char* adultListMaintainer = "The Block List Project";
constexpr const char* categoryListPublisher = "Université Toulouse Capitole";

std::string hostOf(const std::string& address) { return QUrl(QString::fromStdString(address)).host().toStdString(); }

}  // namespace

const ProductInfo& ProductInfo::quindle() {
    static const ProductInfo info = [] {
        const std::string web(serviceWebAddress);
        ProductInfo i;
        i.displayName = "Quindle";
        i.companyName = "Ostrel Studio Ltd";
        // No registration to name yet: the credit stops after the maker's name rather than
        // show a number that isn't one.
        i.companyLine = "";
        i.supportEmail = std::string(supportAddress);
        i.site = web;
        i.privacy = web + "/privacy";
        i.terms = web + "/terms";
        i.role = web + "/guardian/role";
        i.company = "https://ostrel.studio";
        return i;
    }();
    return info;
}

std::string ProductInfo::versionSuffix(const std::optional<std::string>& daemon) {
    if (!daemon) return ", daemon not running";
    if (*daemon == Version::current) return "";
    return ", daemon " + *daemon;
}

std::string ProductInfo::supportMail(const std::optional<std::string>& daemon) const {
    const std::string subject = "Quindle " + std::string(Version::current) + versionSuffix(daemon);
    // The query's punctuation stays as it is, except what would end the subject or start another
    // field of the mail: the daemon's version is its own text, not ours.
    const QByteArray kept = "-._~!$'()*,;:@/";
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(subject), kept);
    return "mailto:" + supportEmail + "?subject=" + encoded.toStdString();
}

std::string ProductInfo::siteHost() const { return hostOf(site); }

std::string ProductInfo::companyDomain() const {
    std::string host = hostOf(company);
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    return host;
}

std::string ProductInfo::rightsLine() const {
    return "\u00a9 " + std::string(rightsYear) + " " + companyName + ". All rights reserved.";
}

std::string ProductInfo::creditLine() const {
    std::string line = "Made by " + companyName + ".";
    if (!companyLine.empty()) line += " " + companyLine;
    return line;
}

std::string ProductInfo::acknowledgement() {
    return "The adult block list is " + std::string(adultListMaintainer) +
           "'s DNS blocklist, and the site categories come from the " + categoryListPublisher +
           " blacklists, both downloaded by your Mac. Quindle never tells anyone which sites you visit.";
}

}  // namespace quindle
