#pragma once
// The Zorivode pane of the settings window: who holds the keys (a card with their initials,
// address and how far the invitation has gone), what still waits on them, the member account and
// its page on the web service, and the way into Setup. It sends nothing to the daemon.
//
//   auto* pane = new GuardianPane(model, snapshot, [&setup] { setup.showWindow(); });
//
// `GuardianPane::content` decides every text; the widget follows the model's snapshots and is
// drawn anew only when those texts change.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "changes/Snapshot.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class LinkRow;
class Model;

class GuardianPane : public QWidget {
public:
    /// The pane's green (its sidebar tint), which fills the avatar of a named Zorivode.
    static QColor green();

    /// The avatar's letters for an address: the first letters of the first two pieces of the part
    /// before the at sign, split at ".", "-", "_" and "+", upper-cased; "?" when there are none.
    static std::string initials(const std::string& email);

    /// Everything the pane shows.
    struct Content {
        std::string initials;     ///< "?" without a Zorivode
        bool named = false;       ///< a Zorivode address is set: green avatar and a capsule
        std::string address;      ///< or "None yet"
        std::string sentence;
        std::optional<std::string> capsule;  ///< "Accepted", "Invited", ...; none without a Zorivode
        bool accepted = false;               ///< green capsule, else orange
        std::vector<std::string> waiting;    ///< the Pending group's lines; no group when empty
        std::string member;                  ///< the member address, or "No email yet"
        std::string memberHint;
        std::string pageDetail;  ///< "Your Macs, your Zorivode and pending changes, at <host>."
        bool operator==(const Content&) const = default;
    };
    static Content content(const Snapshot& s);

    static constexpr const char* setupHint =
        "Your Zorivode, passwords, the FileVault key, accounts and browsers. Changes there need the "
        "administrator password, which your Zorivode holds.";

    GuardianPane(Model& model, const Snapshot& s, std::function<void()> openSetup, QWidget* parent = nullptr);

    const Content& shown() const { return content_; }
    QWidget* card() const { return card_; }
    /// The Pending group; nullptr while nothing waits.
    QWidget* pendingGroup() const { return pending_; }
    LinkRow* pageRow() const { return pageRow_; }
    LinkRow* roleRow() const { return roleRow_; }
    QPushButton* setupButton() const { return setupButton_; }

private:
    void follow(const Snapshot& s);
    void build();

    Model& model_;
    std::function<void()> openSetup_;
    Content content_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* pending_ = nullptr;
    LinkRow* pageRow_ = nullptr;
    LinkRow* roleRow_ = nullptr;
    QPushButton* setupButton_ = nullptr;
};

}  // namespace quindle
