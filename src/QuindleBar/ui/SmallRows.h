#pragma once
// Small rows the panel, the settings panes, the codes pane and the set-up window share:
// `SwitchRow` (an info row with an on/off switch), `ReplyBanner` (the daemon's last reply with a
// success or warning symbol and a close button) and `CredentialRow` (a labelled value with
// "Copy").
//
//   layout->addWidget(new ReplyBanner(model.lastReply(), model.lastReplyOK(), [&] { model.setLastReply({}); }));
//   card->content()->addWidget(new CredentialRow("Password", password));

#include <chrono>
#include <functional>
#include <string>

#include <QColor>
#include <QWidget>

#include "ui/Binding.h"
#include "ui/Row.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace quindle {
class SteadyClock;
}  // namespace quindle

namespace quindle::ui {

class Switch;

class SwitchRow : public Row {
public:
    SwitchRow(const std::string& title, const std::string& detail, bool on, std::function<void(bool)> changed,
              QWidget* parent = nullptr);
    /// Reads and writes its position through `on`.
    SwitchRow(const std::string& title, const std::string& detail, Binding<bool> on, QWidget* parent = nullptr);
    Switch* toggle() const { return switch_; }
    /// Shows another value without calling back.
    void setOn(bool on);
    /// Shows the bound position again, without calling back.
    void pull();

private:
    Switch* switch_;
    std::function<bool()> read_;
};

class ReplyBanner : public QWidget {
public:
    struct Look {
        std::string symbol;  ///< "checkmark.circle.fill" or "exclamationmark.circle.fill"
        QColor colour;       ///< emerald or orange
        QColor fill;         ///< the colour at 0.1
        bool operator==(const Look&) const = default;
    };
    static Look look(bool good);

    ReplyBanner(const std::string& text, bool good, std::function<void()> dismiss, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QLabel* text_;
    QAbstractButton* close_;
};

class CredentialRow : public QWidget {
public:
    struct Timing {
        std::chrono::milliseconds copiedFor{1500};   ///< the button reads "Copied" this long
        std::chrono::milliseconds clearAfter{60000}; ///< then the pasteboard is emptied if it still holds the value
    };
    /// "Copied" while the value was copied in the last moments, else "Copy".
    static std::string buttonTitle(bool copied) { return copied ? "Copied" : "Copy"; }

    /// Empties the pasteboard on `clock`, which outlives the row.
    CredentialRow(std::string label, std::string value, SteadyClock& clock, QWidget* parent = nullptr);
    CredentialRow(std::string label, std::string value, SteadyClock& clock, Timing timing, QWidget* parent = nullptr);

    QPushButton* copyButton() const { return button_; }
    bool copied() const { return copied_; }

    /// What the button does: the value alone on the pasteboard, marked concealed; "Copied" for a
    /// moment; the pasteboard emptied later unless something else was copied meanwhile.
    void copy();
    /// Empties the pasteboard now if it still holds `value`: for a secret that has gone.
    static void clearIfStill(const std::string& value);

private:
    void setCopied(bool copied);

    std::string value_;
    SteadyClock& clock_;
    Timing timing_;
    bool copied_ = false;
    QPushButton* button_;
};

}  // namespace quindle::ui
