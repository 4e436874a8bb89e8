#pragma once
// The set-up window's Zorivode page: who holds the keys (a person invited by e-mail, or Quindle
// itself), the state of that hand-over, and a quiet look every 10 s while an invitation waits and
// the page is on screen.
// What it shows is decided by `GuardianView` from the model's `me` and local facts; the page
// only follows it. Its actions send one worker operation each, then refresh.
//
//   auto* page = new GuardianPage(model);   // the set-up window shows it on its step

#include <optional>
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
class Row;
class Segmented;
}  // namespace ui

namespace GuardianView {

inline constexpr const char* title = "Your Zorivode";
inline constexpr const char* intro =
    "A person you trust, or Quindle itself, holds the keys to your Mac. A person gets an email explaining the role "
    "and accepts there. You don't need to wait here; you'll be notified when they accept.";
inline constexpr const char* asking = "Asking Quindle...";
inline constexpr const char* confirmFirst = "Confirm your email address first, on the previous step.";
inline constexpr const char* inviteToContinue = "Invite a Zorivode to continue.";
inline constexpr const char* invitedNote = "Invited. You can continue now; this page updates when they accept.";
inline constexpr const char* resend = "Send the invitation again";
inline constexpr const char* serviceNote =
    "No one to ask: admin turns on a day after you ask, a change that relaxes a rule takes a day, and handing the "
    "keys to a person takes a week. A contact you name is notified and can deny it in that time, but holds no key. "
    "Nobody can make anything sooner.";
inline constexpr const char* ownAddress =
    "To be your own Zorivode, enter your own address. The password then goes to your page, one step away from this "
    "Mac.";

/// What the page reads of `me` (leniently) and of the local facts.
struct Facts {
    bool answered = false;  ///< a `me` reply has come
    std::string status;
    bool escrow = false;
    std::string name;  ///< "Quindle" while the service holds the keys
    std::string pending;
    std::string pendingAt;
    std::string contact;
    std::string contactStatus;
    bool memberConfirmed = false;
    bool guardianOnly = false;

    static Facts of(const Json& me, bool guardianOnly);
    static Facts of(const SetupModel& m);
};

enum class Tint { orange, emerald };
struct Status {
    Tint tint = Tint::orange;
    std::string symbol;
    std::string text;
    bool operator==(const Status&) const = default;
};
/// The card above the chooser; none for no Zorivode or a status it does not know.
std::optional<Status> statusCard(const Facts& f);
std::string changeText(const Facts& f);
std::string serviceText(const Facts& f);

enum class Area { asking, confirmFirst, chooser };
Area area(const Facts& f);
/// The note under the chooser's card ("Invite a Zorivode to continue.").
bool invitesToContinue(const Facts& f);

/// `email` with blanks trimmed and lower-cased is the current Zorivode's name lower-cased.
bool sameAsCurrent(const Facts& f, const std::string& email);
std::string emailLabel(const Facts& f);
enum class PersonAction { resendLine, nothing, inviteButton };
PersonAction personAction(const Facts& f, const std::string& email);
std::string inviteTitle(const Facts& f);
bool inviteEnabled(bool busy, const std::string& email);
/// Return in the e-mail field invites (busy or not).
bool returnInvites(const Facts& f, const std::string& email);
std::string enrolTitle(const Facts& f);
std::string footnote(const Facts& f);
/// The page looks again every 10 s while this holds.
bool waitsForAnswer(const Facts& f);

}  // namespace GuardianView

class GuardianPage : public QWidget {
public:
    explicit GuardianPage(SetupModel& model, QWidget* parent = nullptr);
    ~GuardianPage() override;

    // What tests look at.
    QLabel* askingLabel() const { return asking_; }
    QWidget* gateCard() const { return gate_; }
    ui::Card* chooserCard() const { return chooser_; }
    StatusCard* statusCardShown() const { return statusCard_; }
    ui::Segmented* who() const { return who_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* contactField() const { return contact_; }
    ui::Row* emailRow() const { return emailRow_; }
    QWidget* resendLine() const { return resendLine_; }
    QPushButton* resendButton() const { return resend_; }
    QPushButton* inviteButton() const { return invite_; }
    QPushButton* enrolButton() const { return enrol_; }
    QLabel* continueNote() const { return continueNote_; }
    QLabel* footnoteLabel() const { return footnote_; }
    bool waiting() const { return wait_.running(); }

    void invite();
    void enrol();

private:
    void refresh();

    SetupModel& m_;
    StatusCard* statusCard_ = nullptr;
    QLabel* asking_ = nullptr;
    QWidget* gate_ = nullptr;
    ui::Card* chooser_ = nullptr;
    ui::Segmented* who_ = nullptr;
    QWidget* personPart_ = nullptr;
    QWidget* servicePart_ = nullptr;
    ui::Row* emailRow_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* contact_ = nullptr;
    QWidget* resendLine_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* invite_ = nullptr;
    QPushButton* enrol_ = nullptr;
    QLabel* footnote_ = nullptr;
    QLabel* continueNote_ = nullptr;
    QuietRefreshes wait_;
};

}  // namespace quindle
