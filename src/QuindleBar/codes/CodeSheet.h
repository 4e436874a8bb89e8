#pragma once
// The code screen: the sheet over the settings window while the user works with one revealed
// code. It is up while the pane's model holds a screen and shows, from the model's list and
// revealed codes, one of three things: the read screen (the current code, a ring counting down
// the minutes it shows, "Hide now"), the set screen (the code to put in place, the steps, and the
// confirmation that hides it), or the closed notice once the value is gone. It keeps no state of
// its own; every request goes through the model's runner.
//
//   auto* sheet = new CodeSheet(codes, window);   // window-modal, 520 wide
//   sheet->open();                                 // Escape closes, Return takes the default

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "base/Time.h"
#include "ground/Task.h"
#include "link/CodeShown.h"
#include "link/CodesCopy.h"
#include "link/KeptCode.h"
#include "models/CodesPaneModel.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

/// A code as a row of boxes, one per character as the user sees it; read by assistive
/// technology as one element ("Code 4 8 2 1").
class DigitRow : public QWidget {
public:
    /// The characters as the user sees them (a flag or an accented letter is one).
    static std::vector<QString> characters(const std::string& text);
    /// The label, a space and the characters separated by single spaces.
    static std::string spoken(const std::string& text, const std::string& label);

    DigitRow(const std::string& text, const std::string& label, bool fresh, QWidget* parent = nullptr);

    int boxes() const { return static_cast<int>(characters_.size()); }
    bool fresh() const { return fresh_; }
    QSize sizeHint() const override;
    /// Boxes narrow to fit a column too small for their natural width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QString> characters_;
    bool fresh_;
};

/// The read screen's ring: the part of the five minutes still left, from the top clockwise,
/// with "Hides in" and the time left inside.
class CountdownRing : public QWidget {
public:
    /// The part of the ring drawn with `left` seconds to go: full from 300 s.
    static double fraction(double left);

    explicit CountdownRing(QWidget* parent = nullptr);
    void set(double left, const std::string& text);
    double drawn() const { return fraction_; }
    QLabel* timeLabel() const { return time_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    QLabel* time_ = nullptr;
};

class CodeSheet : public QDialog {
public:
    static constexpr int sheetWidth = 520;
    /// The seconds a revealed code shows: the ring's full scale.
    static constexpr double showSeconds = 300;
    static constexpr const char* hiddenAgain = "Hidden again.";
    static constexpr const char* screenTimeHint = " On your iPhone, open Settings, then Screen Time, to use this one.";

    enum class Shows { closed, read, set };
    /// What the sheet shows: the set screen for a code still being set or at the set step, the
    /// read screen for any other, the closed notice without the code or its revealed value.
    static Shows shows(const KeptCode* code, const CodeShown* shown, CodesPaneModel::Screen::Step step);
    /// Seconds the code still shows at `now`, never below 0; 0 without an end.
    static double left(const KeptCode& code, Date now);
    /// The note under the current code, with the iPhone hint for a Screen Time code.
    static std::string readingNote(const KeptCode& code, const CodeShown& shown);

    /// What the set screen says.
    struct Setting {
        bool fresh = true;
        std::string code;  ///< the code to set
        std::optional<std::string> old;
        std::string heading;
        std::string label;  ///< of the digit row
        std::array<std::string, 3> steps;
        std::optional<std::string> note;
        std::string confirmTitle;
        bool operator==(const Setting&) const = default;
    };
    static Setting setting(const KeptCode& code, const CodeShown& shown, const CodesCopy::At& at);
    /// The confirmation's title for the code of the screen (none when it left the list).
    static std::string confirmTitle(const KeptCode* code);

    explicit CodeSheet(CodesPaneModel& codes, QWidget* parent = nullptr);
    ~CodeSheet() override;

    Shows showing() const { return shows_; }
    /// Each nullptr unless the screen that has it shows.
    QLabel* headingLabel() const { return heading_; }
    DigitRow* digitRow() const { return digits_; }
    CountdownRing* ring() const { return ring_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* hiddenLabel() const { return hidden_; }
    const std::vector<QLabel*>& stepLabels() const { return steps_; }
    int dividers() const { return dividers_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* hideButton() const { return hide_; }
    QPushButton* setNewButton() const { return setNew_; }
    QPushButton* setButton() const { return set_; }
    /// The button Return presses now.
    QPushButton* defaultButton() const;

    /// Takes the time again (the read screen does this every second on the application's steady
    /// clock, from the moment it is built).
    void tick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Drawn {
        Shows shows = Shows::closed;
        std::optional<KeptCode> code;
        std::optional<CodeShown> shown;
        bool busy = false;
        bool ended = false;
        bool operator==(const Drawn&) const = default;
    };
    Drawn now() const;
    void follow();
    void rebuild(const Drawn& drawn);
    void closed();
    /// "Hidden again." and its "Done", which closes the sheet.
    void hiddenAgainRow();
    void reading(const KeptCode& code, const CodeShown& shown, bool ended);
    void settingUp(const KeptCode& code, const CodeShown& shown);
    QPushButton* closeRow(QPushButton* right, QPushButton* middle = nullptr);
    void presentConfirm();
    /// Ticks every second until cancelled or the sheet is gone.
    Task<> countDown();

    CodesPaneModel& codes_;
    std::optional<Drawn> drawn_;
    Shows shows_ = Shows::closed;
    bool confirming_ = false;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    Task<> ticking_;
    QLabel* heading_ = nullptr;
    DigitRow* digits_ = nullptr;
    CountdownRing* ring_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* hidden_ = nullptr;
    std::vector<QLabel*> steps_;
    int dividers_ = 0;
    QPushButton* close_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* hide_ = nullptr;
    QPushButton* setNew_ = nullptr;
    QPushButton* set_ = nullptr;
};

}  // namespace quindle
