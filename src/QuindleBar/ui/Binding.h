#pragma once
// A two-way link between a control and the one value it edits, which lives elsewhere (a field of
// a pane's draft, a card's local edit). The control reads through it when it is made and when it
// is told to show the value again, and writes through it on each change the user makes.
//
//   Binding<int64_t> length{[&] { return draft.minutes; }, [&](int64_t s) { draft.minutes = s; }};
//   auto* picker = new DurationPicker(length, choices);
//   picker->pull();   // after the value changed underneath

#include <functional>

namespace quindle::ui {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

}  // namespace quindle::ui
