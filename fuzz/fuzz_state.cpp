// state.json can be damaged or edited by hand; reading any bytes must end in a state or a
// JsonError, and a state that reads must write, read back as itself and write the same bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "state/State.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::State state;
    std::vector<std::string> dropped;
    std::string written;
    try {
        state = quindle::State::parse(bytes, &dropped);
        written = state.json();  // fails only for numbers JSON cannot hold
    } catch (const quindle::JsonError&) {
        return 0;
    }
    const quindle::State back = quindle::State::parse(written);
    if (!(back == state)) throw std::logic_error("a state did not read back as itself");
    if (back.json() != written) throw std::logic_error("an unchanged state wrote other bytes");
    return 0;
}
