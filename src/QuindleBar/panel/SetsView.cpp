/*
 * Shows the sets of a snapshot as rows in one card and sends the words that open or close them.
 * `setRows` works out everything a row says from the snapshot, the time, the typed reasons and
 * whether the model is busy; the widgets only display the result. `refresh` stores the snapshot
 * and the time, then either rebuilds the card or, when only countdowns and the Open button's state
 * moved, updates it in place. Typing and sending run `setRows` again on that stored snapshot,
 * without waiting for a new one. `rows_` and `views_` match by index, and `reasons_` is keyed by
 * set name so that typed text outlives a rebuild.
 */
#include "rules/Week.h"

#include "panel/SetsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ground/Model.h"
#include "ui/Cards.h"
#include "ui/DropIntoSet.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Member.h"

namespace quindle {

// Joins an optional level, the allowance, and the days and hours. A level "patient" becomes the
// prefix "Patient: ", while "custom" or an empty level gives no prefix.
std::string setDescription(const Snapshot::SetInfo& set) {
    std::string out;
    // The test for an empty level also guards `level[0]` below.
    if (set.level != "custom" && !set.level.empty()) {
        std::string level = set.level;
        // `toupper` is undefined for negative values other than EOF, which a plain char can hold
        // for bytes outside ASCII, hence the cast to unsigned char first.
        level[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(level[0])));
        out += level + ": ";
    }
    // A daily allowance of 0 means closed whatever `access` says. A negative `access` is shown as
    // 0.
    out += set.perDay == 0 ? "always closed" : durationText(std::max<int64_t>(set.access, 0)) + " at a time";
    out += ", " + set.days + " " + set.hours;
    return out;
}

// Collects characters until a separator and keeps the word only if it is not empty, so " reading
// \t the  paper" gives "reading", "the", "paper". Only spaces and tabs separate; any other
// character stays part of its word.
std::vector<std::string> reasonWords(std::string_view typed) {
    std::vector<std::string> out;
    std::string word;
    for (char c : typed) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it to push it out.
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// Padding does not help to reach the minimum: "  a   b " is eight characters as typed, but it
// becomes "a b" and counts as 3.
int64_t reasonLength(std::string_view typed) {
    return static_cast<int64_t>(text::characterCount(text::join(reasonWords(typed), " ")));
}

// Each word of the reason is an element of its own, so a set "news" with the reason "reading the
// paper" gives "open", "news", "reading", "the", "paper".
std::vector<std::string> openWords(const std::string& set, std::string_view typed) {
    std::vector<std::string> out{"open", set};
    for (auto& word : reasonWords(typed)) out.push_back(std::move(word));
    return out;
}

// The minimum is inclusive: with `reasonMin` 10, nine characters give nothing and ten are
// accepted. With a minimum of 0 an empty reason passes and the words are just "open" and the name.
std::optional<std::vector<std::string>> submitWords(const Snapshot::SetInfo& set, std::string_view typed) {
    if (reasonLength(typed) < set.reasonMin) return std::nullopt;
    return openWords(set.name, typed);
}

// Pure function of its arguments, so it can be run again on the same snapshot after a keystroke or
// a send. A set without an entry in `reasons` counts as having nothing typed.
std::vector<SetRow> setRows(const Snapshot& s, Date now, const std::map<std::string, std::string>& reasons,
                            bool busy) {
    std::vector<SetRow> out;
    for (const auto& set : s.sets) {
        SetRow r;
        r.name = set.name;
        const bool open = s.openSet && *s.openSet == set.name;
        const bool pending = s.pendingSet && *s.pendingSet == set.name;
        // A budget bar needs both numbers. With either one missing the row falls back to the
        // meter, and amount and total come from today's use.
        if (set.budget && set.budgetLeft) {
            r.gauge = SetRow::Gauge::budget;
            r.amount = *set.budgetLeft;
            r.total = *set.budget;
            r.weekly = set.budgetWeekly;
        } else {
            r.amount = set.used;
            r.total = set.perDay;
        }
        r.tint = open ? ui::Tint::emerald : ui::Tint::cobalt;
        r.description = setDescription(set);
        // The snapshot holds a single reason, shared by the open and the pending set, so it is
        // shown only on a row that is one of the two.
        if ((open || pending) && s.openReason && !s.openReason->empty()) r.forLine = "For: " + *s.openReason;
        if (open && s.openEnd) {
            r.control = SetRow::Control::close;
            r.countdown = countdown(*s.openEnd, now);
        } else if (pending && s.opensAt) {
            r.control = SetRow::Control::cancel;
            r.countdown = countdown(*s.opensAt, now);
        }
        // The field shows only where a reason could be used now: the set asks for one, can be
        // opened, and is neither open nor waiting to open.
        r.showsField = set.reasonMin > 0 && set.openable && !open && !pending;
        const std::string minimum = std::to_string(set.reasonMin);
        r.prompt = "What's it for? (at least " + minimum + " characters)";
        auto typed = reasons.find(set.name);
        const int64_t length = typed == reasons.end() ? 0 : reasonLength(typed->second);
        const bool short_ = length < set.reasonMin;
        // With a minimum of 10 and "news" typed, the length is 4 and Open stays off. Six more
        // characters in the same word turn it on, provided the set is openable and the model is
        // not busy.
        r.openEnabled = set.openable && !busy && !short_;
        // The first obstacle that applies is the one explained: the set's own reason for not being
        // openable, then a reason that is too short. A busy model disables the button without
        // changing the tooltip.
        if (!set.openable) r.openTooltip = set.reason;
        else if (short_) r.openTooltip = "First say what it's for, in at least " + minimum + " characters";
        else r.openTooltip = "Opens after a " + durationText(std::max<int64_t>(set.pause, 0)) + " pause";
        out.push_back(std::move(r));
    }
    return out;
}

SetsView::SetsView(Model& m, QWidget* parent) : PanelSectionView(parent), m_(m) {
    setObjectName("sets");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new ui::SectionTitle("Sites", "square.grid.2x2", this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

namespace {

/// What needs new widgets: everything but the countdowns and the Open button's state.
bool sameShape(const std::vector<SetRow>& a, const std::vector<SetRow>& b) {
    // Rows are matched by position, so an added, removed or reordered set calls for a rebuild.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Blanking the volatile fields on copies and comparing the rest means that a field added
        // to `SetRow` counts as shape unless it is blanked here too. A changed `amount` also
        // counts: the gauge gets its values when it is made, and `update` does not touch it.
        SetRow x = a[i], y = b[i];
        x.countdown = y.countdown = "";
        x.openEnabled = y.openEnabled = false;
        x.openTooltip = y.openTooltip = "";
        if (!(x == y)) return false;
    }
    return true;
}

// Returns the first set with that name, or nullptr. The pointer leads into the snapshot passed in
// and must not be kept once that snapshot is replaced.
const Snapshot::SetInfo* findSet(const Snapshot& s, const std::string& name) {
    for (const auto& set : s.sets)
        if (set.name == name) return &set;
    return nullptr;
}

}  // namespace

void SetsView::refresh(const Snapshot& s, Date now) {
    // Members are not part of `SetRow`, so `sameShape` cannot see them change, yet the tile is
    // built from them. The comparison has to come before `snap_` is overwritten, or it would
    // compare the new snapshot with itself.
    const bool membersSame = snap_ && [&] {
        if (snap_->sets.size() != s.sets.size()) return false;
        for (size_t i = 0; i < s.sets.size(); ++i)
            if (snap_->sets[i].sites != s.sets[i].sites || snap_->sets[i].apps != s.sets[i].apps ||
                snap_->sets[i].categories != s.sets[i].categories)
                return false;
        return true;
    }();
    snap_ = s;
    now_ = now;
    auto next = setRows(s, now, reasons_, m_.busy());
    // Without a card there is nothing to update, so the first refresh builds one even when there
    // are no sets.
    const bool rebuild = !card_ || !membersSame || !sameShape(next, rows_);
    rows_ = std::move(next);
    if (rebuild) build();
    else update();
}

// Writes the fields that `sameShape` ignores into the existing widgets. Calling it is right only
// while the rows still have the shape the card was built from.
void SetsView::update() {
    for (size_t i = 0; i < rows_.size() && i < views_.size(); ++i) {
        const SetRow& r = rows_[i];
        if (views_[i].countdown) views_[i].countdown->setText(QString::fromStdString(r.countdown));
        if (r.control == SetRow::Control::open) {
            views_[i].button->setEnabled(r.openEnabled);
            views_[i].button->setToolTip(QString::fromStdString(r.openTooltip));
        }
    }
}

// Sends the opening and resets the typed reason. It does not check the length itself: a click
// needs an enabled Open button, and Return comes through `submit`.
void SetsView::send(size_t row) {
    if (!snap_ || row >= rows_.size()) return;
    // A copy, because `rows_` is replaced further down while the name is still one of the values
    // in use here.
    const std::string name = rows_[row].name;
    m_.send(openWords(name, reasons_[name]));
    // Cleared at once: the reply says whether it went through.
    reasons_[name].clear();
    // `clear` does not emit `textEdited`, so the handler that normally recomputes the rows does
    // not run, and the next lines do it by hand.
    if (row < views_.size() && views_[row].field) views_[row].field->clear();
    // The cleared reason now counts 0 characters, so a set with a minimum above 0 has its Open
    // button turned off at once.
    rows_ = setRows(*snap_, now_, reasons_, m_.busy());
    update();
}

// Return can be pressed at any length, so the minimum is checked here. A reason that is too short
// is left in the field and nothing is sent.
void SetsView::submit(size_t row) {
    if (!snap_ || row >= rows_.size()) return;
    const Snapshot::SetInfo* set = findSet(*snap_, rows_[row].name);
    if (!set || !submitWords(*set, reasons_[set->name])) return;
    send(row);
}

// Makes a new card from `rows_` and `snap_`, which `refresh` must have set from the same snapshot.
// The focused field is looked up before `views_` is cleared, since its name and cursor are needed
// at the end.
void SetsView::build() {
    // The reason field a person is typing in keeps the keyboard across the rebuild.
    std::optional<std::string> typingIn;
    int cursor = 0;
    for (size_t i = 0; i < views_.size(); ++i) {
        if (views_[i].field && views_[i].field->hasFocus()) {
            typingIn = views_[i].field->property("set").toString().toStdString();
            cursor = views_[i].field->cursorPosition();
        }
    }
    views_.clear();
    empty_ = nullptr;
    auto* card = new ui::Card(std::nullopt, this);
    card->content()->setSpacing(8);
    const QPalette pal = palette();
    const QColor face = ui::Look::cardSurface(pal);
    if (rows_.empty()) {
        empty_ = ui::sectionLabel(std::string(noSetsText), Brand::TextStyle::caption, QFont::Normal,
                              ui::Look::secondary(pal), card);
        empty_->setObjectName("empty");
        card->content()->addWidget(empty_);
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const SetRow& r = rows_[i];
        // Used below without a null check: every row name was taken from this same snapshot, so
        // the lookup finds a set.
        const Snapshot::SetInfo* set = findSet(*snap_, r.name);
        RowViews v;
        if (i > 0) {
            auto* divider = new QFrame(card);
            divider->setFrameShape(QFrame::NoFrame);
            divider->setFixedHeight(1);
            // A frame with no shape paints no line of its own; the divider is its filled
            // background, one pixel high.
            divider->setAutoFillBackground(true);
            QPalette dp = divider->palette();
            dp.setColor(QPalette::Window, ui::Look::withOpacity(ui::Look::primary(pal), 0.1));
            divider->setPalette(dp);
            card->content()->addWidget(divider);
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* tile = new ui::FolderTile(ui::Member::list(set->sites, set->apps, set->categories), 36,
                                        [this](const std::string& id) { return m_.icon(id); }, card);
        tile->setObjectName("tile");
        ui::DropIntoSet::apply(tile, r.name, [this](std::vector<std::string> words) { m_.change(std::move(words)); });
        v.tile = tile;
        line->addWidget(tile, 0, Qt::AlignVCenter);

        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        v.name = new QLabel(QString::fromStdString(r.name), card);
        v.name->setTextFormat(Qt::PlainText);
        v.name->setObjectName("name");
        v.name->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
        head->addWidget(v.name);
        const QColor tint = ui::tintColour(r.tint, pal);
        if (r.gauge == SetRow::Gauge::budget) v.gauge = new ui::BudgetBar(r.amount, r.total, r.weekly, tint, card);
        else v.gauge = new ui::Meter(r.amount, r.total, tint, card);
        v.gauge->setObjectName("gauge");
        head->addWidget(v.gauge, 0, Qt::AlignVCenter);
        head->addStretch(1);
        column->addLayout(head);
        v.description = ui::sectionLabel(r.description, Brand::TextStyle::caption, QFont::Normal, ui::Look::secondary(pal), card);
        v.description->setObjectName("description");
        column->addWidget(v.description);
        if (r.forLine) {
            v.forLine = ui::sectionLabel(*r.forLine, Brand::TextStyle::caption, QFont::Normal, ui::Look::secondary(pal), card);
            v.forLine->setObjectName("for");
            column->addWidget(v.forLine);
        }
        line->addLayout(column, 1);

        auto* trailing = new QHBoxLayout;
        trailing->setSpacing(6);
        if (r.control != SetRow::Control::open) {
            const bool closing = r.control == SetRow::Control::close;
            v.countdown = new QLabel(QString::fromStdString(r.countdown), card);
            v.countdown->setObjectName("countdown");
            v.countdown->setFont(ui::Look::font(Brand::TextStyle::caption, closing ? QFont::DemiBold : QFont::Normal));
            QPalette cp = v.countdown->palette();
            cp.setColor(QPalette::WindowText, closing ? ui::tintInk(ui::Tint::emerald, pal, face) : ui::Look::secondary(pal));
            v.countdown->setPalette(cp);
            trailing->addWidget(v.countdown, 0, Qt::AlignVCenter);
            // Both labels send the same word, "close": it ends an open set and calls off one still
            // waiting out its pause.
            v.button = new QPushButton(closing ? "Close" : "Cancel", card);
            // Close and Cancel never wait for another command.
            connect(v.button, &QPushButton::clicked, this, [this] { m_.send({"close"}); });
        } else {
            v.button = new QPushButton("Open", card);
            ui::Look::makeAccent(v.button, Brand::cobalt);
            v.button->setEnabled(r.openEnabled);
            v.button->setToolTip(QString::fromStdString(r.openTooltip));
            // The index stays right for as long as this card lives, because a change in the
            // number, names or order of rows fails `sameShape` and builds a new one.
            connect(v.button, &QPushButton::clicked, this, [this, i] { send(i); });
        }
        v.button->setObjectName("action");
        v.button->setFont(ui::Look::font(Brand::TextStyle::footnote));
        v.button->setFocusPolicy(Qt::NoFocus);
        trailing->addWidget(v.button, 0, Qt::AlignVCenter);
        line->addLayout(trailing);
        card->content()->addLayout(line);

        if (r.showsField) {
            v.field = new QLineEdit(card);
            v.field->setObjectName("reason");
            v.field->setFont(ui::Look::font(Brand::TextStyle::footnote));
            v.field->setPlaceholderText(QString::fromStdString(r.prompt));
            // Its prompt is all that says what it takes, to a screen reader too.
            v.field->setAccessibleName(v.field->placeholderText());
            // Puts the typed text back after a rebuild. `setText` does not emit `textEdited`, so
            // it does not count as typing.
            v.field->setText(QString::fromStdString(reasons_[r.name]));
            // Ties the field to its set by name, because the row's index may differ after the next
            // rebuild.
            v.field->setProperty("set", QString::fromStdString(r.name));
            connect(v.field, &QLineEdit::textEdited, this, [this, name = r.name](const QString& typed) {
                reasons_[name] = typed.toStdString();
                // Only Open's state and tooltip depend on the typed text, so `update` is enough. A
                // rebuild here would replace the field at every keystroke.
                if (snap_) rows_ = setRows(*snap_, now_, reasons_, m_.busy());
                update();
            });
            connect(v.field, &QLineEdit::returnPressed, this, [this, i] { submit(i); });
            card->content()->addWidget(v.field);
        }
        views_.push_back(v);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    card->setSizePolicy(policy);
    // `replaceWidget` leaves the old card a visible child of this view, so it is hidden until its
    // deferred deletion runs.
    if (card_) {
        card_->hide();
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(card_, card);
        // A click of its own may be what led here.
        card_->deleteLater();
    } else {
        layout()->addWidget(card);
    }
    card_ = card;
    // Done once the new card is in the layout. If the set is gone or no longer shows a field,
    // nothing matches and the focus is not restored.
    for (const RowViews& v : views_) {
        if (v.field && typingIn && v.field->property("set").toString().toStdString() == *typingIn) {
            v.field->setFocus();
            v.field->setCursorPosition(cursor);
        }
    }
}

}  // namespace quindle
