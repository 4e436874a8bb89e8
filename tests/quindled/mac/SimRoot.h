#pragma once
// A temporary simulation root for the adapter's tests: RealSystem::root points at a sandbox
// holding Library/quindle, and stand-in tools are copied below it at their Mac paths.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "TestPaths.h"

namespace quindle {
inline void PrintTo(const RunResult& r, std::ostream* os) {
    *os << "{status " << r.status << ", out \"" << r.out << "\"}";
}
}  // namespace quindle

namespace quindle::test {

class SimRoot : public ::testing::Test {
protected:
    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle");
    }
    void TearDown() override {
        RealSystem::root.clear();
        files::replaceFault = nullptr;
    }

    /// Copies tests/standins/<standin> to <root><macPath>, runnable.
    void install(std::string_view standin, std::string_view macPath) {
        std::filesystem::path to = at(macPath);
        std::filesystem::create_directories(to.parent_path());
        // Never through a link: the place may hold one to the shared account tools.
        std::filesystem::remove(to);
        std::filesystem::copy_file(std::filesystem::path(quindle::test::standinsDir()) / standin, to,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms(0755));
    }

    /// <root><macPath>.
    static std::string at(std::string_view macPath) { return RealSystem::path(macPath); }

    /// Writes a file at <root><macPath> (creating its folders) with the given mode.
    std::string put(std::string_view macPath, std::string_view bytes, mode_t mode = 0644) {
        auto p = box.write(std::string(macPath.substr(1)), bytes);
        ::chmod(p.c_str(), mode);
        return p.string();
    }

    static std::string read(const std::string& path) {
        auto bytes = std::string();
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return bytes;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
        return bytes;
    }

    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    static bool exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }

    Sandbox box;
};

}  // namespace quindle::test
