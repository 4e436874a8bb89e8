/*
 * Turns the set-up model's state into plain values that say what the window shows and which keys
 * it answers. Nothing is kept between calls, so a view has to ask again after the model changes.
 * key() takes the result of footer(), so Return and Escape follow the same rules as the buttons.
 */
#include "setup/SetupLayout.h"

#include <algorithm>

#include "base/Version.h"
#include "models/SetupModel.h"

namespace quindle::SetupLayout {

// Onboarding wins over the installer, and the installer takes only the welcome step: on a later
// step, a copy outside Applications gets the classic window.
Content content(const SetupModel& m) {
    if (m.showsOnboarding()) return Content::onboarding;
    if (!m.runsInApplications() && m.step() == SetupStep::welcome) return Content::installer;
    return Content::classic;
}

Sidebar sidebar(const SetupModel& m) {
    Sidebar s;
    for (SetupStep step : m.sidebarSteps()) s.rows.push_back({step, step == m.step(), m.done(step)});
    s.rowsReact = m.installed();
    // The connection is asked first: connected gives the badge, installed but not connected the
    // button, and neither gives no lock.
    s.lock = m.connected() ? Lock::unlocked : m.installed() ? Lock::button : Lock::none;
    s.lockEnabled = s.lock == Lock::button && !m.busy();
    return s;
}

std::string versionLine() { return "Version " + std::string(Version::current); }

Cards cards(const SetupModel& m) {
    Cards c;
    c.secret = m.secrets().card.has_value();
    c.leftGuardian = !m.leftGuardian().empty();
    // Only a Zorivode met in person types the password back here; one with an address gets it
    // on their page.
    c.inPerson = m.local().passwordPending && m.local().guardianEmail.empty();
    return c;
}

Banners banners(const SetupModel& m) {
    Banners b;
    if (!m.notice().empty()) b.notice = m.notice();
    if (!m.problem().empty()) b.problem = m.problem();
    return b;
}

Footer footer(const SetupModel& m) {
    Footer f;
    const SetupStep step = m.step();
    f.working = m.busy();
    f.back = step != SetupStep::welcome && std::find(setupRun.begin(), setupRun.end(), step) != setupRun.end();
    f.backEnabled = f.back && !m.busy();
    // Next and Done exclude each other: summary and maintenance offer Done, welcome offers
    // neither, and the other steps offer Next.
    f.next = step != SetupStep::welcome && step != SetupStep::summary && step != SetupStep::maintenance;
    f.nextEnabled = f.next && m.canProceed();
    f.nextOnReturn = f.next && !m.fieldFocused();
    f.done = step == SetupStep::summary || step == SetupStep::maintenance;
    return f;
}

Key key(int key, Qt::KeyboardModifiers modifiers, bool editingText, const Footer& footer) {
    // The keypad's arrows carry the keypad flag; it is no modifier the person holds.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift+Return therefore passes through, while the keypad's Enter, whose flag is masked off,
    // can still press Next.
    if (held) return Key::pass;
    switch (key) {
    case Qt::Key_Down: return editingText ? Key::pass : Key::down;
    case Qt::Key_Up: return editingText ? Key::pass : Key::up;
    case Qt::Key_Return:
    case Qt::Key_Enter: return footer.nextOnReturn && footer.nextEnabled ? Key::next : Key::pass;
    case Qt::Key_Escape: return footer.done ? Key::done : Key::pass;
    default: return Key::pass;
    }
}

}  // namespace quindle::SetupLayout
