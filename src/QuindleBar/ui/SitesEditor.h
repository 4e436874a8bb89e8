#pragma once
// A list of site names as chips, one chip per known service the names make up and one per other
// site, with "Add sites", which opens the add-sites sheet. The editor owns no list: it shows the
// sites it is given and hands additions and removals to its two callbacks.
//
// A list may hold thousands of sites: the chips are at most `linesInView` lines of sites high and
// scroll within themselves, and chips exist only for what is in view; where every other chip
// goes is worked out from the sites' names alone. The chips are one list to the keyboard and to
// assistive technology (`list()`), every site reached and removed whether its chip is made or not.
//
//   auto* editor = new SitesEditor(s.allowed, "example.com", false,
//                                  [&m](auto sites) { ... m.change(words); }, [&m](auto site) { ... });

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QRectF>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace quindle::ui {

class AddSitesSheet;
class MemberList;

class SitesEditor : public QWidget {
public:
    using Add = std::function<void(std::vector<std::string> sites)>;
    using Remove = std::function<void(const std::string& site)>;

    /// The most lines of site chips shown at once; a longer list scrolls.
    static constexpr int linesInView = 8;

    /// One site's chip, painted whole: a globe, then the site in a capsule with its remove
    /// button, the one child, so that a mouse reaches it. A name longer than the room the chip
    /// is given is shortened in the middle with an ellipsis, the button staying inside.
    class SiteChip : public QWidget {
    public:
        struct Look;
        const std::string& text() const { return site_; }
        /// The name as drawn.
        const QString& shownText() const { return shown_; }
        QAbstractButton* removeButton() const { return button_; }
        /// The capsule around the name and the button.
        QRectF capsule() const;
        /// A chip of `site` made of separate widgets (a globe, a label and a button in layouts),
        /// which every painted chip is drawn as: its size, and where its button lies.
        struct Parts {
            QSize size;
            QRect button;
        };
        static Parts laidOut(const std::string& site, QWidget* parent);

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        friend class SitesEditor;
        SiteChip(std::string site, std::shared_ptr<const Look> look, const Remove& remove, int widest,
                 QWidget* parent);
        /// Makes the chip at most `widest` wide.
        void fit(int widest);

        std::string site_;
        std::shared_ptr<const Look> look_;
        int fullWidth_ = 0;  ///< the whole name's
        int textWidth_ = -1;
        QString shown_;
        QAbstractButton* button_ = nullptr;
    };

    /// A service chip's second line: "3 sites" when every host was found, else "2 of 3 sites".
    static std::string serviceLine(size_t found, size_t hosts);
    /// The service chip's remove tooltip: "Remove YouTube: youtube.com, youtu.be".
    static std::string removeTooltip(const std::string& service, const std::vector<std::string>& hosts);

    SitesEditor(std::vector<std::string> sites, std::string placeholder, bool presets, Add add, Remove remove,
                QWidget* parent = nullptr);

    /// Opens the add-sites sheet, as "Add sites" does.
    void openSheet();
    /// The open sheet; nullptr when none shows.
    AddSitesSheet* sheet() const { return sheet_; }

    const std::vector<std::string>& sites() const { return sites_; }
    /// The list as it is now: chips still listed stay, the list stays where it is scrolled, and
    /// an open sheet learns the new list.
    void setSites(std::vector<std::string> sites);
    QPushButton* addButton() const { return addButton_; }
    /// "None."; nullptr when there are sites.
    QLabel* noneLabel() const { return none_; }
    /// The chips in view: the service chips, then the site chips, in the order shown.
    const std::vector<QWidget*>& chips() const;
    /// The box the chips are placed and scrolled in; nullptr when there are no sites.
    QWidget* chipsBox() const;
    /// How many site chips the editor has made since it was built.
    size_t chipsMade() const;
    /// The chips as the keyboard and assistive technology reach them (the chips' box); nullptr
    /// when there are no sites.
    MemberList* list() const;
    /// What assistive technology calls the list ("Sites" until named).
    void setListName(const QString& name);

private:
    class Chips;
    /// "None." or the chips, for the sites now.
    void showSites();
    std::vector<std::string> sites_;
    std::string placeholder_;
    bool presets_;
    Add add_;
    Remove remove_;
    AddSitesSheet* sheet_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QLabel* none_ = nullptr;
    QString listName_ = "Sites";
    Chips* chips_ = nullptr;
};

}  // namespace quindle::ui
