/*
 * Fetches the release feed and turns its bytes into an UpdateRelease or into notes to show.
 * address() builds the URL, fetch() brings the bytes within a size limit, and read() and notes()
 * each parse such a body on their own. Nothing is kept between calls, and unusable input gives
 * nullopt with no reason stated.
 */
#include "models/ReleaseFeed.h"

#include "base/Text.h"
#include "link/ServiceReply.h"
#include "link/ServiceTransport.h"

namespace quindle::ReleaseFeed {

// Trailing slashes go because the document's path starts with one; a base ending in "//" still
// yields a single slash before "release.json".
std::string address(std::string_view serviceBase) {
    std::string base(serviceBase);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(document);
}

namespace {

bool usableVersion(const std::string& version) {
    if (version.size() > maxVersionBytes || version.find('/') != std::string::npos) return false;
    // The bytes must be unsigned: where char is signed, the UTF-8 bytes from 0x80 up would be
    // negative, fall below 0x20 and rule out any non-ASCII version.
    for (unsigned char c : version)
        if (c < 0x20 || c == 0x7f) return false;
    return text::isValidUtf8(version);
}

}  // namespace

std::optional<UpdateRelease> read(std::string_view body) {
    // Checked here as well as in fetch(), since a body may come from elsewhere. Exactly maxBytes
    // still passes.
    if (body.size() > maxBytes) return std::nullopt;
    const Json feed = ServiceReply::parse(body);
    auto version = ServiceReply::text(feed, "version");
    auto url = ServiceReply::text(feed, "url");
    auto sha256 = ServiceReply::text(feed, "sha256");
    if (!version || !url || !sha256) return std::nullopt;
    if (!usableVersion(*version) || !ServiceTransport::absoluteURL(*url)) return std::nullopt;
    UpdateRelease release;
    release.version = *version;
    release.url = *url;
    // Lowered so that it can be compared with a digest written in lower case: "9F86" becomes
    // "9f86".
    release.sha256 = text::asciiLower(*sha256);
    release.size = ServiceReply::integer(feed, "size").value_or(0);
    release.notes = ServiceReply::text(feed, "notes").value_or("");
    release.date = ServiceReply::text(feed, "date").value_or("");
    return release;
}

std::optional<std::string> fetch(const std::string& url, double timeout) {
    std::string body;
    bool tooLong = false;
    ServiceTransport::Fetch request{url};
    request.timeout = timeout;
    request.piece = [&](std::string_view bytes) {
        // Tested before appending, so the body never grows past maxBytes; returning false ends the
        // transfer.
        if (body.size() + bytes.size() > maxBytes) {
            tooLong = true;
            return false;
        }
        body.append(bytes);
        return true;
    };
    const auto got = ServiceTransport::fetch(request);
    // A body may be partly filled when the fetch fails, so any sign of trouble drops it whole.
    if (got.refused || got.error || got.stopped || tooLong || got.status != 200) return std::nullopt;
    return body;
}

std::optional<std::string> notes(std::string_view body, std::string_view version) {
    if (body.size() > maxBytes) return std::nullopt;
    const Json feed = ServiceReply::parse(body);
    const auto stated = ServiceReply::text(feed, "version");
    // Compared as plain text: a feed for "0.9.60" has no notes for "0.9.6".
    if (!stated || *stated != version) return std::nullopt;
    auto notes = ServiceReply::text(feed, "notes");
    // Empty notes would show as a lone full stop.
    if (!notes || notes->empty()) return std::nullopt;
    if (notes->back() != '.') *notes += '.';
    return notes;
}

}  // namespace quindle::ReleaseFeed
