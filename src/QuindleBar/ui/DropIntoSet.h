#pragma once
// Dropping links and applications onto a set (or the always-blocked list) adds them at once:
// adding tightens the rules, so the daemon applies it without a wait.
//
//   DropIntoSet::apply(tile, "news", [&m](std::vector<std::string> words) { m.change(std::move(words)); });
//   dropCommands(dropMembers({QUrl("https://www.example.com/a")}), "news")
//   // {{"set", "news", "sites", "add", "example.com"}}
//
// Only the host of a link is used, and the identifier of an ".app" bundle; the daemon's rule-change
// grammar judges what is sent. Each member stays a word of its own.

#include <functional>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QUrl>

class QWidget;

namespace quindle::ui {

/// What a drop adds: host names and bundle identifiers, in the order dropped, lower-cased.
struct DropMembers {
    std::vector<std::string> sites;
    std::vector<std::string> apps;
    bool operator==(const DropMembers&) const = default;
};

/// Links give their host without one leading "www."; file URLs of ".app" bundles give their
/// identifier. A link without a host, any other file, and a bundle without a readable identifier
/// are skipped.
DropMembers dropMembers(const QList<QUrl>& urls);

/// The words after "change": one command with every site, then one per application. `set` is a
/// set's name, or "always" for the always-blocked list. None for nothing to add.
std::vector<std::vector<std::string>> dropCommands(const DropMembers& members, const std::string& set);

class DropIntoSet : public QObject {
public:
    using Change = std::function<void(std::vector<std::string> words)>;

    /// Makes `view` take drops of URLs for `set`, outlined in cobalt while a drag is over it.
    static DropIntoSet* apply(QWidget* view, std::string set, Change change);

    /// Takes a drop: sends its commands in order; false (nothing sent) when it adds nothing.
    bool drop(const QList<QUrl>& urls);
    /// A drag of URLs is over the view.
    bool targeted() const { return targeted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DropIntoSet(QWidget* view, std::string set, Change change);
    void setTargeted(bool targeted);

    QWidget* view_;
    QWidget* outline_;
    std::string set_;
    Change change_;
    bool targeted_ = false;
};

}  // namespace quindle::ui
