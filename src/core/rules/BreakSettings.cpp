/*
 * Writes the break rules to a JSON object and reads them back under the same six keys, filling a
 * fresh object first and moving it into the caller's at the end.
 */
#include "rules/BreakSettings.h"

namespace quindle {

Json toJson(const BreakSettings& b) {
    return Json{
        {"enabled", b.enabled},
        {"window", b.window},
        {"required", b.required},
        {"warn", b.warn},
        {"idleThreshold", b.idleThreshold},
        {"grace", b.grace},
    };
}

void decode(const Json& j, BreakSettings& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    BreakSettings b;
    r.get("enabled", b.enabled);
    r.get("window", b.window);
    r.get("required", b.required);
    r.get("warn", b.warn);
    r.get("idleThreshold", b.idleThreshold);
    r.get("grace", b.grace);
    out = std::move(b);
}

}  // namespace quindle
