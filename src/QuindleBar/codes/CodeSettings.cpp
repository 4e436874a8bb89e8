/*
 * Builds the settings of one kept code: how many reads pass before a new code is due, and the
 * buttons that cancel, confirm or remove. What to show is first worked out as plain data from the
 * record, the delay and a date formatter, and the widgets are then made from that data. When the
 * model reports a change to this record or to its busy flag, the whole content is thrown away and
 * built again. Simple commands go straight to the model's runner, while confirming a new code and
 * removing one first close the settings and then raise a question.
 */
#include "codes/CodeSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "rules/Week.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* caption(const std::string& text, const QColor& colour, QWidget* parent) {
    return ui::wrappingLabel(text, ui::Look::font(Brand::TextStyle::caption), colour, parent);
}

}  // namespace

CodeSettings::Parts CodeSettings::parts(const KeptCode& code, int64_t delay, const CodesCopy::At& at) {
    Parts p;
    p.heading = code.label + " settings";
    // A code still being set has no reads to count, so the picker, its note and the new-code part
    // are left out for it.
    p.inUse = code.state != "setting";
    if (p.inUse) {
        // A choice that is still waiting wins over the one in effect: with 5 in effect and 10
        // pending, the picker stands at 10 and the waiting row below it offers the way back.
        p.chosenReads = code.pendingReads.value_or(code.readsBeforeRotate);
        p.note = CodesCopy::settingsNote(delay);
        // The sentence needs both the new count and its time; with only one of them no waiting row
        // appears. The choice is lowercased because it stands in mid-sentence.
        if (code.pendingReads && code.pendingReadsAt)
            p.pendingReads = "Changes to " + text::lowercased(CodesCopy::readsChoice(*code.pendingReads)) + " at " +
                             at(*code.pendingReadsAt) + ".";
    }
    // Only a ready code needs this here. While a code is merely asked for, its card's main button
    // already cancels the request; once it is ready, that button shows the code instead.
    p.cancelRequest = code.state == "ready";
    p.newCodeWaiting = code.newCode && p.inUse;
    if (code.deleteAt) p.pendingRemoval = "Removed at " + at(*code.deleteAt) + ".";
    return p;
}

// The labels keep the order of readChoices. The picker relies on this, since it uses one index for
// both.
std::vector<std::string> CodeSettings::readLabels() {
    std::vector<std::string> labels;
    for (int64_t count : CodesCopy::readChoices) labels.push_back(CodesCopy::readsChoice(count));
    return labels;
}

CodesPaneModel::Ask CodeSettings::confirmAsk(const KeptCode& code) {
    return {"Is the new code set?", std::string(CodesCopy::confirmPrompt), "It's set. Hide it", false,
            {"confirm", code.id}};
}

CodesPaneModel::Ask CodeSettings::removeAsk(const KeptCode& code, int64_t delay) {
    return {"Remove " + code.label + "?", CodesCopy::removePrompt(code, durationText(delay)), "Remove", true,
            {"delete", code.id}};
}

CodeSettings::CodeSettings(CodesPaneModel& codes, KeptCode code, QWidget* parent)
    : QWidget(parent), codes_(codes), code_(std::move(code)) {
    setObjectName("codeSettings");
    setFixedWidth(contentWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(0);
    stack_ = outer;
    // The caller's record may be older than the model's, so the listed one replaces it before
    // anything is built. It is copied, not pointed to, and a code that is not listed keeps the
    // record passed in.
    if (const KeptCode* listed = codes_.code(code_.id)) code_ = *listed;
    busy_ = codes_.busy();
    rebuild();
    connect(&codes_, &CodesPaneModel::changed, this, &CodeSettings::follow);
}

void CodeSettings::follow() {
    const KeptCode* listed = codes_.code(code_.id);
    // A code that has left the list counts as unchanged, so the last known record stays on show.
    const bool recordChanged = listed && !(*listed == code_);
    // The model's signal also comes for changes elsewhere. Returning here spares the controls,
    // which a rebuild would replace along with their focus or an open list.
    if (!recordChanged && busy_ == codes_.busy()) return;
    if (listed) code_ = *listed;
    busy_ = codes_.busy();
    rebuild();
}

// These words run without a question first, unlike confirming and removing, which go through
// setAsking.
void CodeSettings::send(std::vector<std::string> words) { codes_.run(std::move(words)); }

void CodeSettings::rebuild() {
    // The control that asked for the rebuild may still be in its own signal.
    if (content_) {
        // Deletion waits for the event loop, so the old content is hidden now to keep it from
        // showing beside the new.
        content_->hide();
        content_->deleteLater();
    }
    // The old controls are about to go, so no pointer to them may remain. Those whose part is not
    // built again stay null, which is how a missing part is told.
    heading_ = pendingReads_ = pendingRemoval_ = nullptr;
    picker_ = nullptr;
    cancelReads_ = cancelRequest_ = setNew_ = undelete_ = remove_ = nullptr;
    dividers_ = 0;

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    stack_->addWidget(content_);

    const Parts p = parts(code_, codes_.delay(), [this](Date d) { return codes_.when(d); });
    const QColor secondary = ui::Look::secondary(palette());
    const QColor orange = ui::Look::readable(ui::Look::orange, ui::Look::surface(palette()));
    auto divider = [&] {
        column->addWidget(new ui::Hairline(0, content_));
        ++dividers_;
    };
    // Every button of the popover has the one (regular) size.
    auto plain = [&](const char* text) {
        auto* button = new QPushButton(text, content_);
        button->setAutoDefault(false);
        return button;
    };
    // The label and button are handed back through the references, so each caller stores them in
    // its own members and connects Cancel to its own command.
    auto waitingRow = [&](const std::string& text, QLabel*& label, QPushButton*& cancel) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* glass = new QLabel(content_);
        glass->setPixmap(ui::Symbols::icon("hourglass", 12, orange).pixmap(12, 12));
        row->addWidget(glass, 0, Qt::AlignTop);
        label = caption(text, orange, content_);
        row->addWidget(label, 1);
        cancel = plain("Cancel");
        row->addWidget(cancel, 0, Qt::AlignVCenter);
        column->addLayout(row);
    };

    heading_ = new QLabel(qs(p.heading), content_);
    // By default a QLabel guesses whether its text is rich, and a code's label could hold
    // characters that look like tags.
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(ui::Look::font(Brand::TextStyle::headline, QFont::DemiBold));
    heading_->setWordWrap(true);
    column->addWidget(heading_);

    // The click handlers below capture this copy by value, so they do not depend on code_, which
    // follow() may replace.
    const std::string id = code_.id;
    if (p.inUse) {
        auto* row = new QHBoxLayout;
        auto* title = new QLabel("New code after", content_);
        row->addWidget(title);
        row->addStretch(1);
        picker_ = new QComboBox(content_);
        picker_->setObjectName("readsPicker");
        const auto labels = readLabels();
        for (size_t i = 0; i < labels.size(); ++i) {
            picker_->addItem(qs(labels[i]), QVariant::fromValue<qlonglong>(CodesCopy::readChoices[i]));
            if (CodesCopy::readChoices[i] == p.chosenReads) picker_->setCurrentIndex(static_cast<int>(i));
        }
        picker_->setEnabled(!codes_.busy());
        // The activated signal comes only from the user's choice, so setting the current index
        // while filling the list sends nothing.
        connect(picker_, &QComboBox::activated, this, [this, id](int index) {
            if (index < 0 || index >= static_cast<int>(CodesCopy::readChoices.size())) return;
            send({"reads", id, std::to_string(CodesCopy::readChoices[static_cast<size_t>(index)])});
        });
        row->addWidget(picker_);
        column->addLayout(row);
        column->addWidget(caption(p.note, secondary, content_));
        if (p.pendingReads) {
            waitingRow(*p.pendingReads, pendingReads_, cancelReads_);
            // A pending change is cancelled by choosing the count in effect again: with 5 in
            // effect and 10 pending, Cancel sends "reads" with "5".
            const std::string inEffect = std::to_string(code_.readsBeforeRotate);
            connect(cancelReads_, &QPushButton::clicked, this, [this, id, inEffect] { send({"reads", id, inEffect}); });
        }
    }
    if (p.cancelRequest) {
        cancelRequest_ = new QPushButton("Cancel request", content_);
        cancelRequest_->setAutoDefault(false);
        connect(cancelRequest_, &QPushButton::clicked, this, [this, id] { send({"cancel", id}); });
        column->addWidget(cancelRequest_, 0, Qt::AlignLeft);
    }
    if (p.newCodeWaiting) {
        divider();
        column->addWidget(caption(std::string(CodesCopy::newCodeWaiting), secondary, content_));
        setNew_ = new QPushButton("I've set the new code", content_);
        setNew_->setAutoDefault(false);
        connect(setNew_, &QPushButton::clicked, this, [this] {
            // Closing the popover may take this content with it.
            CodesPaneModel& codes = codes_;
            const KeptCode code = code_;
            // The settings close before the question is raised. From here on only the two locals
            // are used, not the members.
            codes.setSettingsFor(std::nullopt);
            codes.setAsking(confirmAsk(code));
        });
        column->addWidget(setNew_, 0, Qt::AlignLeft);
    }
    // This line always stands above the removal part, so there are two dividers when a new code is
    // waiting and one otherwise.
    divider();
    // A removal that is already scheduled takes the place of the button, so a code offers either
    // Cancel or Remove, not both.
    if (p.pendingRemoval) {
        waitingRow(*p.pendingRemoval, pendingRemoval_, undelete_);
        connect(undelete_, &QPushButton::clicked, this, [this, id] { send({"undelete", id}); });
    } else {
        remove_ = new QPushButton("Remove code", content_);
        remove_->setObjectName("removeCode");
        remove_->setProperty("destructive", true);
        remove_->setAutoDefault(false);
        QPalette pal = remove_->palette();
        pal.setColor(QPalette::ButtonText, ui::Look::readable(QColor::fromRgb(255, 59, 48), ui::Look::surface(palette())));
        remove_->setPalette(pal);
        connect(remove_, &QPushButton::clicked, this, [this] {
            // As with confirming, the model and the record are taken into locals first, because
            // closing the settings may destroy this widget and the handler's captures with it.
            CodesPaneModel& codes = codes_;
            const KeptCode code = code_;
            codes.setSettingsFor(std::nullopt);
            codes.setAsking(removeAsk(code, codes.delay()));
        });
        column->addWidget(remove_, 0, Qt::AlignLeft);
    }
    // A child made while its parent is already visible starts hidden, which is the case on each
    // rebuild after the first showing.
    content_->show();
}

}  // namespace quindle
