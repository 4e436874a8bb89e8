#pragma once
// The sidebar of the settings window and the set-up window: the header with the application's
// icon, name and a subtitle, and the rows with a tinted icon square, a title, an optional caption
// and a trailing count badge or done mark. They only draw; the parent makes them buttons and
// decides the selection, the counts and what is done.
//
//   list->addWidget(new SidebarRow("bolt.fill", "Focus", "", selected, false, problems, Brand::cobalt));

#include <cstdint>
#include <string>

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QWidget>

class QLabel;

namespace quindle::ui {

class SidebarRow : public QWidget {
public:
    enum class Mark { none, badge, done };
    /// A badge of 1 or more wins over done; 0 or less is no badge.
    static Mark mark(int64_t badge, bool done);
    /// The icon square's fill and its symbol's colour.
    struct IconLook {
        QColor fill;
        QColor symbol;
        bool operator==(const IconLook&) const = default;
    };
    static IconLook iconLook(const QColor& tint, bool selected, const QPalette& palette);
    /// The count badge's fill: the system orange, deepened until its white count reads.
    static QColor badgeFill();
    /// 8 at the sides; 5 above and below with a caption, 4 without.
    static QMargins padding(const std::string& caption);

    SidebarRow(std::string symbol, const std::string& title, const std::string& caption, bool selected, bool done,
               int64_t badge, QColor tint, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    /// The caption line; nullptr when the caption is empty.
    QLabel* captionLabel() const { return caption_; }
    /// The count badge's text ("3"); nullptr without a badge.
    QLabel* badgeLabel() const { return badge_; }
    /// The done mark; nullptr when it is not shown.
    QWidget* doneMark() const { return done_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
    QLabel* title_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* badge_ = nullptr;
    QWidget* done_ = nullptr;
};

/// The clickable slot a sidebar row is drawn in: no focus of its own, nothing painted, as tall as
/// its row at the width it is given (a row whose caption wraps grows).
class SidebarSlot : public QAbstractButton {
public:
    explicit SidebarSlot(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override {}
};

class SidebarHeader : public QWidget {
public:
    explicit SidebarHeader(const std::string& subtitle, QWidget* parent = nullptr);
    /// The application icon; nullptr when the bundle image cannot be loaded.
    QLabel* iconLabel() const { return icon_; }

private:
    QLabel* icon_ = nullptr;
};

}  // namespace quindle::ui
