#pragma once
// The small whole-number stepper of the settings panes (times a set may open in a day, sessions
// that count, administrator windows a day): the value in semibold figures beside a pair of
// arrows that step it by one and never take it out of its range.
//
//   auto* times = new CountStepper(set.perDay, {0, 20}, [&](int64_t n) { draft.perDay = n; });

#include <cstdint>
#include <functional>

#include <QWidget>

#include "ui/Binding.h"

class QLabel;

namespace quindle::ui {

/// A closed range of whole numbers.
struct CountRange {
    int64_t lower = 0;
    int64_t upper = 0;
    bool operator==(const CountRange&) const = default;
};

class CountStepper : public QWidget {
public:
    /// The value after one step up (+1) or down (-1), held inside the range; a value that stands
    /// outside the range comes back to its nearer end.
    static int64_t stepped(int64_t value, int step, CountRange range);

    CountStepper(int64_t value, CountRange range, std::function<void(int64_t)> changed, QWidget* parent = nullptr);

    /// Reads and writes its value through `value`.
    CountStepper(Binding<int64_t> value, CountRange range, QWidget* parent = nullptr);

    int64_t value() const { return value_; }
    /// Shows another bound value without calling back.
    void setValue(int64_t value);
    /// Shows the bound value again, without calling back.
    void pull();
    /// One step; calls back only when the value changes.
    void increment() { step(1); }
    void decrement() { step(-1); }
    QLabel* label() const { return label_; }
    QWidget* arrows() const { return arrows_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void step(int by);

    int64_t value_;
    CountRange range_;
    std::function<void(int64_t)> changed_;
    std::function<int64_t()> read_;
    QLabel* label_;
    QWidget* arrows_;
};

}  // namespace quindle::ui
