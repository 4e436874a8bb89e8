#pragma once
// The first pages of the set-up window's classic layout: Welcome, Install, Keyboard and You. Each
// page is a thin widget over the set-up model: its static functions decide what it shows and
// allows (titles, intros, tile values, which card, enabled states, the words sent), and tests call
// them without a window. The pages change nothing themselves; every action is one of the model's
// operations.
//
//   auto* page = new YouPage(model);   // the set-up window shows it on its step

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "base/Json.h"
#include "models/SetupModel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quindle {

// --- Welcome ----------------------------------------------------------------------------------

class WelcomePage : public QWidget {
public:
    static constexpr const char* title = "Hand the keys to a Zorivode";
    static constexpr const char* intro =
        "Quindle blocks the sites and apps you choose outside the hours you set, and keeps admin off until you "
        "ask. Your Zorivode, a person you trust or Quindle itself, holds the only administrator password. You "
        "don't have to wait for them during setup.";
    static constexpr const char* heading = "What happens now";
    static constexpr const char* missingFiles =
        "This copy of Quindle is missing its installer files. Download Quindle again and open the new copy.";
    /// The five steps, an empty line and the closing line, as one text.
    static std::string steps();
    /// Without a payload the copy cannot install: the orange card shows and Begin is disabled.
    static bool canBegin(const SetupModel& m) { return m.payloadPath().has_value(); }

    explicit WelcomePage(SetupModel& m, QWidget* parent = nullptr);
    QLabel* stepsLabel() const { return steps_; }
    QWidget* missingCard() const { return missing_; }
    QPushButton* beginButton() const { return begin_; }

private:
    QLabel* steps_ = nullptr;
    QWidget* missing_ = nullptr;
    QPushButton* begin_ = nullptr;
};

// --- Install ----------------------------------------------------------------------------------

class InstallPage : public QWidget {
public:
    /// What the page looks at.
    struct Facts {
        bool installed = false;
        std::string version;  ///< as the installation reports it; may be empty
        bool running = false;
        bool busy = false;
        bool payload = false;
        std::string current;  ///< the running application's version
    };
    static Facts facts(const SetupModel& m);

    enum class Status { none, installFirst, starting, running };
    struct Shown {
        std::string title, intro;
        std::string thisApp;  ///< the running copy's tile value
        std::string installedValue, installedDetail;
        std::string button;
        bool buttonEnabled = false;
        Status status = Status::none;
        bool operator==(const Shown&) const = default;
    };
    static Shown shown(const Facts& f);
    /// The status line's text; empty for none.
    static std::string statusText(Status status);

    explicit InstallPage(SetupModel& m, QWidget* parent = nullptr);
    QLabel* titleLabel() const;
    QLabel* introLabel() const;
    QPushButton* button() const { return button_; }
    QLabel* installedValueLabel() const { return installedValue_; }
    /// The status line; nullptr while none shows.
    QWidget* statusLine() const { return status_; }

private:
    void refresh();

    SetupModel& m_;
    QVBoxLayout* column_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* tiles_ = nullptr;
    QLabel* installedValue_ = nullptr;
    QLabel* installedDetail_ = nullptr;
    QPushButton* button_ = nullptr;
    QWidget* status_ = nullptr;
};

// --- Keyboard ---------------------------------------------------------------------------------

class KeyboardPage : public QWidget {
public:
    static constexpr const char* title = "Keyboard";
    static constexpr const char* intro =
        "Quindle knows you're at your Mac when you type or move the mouse, and can tell your typing from "
        "software, so automation can't skip a break for you. macOS calls this Input Monitoring. Quindle sees "
        "that a key was pressed, never which one.";
    static constexpr const char* grantedLine = "Keyboard access granted.";
    static constexpr const char* restarting = "Quindle restarts for a second, then this window comes back.";
    static constexpr const char* granted = "Quindle now counts both the keyboard and the mouse. Press Next.";
    static constexpr const char* ask =
        "macOS asks the first time: choose Open System Settings and turn on Quindle under Input Monitoring. If "
        "Quindle is already listed, the list opens instead; turn on Quindle there. This page updates when it's "
        "done.";
    static constexpr const char* without =
        "Without it, Quindle counts only the mouse. You can come back here from the Overview.";

    enum class Card { restarting, granted, ask };
    /// The first that applies: restarting, granted, else the ask card.
    static Card card(bool relaunching, bool keyboardGranted);
    /// The caption under the granted line; empty for the ask card.
    static std::string caption(Card card);

    explicit KeyboardPage(SetupModel& m, QWidget* parent = nullptr);
    Card shownCard() const { return shown_; }
    QWidget* cardWidget() const { return card_; }
    /// The ask card's watch runs now.
    bool watching() const;

private:
    void refresh();

    SetupModel& m_;
    QVBoxLayout* column_ = nullptr;
    QWidget* card_ = nullptr;
    Card shown_ = Card::ask;
};

// --- You --------------------------------------------------------------------------------------

class YouPage : public QWidget {
public:
    static constexpr const char* title = "You";
    static constexpr const char* confirmToContinue = "Confirm your address to continue.";
    static constexpr const char* changeNote =
        "Changing it needs the administrator password, which your Zorivode holds after setup.";
    static constexpr const char* firstMac = "This is your first Mac with Quindle.";
    static constexpr const char* lookAfter = "Your Zorivode for those can look after this Mac too, on the next page.";
    static constexpr int codeLength = 6;

    /// The intro, naming the host of the service's web pages.
    static std::string intro();
    /// The member status is "verified": the me reply's, else the daemon's.
    static bool verified(const SetupModel& m);
    /// The member's address: the me reply's, else the daemon's.
    static std::string address(const SetupModel& m);
    /// The me reply's "memberEmail" when it is a non-empty text: the code card and the button
    /// to send a new code show.
    static std::optional<std::string> codeSentTo(const SetupModel& m);
    /// The me reply's other Macs when they are an array of texts, else none.
    static std::vector<std::string> otherMacs(const SetupModel& m);
    /// "<address> is confirmed as you, <full name>." (no name part without a local full name).
    static std::string confirmedText(const SetupModel& m);
    /// "You already have one Mac with quindle:" or "... <n> Macs with quindle:".
    static std::string otherMacsLine(size_t count);
    /// What the confirmed card shows under its label.
    enum class Below { change, firstMac, otherMacs };
    static Below below(const SetupModel& m);
    static bool canSend(bool busy, const std::string& name, const std::string& email);
    /// At least six characters, not busy.
    static bool canConfirm(bool busy, const std::string& code);
    /// The parameters of "nameMember" and "verify": the texts as typed.
    static Json nameMemberParams(const std::string& name, const std::string& email);
    static Json verifyParams(const std::string& code);

    explicit YouPage(SetupModel& m, QWidget* parent = nullptr);
    ~YouPage() override;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* resendButton() const { return resend_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* changeButton() const { return change_; }
    QWidget* formCard() const { return form_; }
    QWidget* codeCard() const { return codeCard_; }
    QWidget* confirmedCard() const { return confirmed_; }
    QLabel* confirmedLabel() const { return confirmedText_; }
    /// The caption under the confirmed label (the note, the first-Mac line or the list's head).
    QLabel* belowLabel() const { return below_; }
    QLabel* continueLabel() const { return continue_; }

    void sendCode();
    void sendAgain();
    void confirm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void fillEmptyFields();
    void focusMoved();

    SetupModel& m_;
    QWidget* form_ = nullptr;
    QWidget* codeCard_ = nullptr;
    QWidget* confirmed_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* change_ = nullptr;
    QLabel* confirmedText_ = nullptr;
    QLabel* below_ = nullptr;
    QWidget* macs_ = nullptr;
    QLabel* lookAfter_ = nullptr;
    QLabel* continue_ = nullptr;
};

}  // namespace quindle
