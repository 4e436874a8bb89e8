#pragma once
// What the set-up window's step pages are built from, beside the kit's cards and rows:
//
// - `ReplyReading`: the worker's `me` and `status` replies read leniently. A missing key, or a value
//   of another kind, reads as empty text, false, an empty list or the default the caller names,
//   so a garbled reply draws as a missing one would and never throws.
// - `KeyedRepeat`: a page's loop (every 10 s, look again) bound to a widget. It starts again
//   whenever its key changes, ends when the widget goes, rests while the widget is hidden (a
//   closed window keeps its page) and starts again when it shows, skips a round while told to,
//   and never starts a round while its previous one (or the loop it replaced) still waits for
//   the model.
// - `followFocus`: copies a field's focus to the model's `fieldFocused`, so Return in the field
//   does not also press Next; false again when the field goes.
// - `callThenRefresh`: the pages' one action: one worker operation, then a refresh that shows
//   the new state (the reply's text reaches the window's banners through the model).
// - `SymbolLine`: a symbol beside a wrapping text, the line of a status card, or, smaller and
//   marked by a `LineMark`, one line of a status list or a checklist; `StatusCard`: a card of one
//   such line and an optional note, whose tint follows the state it shows.
//
//   KeyedRepeat<std::string> look(this, 10, [&m] { return m.busy(); },
//                                 [](const std::string& s) { return s == "invited"; },
//                                 [&m](auto done) { m.refresh(true, done); });
//   look.setKey(reading.text("guardianStatus"));

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "base/Json.h"
#include "ground/SteadyClock.h"
#include "ground/Task.h"

class QLabel;

namespace quindle {

class SetupModel;

namespace SetupPageKit {
/// Seconds between two looks of a page waiting for something that happens elsewhere.
inline constexpr double pollSeconds = 10;
/// The fictitious addresses the pages' e-mail fields show before anything is typed.
inline constexpr const char* sampleAddress = "name@example.com";
inline constexpr const char* sampleContact = "friend@example.com";
/// What a page says in its introduction's place until the worker's facts arrive.
inline constexpr const char* loading = "Loading...";
/// The host of the web service's pages for people ("quindle.ostrel.studio").
std::string serviceHost();
}  // namespace SetupPageKit

/// One reply (an object, or anything else, which reads as empty) read leniently.
class ReplyReading {
public:
    explicit ReplyReading(const Json& reply) : reply_(reply) {}
    /// Whether the reply is an object with at least one key (a reply has come).
    bool any() const;
    std::string text(const char* key, const std::string& fallback = "") const;
    /// The text at `key`, or none when it is missing or no text.
    std::optional<std::string> textIf(const char* key) const;
    bool flag(const char* key) const;
    /// The texts of the list at `key`; empty when it is missing or not a list of texts.
    std::vector<std::string> texts(const char* key) const;
    bool lists(const char* key, const std::string& item) const;

private:
    const Json& reply_;
};

namespace setup_page_detail {
using Round = std::function<void(std::function<void()> done)>;
/// The loop itself: waits for `before` (the loop it replaced), then repeats its rounds.
Task<> repeat(QObject* owner, Task<> before, SteadyClock& clock, double every, std::function<bool()> skip, Round round);

/// Tells whether a widget shows, and calls `changed` when it comes or goes from the screen (its
/// own showing and hiding, or its window's).
class Showing : public QObject {
public:
    Showing(QObject* owner, std::function<void()> changed);
    /// The owner is on screen; an owner that is no widget always is.
    bool shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    std::function<void()> changed_;
};
}  // namespace setup_page_detail

/// A repeating task keyed by a value: `setKey` with a new value ends the running loop and starts
/// another, which repeats while `repeats(key)` holds: sleep `every` seconds on `clock`, end if
/// cancelled, then (unless `skip()`) one `round`, waited for. While an owner that is a widget is
/// hidden no loop runs; the key's loop starts afresh when it shows again.
template <class Key>
class KeyedRepeat {
public:
    using Round = setup_page_detail::Round;

    KeyedRepeat(QObject* owner, SteadyClock& clock, double every, std::function<bool()> skip,
                std::function<bool(const Key&)> repeats, Round round)
        : owner_(owner),
          clock_(clock),
          every_(every),
          skip_(std::move(skip)),
          repeats_(std::move(repeats)),
          round_(std::move(round)),
          showing_(new setup_page_detail::Showing(owner, [this] { follow(); })) {}
    ~KeyedRepeat() {
        delete showing_.data();
        task_.cancel();
    }
    KeyedRepeat(const KeyedRepeat&) = delete;
    KeyedRepeat& operator=(const KeyedRepeat&) = delete;

    void setKey(const Key& key) {
        if (key_ && *key_ == key) return;
        key_ = key;
        task_.cancel();
        follow();
    }
    /// A loop is running (it may be waiting for the one it replaced).
    bool running() const { return !task_.done() && !task_.cancelled(); }
    /// The key asks for a loop, running or resting while the owner is hidden.
    bool wanted() const { return key_ && repeats_(*key_); }
    /// Ends the loop; the next `setKey` starts one again, whatever its key.
    void stop() {
        task_.cancel();
        key_.reset();
    }

private:
    /// Runs the key's loop while the owner shows, and none while it is hidden.
    void follow() {
        const bool shown = !showing_ || showing_->shown();
        if (!shown || !wanted()) {
            task_.cancel();
            return;
        }
        if (running()) return;
        Task<> before = task_;
        task_ = setup_page_detail::repeat(owner_, before, clock_, every_, skip_, round_);
    }

    QObject* owner_;
    SteadyClock& clock_;
    double every_;
    std::function<bool()> skip_;
    std::function<bool(const Key&)> repeats_;
    Round round_;
    std::optional<Key> key_;
    Task<> task_;
    QPointer<setup_page_detail::Showing> showing_;
};

/// The pages' wait for something that happens elsewhere: while the key is true, a quiet refresh
/// of the model every 10 s, none while it is busy.
class QuietRefreshes : public KeyedRepeat<bool> {
public:
    QuietRefreshes(QObject* owner, SetupModel& model);
};

/// Copies `field`'s focus into `model.fieldFocused` from now on, and false when the field goes.
void followFocus(QWidget* field, SetupModel& model);

/// Sends `op` with `params` (not quiet), then runs `after` (while `page` is there) and refreshes
/// (not quiet), whatever the reply.
void callThenRefresh(SetupModel& model, const std::string& op, Json params, QWidget* page = nullptr,
                     std::function<void()> after = {});

/// The shades a line's symbol is drawn in: done, wants doing, or neither.
enum class Shade { emerald, orange, secondary };
/// A line's symbol and its shade.
struct LineMark {
    std::string symbol;
    Shade shade = Shade::secondary;
    bool operator==(const LineMark&) const = default;
};
/// The colour of a shade in that palette.
QColor shadeColour(Shade shade, const QPalette& palette);

/// A symbol in a tint beside a text that wraps; both can change. A body line stands 8 from its
/// symbol; a callout line (a status or checklist line) is smaller, 6 from its symbol, both at the top.
class SymbolLine : public QWidget {
public:
    enum class Size { body, callout };
    SymbolLine(const std::string& symbol, const QColor& tint, const std::string& text, QWidget* parent = nullptr,
               Size size = Size::body);
    /// A callout line with that mark.
    SymbolLine(const LineMark& mark, const std::string& text, QWidget* parent = nullptr);
    void set(const std::string& symbol, const QColor& tint, const std::string& text);
    void set(const LineMark& mark, const std::string& text);
    const std::string& symbol() const { return symbol_; }
    /// The shade of the last mark set; secondary for a line set with a colour.
    Shade shade() const { return shade_; }
    QLabel* textLabel() const { return text_; }

private:
    Size size_;
    std::string symbol_;
    Shade shade_ = Shade::secondary;
    QLabel* image_;
    QLabel* text_;
};

/// A card in a tint that can change, holding a symbol line and, when there is one, a small note.
class StatusCard : public QWidget {
public:
    explicit StatusCard(QWidget* parent = nullptr);
    void set(const QColor& tint, const std::string& symbol, const std::string& text, const std::string& note = "");
    /// A button under the note, inside the card whatever its tint; shown and hidden by its owner.
    void setButton(QWidget* button);
    const QColor& tint() const { return tint_; }
    SymbolLine* line() const { return line_; }
    /// The note under the line; hidden while there is none.
    QLabel* note() const { return note_; }

private:
    QColor tint_;
    QWidget* card_ = nullptr;
    SymbolLine* line_;
    QLabel* note_;
    QWidget* button_ = nullptr;
};

}  // namespace quindle
