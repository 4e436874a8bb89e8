#pragma once
// Plain text kept to one line: given less room than it wants, it ends in an ellipsis rather than
// being cut off mid-letter. It asks for its whole width and yields down to its first few letters,
// so a long name (a set's, a code's) never widens the card it stands in.
//
//   auto* name = new OneLineLabel(QString::fromStdString(set.name), card);
//
// `text()` stays the whole text; only the drawing is shortened.

#include <QLabel>

namespace quindle::ui {

class OneLineLabel : public QLabel {
public:
    explicit OneLineLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    /// What is drawn in a room that wide: the whole text, or its start and an ellipsis.
    QString shown(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quindle::ui
