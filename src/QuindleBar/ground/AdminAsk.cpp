/*
 * Both functions trim in the same way, so the length checked against the minimum is that of the
 * reason actually sent.
 */
#include "ground/AdminAsk.h"

#include "base/Text.h"

namespace quindle {

int64_t adminReasonLength(std::string_view typed) {
    return static_cast<int64_t>(text::characterCount(text::trimSpacesTabs(typed)));
}

std::optional<std::vector<std::string>> adminAskWords(const Snapshot::Admin& admin, std::string_view typed) {
    if (adminReasonLength(typed) < admin.reasonMin) return std::nullopt;
    return std::vector<std::string>{"admin", text::trimSpacesTabs(typed)};
}

}  // namespace quindle
