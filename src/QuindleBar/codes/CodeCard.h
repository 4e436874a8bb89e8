#pragma once
// A kept code's card in the Codes pane's grid: an icon and the label, a coloured state pill (with
// the time left while the code shows), the status line, a bar while a read request waits, and
// one main action that moves the code to its next state beside the button of its settings.
// What a card shows is decided by the plain functions below; the widgets only draw them and send
// through the pane's runner.
//
//   auto* grid = new CodeGrid(codes, data.codes);   // rows of two (one where narrow), top leading
//   CodeCard::main(code).title                      // "Ask to read", "Show it", ...

#include <cstdint>
#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "base/Time.h"
#include "link/CodesCopy.h"
#include "link/KeptCode.h"
#include "models/CodesPaneModel.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quindle {

namespace ui {
class OneLineLabel;
}

/// The state pill: its text in a capsule of its tone; while the code shows until a time, the
/// time left, redrawn every second.
class CodePill : public QWidget {
public:
    CodePill(const KeptCode& code, const Clock& wall, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    /// Takes the time again (the 1 s timer does this while it counts down).
    void refresh();
    bool counting() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeptCode code_;
    const Clock& wall_;
    std::string text_;
    QTimer* timer_ = nullptr;
};

class CodeCard : public QWidget {
public:
    /// The colour of waiting.
    static const QColor amber;
    /// The pill's colour of a tone: the secondary grey for a hidden code.
    static QColor pillColour(CodeTone tone, const QPalette& palette);
    /// The icon's colour of a tone: cobalt for a hidden code.
    static QColor iconColour(CodeTone tone);

    /// The icon's symbol: a warning for an unreadable code, a plus for one to set, a clock while
    /// asked, else a lock.
    static std::string icon(const KeptCode& code);
    /// The time left as minutes and seconds ("4:59", "75:00"); a passed end is "0:00".
    static std::string countdown(Date end, Date now);
    /// The pill's text at `now`: "Showing · 4:59" while a showing code has an end.
    static std::string pillText(const KeptCode& code, Date now);
    /// A progress bar shows: only while a read request waits.
    static bool waits(const KeptCode& code) { return code.state == "asked"; }

    enum class Action { none, setUp, cancelRequest, askToShow, show, askToRead };
    struct Main {
        Action action = Action::none;
        std::string title;  ///< the button, or the text in its place when there is no button
        bool prominent = false;
        bool operator==(const Main&) const = default;
    };
    /// The main action of the code's state; an unknown state reads as hidden.
    static Main main(const KeptCode& code);
    /// "Show it" on a ready code asks first.
    static CodesPaneModel::Ask showAsk(const KeptCode& code);
    /// "Ask to read" asks first, naming the wait in effect.
    static CodesPaneModel::Ask readAsk(const KeptCode& code, int64_t delay);
    /// What pressing the main action does.
    static void press(CodesPaneModel& codes, const KeptCode& code);

    /// The full-width button every main action uses: cobalt and filled when prominent.
    static QPushButton* wide(const std::string& title, bool prominent, QWidget* parent = nullptr);

    CodeCard(CodesPaneModel& codes, const KeptCode& code, QWidget* parent = nullptr);

    const KeptCode& code() const { return code_; }
    QLabel* iconLabel() const { return icon_; }
    /// The code's label, on one line.
    ui::OneLineLabel* labelLabel() const { return label_; }
    CodePill* pill() const { return pill_; }
    QLabel* statusLabel() const { return status_; }
    /// nullptr unless the code waits.
    QProgressBar* bar() const { return bar_; }
    /// nullptr for an unreadable code, which shows `mainNote` instead.
    QPushButton* mainButton() const { return main_; }
    QLabel* mainNote() const { return mainNote_; }
    QPushButton* settingsButton() const { return settings_; }
    /// Redraws the bar at the time now (its 30 s timer does this).
    void refreshBar();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodesPaneModel& codes_;
    KeptCode code_;
    QLabel* icon_ = nullptr;
    ui::OneLineLabel* label_ = nullptr;
    CodePill* pill_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* main_ = nullptr;
    QLabel* mainNote_ = nullptr;
    QPushButton* settings_ = nullptr;
};

/// The cards in rows of two, in the list's order; a lone last card keeps one column's width. In a
/// grid too narrow for two cards of `narrowest` (the settings window at its own size), the cards
/// stand one to a row instead, each as wide as the grid.
class CodeGrid : public QWidget {
public:
    /// The narrowest a card stands beside another: narrower, its label would be cut to a few
    /// letters beside its pill. (The window gives each of two cards 300 at 1180 wide, and 185 at
    /// its own size, 920.)
    static constexpr int narrowest = 260;
    static constexpr int spacing = 14;
    /// Cards to a row in a grid that wide: 2, or 1.
    static int columnsFor(int width);

    CodeGrid(CodesPaneModel& codes, const std::vector<KeptCode>& list, QWidget* parent = nullptr);

    const std::vector<CodeCard*>& cards() const { return cards_; }
    int columns() const { return columns_; }
    int rows() const;
    /// The empty cell beside a lone last card; nullptr when the count is even or the cards stand
    /// one to a row.
    QWidget* filler() const { return filler_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int columns);

    QGridLayout* grid_ = nullptr;
    std::vector<CodeCard*> cards_;
    QWidget* filler_ = nullptr;
    int columns_ = 0;
};

}  // namespace quindle
