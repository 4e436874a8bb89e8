// The panes' list edits and saved rules reaching the real daemon on a temporary simulated Mac,
// sent from its protected user as the menu-bar application's are.

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <algorithm>
#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "SimulatedMac.h"
#include "ground/Model.h"
#include "settings/AdminPane.h"
#include "settings/BlockingPane.h"
#include "state/AppInventory.h"
#include "ui/AddMembersSheet.h"
#include "ui/DurationPicker.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

/// While it lives, this process speaks as the simulated Mac's protected user: as root it takes on
/// that account's identity (every thread's), for root's changes are the Zorivode's and all apply
/// at once. A test run by another account is that user already.
class AsProtectedUser {
public:
    AsProtectedUser() {
        if (!root_) return;
        changed_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~AsProtectedUser() {
        if (!root_) return;
        static_cast<void>(::seteuid(0));
        static_cast<void>(::setegid(0));
    }
    bool ok() const { return !root_ || changed_; }

private:
    const bool root_ = ::geteuid() == 0;
    bool changed_ = false;
};

TEST(PaneBindingsOnASimulatedMac, AlwaysBlockedSitesAndAStricterWindowApplyAtOnceAShorterPauseWaits) {
    SimulatedMac mac;
    ::chmod(mac.rootPath().c_str(), 0755);  // the socket is reached from the protected user's account
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    AsProtectedUser user;
    ASSERT_TRUE(user.ok());
    Model::Options options;
    options.daemon = DaemonConnection(mac.socketPath());
    options.rootPrefix = mac.rootPath();
    options.pollInterval = std::chrono::hours(1);
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    options.followers.clear();
    Model model(options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snap().has_value() && !model.refreshing(); }, test::patienceMs))
        << model.error().value_or("") << mac.diagnostics();
    auto settled = [&] { return QTest::qWaitFor([&] { return !model.busy() && !model.refreshing(); }, test::patienceMs); };

    // Three sites at once from the Blocking pane's strip: one command, and the next snapshot lists them.
    ui::PageEdits edits;
    BlockingPane blocking(model, *model.snap(), edits, BlockingPane::Dock{});
    blocking.show();
    blocking.blockedStrip()->openSheet();
    ASSERT_TRUE(blocking.blockedStrip()->sheet());
    blocking.blockedStrip()->sheet()->siteField()->setText("a.com b.com c.com");
    blocking.blockedStrip()->sheet()->submit();
    ASSERT_TRUE(settled());
    model.refresh();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model.snap());
    for (const char* site : {"a.com", "b.com", "c.com"})
        EXPECT_NE(std::find(model.snap()->alwaysBlocked.begin(), model.snap()->alwaysBlocked.end(), site),
                  model.snap()->alwaysBlocked.end())
            << site << " " << model.lastReply();

    // A shorter administrator window (stricter) and a shorter pause before one (looser), saved
    // together through the save bar: the first is the snapshot's at once, the second waits.
    AdminPane admin(model, edits, {});
    admin.show();
    const Snapshot::Admin before = model.snap()->admin;
    ASSERT_GT(before.minutes, 60);
    ASSERT_GT(before.pause, 60);
    const int64_t shorter = before.minutes > 900 ? 900 : 60;
    choose(admin.lengthPicker(), shorter);
    choose(admin.pausePicker(), 60);
    ui::PageSaveBar bar(model, edits);
    ASSERT_TRUE(bar.canSave());
    bar.save();
    ASSERT_TRUE(settled());
    model.refresh();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model.snap());
    const Snapshot& after = *model.snap();
    EXPECT_EQ(after.admin.minutes, shorter) << model.lastReply();
    EXPECT_EQ(after.admin.pause, before.pause) << "a looser rule waits";
    ASSERT_EQ(after.pending.size(), 1u) << model.lastReply();
    EXPECT_TRUE(after.pending[0].slot && after.pending[0].slot->starts_with("admin:")) << after.pending[0].text;
    EXPECT_TRUE(edits.entries().empty()) << "an answered save leaves nothing to save";
}

}  // namespace
}  // namespace quindle::test
