#pragma once
// The small capsule in the settings window's toolbar that says in a glance what protects the Mac
// right now: a coloured dot and one line of text.
//
//   auto state = StatusPill::state(snapshot, wall.now());   // {"Focus until 14:30", cobalt}
//   toolbar->addWidget(new StatusPill(snapshot, model.wallClock()));
//
// `state` is a plain function of the snapshot and the time; the widget only draws it, against the
// wall clock it is handed.

#include <string>

#include <QColor>
#include <QWidget>

#include "base/Time.h"
#include "changes/Snapshot.h"

namespace quindle::ui {

class StatusPill : public QWidget {
public:
    enum class Tone { orange, cobalt, emerald };
    struct State {
        std::string text;
        Tone tone = Tone::emerald;
        bool operator==(const State&) const = default;
    };

    /// The first that holds of: signed out, a break enforced, focus, a freeze, an open set, a set
    /// about to open, a cooldown still running at `now`, and else the daemon's headline (full stops
    /// and spaces trimmed from its ends) or "Every set is closed". Times are "HH:mm" in `calendar`.
    static State state(const Snapshot& s, Date now, const Calendar& calendar = Calendar());
    static QColor colour(Tone tone);

    /// Reads the snapshots against `wall`, which outlives the pill.
    StatusPill(const Snapshot& s, const Clock& wall, QWidget* parent = nullptr);
    /// Shows another snapshot, read against the wall clock.
    void setSnapshot(const Snapshot& s);
    const State& current() const { return state_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Clock& wall_;
    State state_;
};

}  // namespace quindle::ui
