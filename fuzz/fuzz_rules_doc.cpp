// The account's rules document arrives from the web service; reading any bytes must end in a
// document or a JsonError. A document that reads must write and read again in both epochs, and
// merging, landing, putting it into settings and validating the result must finish, whatever
// numbers it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/RulesDoc.h"
#include "rules/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::RulesDoc doc;
    try {
        doc = quindle::RulesDoc::parse(bytes);
    } catch (const quindle::JsonError&) {
        return 0;
    }
    // Written bytes must read back; a failure here escapes and is reported as a crash.
    (void)quindle::RulesDoc::parse(doc.json());
    (void)quindle::RulesDoc::parse(doc.json(quindle::DateEpoch::since1970), quindle::DateEpoch::since1970);

    const quindle::Settings settings = quindle::Settings::defaults("ann");
    const quindle::RulesDoc mine = settings.rulesDoc();
    quindle::RulesDoc merged = mine.stricter(doc);
    merged = merged.landing(mine, doc);
    (void)settings.applying(merged).problems();
    (void)settings.applying(doc).problems();
    return 0;
}
