// The panes' list edits and a saved rule reaching the real daemon on a temporary simulated Mac.

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <algorithm>
#include <chrono>

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "SimulatedMac.h"
#include "settings/AdminPane.h"
#include "settings/BlockingPane.h"
#include "shell/Model.h"
#include "state/AppInventory.h"
#include "ui/AddMembersSheet.h"
#include "ui/DurationPicker.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

TEST(PaneBindingsOnASimulatedMac, AlwaysBlockedSitesAndAShorterWindowApplyAtOnce) {
    SimulatedMac mac;
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    Model::Options options;
    options.socketPath = mac.socketPath();
    options.rootPrefix = mac.rootPath();
    options.pollInterval = std::chrono::hours(1);
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    options.followers.clear();
    Model model(options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snap().has_value() && !model.refreshing(); }, 10000))
        << model.error().value_or("") << mac.diagnostics();
    auto settled = [&] { return QTest::qWaitFor([&] { return !model.busy() && !model.refreshing(); }, 10000); };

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

    // A shorter administrator window, saved through the save bar, is the snapshot's at once.
    AdminPane admin(model, edits, {});
    admin.show();
    const int64_t before = model.snap()->admin.minutes;
    ASSERT_GT(before, 60);
    const int64_t shorter = before > 900 ? 900 : 60;
    choose(admin.lengthPicker(), shorter);
    ui::PageSaveBar bar(model, edits);
    ASSERT_TRUE(bar.canSave());
    bar.save();
    ASSERT_TRUE(settled());
    model.refresh();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model.snap());
    EXPECT_EQ(model.snap()->admin.minutes, shorter) << model.lastReply();
    EXPECT_TRUE(edits.entries().empty()) << "an answered save leaves nothing to save";
}

}  // namespace
}  // namespace quindle::test
