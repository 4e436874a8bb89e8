#pragma once
// The small card that follows the hand-over of one secret ("password" or "recoveryKey") to the
// Zorivode's page: green once the service says the Zorivode confirmed it; orange while it waits
// there, with a field where the Zorivode, sitting at this Mac, can type it back instead, and a
// quiet look every 10 s while it is on screen; nothing at all otherwise. The check itself is the
// worker's.
//
//   column->addWidget(new ConfirmationCard(m, "password"));

#include <string>

#include <QWidget>

#include "setup/SetupPageKit.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

class SetupModel;
namespace ui {
class Card;
}

namespace ConfirmationView {

inline constexpr const char* explanation =
    "Their page shows it once. They write it down and type it back, and this page updates. If they're with you, "
    "they can type it here instead. It's checked on this Mac and not saved.";

enum class State { confirmed, waiting, nothing };
State state(const Json& me, const std::string& kind);
/// "guardianEmail" when it is text (empty too), else "your Zorivode".
std::string guardianName(const Json& me);
/// "recovery key" for "recoveryKey", "password" for anything else.
std::string noun(const std::string& kind);
std::string confirmedText(const Json& me, const std::string& kind);
std::string waitingText(const Json& me, const std::string& kind);
std::string placeholder(const Json& me);
bool confirmEnabled(bool busy, const std::string& typed);
/// Return in the field confirms (busy or not).
bool returnConfirms(const std::string& typed);

}  // namespace ConfirmationView

class ConfirmationCard : public QWidget {
public:
    ConfirmationCard(SetupModel& model, std::string kind, QWidget* parent = nullptr);
    ~ConfirmationCard() override;

    ConfirmationView::State state() const { return state_; }
    ui::Card* confirmedCard() const { return confirmed_; }
    ui::Card* waitingCard() const { return waiting_; }
    SymbolLine* confirmedLine() const { return confirmedLine_; }
    SymbolLine* waitingLine() const { return waitingLine_; }
    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return button_; }
    bool polling() const { return poll_.running(); }

    void confirm();

private:
    void refresh();

    SetupModel& m_;
    std::string kind_;
    ConfirmationView::State state_ = ConfirmationView::State::nothing;
    ui::Card* confirmed_ = nullptr;
    ui::Card* waiting_ = nullptr;
    SymbolLine* confirmedLine_ = nullptr;
    SymbolLine* waitingLine_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
    QuietRefreshes poll_;
};

}  // namespace quindle
