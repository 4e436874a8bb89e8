#pragma once
// The settings window's Changes pane: how rule changes take effect, every change the daemon holds
// back with its Cancel, the waiting period a loosening change waits out (or the Zorivode's
// approval alone), saved by the window's save bar, and an Advanced section to type any rule
// change and read every setting written out.
//
//   {{SettingsView::Pane::changes, ChangesPane::maker()}}  // in the settings window's makers
//   ChangesPane::words("set  social days weekend")          // {"set", "social", "days", "weekend"}
//
// The waiting period's words and its field-by-field rebasing are `RuleEdits::WaitingDraft`'s; a
// cancel and a typed change go at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "changes/RuleEdits.h"
#include "changes/Snapshot.h"
#include "ground/SettingsPanes.h"
#include "settings/PaneDrafts.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class Model;
class PendingRows;
namespace ui {
class DurationPicker;
class PageEdits;
class PageEditsRegistration;
class Row;
class RowDivider;
class RowGroup;
class SwitchRow;
}  // namespace ui

class ChangesPane : public QWidget {
public:
    /// From the saved values: the Zorivode's approval when it alone lets more time take effect,
    /// else the delay.
    static std::string intro(const Snapshot& s);
    /// The typed change cut at every space, empty pieces dropped; tabs are not separators.
    static std::vector<std::string> words(std::string_view typed);
    /// "Send" may be pressed: something but spaces and tabs is typed and no command is under way.
    static bool sendable(std::string_view typed, bool busy);

    /// The pane's maker for the settings window.
    static SettingsPanes::PaneMaker maker();

    ChangesPane(Model& model, ui::PageEdits& edits, QWidget* parent = nullptr);
    ~ChangesPane() override;

    const DraftHolder<RuleEdits::WaitingDraft>& drafts() const { return drafts_; }
    /// The values on screen, edited by the controls.
    void edit(const RuleEdits::WaitingDraft& draft);
    /// Sends the typed change and empties the field; nothing without a word.
    void send();
    /// What the Advanced header does.
    void toggleAdvanced();
    bool advanced() const { return advanced_; }

    QLabel* introLabel() const;
    /// "Nothing is pending." while nothing waits, else nullptr.
    QLabel* nothingLabel() const { return nothing_; }
    /// One Cancel per pending change, in order.
    const std::vector<QPushButton*>& cancelButtons() const { return cancels_; }
    ui::SwitchRow* approvalRow() const { return approval_; }
    ui::Row* delayRow() const { return delayRow_; }
    ui::DurationPicker* delayPicker() const { return delay_; }
    QAbstractButton* advancedHeader() const { return header_; }
    QLineEdit* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    QPlainTextEdit* rulesView() const { return rules_; }
    /// The most lines of the written-out rules shown at once; the rest scroll.
    static constexpr int rulesLines = 24;
    /// The chevron's turn: 0 while the Advanced section is closed, 180 while it is open.
    double chevronTurn() const { return advanced_ ? 180 : 0; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void follow();
    /// The pending changes in place: a change that still waits keeps its row and Cancel.
    void showPending();
    void showDraft();
    void refreshSend();
    void turnChevron();
    void publish();

    Model& model_;
    Snapshot snap_;
    std::optional<RuleEdits::WaitingDraft> seededBase_;
    DraftHolder<RuleEdits::WaitingDraft> drafts_;
    bool advanced_ = false;
    ui::PageEditsRegistration* registration_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* intro_ = nullptr;
    ui::RowGroup* pending_ = nullptr;
    QWidget* nothingBlock_ = nullptr;
    QLabel* nothingText_ = nullptr;
    QLabel* nothing_ = nullptr;
    std::unique_ptr<PendingRows> rows_;
    std::vector<QPushButton*> cancels_;
    ui::SwitchRow* approval_ = nullptr;
    ui::RowDivider* approvalDivider_ = nullptr;
    ui::Row* delayRow_ = nullptr;
    ui::DurationPicker* delay_ = nullptr;
    QAbstractButton* header_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* advancedPart_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* send_ = nullptr;
    QPlainTextEdit* rules_ = nullptr;
};

}  // namespace quindle
