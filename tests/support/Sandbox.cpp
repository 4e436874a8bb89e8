/*
 * Makes a uniquely named folder under the system's temporary folder, writes and reads files in it,
 * and removes it with the object that made it.
 */
#include "Sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quindle::test {

Sandbox::Sandbox() {
    std::string templ = (std::filesystem::temp_directory_path() / "quindle-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so templ holds the real name
    // afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("could not make a sandbox folder");
    root_ = templ;
}

Sandbox::~Sandbox() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path Sandbox::write(std::string_view relative, std::string_view bytes) const {
    auto p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string Sandbox::read(std::string_view relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace quindle::test
