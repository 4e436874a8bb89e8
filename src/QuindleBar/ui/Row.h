#pragma once
// The one layout of a labelled setting: the label (with a short hint under it) on the leading
// side, the control on the trailing side, and a long hint behind an information button.
//
//   group->add(new Row("Delay", "How long a loosened rule waits.", picker));
//
// `Row::look` decides where the hint goes, the button's tooltip and accessible name and the
// padding; the widget follows it. Inside a row group the row pads itself 14 and 10.

#include <string>

#include <QMargins>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace quindle::ui {

class Row : public QWidget {
public:
    /// More than this many characters makes a hint long.
    static constexpr int longHint = 170;
    /// A hint is long with more than 170 characters or with a line break; an empty one is not.
    static bool isLong(const std::string& hint);

    struct Look {
        bool hintUnder = false;       ///< the hint is printed under the label
        bool infoButton = false;      ///< the hint is behind the "info.circle" button
        std::string tooltip;          ///< of the button: the whole hint
        std::string accessibleName;   ///< of the button: "About " and the label
        QMargins padding;             ///< 14/10 in a row group, none elsewhere
        bool operator==(const Look&) const = default;
    };
    static Look look(const std::string& label, const std::string& hint, bool inGroup);

    Row(std::string label, std::string hint, QWidget* content = nullptr, QWidget* parent = nullptr);

    /// Adds a control after the earlier ones, at its own size.
    void addContent(QWidget* control);

    QLabel* labelLabel() const { return label_; }
    /// The hint under the label; nullptr when the hint is empty or long.
    QLabel* hintLabel() const { return hintLabel_; }
    /// The information button; nullptr unless the hint is long.
    QAbstractButton* infoButton() const { return info_; }
    /// The open hint popover; nullptr while it is closed.
    QWidget* popover() const { return popover_; }

protected:
    bool event(QEvent* event) override;

private:
    void applyPadding();
    void toggleHint();

    std::string label_text_, hint_;
    QHBoxLayout* row_ = nullptr;
    QHBoxLayout* controls_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QAbstractButton* info_ = nullptr;
    QWidget* popover_ = nullptr;
};

}  // namespace quindle::ui
