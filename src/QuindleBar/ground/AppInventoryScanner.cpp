/*
 * Walks the given folders in order and turns each usable bundle into a Found with its identifier,
 * name, category and icon. Entries are filtered from cheap to costly: the ending, then the
 * property list, then the skip list and the identifiers already seen, and only survivors get an
 * icon. An icon passes through loaded, drawn and png before it is encoded, and a failure at any
 * stage gives an empty text while the application stays in the list. No state outlives a scan.
 */
#include "ground/AppInventoryScanner.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include <QBuffer>
#include <QCollator>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "Workspace.h"
#include "base/Base64.h"
#include "base/Text.h"
#include "ground/Bundle.h"

namespace quindle {

namespace {

/// The entries of one folder, by name; none when it cannot be listed.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code forms keep an unreadable or absent folder from throwing. A failed open leaves
    // the loop unentered, and a failure midway keeps the names read so far.
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    // The listing's own order is whatever the file system keeps; by name it is the same on every
    // machine, as the Mac's listings are.
    std::sort(names.begin(), names.end());
    return names;
}

QImage drawn(const QImage& source) {
    QImage out(AppInventoryScanner::iconSize, AppInventoryScanner::iconSize, QImage::Format_RGBA8888);
    if (out.isNull()) return out;
    // A new QImage holds uninitialised pixels, so it is cleared before anything is painted.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // Source mode replaces the pixels, alpha included, instead of blending them with the cleared
    // background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole source is stretched onto the square, so a 64 x 32 image would come out squeezed to
    // half its width.
    painter.drawImage(QRect(0, 0, AppInventoryScanner::iconSize, AppInventoryScanner::iconSize), source,
                      source.rect());
    painter.end();
    return out;
}

std::string png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "PNG");
    // The writer fails on a null image or a missing PNG plugin, and the empty text then means no
    // icon.
    if (!writer.write(image)) return {};
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QImage loaded(const std::filesystem::path& file) {
    QImage image;
    image.load(QString::fromStdString(file.string()));
    return image;
}

}  // namespace

std::vector<std::string> AppInventoryScanner::folders() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    // Without the variable the prefix is empty and the real folders are searched. The home folder
    // never gets the prefix.
    const std::string prefix = root ? root : "";
    const char* home = std::getenv("HOME");
    return {
        prefix + "/Applications",
        prefix + "/Applications/Utilities",
        prefix + "/System/Applications",
        prefix + "/System/Applications/Utilities",
        std::string(home ? home : "") + "/Applications",
    };
}

std::vector<AppInventoryScanner::Found> AppInventoryScanner::scan() { return scan(folders()); }

std::vector<AppInventoryScanner::Found> AppInventoryScanner::scan(const std::vector<std::string>& folders) {
    std::set<std::string> seen;
    std::vector<Found> found;
    for (const auto& folder : folders) {
        for (const auto& entry : entries(folder)) {
            if (!text::endsWith(entry, ".app")) continue;
            const std::string path = folder + "/" + entry;
            auto bundle = Bundle::at(path);
            if (!bundle) continue;
            auto identifier = bundle->identifier();
            if (!identifier) continue;
            // Lower case comes first because the skip list is written that way, and so that
            // identifiers differing only in case count as one application.
            std::string id = text::lowercased(*identifier);
            if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
            // Folder order decides which copy stays: one in /Applications is kept over one in the
            // home folder. Testing here also spares the duplicate's icon work.
            if (!seen.insert(id).second) continue;

            std::string name;
            if (auto display = bundle->infoString("CFBundleDisplayName")) name = *display;
            else if (auto bundleName = bundle->infoString("CFBundleName")) name = *bundleName;
            else name = entry.substr(0, entry.size() - 4);
            std::string category = AppInfo::categoryName(bundle->infoString("LSApplicationCategoryType").value_or(""));

            found.push_back(Found{AppInfo{id, name, category, icon(path)}, path});
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        return collator.compare(QString::fromStdString(a.info.name), QString::fromStdString(b.info.name)) < 0;
    });
    return found;
}

std::string AppInventoryScanner::icon(const std::filesystem::path& path) {
    QImage source;
    if (auto own = platform::Workspace::iconFile(path)) source = loaded(*own);
    if (source.isNull()) {
        // Reached both when the bundle names no icon file and when its file does not load.
        if (auto resources = Bundle::main().resources()) source = loaded(*resources / genericIcon);
    }
    if (source.isNull()) return {};
    QImage image = drawn(source);
    if (image.isNull()) return {};
    std::string bytes = png(image);
    if (bytes.empty()) return {};
    return base64::encode(bytes);
}

}  // namespace quindle
