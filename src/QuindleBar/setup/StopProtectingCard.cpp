/*
 * Draws the card that ends protection, and turns its buttons into operations of the set-up model.
 * The static functions derive the state, texts, buttons and questions from the model's facts, and
 * the members put them on screen. A change in the model rebuilds the whole card; a click goes from
 * press through askOf to the alert, and its confirmed answer reaches the model through run.
 * Buttons are told apart by their titles alone, so the title constants tie the button lists, askOf
 * and press together.
 */
#include "setup/StopProtectingCard.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "base/Time.h"
#include "rules/GuardianLink.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"

namespace quindle {

namespace {

using Ask = StopProtectingCard::Ask;
using Style = Brand::TextStyle;

/// The furthest moments ICU's calendar draws faithfully (about 275,000 years either way); a
/// snapshot's date beyond them is drawn at the edge rather than as nonsense.
constexpr double widestMilliseconds = 8.64e15;

const QColor destructiveRed = QColor::fromRgb(255, 59, 48);

// Empties a layout at every depth. takeAt hands the item over, so each one has to be deleted here;
// an item that holds neither a layout nor a widget, such as a stretch, just falls through to the
// last delete.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            // The item is the inner layout itself.
            clearLayout(inner);
            // Deleting the layout deletes the item too, as they are one object, so the loop must
            // not go on to the delete at its end.
            delete inner;
            continue;
        }
        if (QWidget* w = item->widget()) {
            // Later: the button pressed may be the one whose click rebuilt the card.
            w->hide();
            // Without a parent the old button drops out of buttons() at once, though it lives on
            // until the event loop gets to deleteLater.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

bool StopProtectingCard::accepted(const Local& local) { return local.guardianStatus == "accepted"; }

// An address alone is not enough: until the status is "accepted" nobody holds the keys, so both
// this and personIsGuardian are false.
bool StopProtectingCard::serviceHoldsKeys(const Local& local) {
    return accepted(local) && local.guardianEmail == escrowGuardianEmail;
}

bool StopProtectingCard::personIsGuardian(const Local& local) { return accepted(local) && !serviceHoldsKeys(local); }

std::string StopProtectingCard::guardian(const Local& local) {
    return local.guardianEmail.empty() ? "your Zorivode" : local.guardianEmail;
}

// The order of the tests matters. Acceptance comes first because without it there is no wait at
// all, and the service comes before guardianOnly because no person can then approve or type a
// password.
std::string StopProtectingCard::timing(const Local& local) {
    if (!accepted(local)) return "Nothing is protected yet, so this happens at once.";
    if (serviceHoldsKeys(local))
        return "Quindle holds the keys, so nobody can make it sooner. It takes a day if you have a contact who "
               "doesn't deny it, or a week without one.";
    if (local.guardianOnly)
        return "It takes at least 7 days. " + guardian(local) +
               " is notified and can approve it sooner. With their password it happens now.";
    return "It takes effect after your waiting period. " + guardian(local) +
           " is notified and can approve it sooner or deny it. With their password it happens now.";
}

// A running stop wins over a scheduled one, so a leaveAt that is still set does not bring the
// Cancel button back while protection is being removed.
StopProtectingCard::State StopProtectingCard::state(const SetupModel& m) {
    if (m.stoppingShown() || m.local().stopping) return State::stopping;
    if (m.local().leaveAt) return State::scheduled;
    return State::idle;
}

// ICU counts in milliseconds, so the seconds are multiplied by 1000 first. For example, 1e15
// seconds become 1e18 ms and are drawn as 8.64e15.
std::string StopProtectingCard::when(Date at) {
    double ms = at.secondsSince1970 * 1000;
    // NaN has to go before the clamp, which would hand it back unchanged because every comparison
    // with it is false. It is drawn as the start of 1970.
    if (std::isnan(ms)) ms = 0;
    ms = std::clamp(ms, -widestMilliseconds, widestMilliseconds);
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    // ICU returns null when it cannot make a format for the locale; the fixed pattern then stands
    // in.
    if (!format) return Calendar().format(at, "d MMM y, HH:mm");
    // The zone the rest of the program follows, re-read now: it may have changed since the start.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(Calendar().zoneID())));
    format->setTimeZone(*zone);
    icu::UnicodeString out;
    format->format(ms, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string StopProtectingCard::scheduledTitle(Date at) { return "Quindle stops protecting this Mac at " + when(at); }

std::string StopProtectingCard::scheduledNote(const Local& local) {
    if (serviceHoldsKeys(local)) return "Nobody can make it sooner. You can cancel until then.";
    if (local.guardianOnly) return guardian(local) + " can approve it sooner. You can cancel until then.";
    return guardian(local) + " can approve it sooner or deny it. You can cancel until then.";
}

// With the keys at the service there is no password to type, so only cancelling is offered.
std::vector<std::string> StopProtectingCard::scheduledButtons(const Local& local) {
    if (serviceHoldsKeys(local)) return {cancelButton};
    return {scheduledStopNowButton, cancelButton};
}

std::vector<std::string> StopProtectingCard::idleButtons(const Local& local) {
    if (personIsGuardian(local)) return {stopButton, stopNowButton, uninstallButton};
    return {stopButton, uninstallButton};
}

std::string StopProtectingCard::uninstallNote(const Local& local) {
    std::string note = "Uninstalling stops protection first, then removes the app.";
    if (personIsGuardian(local)) note += " It needs your Zorivode's password.";
    return note;
}

// Maps a title to its question by the kind of guardian. Before acceptance "Stop protecting..."
// asks stopNow, since there is no wait to start. Uninstalling goes through the wait only when the
// service holds the keys; otherwise it happens at once, with a person's password if one has
// accepted.
std::optional<Ask> StopProtectingCard::askOf(const std::string& button, const Local& local) {
    if (button == stopButton) return accepted(local) ? Ask::stop : Ask::stopNow;
    if (button == stopNowButton || button == scheduledStopNowButton) return Ask::stopNow;
    if (button == uninstallButton) return serviceHoldsKeys(local) ? Ask::uninstall : Ask::uninstallNow;
    return std::nullopt;
}

// The text has to match what run does for the same question: stop and uninstall describe the wait
// through timing, the other two an immediate end. The password is mentioned only once a guardian
// has accepted.
ui::Alert StopProtectingCard::alert(Ask ask, const Local& local) {
    const bool zorivodeTypes = accepted(local);
    switch (ask) {
    case Ask::stop:
        return {.title = "Stop protecting this Mac?",
                .detail = timing(local) + " You can cancel until then.",
                .actions = {{"Stop protecting", true}}};
    case Ask::uninstall:
        return {.title = "Uninstall Quindle?",
                .detail = timing(local) + " Then Quindle removes itself and the app. You can cancel until then.",
                .actions = {{"Uninstall", true}}};
    case Ask::stopNow:
        return {.title = "Stop protecting this Mac now?",
                .detail = zorivodeTypes ? "Your Zorivode enters their password next. Every rule ends at once."
                                        : "Every rule ends at once.",
                .actions = {{"Stop now", true}}};
    case Ask::uninstallNow:
        return {.title = "Uninstall Quindle now?",
                .detail = zorivodeTypes ? "Your Zorivode enters their password next. Every rule ends at once, then "
                                          "Quindle removes itself and the app."
                                        : "Every rule ends at once, then Quindle removes itself and the app.",
                .actions = {{"Uninstall now", true}}};
    }
    return {};
}

// The first flag of leave cancels a scheduled stop, as press uses it, and the second asks for the
// app to be removed as well. So uninstall is leave(false, true), while the immediate questions
// have operations of their own.
void StopProtectingCard::run(Ask ask, SetupModel& m) {
    switch (ask) {
    case Ask::stop: return m.leave(false, false);
    case Ask::uninstall: return m.leave(false, true);
    case Ask::stopNow: return m.stopNow();
    case Ask::uninstallNow: return m.uninstall();
    }
}

// The signals report only later changes, so the first drawing is done here by hand.
StopProtectingCard::StopProtectingCard(SetupModel& model, QWidget* parent)
    : ui::Card(ui::Look::orange, parent), model_(model) {
    setObjectName("stopProtectingCard");
    content()->setAlignment(Qt::AlignTop);
    for (auto signal : {&SetupModel::localChanged, &SetupModel::stoppingShownChanged, &SetupModel::busyChanged})
        connect(&model_, signal, this, [this] { rebuild(); });
    rebuild();
}

// Cancel goes straight to the model without a question. A title that askOf does not know does
// nothing.
void StopProtectingCard::press(const std::string& button) {
    if (button == cancelButton) return model_.leave(true, false);
    if (auto question = askOf(button, model_.local())) ask(*question);
}

// The question is captured by value, so the answer runs what was asked even if the facts change
// and the card is rebuilt while the alert is up. An empty choice means it was dismissed, and
// nothing runs.
void StopProtectingCard::ask(Ask question) {
    confirm_ = question;
    ui::showAlert(alert(question, model_.local()), this, [this, question](const std::optional<std::string>& chosen) {
        // Cleared on either answer, and before run, so confirm() no longer reports a question
        // while the model acts.
        confirm_.reset();
        if (chosen) run(question, model_);
    });
}

// Finds the buttons because rebuild makes them direct children of the card; they come in the order
// they were made, which is also their order in the row.
std::vector<QPushButton*> StopProtectingCard::buttons() const {
    const auto found = findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

// Starts from an empty card each time and keeps no pointers to what it makes, so no widget has to
// be updated in place.
void StopProtectingCard::rebuild() {
    clearLayout(content());
    const Local& local = model_.local();
    const QColor grey = ui::Look::secondary(palette());
    auto line = [&](const std::string& text, bool heading) {
        QLabel* label = ui::Look::text(text, heading ? ui::Look::font(Style::subheadline, QFont::DemiBold)
                                                     : ui::Look::font(Style::caption),
                                       heading ? palette().color(QPalette::WindowText) : grey, this, true);
        return label;
    };
    auto button = [&](const std::string& title, bool destructive) {
        auto* b = new QPushButton(QString::fromStdString(title), this);
        b->setAutoDefault(false);
        b->setFont(ui::Look::font(Style::caption));
        // Busy changes rebuild the card as well, so the buttons come back to life when the model's
        // work ends.
        b->setEnabled(!model_.busy());
        if (destructive) {
            b->setProperty("destructive", true);
            QPalette pal = b->palette();
            // The red is adjusted against the card's own surface, because the card is tinted and
            // the theme may be light or dark.
            pal.setColor(QPalette::ButtonText, ui::Look::readable(destructiveRed, ui::Look::cardSurface(palette())));
            b->setPalette(pal);
        }
        // The title is copied into the handler, as the string it refers to is gone by the time of
        // a click.
        connect(b, &QPushButton::clicked, this, [this, title] { press(title); });
        return b;
    };

    switch (state(model_)) {
    case State::stopping: {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* spinner = new ui::BusySpinner(this);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(line(stoppingTitle, true));
        texts->addWidget(line(stoppingNote, false));
        row->addLayout(texts, 1);
        content()->addLayout(row);
        return;
    }
    case State::scheduled: {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Reading leaveAt without a check is sound here: state gives scheduled only when it holds
        // a value.
        texts->addWidget(line(scheduledTitle(*local.leaveAt), true));
        texts->addWidget(line(scheduledNote(local), false));
        row->addLayout(texts, 1);
        for (const std::string& title : scheduledButtons(local))
            row->addWidget(button(title, false), 0, Qt::AlignVCenter);
        content()->addLayout(row);
        return;
    }
    case State::idle: {
        content()->addWidget(line(idleTitle, true));
        content()->addWidget(line(idleNote, false));
        content()->addWidget(line(timing(local), false));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const auto titles = idleButtons(local);
        for (const std::string& title : titles) {
            // The stretch goes in just before the uninstall button and pushes it to the far end,
            // away from the stop buttons. With a person as guardian the row reads stop, stop now,
            // gap, uninstall.
            if (title == uninstallButton) row->addStretch(1);
            row->addWidget(button(title, title != stopNowButton));
        }
        content()->addLayout(row);
        content()->addWidget(line(uninstallNote(local), false));
        return;
    }
    }
}

}  // namespace quindle
