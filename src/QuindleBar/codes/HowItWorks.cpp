/*
 * Builds a fixed panel once, from a single delay. The constructor turns the delay into three texts
 * with stepTexts, wraps each in a row made by step, and stacks the rows in the group box's column
 * between the title and the closing caption. Nothing here updates the texts later, so a changed
 * delay needs a new panel.
 */
#include "codes/HowItWorks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "link/CodesCopy.h"
#include "rules/Week.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"

namespace quindle {

namespace {

/// The step's number centred on a circle of the primary colour at 0.1.
class StepNumber : public QWidget {
public:
    explicit StepNumber(int number, QWidget* parent = nullptr) : QWidget(parent), number_(number) {
        setFixedSize(22, 22);
        // The digit is only painted, so the accessible name is what gives it to a screen reader.
        setAccessibleName(QString::number(number));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The circle is filled without an outline. The pen must be set again before drawText,
        // because with NoPen the number would not appear.
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Look::primary(palette(), 0.1));
        p.drawEllipse(QRectF(rect()));
        p.setPen(ui::Look::primary(palette()));
        p.setFont(ui::Look::font(Brand::TextStyle::caption, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

}  // namespace

std::array<std::string, 3> HowItWorks::stepTexts(int64_t delay) {
    return {"Ask to read a code. Your Zorivode is notified.",
            "Wait " + durationText(delay) + ". You can cancel at any time.",
            "Read it, use it, and it hides again. When a new code is due, Quindle helps you set one."};
}

QWidget* HowItWorks::step(int number, const std::string& text) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // Both parts sit at the top, so the number stays beside the first line when the text wraps.
    // The text alone has a stretch factor and takes the remaining width.
    line->addWidget(new StepNumber(number, row), 0, Qt::AlignTop);
    line->addWidget(ui::wrappingLabel(text, ui::Look::font(Brand::TextStyle::callout),
                                      row->palette().color(QPalette::WindowText), row),
                    1, Qt::AlignTop);
    return row;
}

HowItWorks::HowItWorks(int64_t delay, QWidget* parent) : ui::GroupBox(nullptr, parent) {
    setObjectName("howItWorks");
    setFixedWidth(panelWidth);
    QVBoxLayout* column = content();
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel("How it works", this);
    title->setFont(ui::Look::font(Brand::TextStyle::body, QFont::Bold));
    column->addWidget(title);
    const auto texts = stepTexts(delay);
    // The index starts at 0 and the shown numbers at 1, so texts[1], the waiting step, is drawn as
    // 2.
    for (size_t i = 0; i < texts.size(); ++i) column->addWidget(step(static_cast<int>(i) + 1, texts[i]));
    column->addWidget(new ui::Hairline(0, this));
    column->addWidget(ui::wrappingLabel(std::string(CodesCopy::slowsYouDown), ui::Look::font(Brand::TextStyle::caption),
                                        ui::Look::secondary(palette()), this));
}

}  // namespace quindle
