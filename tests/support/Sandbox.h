#pragma once
// A temporary folder for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace quindle::test {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& path() const { return root_; }
    /// Absolute path of a name inside the sandbox.
    std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

    /// Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    /// Reads a whole file; empty when missing.
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path root_;
};

}  // namespace quindle::test
