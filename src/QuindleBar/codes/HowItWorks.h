#pragma once
// The side panel of the Codes pane that explains the waiting rule beside the code cards: three
// numbered steps, the second naming the list's delay, and a caption that the wait only slows a
// person down.
//
//   row->addWidget(new HowItWorks(codes.delay()));
//   HowItWorks::stepTexts(86400)[1]   // "Wait 1 day. You can cancel at any time."

#include <array>
#include <cstdint>
#include <string>

#include "ui/PageKit.h"

namespace quindle {

class HowItWorks : public ui::GroupBox {
public:
    static constexpr int panelWidth = 250;

    /// The three steps' texts for a delay in seconds.
    static std::array<std::string, 3> stepTexts(int64_t delay);
    /// One numbered step: the number in a small round tile, then the wrapping text.
    static QWidget* step(int number, const std::string& text);

    /// On the shared group background, inset 16.
    explicit HowItWorks(int64_t delay, QWidget* parent = nullptr);
};

}  // namespace quindle
