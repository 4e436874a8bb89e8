#pragma once
// The wizard's selectable card, which its Zorivode screen shows selected.
//
//   column->addWidget(new WizardCard(true, {mark, texts}));

#include <vector>

#include <QWidget>

namespace quindle {

/// The wizard's selectable card: its views side by side, aligned to the top, 14 apart and padded
/// 16, on a rounded face that turns cobalt when selected. It only draws; a screen that lets it be
/// pressed puts it in a button.
class WizardCard : public QWidget {
public:
    WizardCard(bool selected, const std::vector<QWidget*>& views, QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
};

}  // namespace quindle
