// A waiting change read back from a damaged or edited state.json is still applied to the rules
// and judged: any change that reads must apply or be refused with an ApplyError, never fail in
// another way, and a document it gives must be judgeable against the one it came from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "changes/Change.h"
#include "changes/Strictness.h"
#include "rules/Settings.h"

namespace {

// Rules with a second set that keeps its hours as a week, so the week steps have work to do.
const quindle::Settings& rules() {
    static const quindle::Settings s = [] {
        quindle::Settings r = quindle::Settings::defaults("ann");
        quindle::SiteSet evening("Evening", {"example.com"}, 900, 2, 3600, 300, 0);
        evening.categories = {"games"};
        evening.week = quindle::Week::fromDays({{}, {{600, 660}}, {}, {{840, 960}}, {}, {}, {}});
        r.sets.push_back(evening);
        r.admin.week = evening.week;
        return r;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::SettingsChange change;
    try {
        quindle::decode(quindle::json::parse(bytes), change, {});
    } catch (const quindle::JsonError&) {
        return 0;
    }
    const quindle::Settings& before = rules();
    try {
        const quindle::Settings after = change.applied(before);
        (void)quindle::Strictness::isTighter(after, before);
        (void)quindle::Strictness::isTighter(before, after);
    } catch (const quindle::ApplyError&) {
    }
    return 0;
}
