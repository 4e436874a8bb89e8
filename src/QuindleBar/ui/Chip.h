#pragma once
// One short text in a capsule (a site of a set, a day), with an optional small remove button.
//
//   flow->addWidget(new Chip("x.com", [=] { removeSite("x.com"); }));
//
// `Chip::look` holds what the chip decides (paddings, the button and its tooltip); the widget
// draws it.

#include <functional>
#include <string>

#include <QMargins>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace quindle::ui {

class Chip : public QWidget {
public:
    struct Look {
        QMargins padding;     ///< 8 leading, 3 above and below; 6 trailing beside a button, else 8
        int spacing = 4;      ///< between the text and the button
        bool button = false;  ///< the "xmark" remove button is shown
        std::string tooltip;  ///< of the button: "Remove " and the text; empty without a button
        bool operator==(const Look&) const = default;
    };
    static Look look(const std::string& text, bool removable);

    explicit Chip(std::string text, std::function<void()> remove = {}, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    /// The remove button; nullptr when the chip has none.
    QAbstractButton* removeButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_;
    QLabel* label_ = nullptr;
    QAbstractButton* button_ = nullptr;
};

}  // namespace quindle::ui
