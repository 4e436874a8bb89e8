#pragma once
// Helpers of the shell's tests: waiting on the event loop, snapshot documents and application
// bundles on disk.

#include <filesystem>
#include <functional>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTest>

#include "Patience.h"
#include "Sandbox.h"
#include "changes/Snapshot.h"

namespace quindle::test {

/// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        for (const auto& [known, value] : saved_)
            if (known == name) return;
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// Runs the event loop until `done` holds or `ms` milliseconds have passed; whether it held. The
/// suite's patience by default: only a shorter look for what must not happen gives its own.
inline bool waitFor(const std::function<bool()>& done, int ms = patienceMs) { return QTest::qWaitFor(done, ms); }

/// A snapshot document as the daemon writes it.
inline std::string snapshotText(const std::string& adminState = "off", bool autoUpdates = false,
                                const std::string& me = "tester") {
    Snapshot s;
    s.me = me;
    s.admin.state = adminState;
    s.autoUpdates = autoUpdates;
    return s.json();
}

/// Writes an application bundle <folder>/<entry> whose Info.plist holds the given texts (none at
/// all: no Info.plist). Returns its path.
inline std::filesystem::path writeApp(const Sandbox& box, const std::string& folder, const std::string& entry,
                                      const std::map<std::string, std::string>& info) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : info) plist += "  <key>" + key + "</key>\n  <string>" + value + "</string>\n";
    plist += "</dict>\n</plist>\n";
    const std::string path = folder + "/" + entry;
    if (info.empty()) std::filesystem::create_directories(box / path / "Contents");
    else box.write(path + "/Contents/Info.plist", plist);
    return box / path;
}

/// A PNG of one colour.
inline std::string pngOf(QColor colour, int size = 64) {
    QImage image(size, size, QImage::Format_RGBA8888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace quindle::test
