// The encrypted password record comes from the web service: any three texts must either decrypt
// or fail with a Problem, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/OwnPassword.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // Three fields separated by line feeds: salt, iv, ciphertext.
    size_t a = input.find('\n');
    size_t b = a == std::string::npos ? a : input.find('\n', a + 1);
    if (b == std::string::npos) return 0;
    try {
        quindle::OwnPassword::decrypt("phrase", input.substr(0, a), input.substr(a + 1, b - a - 1), input.substr(b + 1));
    } catch (const quindle::OwnPassword::Problem&) {
    }
    return 0;
}
