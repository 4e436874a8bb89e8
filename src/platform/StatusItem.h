#pragma once
// The item of the application in the menu bar: a small image, and a click.
//
//   auto item = StatusItem::make();
//   item->showImage(*Brand::image("menubar-locked.png"), /*isTemplate*/ true);
//   QObject::connect(item.get(), &StatusItem::activated, panel, &Panel::toggle);
//
// This machine has no menu bar. Where the desktop has a tray the item is a tray icon; where it has
// none, a small frameless window that stays on top of the others; with the offscreen platform (tests)
// an item that only records what it was asked to show. Symbols are drawn by the application and
// handed over as template images. Main thread only.

#include <deque>
#include <memory>
#include <variant>

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

namespace quindle::platform {

class StatusItem : public QObject {
    Q_OBJECT

public:
    enum class Kind { tray, window, recording };

    /// A template image: the menu bar tints its shape for a light or dark bar.
    struct Image {
        QImage image;
        bool isTemplate = false;
    };
    using Look = std::variant<std::monostate, Image>;

    /// The item this desktop can show: recording with the offscreen platform, else a tray icon
    /// when a tray is there, else the small window.
    static std::unique_ptr<StatusItem> make();
    static std::unique_ptr<StatusItem> make(Kind kind);

    ~StatusItem() override;

    virtual Kind kind() const = 0;
    /// Where the item is on the screen (the panel opens under it); empty when unknown.
    virtual QRect geometry() const = 0;
    /// Whether the item is in the menu bar.
    virtual bool isShown() const = 0;

    void showImage(const QImage& image, bool isTemplate);
    /// What the item shows now (nothing before the first call).
    const Look& look() const { return look_; }
    /// The last looks it has shown, oldest first: at most `historyKept`, since the item lives as
    /// long as the application and is drawn again at every change of state.
    const std::deque<Look>& history() const { return history_; }
    static constexpr size_t historyKept = 16;

    /// A click on the item, as the user's.
    void click() { emit activated(); }

signals:
    void activated();

protected:
    StatusItem() = default;
    /// Draws `look()`.
    virtual void draw() = 0;
    /// The picture of `look()`, `size` logical pixels square, tinted for template images.
    QImage picture(int size) const;

private:
    Look look_;
    std::deque<Look> history_;
};

}  // namespace quindle::platform
