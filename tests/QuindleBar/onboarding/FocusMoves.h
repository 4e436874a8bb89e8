#pragma once
// Every move of the keyboard from one control to another while a `FocusMoves` lives, in order,
// each with what the accessibility layer tells of the control reached at that very moment: what a
// screen reader starts to read there. Where the keyboard ends says nothing of a control it passed
// on the way, which a screen reader has already begun to read out.
//
//   FocusMoves moves;
//   model.setScreen(Screen::code);
//   EXPECT_EQ(moves.size(), 1u) << moves.told();

#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QPointer>

#include "UiTesting.h"

namespace quindle::test {

class FocusMoves {
public:
    struct Move {
        const QWidget* from;  ///< only to compare with: it may be gone by now
        const QWidget* to;
        std::string toName;   ///< the accessible name of `to` as the move happened
        bool toldFocused = false;
        bool toldVisible = false;
        bool toldEnabled = false;
        std::string said;     ///< the move in words, for failures
        QPointer<QWidget> reached;  ///< `to` while it lives: nothing once it is gone
    };

    FocusMoves() {
        connection_ = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget* old, QWidget* now) {
            Move move{old, now, "", false, false, false, ui::test::stopName(old) + " to " + ui::test::stopName(now), now};
            if (QAccessibleInterface* told = now ? QAccessible::queryAccessibleInterface(now) : nullptr) {
                move.toName = told->text(QAccessible::Name).toStdString();
                move.toldFocused = told->state().focused;
                move.toldVisible = !told->state().invisible;
                move.toldEnabled = !told->state().disabled;
            }
            moves_.push_back(std::move(move));
        });
    }
    ~FocusMoves() { QObject::disconnect(connection_); }
    FocusMoves(const FocusMoves&) = delete;
    FocusMoves& operator=(const FocusMoves&) = delete;

    void clear() { moves_.clear(); }
    size_t size() const { return moves_.size(); }
    const Move& operator[](size_t i) const { return moves_.at(i); }
    const std::vector<Move>& all() const { return moves_; }
    /// Every move so far in words, for failures.
    std::string told() const {
        std::string out;
        for (const Move& move : moves_) out += (out.empty() ? "from " : ", then from ") + move.said;
        return out.empty() ? "no move" : out;
    }

private:
    QMetaObject::Connection connection_;
    std::vector<Move> moves_;
};

}  // namespace quindle::test
