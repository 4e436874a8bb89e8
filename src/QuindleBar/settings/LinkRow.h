#pragma once
// A row of a row group drawn as a link: a title (with a caption under it, or a detail at the
// trailing edge), then a small symbol at the trailing edge. The whole row answers clicks.
//
//   group->add(new LinkRow("Your page", "Your Macs, ...", [&] { model.openWebsite("/member/signin"); }));
//   group->add(new LinkRow("Support", "support@...", open, LinkRow::Options{.detailTrailing = true}));

#include <functional>
#include <string>

#include <QAbstractButton>

class QLabel;

namespace quindle {

struct LinkRowOptions {
    /// The detail stands at the trailing edge before the symbol, in place of a caption line.
    bool detailTrailing = false;
    std::string symbol = "arrow.up.right";
};

class LinkRow : public QAbstractButton {
public:
    using Options = LinkRowOptions;

    LinkRow(const std::string& title, const std::string& detail, std::function<void()> action,
            Options options = Options{}, QWidget* parent = nullptr);
    LinkRow(const std::string& title, const std::string& detail, std::function<void()> action, QWidget* parent)
        : LinkRow(title, detail, std::move(action), Options{}, parent) {}

    QLabel* titleLabel() const { return title_; }
    /// The detail; nullptr when it is empty.
    QLabel* detailLabel() const { return detail_; }
    const std::string& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    std::string symbol_;
};

}  // namespace quindle
