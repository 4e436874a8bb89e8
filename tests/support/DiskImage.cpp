/*
 * Builds application bundles on disk for tests and packs a folder tree into a tar archive held in
 * memory. diskImage walks the tree, makes a 512-byte block for each entry through header and
 * octal, and follows a file's block with its bytes, fetched by readAll and padded to a whole
 * block. The two public functions share no state: writeApp leaves files on disk, which diskImage
 * can pack afterwards.
 */
#include "DiskImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quindle::test {

namespace fs = std::filesystem;

namespace {

// Zero-padded digits fill all but the last byte, which takes the NUL: 0755 in an 8-byte field
// becomes 0000755.
void octal(char* field, size_t size, uint64_t value) { std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), static_cast<unsigned long long>(value)); }

std::string header(const std::string& name, bool folder, uint64_t size, unsigned mode) {
    if (name.size() >= 100) throw std::runtime_error("name too long for the test image: " + name);
    char head[512] = {};
    std::memcpy(head, name.data(), name.size());
    octal(head + 100, 8, mode);
    octal(head + 108, 8, 0);
    octal(head + 116, 8, 0);
    octal(head + 124, 12, size);
    octal(head + 136, 12, 0);
    head[156] = folder ? '5' : '0';
    std::memcpy(head + 257, "ustar", 6);
    std::memcpy(head + 263, "00", 2);
    // The checksum counts its own field as eight spaces, so these go in before summing, and after
    // the other fields are set.
    std::memset(head + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : head) sum += c;
    std::snprintf(head + 148, 8, "%06o", sum);
    return std::string(head, sizeof head);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

void writeApp(const fs::path& bundle, const AppInfo& info) {
    fs::create_directories(bundle / "Contents/MacOS");
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "  <key>CFBundleExecutable</key>\n  <string>QuindleBar</string>\n";
    if (info.identifier) plist += "  <key>CFBundleIdentifier</key>\n  <string>" + *info.identifier + "</string>\n";
    if (info.version) plist += "  <key>CFBundleShortVersionString</key>\n  <string>" + *info.version + "</string>\n";
    plist += "</dict>\n</plist>\n";
    std::ofstream(bundle / "Contents/Info.plist", std::ios::binary | std::ios::trunc) << plist;
    std::ofstream(bundle / "Contents/MacOS/QuindleBar", std::ios::binary | std::ios::trunc) << info.program;
    fs::permissions(bundle / "Contents/MacOS/QuindleBar", fs::perms(0755));
}

std::string diskImage(const fs::path& folder, const std::string& volume) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes the image repeatable and puts a folder
    // before its contents.
    std::sort(paths.begin(), paths.end());
    std::string out = header(volume + "/", true, 0, 0755);
    for (const auto& path : paths) {
        const std::string name = volume + "/" + path.lexically_relative(folder).string();
        if (fs::is_directory(path)) {
            out += header(name + "/", true, 0, 0755);
            continue;
        }
        const std::string data = readAll(path);
        const bool runnable = (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
        out += header(name, false, data.size(), runnable ? 0755 : 0644);
        out += data;
        // 700 bytes get 324 zeros; the outer remainder keeps 1024 bytes from gaining a whole extra
        // block.
        out.append((512 - data.size() % 512) % 512, '\0');
    }
    // Two zero blocks end a tar archive.
    out.append(1024, '\0');
    return out;
}

}  // namespace quindle::test
