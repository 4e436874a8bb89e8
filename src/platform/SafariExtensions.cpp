// The stand-in for Safari's extension settings on a machine without Safari: it shows nothing but
// keeps a record.

#include "SafariExtensions.h"

#include <mutex>

#include "Workspace.h"

namespace quindle::platform::SafariExtensions {

namespace {

std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& record() {
    static std::vector<std::string> shown;
    return shown;
}

}  // namespace

void showSettings(const std::string& identifier, Completion completion) {
    // A line break would make two lines of the record.
    if (identifier.empty() || identifier.find_first_of("\r\n") != std::string::npos) {
        if (completion) completion(std::string("No extension has the identifier \"" + identifier + "\"."));
        return;
    }
    {
        std::lock_guard guard(recordLock());
        record().push_back(identifier);
    }
    Workspace::noteOpened(identifier);
    if (completion) completion(std::nullopt);
}

std::vector<std::string> shownIdentifiers() {
    std::lock_guard guard(recordLock());
    return record();
}

}  // namespace quindle::platform::SafariExtensions
