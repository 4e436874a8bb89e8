#pragma once
// The shield: a small panel that floats over the application in front when the user brings the
// application of a closed set forward. It says why the application is blocked and, when the set
// may be opened now, offers a button that opens it. It closes itself 6 s after it was shown.
//
//   auto shield = std::make_unique<ShieldWindow>(shieldMessage("Notes", &news), news, &model);
//   shield->show();          // "Notes is blocked by news. news opens Mon-Fri 09:00-17:00."
//
// The texts come from the plain functions below; the widgets only show them.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "FloatingPanel.h"
#include "changes/Snapshot.h"

namespace quindle {

class Model;

/// Why the application `name` is blocked: always (no set), by a set that opens at its hours, or
/// by a set that stays closed (`perDay` 0).
std::string shieldMessage(const std::string& name, const Snapshot::SetInfo* set);
/// The open button's title, "Open news for 30 min"; absent when there is no button: no set, a
/// set that cannot be opened now, or one with no openings a day.
std::optional<std::string> shieldOpenTitle(const Snapshot::SetInfo* set);

/// The panel's content: the lock, the message, the open button when there is one, and "OK".
class ShieldView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 400;
    static constexpr int inset = 14;
    static constexpr const char* symbol = "lock.fill";

    ShieldView(std::string text, std::optional<Snapshot::SetInfo> set, std::function<void()> open,
               std::function<void()> dismiss, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    const std::optional<Snapshot::SetInfo>& set() const { return set_; }
    QLabel* lock() const { return lock_; }
    QLabel* message() const { return message_; }
    /// Absent when the set cannot be opened from here.
    QPushButton* openButton() const { return open_; }
    QPushButton* okButton() const { return ok_; }

private:
    std::string text_;
    std::optional<Snapshot::SetInfo> set_;
    QLabel* lock_;
    QLabel* message_;
    QPushButton* open_ = nullptr;
    QPushButton* ok_;
};

class ShieldWindow : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "Quindle";
    static constexpr std::chrono::milliseconds showFor{6000};

    /// The open button sends ["open", set name] through the model (when both are still there),
    /// then closes the panel; "OK" closes it.
    ShieldWindow(std::string message, std::optional<Snapshot::SetInfo> set, QPointer<Model> model,
                 std::chrono::milliseconds closeAfter = showFor);
    ~ShieldWindow() override;

    /// Centres the panel, shows it in front without activating this application and (re)starts
    /// its close timer.
    void show();
    /// Stops the timer and takes the panel off the screen.
    void close();

    platform::FloatingPanel& window() { return *window_; }
    ShieldView& view() { return *view_; }
    /// Whether the close timer runs, and how long it has left.
    bool timing() const { return timer_.isActive(); }
    std::chrono::milliseconds timeLeft() const { return std::chrono::milliseconds(timer_.remainingTime()); }

private:
    std::unique_ptr<platform::FloatingPanel> window_;
    ShieldView* view_;
    QTimer timer_;
};

}  // namespace quindle
