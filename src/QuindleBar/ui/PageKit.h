#pragma once
// The layout pieces the settings panes and the codes pane are built from: `PaneIntro`,
// `HeroCard`, `RowGroup` with its `RowDivider`s, `GroupBlock`, `FootNote`, `SidebarSection`, and
// `GroupBox` (the group look around any one widget).
//
//   auto* group = new RowGroup("When focus starts");
//   group->add(new Row("Run", "", field));
//   group->add(new RowDivider);
//   group->add(new SwitchRow("Quit apps", "", on));
//
// A row group tells the rows inside it that they stand in a group, as an inherited flag: every
// widget below the group's box reads `inRowGroup` as true, every other widget as false.

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "ui/Look.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quindle::ui {

/// Plain text that wraps onto as many lines as it needs and is never cut, in a font and colour.
QLabel* wrappingLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
/// The same in a tone of the palette it stands in, kept as that palette changes.
QLabel* wrappingLabel(const std::string& text, const QFont& font, Look::Tone tone, QWidget* parent = nullptr);

/// Puts `fresh`, made after the page around it, in the Tab order where it shows (a made widget
/// joins the Tab order at the window's end): itself and everything inside it, in their own order,
/// right after `place`, a widget of the page that holds `fresh`, or one with nothing inside it
/// that stands right before it. Several fresh widgets follow one another in the order given.
void tabInPlace(QWidget* place, QWidget* fresh);
void tabInPlace(QWidget* place, const std::vector<QWidget*>& fresh);

/// The blocks a page last put in the Tab order with `tabInPlace`. A page that places its blocks
/// at every snapshot does so only when one was made anew, moved or went: otherwise they stand
/// where they were, and a pane of thousands of sites is not walked again every few seconds.
class PlacedBlocks {
public:
    /// Whether `blocks` differ from those last given; they are remembered either way.
    bool changed(const std::vector<QWidget*>& blocks);

private:
    std::vector<QPointer<QWidget>> last_;
};

/// Whether the widget stands inside a row group's box (its own flag or an ancestor's).
bool inRowGroup(const QWidget* widget);
/// The padding of a row: 14 at the sides and 10 above and below in a group, none elsewhere.
QMargins rowPadding(bool inGroup);

/// The group look around content: full width, content leading, radius 10, primary at 0.045 with
/// a 1-wide border at 0.07. Sets no in-group flag.
class GroupBox : public QWidget {
public:
    explicit GroupBox(QWidget* content = nullptr, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

class RowGroup : public QWidget {
public:
    explicit RowGroup(std::optional<std::string> title = std::nullopt, QWidget* parent = nullptr);
    /// Adds a row, divider or block to the box, below the earlier ones.
    void add(QWidget* child);
    /// The heading; nullptr without a title (and no heading space either).
    QLabel* titleLabel() const { return title_; }
    GroupBox* box() const { return box_; }

private:
    QLabel* title_ = nullptr;
    GroupBox* box_ = nullptr;
};

/// The hairline between rows: 1 high, from 14 in to the trailing edge, primary at 0.08.
class RowDivider : public QWidget {
public:
    static constexpr int inset = 14;
    explicit RowDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Free content inside a group, padded like a row: 14 at the sides, 12 above and below.
class GroupBlock : public QWidget {
public:
    explicit GroupBlock(int spacing, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_;
};

/// A symbol in the secondary tone of the palette it stands in, `side` square, drawn when painted.
class SecondaryGlyph : public QWidget {
public:
    SecondaryGlyph(std::string symbol, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
};

/// The short grey introduction a page opens with; wraps, never cut.
class PaneIntro : public QWidget {
public:
    explicit PaneIntro(const std::string& text, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

class HeroIcon;

class HeroCard : public QWidget {
public:
    struct IconLook {
        double side = 0, symbol = 0, radius = 0;  ///< size, 0.45 × size, 0.25 × size
        QColor fill;                              ///< the tint at 0.16
        bool operator==(const IconLook&) const = default;
    };
    static IconLook iconLook(QColor tint, double size);

    HeroCard(const std::string& symbol, QColor tint, const std::string& title, const std::string& detail, double size,
             QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    /// The detail line; nullptr when the detail is empty.
    QLabel* detailLabel() const { return detail_; }
    /// Another state in the same card: the trailing control stays, and with it the keyboard.
    void setContent(const std::string& symbol, QColor tint, const std::string& title, const std::string& detail);
    QWidget* trailing() const { return trailing_; }
    /// Another trailing control (nullptr: none), in the Tab order where the card stands; the one
    /// before goes once the event it may be inside of is over.
    void setTrailing(QWidget* trailing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeroIcon* icon_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* trailing_ = nullptr;
};

/// The tinted icon tile of a hero card, `size` square; hidden from accessibility tools.
class HeroIcon : public QWidget {
public:
    HeroIcon(std::string symbol, QColor tint, double size, QWidget* parent = nullptr);
    void setSymbol(std::string symbol, QColor tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QColor tint_;
    HeroCard::IconLook look_;
};

/// Small print under a box: a symbol and a wrapping caption, secondary, padded 2 at the sides.
class FootNote : public QWidget {
public:
    FootNote(const std::string& symbol, const std::string& text, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

/// A section heading of the settings sidebar: 11 semibold, secondary, padded 10 leading, 12 on top, 3 below.
class SidebarSection : public QWidget {
public:
    explicit SidebarSection(const std::string& title, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

/// Empties a secret field and leaves nothing of it in the field's undo history (`clear()` keeps
/// what it removed, so that undo can bring it back).
void forgetTyped(QLineEdit* field);
/// Empties the secret field, as `forgetTyped`, each time it leaves the screen: its card or page
/// hidden, its window closed (a window minimised keeps it).
void forgetTypedWhenHidden(QLineEdit* field);

}  // namespace quindle::ui
