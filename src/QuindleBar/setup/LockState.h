#pragma once
// The lock badge at the foot of the set-up window's sidebar: "Unlocked for changes" in green while
// the window holds the administrator password, else "Unlock to make changes", whose fill lightens
// under the pointer because the sidebar makes it a button that asks for the password. The badge
// itself does nothing when clicked; it takes no keyboard focus (no focus ring).
//
//   auto* lock = new LockState(false);
//   connect(lock, &QAbstractButton::clicked, ...);   // the sidebar's own action

#include <string>

#include <QAbstractButton>
#include <QColor>

namespace quindle {

class LockState : public QAbstractButton {
public:
    struct Look {
        std::string symbol;  ///< "lock.open.fill" or "lock.fill"
        std::string text;
        QColor content;      ///< the symbol's and the text's colour
        QColor fill;
        QColor border;       ///< the 1-point inner edge
        bool operator==(const Look&) const = default;
    };
    /// Emerald when unlocked (fill 0.14, edge 0.35); the primary colour when locked (fill 0.12
    /// under the pointer, else 0.07; edge 0.12).
    static Look look(bool unlocked, bool hover, const QPalette& palette);

    explicit LockState(bool unlocked, QWidget* parent = nullptr);
    bool unlocked() const { return unlocked_; }
    bool hover() const { return hover_; }
    /// The look drawn now.
    Look currentLook() const { return look(unlocked_, hover_, palette()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    /// The whole capsule takes clicks.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool unlocked_;
    bool hover_ = false;
};

}  // namespace quindle
