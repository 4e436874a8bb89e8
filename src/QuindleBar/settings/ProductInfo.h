#pragma once
// The product's fixed facts as the About pane shows them: its name, the maker's particulars, the
// support address and the web service's pages. The maker's particulars are plainly fictitious
// values of ours; the pages live on the service's web address.
//
//   const ProductInfo& info = ProductInfo::quindle();
//   platform::Workspace::openURL(info.supportMail(model.snap() ? std::optional(model.snap()->version) : std::nullopt));

#include <optional>
#include <string>

namespace quindle {

struct ProductInfo {
    std::string displayName;
    std::string companyName;
    std::string companyLine;  ///< the maker's registration line; empty while there is none
    std::string supportEmail;
    std::string site;     ///< the web service's home page (its base address)
    std::string privacy;  ///< <site>/privacy
    std::string terms;    ///< <site>/terms
    std::string role;     ///< <site>/guardian/role: what a Zorivode does
    std::string company;  ///< the maker's website

    /// The one value of the program, made on first use.
    static const ProductInfo& quindle();

    /// What follows the version: nothing when the daemon runs this version, ", daemon <v>" when
    /// it runs another, ", daemon not running" when it does not answer (absent).
    static std::string versionSuffix(const std::optional<std::string>& daemon);
    /// "mailto:<support>?subject=Quindle%200.9.59,%20daemon%20not%20running".
    std::string supportMail(const std::optional<std::string>& daemon) const;
    /// The host name of `site` ("quindle.ostrel.studio"), which titles its link.
    std::string siteHost() const;
    /// The host name of `company` without a leading "www.".
    std::string companyDomain() const;
    /// "© <year> <companyName>. All rights reserved."
    std::string rightsLine() const;
    /// "Made by <companyName>. <companyLine>", or "Made by <companyName>." without a line
    std::string creditLine() const;
    /// The paragraph that thanks the maintainers of the public lists the daemon downloads.
    static std::string acknowledgement();
};

}  // namespace quindle
