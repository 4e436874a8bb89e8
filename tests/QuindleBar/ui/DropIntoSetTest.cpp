// Links and application bundles dropped onto a set: what they add and the commands they send.

#include <QMimeData>
#include <QWidget>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ui/DropIntoSet.h"

namespace quindle::ui {
namespace {

using Words = std::vector<std::string>;

/// An application bundle with that identifier (none: an Info.plist without one).
QUrl bundle(const test::Sandbox& box, const std::string& name, std::optional<std::string> identifier) {
    // The XML declaration must be the very first thing in the document, so the raw string opens
    // right before it. The name and the identifier go in unescaped and must hold no markup
    // characters.
    std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleName</key><string>)" + name + "</string>";
    // Without an identifier the plist is still well formed, which keeps this case apart from a
    // plist that cannot be read.
    if (identifier) plist += "<key>CFBundleIdentifier</key><string>" + *identifier + "</string>";
    plist += "</dict></plist>\n";
    box.write(name + ".app/Contents/Info.plist", plist);
    return QUrl::fromLocalFile(QString::fromStdString((box / (name + ".app")).string()));
}

TEST(DropIntoSet, LinksGiveTheirHostAndBundlesTheirIdentifier) {
    test::Sandbox box;
    box.write("notes.txt", "hello");
    box.write("Broken.app/Contents/Info.plist", "not a plist");
    std::filesystem::create_directories(box / "Folder");
    const QList<QUrl> urls = {
        QUrl("https://WWW.Example.com:8080/a/b"),
        QUrl("http://www.www.x.com/"),
        QUrl("mailto:someone@example.com"),  // no host
        QUrl("https://News.Site.org"),
        bundle(box, "Mail", std::string("com.Apple.Mail")),
        bundle(box, "Nameless", std::nullopt),
        QUrl::fromLocalFile(QString::fromStdString((box / "Broken.app").string())),
        QUrl::fromLocalFile(QString::fromStdString((box / "notes.txt").string())),
        QUrl::fromLocalFile(QString::fromStdString((box / "Folder").string())),
        QUrl::fromLocalFile(QString::fromStdString((box / "Missing.app").string())),
    };
    // Hosts keep the order of the drop: the ten URLs leave three hosts and one identifier.
    EXPECT_EQ(dropMembers(urls), (DropMembers{{"example.com", "www.x.com", "news.site.org"}, {"com.apple.mail"}}));
}

TEST(DropIntoSet, SitesGoInOneCommandThenOneCommandPerApplication) {
    const DropMembers members{{"a.com", "b.com"}, {"com.x.one", "com.x.two"}};
    // The two hosts share one command, while two applications need two, and the sites come first.
    EXPECT_EQ(dropCommands(members, "news"), (std::vector<Words>{{"set", "news", "sites", "add", "a.com", "b.com"},
                                                                 {"set", "news", "apps", "add", "com.x.one"},
                                                                 {"set", "news", "apps", "add", "com.x.two"}}));
    // The set called "always" has a shorter form: no "set" before it, and no "sites" before "add".
    EXPECT_EQ(dropCommands(members, "always"), (std::vector<Words>{{"always", "add", "a.com", "b.com"},
                                                                   {"always", "apps", "add", "com.x.one"},
                                                                   {"always", "apps", "add", "com.x.two"}}));
    // With no hosts the sites command is left out, not sent with an empty list.
    EXPECT_EQ(dropCommands({{}, {"com.x.one"}}, "news"), (std::vector<Words>{{"set", "news", "apps", "add", "com.x.one"}}));
    EXPECT_TRUE(dropCommands({}, "news").empty());
}

TEST(DropIntoSet, ADropSendsInOrderAndOneThatAddsNothingIsRefused) {
    test::Sandbox box;
    box.write("notes.txt", "hello");
    QWidget view;
    std::vector<Words> sent;
    DropIntoSet* target = DropIntoSet::apply(&view, "news", [&](Words words) { sent.push_back(std::move(words)); });
    EXPECT_TRUE(view.acceptDrops());
    // An empty drop and a drop of a plain text file both return false, and neither may reach the
    // callback.
    EXPECT_FALSE(target->drop({}));
    EXPECT_FALSE(target->drop({QUrl::fromLocalFile(QString::fromStdString((box / "notes.txt").string()))}));
    EXPECT_TRUE(sent.empty());
    // Links and bundles are mixed on purpose. Both hosts must still go out in the first command,
    // although an application was dropped between them.
    EXPECT_TRUE(target->drop({QUrl("https://a.com/x"), bundle(box, "One", std::string("com.x.one")),
                              QUrl("https://b.com"), bundle(box, "Two", std::string("com.x.two"))}));
    EXPECT_EQ(sent, (std::vector<Words>{{"set", "news", "sites", "add", "a.com", "b.com"},
                                        {"set", "news", "apps", "add", "com.x.one"},
                                        {"set", "news", "apps", "add", "com.x.two"}}));
}

}  // namespace
}  // namespace quindle::ui
