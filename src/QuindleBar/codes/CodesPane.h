#pragma once
// The settings window's Codes pane: the codes the web service keeps hidden for the user (such as
// a phone's Screen Time passcode). Unlike the other panes it does not go through the snapshot:
// its model loads the codes list itself while the pane is on screen, and every action sends one
// codes command through the model's runner. The pane draws the model's state: the intro, the
// problem and success banners, the code cards (or why there are none) beside "How it works", the
// shared confirmation dialog, the add sheet, the code screen and each code's settings popover.
//
//   makers[SettingsPanes::Pane::codes] = CodesPane::make;   // in the settings window's makers
//   auto* pane = new CodesPane(model);   // the toolbar's "Add a code" reaches it by wantsNewCode

#include <map>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "codes/AddCodeSheet.h"
#include "codes/CodeCard.h"
#include "codes/CodeSettings.h"
#include "codes/CodeSheet.h"
#include "ground/SettingsPanes.h"
#include "link/KeptCodes.h"
#include "models/CodesPaneModel.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace quindle {

class Model;
namespace ui {
struct Alert;
class ReplyBanner;
}

class CodesPane : public QWidget {
public:
    static constexpr const char* loadingText = CodesPaneModel::loadingText;
    static constexpr const char* unavailableText = CodesPaneModel::unavailableText;
    static constexpr const char* emptyText =
        "No codes yet. Click Add a code to keep one, like your iPhone's Screen Time passcode.";

    /// The colour of waiting.
    static inline const QColor& amber = CodeCard::amber;

    /// The shared confirmation dialog of an Ask: its one button, destructive when asked, and Cancel.
    static ui::Alert alertFor(const CodesPaneModel::Ask& ask);
    /// The settings window's maker: needs no snapshot.
    static QWidget* make(const SettingsPanes::PaneContext& context);

    /// Takes `codes` as its own; without one it makes one on the daemon's socket.
    explicit CodesPane(Model& model, CodesPaneModel* codes = nullptr, QWidget* parent = nullptr);

    CodesPaneModel& codes() const { return *codes_; }

    QLabel* introLabel() const { return intro_; }
    /// nullptr while the banner is not shown.
    ui::ReplyBanner* problemBanner() const { return problem_; }
    ui::ReplyBanner* noteBanner() const { return note_; }
    /// The text in the list's place ("Loading your codes...", ...); nullptr beside codes.
    QLabel* placeholderLabel() const { return placeholder_; }
    /// The "How it works" panel; nullptr unless the list is available.
    QWidget* howItWorks() const { return how_; }
    /// The open add sheet, settings popover content; nullptr when none is open.
    AddCodeSheet* addSheet() const { return sheet_; }
    CodeSettings* settingsContent() const { return settings_; }
    /// The code cards; nullptr unless the list holds codes.
    CodeGrid* grid() const { return grid_; }
    /// The open code screen; nullptr while none is up.
    CodeSheet* screenSheet() const { return screen_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Drawn {
        std::optional<KeptCodes> data;
        std::optional<std::string> problem, note;
        bool busy = false;
        bool operator==(const Drawn&) const = default;
    };

    void follow();
    void rebuild();
    QWidget* cards(const std::vector<KeptCode>& list);
    void presentAsking();
    void presentSheet();
    void presentSettings();
    void presentScreen();

    Model& model_;
    CodesPaneModel* codes_;
    std::optional<Drawn> drawn_;
    bool presenting_ = false;
    QVBoxLayout* stack_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* intro_ = nullptr;
    ui::ReplyBanner* problem_ = nullptr;
    ui::ReplyBanner* note_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* how_ = nullptr;
    QPointer<AddCodeSheet> sheet_;
    QPointer<QFrame> popover_;
    QPointer<CodeSettings> settings_;
    std::string popoverFor_;
    CodeGrid* grid_ = nullptr;
    QPointer<CodeSheet> screen_;
    std::map<std::string, QWidget*> anchors_;
};

}  // namespace quindle
