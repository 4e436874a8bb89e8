/*
 * Supplies the shared look through three independent lookups. Images are read from the main bundle
 * and kept in a cache, fonts come from a fixed table of sizes and weights, and palettes are
 * computed anew on each call from the chosen appearance. Only the image cache changes after its
 * first use.
 */
#include "ground/Brand.h"

#include <map>

#include "ground/Bundle.h"

namespace quindle::Brand {

std::shared_ptr<QImage> image(const std::string& name) {
    // Kept by file, so a renderer or test that swaps the main bundle never sees another bundle's image.
    static std::map<std::string, std::shared_ptr<QImage>> cache;
    // The bundle is asked for on every call, even for a cached image, because the full path is the
    // cache key. The same name under two bundles therefore gives two entries.
    auto resources = Bundle::main().resources();
    if (!resources) return nullptr;
    const std::string file = (*resources / name).string();
    if (auto found = cache.find(file); found != cache.end()) return found->second;
    auto loaded = std::make_shared<QImage>();
    // Returning before the emplace keeps a failed load out of the cache.
    if (!loaded->load(QString::fromStdString(file))) return nullptr;
    cache.emplace(file, loaded);
    return loaded;
}

QFont font(TextStyle style) {
    struct Look {
        int size;
        QFont::Weight weight;
    };
    // The sizes and weights of the Mac's text styles.
    static const std::map<TextStyle, Look> looks{
        {TextStyle::largeTitle, {26, QFont::Normal}}, {TextStyle::title, {22, QFont::Normal}},
        {TextStyle::title2, {17, QFont::Normal}},     {TextStyle::title3, {15, QFont::Normal}},
        {TextStyle::headline, {13, QFont::DemiBold}}, {TextStyle::subheadline, {11, QFont::Normal}},
        {TextStyle::body, {13, QFont::Normal}},       {TextStyle::callout, {12, QFont::Normal}},
        {TextStyle::footnote, {10, QFont::Normal}},   {TextStyle::caption, {10, QFont::Normal}},
        {TextStyle::caption2, {10, QFont::Normal}},
    };
    // at() throws for a style that has no row, so a new TextStyle needs its entry in the table
    // above.
    const Look& look = looks.at(style);
    QFont f(QString::fromLatin1(fontFamily));
    // Pixel size keeps the text independent of the screen's reported DPI, which a point size would
    // be scaled by.
    f.setPixelSize(look.size);
    f.setWeight(look.weight);
    return f;
}

QPalette palette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    // Text is the primary label colour: black or white, slightly see-through.
    const QColor text = dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    const QColor disabled = dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64);
    const QColor window = dark ? QColor(40, 40, 40) : QColor(236, 236, 236);
    const QColor base = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    const QColor alternate = dark ? QColor(50, 50, 50) : QColor(244, 244, 244);
    const QColor button = dark ? QColor(80, 80, 80) : QColor(255, 255, 255);

    QPalette p;
    // Each group is filled explicitly, so a window looks the same whether or not it is active.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Only the label roles, WindowText, Text and ButtonText, fade in the disabled group.
        // Backgrounds, selection and tooltip text keep their colours.
        const QColor& label = group == QPalette::Disabled ? disabled : text;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, label);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternate);
        p.setColor(group, QPalette::Text, label);
        p.setColor(group, QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, label);
        // BrightText is the opposite of the normal label: black in the dark appearance, white in
        // the light one.
        p.setColor(group, QPalette::BrightText, dark ? QColor(0, 0, 0) : QColor(255, 255, 255));
        p.setColor(group, QPalette::ToolTipBase, dark ? QColor(60, 60, 60) : QColor(255, 255, 255));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Highlight, cobalt);
        p.setColor(group, QPalette::HighlightedText, QColor(255, 255, 255));
        p.setColor(group, QPalette::Link, cobalt);
        p.setColor(group, QPalette::LinkVisited, cobalt);
        p.setColor(group, QPalette::Light, dark ? QColor(90, 90, 90) : QColor(255, 255, 255));
        p.setColor(group, QPalette::Midlight, dark ? QColor(70, 70, 70) : QColor(245, 245, 245));
        p.setColor(group, QPalette::Mid, dark ? QColor(60, 60, 60) : QColor(200, 200, 200));
        p.setColor(group, QPalette::Dark, dark ? QColor(20, 20, 20) : QColor(160, 160, 160));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    return p;
}

}  // namespace quindle::Brand
