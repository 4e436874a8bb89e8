#pragma once
// The set-up window's sidebar: the header, one row per listed step (a click goes to the step
// while the rows react), the lock at the foot and the version line. It draws a
// SetupLayout::Sidebar and is drawn anew whenever that changes.
//
//   auto* sidebar = new SetupSidebar({[&](SetupStep s) { model.go(s); }, [&] { unlock(); }});
//   sidebar->setState(SetupLayout::sidebar(model));

#include <functional>
#include <map>

#include <QWidget>

#include "setup/SetupLayout.h"

class QAbstractButton;
class QVBoxLayout;

namespace quindle {

class LockState;
namespace ui {
class SidebarRow;
}

class SetupSidebar : public QWidget {
public:
    static constexpr int width = 236, padding = 14;

    struct Actions {
        std::function<void(SetupStep)> go;
        std::function<void()> unlock;
    };

    explicit SetupSidebar(Actions actions, QWidget* parent = nullptr);
    void setState(const SetupLayout::Sidebar& state);
    const SetupLayout::Sidebar& state() const { return state_; }

    /// The clickable slot of a listed step and the row drawn in it; nullptr when not listed.
    QAbstractButton* rowButton(SetupStep step) const;
    ui::SidebarRow* row(SetupStep step) const;
    /// The lock badge; nullptr when there is none.
    LockState* lock() const { return lock_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    Actions actions_;
    SetupLayout::Sidebar state_;
    bool built_ = false;
    QVBoxLayout* list_;
    QWidget* rows_;
    std::map<SetupStep, QAbstractButton*> buttons_;
    std::map<SetupStep, ui::SidebarRow*> drawn_;
    QWidget* lockSlot_;
    LockState* lock_ = nullptr;
};

}  // namespace quindle
