#include "base/Version.h"

#include <charconv>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quindle::Version {

namespace {

/// The value of one piece: a whole number with an optional sign, else 0 (out-of-range too).
int64_t pieceValue(std::string_view piece) {
    std::string_view digits = piece;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    // Read the sign along with the digits so that the most negative value still fits.
    std::string signedText = negative ? "-" + std::string(digits) : std::string(digits);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return 0;
    return value;
}

std::vector<int64_t> pieces(std::string_view version) {
    std::vector<int64_t> out;
    size_t start = 0;
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string_view::npos) dot = version.size();
        if (dot > start) out.push_back(pieceValue(version.substr(start, dot - start)));
        start = dot + 1;
    }
    return out;
}

}  // namespace

bool isNewer(std::string_view a, std::string_view b) {
    auto pa = pieces(a);
    auto pb = pieces(b);
    size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        int64_t x = i < pa.size() ? pa[i] : 0;
        int64_t y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace quindle::Version
