#include "ReachableCopy.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace quindle::test {

namespace {

/// The folder the copies are made in: every account may enter it and run what is in it, none but
/// this one may change it. Only the process that made it removes it: a child that ends normally
/// leaves it to its parent.
class Copies {
public:
    Copies() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quindle-programs-XXXXXX").string();
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0)
            throw std::runtime_error("could not make a folder for copies of the programs");
        folder_ = pattern;
    }
    ~Copies() {
        std::error_code ignored;
        if (::getpid() == owner_) std::filesystem::remove_all(folder_, ignored);
    }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    pid_t owner_ = ::getpid();
};

}  // namespace

std::filesystem::path reachableCopy(const std::filesystem::path& program) {
    static Copies copies;
    static std::mutex lock;
    std::lock_guard hold(lock);
    const std::filesystem::path copy = copies.folder() / program.filename();
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(copy, missing)))
        std::filesystem::copy(program, copy, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    return copy;
}

}  // namespace quindle::test
