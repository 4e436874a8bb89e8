/*
 * Splits tool output into pieces and turns a piece into a number, answering nothing unless the
 * whole text is one. The number readers check the form by hand first, then let the library
 * convert, then make sure the conversion used every character. No state is shared, so the
 * functions can be called in any order.
 */
#include "mac/ToolOutput.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quindle::toolOutput {

std::vector<std::string> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs one step past the last character so that the end closes a piece as a separator does:
    // "a,,b" split at "," gives "a" and "b". The end is tested first, so text[i] is not read
    // there.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::vector<std::string> rawLines(std::string_view text) { return pieces(text, "\r\n"); }

std::optional<uint32_t> unsigned32(std::string_view text) {
    uint32_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "4294967295" still fits; "4294967296" comes back as out of range, and "12 " stops before the
    // end of the text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> signed64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Checked once the sign is gone, so "-" alone and "+-5" are absent.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // Read the magnitude unsigned so that the most negative number still fits.
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr uint64_t maxPositive = static_cast<uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        // The magnitude of INT64_MIN is one more than int64_t can hold, so it is answered directly
        // instead of cast and negated.
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

std::optional<double> decimal(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t whole = digits();
    size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (whole + fraction == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // The scan has to reach the end before strtod runs, which by itself would also take leading
    // spaces, "inf", "nan" and hexadecimal.
    if (i != text.size()) return std::nullopt;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // "1e999" overflows to infinity and is absent. The end check also covers a locale whose
    // decimal point is not ".", where strtod would stop early.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace quindle::toolOutput
