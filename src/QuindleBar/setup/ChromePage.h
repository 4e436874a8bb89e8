#pragma once
// The set-up window's Browsers page: browser by browser, whether the program's extension works and
// what is still missing, with the button that opens the place where each missing piece is turned
// on (Safari's extension settings, Chrome's extensions page, System Settings for Chrome's policy
// profile). It sends no worker operation. Everything it shows comes from the local facts, which it
// reads again every 4 s until the step counts as done (and again once it no longer does).
// `ChromeView` decides the rows from `SetupModel::Local`; `BrowserRow` draws one.
//
//   auto* page = new ChromePage(model);   // the set-up window shows it on its step

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "models/SetupModel.h"
#include "setup/SetupPageKit.h"
#include "ui/InfoPopover.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

namespace ui {
class Card;
}  // namespace ui

namespace ChromeView {

inline constexpr const char* title = "Browsers";
inline constexpr const char* intro =
    "A blocked site shows Quindle's page, with a button to open its set, instead of an error. Each browser needs the "
    "Quindle extension turned on.";
inline constexpr const char* caption = "If a browser's extension stops working, your Zorivode is notified.";
inline constexpr const char* noChrome =
    "Chrome isn't installed. If you install it later, this page shows its extension and profile.";
inline constexpr const char* safariInfo =
    "Only you can turn on a Safari extension. The button opens Safari's extension settings. Turn on Quindle, Allow "
    "in Private Browsing, and under Websites, Always Allow on Every Website. Without that last one, Safari can't "
    "show Quindle's page. This page updates when it's done.";
inline constexpr const char* chromeInfo =
    "The profile below installs the Quindle extension from the Chrome Web Store, and nothing in Chrome can remove "
    "it. Open or restart Chrome, and this page updates. Until the Web Store listing is live, load it from "
    "/Library/quindle/chrome-extension on Chrome's extensions page, with Developer mode on and Load unpacked.";
inline constexpr const char* profileInfo =
    "A Chrome profile that keeps the Quindle extension installed, turns off incognito and guest mode, and makes "
    "Chrome use your Mac's site blocking. macOS installs profiles only in System Settings, so Quindle opens it there "
    "for you to press Install.";
inline constexpr const char* replaceNote = "Install this one in System Settings, and it replaces the old one.";
inline constexpr const char* openSafari = "Open Safari's extension settings";
inline constexpr const char* openChrome = "Open Chrome's extensions page";
/// The program's own Safari extension, whose settings Safari opens.
inline constexpr const char* safariExtension = "studio.ostrel.quindle.bar.safari";
/// Seconds between two readings of the local facts until the step counts as done.
inline constexpr double reloadSeconds = 4;

/// One row's header: its icon, name, whether that part works fully, its state and its info text.
struct Row {
    std::string symbol;
    std::string name;
    bool on = false;
    std::string state;
    std::string info;
    bool operator==(const Row&) const = default;
};
Row safari(const SetupModel::Local& l);
Row chrome(const SetupModel::Local& l);
Row profile(const SetupModel::Local& l);

/// One checklist line: its text and whether it is done (none: Safari does not report it).
struct Tick {
    std::string text;
    std::optional<bool> done;
    bool operator==(const Tick&) const = default;
};
/// What the Safari row still lists; empty once the row is "On".
std::vector<Tick> safariChecklist(const SetupModel::Local& l);
/// A checklist line's mark: the emerald check when done, an open circle when not, the dotted
/// circle for what Safari does not report.
LineMark tickMark(std::optional<bool> done);

/// The Chrome row offers Chrome's extensions page until the extension has reported.
bool offersChromeExtensions(const SetupModel::Local& l);
/// The Chrome profile row's note (empty for none) and button (empty for none).
std::string profileNote(const SetupModel::Local& l);
std::string profileButton(const SetupModel::Local& l);

}  // namespace ChromeView

/// One row of the Browsers page: the header line (icon, name, state, info button) over the extra
/// content the page puts in `content()`, which shows while the page says so. The info button
/// toggles a popover of the row's info text.
class BrowserRow : public QWidget {
public:
    static constexpr int infoWidth = 340, infoMargin = 14;

    BrowserRow(const std::string& symbol, const std::string& name, const std::string& info, QWidget* parent = nullptr);
    /// Shows whether the part works fully and its state.
    void set(bool on, const std::string& state);
    /// The extra content under the header, leading, 8 apart; hidden while `setContentShown(false)`.
    QVBoxLayout* content() const { return content_; }
    void setContentShown(bool shown);

    bool on() const { return on_; }
    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* stateLabel() const { return state_; }
    QWidget* contentHolder() const { return holder_; }
    QAbstractButton* infoButton() const { return info_; }
    /// Whether the info popover is open, and the popover while it is.
    bool showInfo() const;
    ui::InfoPopover* popover() const { return showInfo() ? popover_.data() : nullptr; }
    /// What the info button does: opens the popover, or closes it.
    void toggleInfo();

private:
    std::string symbol_, infoText_;
    bool on_ = false;
    QLabel* icon_;
    QLabel* name_;
    QLabel* state_;
    QAbstractButton* info_;
    QWidget* holder_;
    QVBoxLayout* content_;
    QPointer<ui::InfoPopover> popover_;
};

class ChromePage : public QWidget {
public:
    explicit ChromePage(SetupModel& model, QWidget* parent = nullptr);

    // What tests look at.
    ui::Card* card() const { return card_; }
    BrowserRow* safariRow() const { return safari_; }
    BrowserRow* chromeRow() const { return chrome_; }
    BrowserRow* profileRow() const { return profile_; }
    const std::vector<SymbolLine*>& safariTicks() const { return ticks_; }
    QPushButton* safariButton() const { return safariButton_; }
    QPushButton* chromeButton() const { return chromeButton_; }
    QLabel* profileNoteLabel() const { return profileNote_; }
    QPushButton* profileButton() const { return profileButton_; }
    QLabel* noChromeLabel() const { return noChrome_; }
    QLabel* captionLabel() const { return caption_; }
    /// The reload loop runs.
    bool reloading() const { return reload_.running(); }

private:
    /// One checklist line.
    static SymbolLine* tick(const std::string& text, std::optional<bool> done, QWidget* parent);
    void refresh();

    SetupModel& m_;
    ui::Card* card_ = nullptr;
    BrowserRow* safari_ = nullptr;
    std::vector<SymbolLine*> ticks_;
    QPushButton* safariButton_ = nullptr;
    QWidget* chromeDivider_ = nullptr;
    QLabel* noChrome_ = nullptr;
    BrowserRow* chrome_ = nullptr;
    QPushButton* chromeButton_ = nullptr;
    QWidget* profileDivider_ = nullptr;
    BrowserRow* profile_ = nullptr;
    QLabel* profileNote_ = nullptr;
    QPushButton* profileButton_ = nullptr;
    QLabel* caption_ = nullptr;
    KeyedRepeat<bool> reload_;
};

}  // namespace quindle
