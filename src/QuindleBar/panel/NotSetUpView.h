#pragma once
// What the panel shows, in place of the headline and the cards, while the daemon answers but the
// Mac is not set up with a Zorivode: nothing is blocked, and one way on, "Open Setup". It shows
// no snapshot data and sends nothing to the daemon.

#include <functional>
#include <string_view>

#include <QWidget>

class QLabel;
class QPushButton;

namespace quindle {

class NotSetUpView : public QWidget {
public:
    static constexpr std::string_view title = "Quindle isn't protecting this Mac";
    static constexpr std::string_view sentence =
        "Nothing is blocked. Set up Quindle with your email and a Zorivode to block sites and apps outside the "
        "hours you choose.";
    static constexpr std::string_view button = "Open Setup";
    static constexpr std::string_view symbol = "shield.slash.fill";

    /// `openSetup`: hides the panel, then shows the set-up window.
    explicit NotSetUpView(std::function<void()> openSetup, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* sentenceLabel() const { return sentence_; }
    QPushButton* openButton() const { return open_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* sentence_;
    QPushButton* open_;
};

}  // namespace quindle
