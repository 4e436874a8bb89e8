#pragma once
// The settings window as the application plugs its panes, on a stand-in daemon that serves a
// snapshot the test gives and lists two kept codes: the tests of the whole window start from it.

#include <memory>
#include <string>

#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "SettingsTesting.h"
#include "UiTesting.h"
#include "app/Panes.h"
#include "settings/BlockingPane.h"
#include "settings/SettingsView.h"

namespace quindle::test {

/// Two kept codes as the daemon lists them, one of them asked for and waiting out its delay.
inline const std::string twoCodes =
    R"({"available":true,"delay":21600,"codes":[{"id":"c1","label":"Router","digits":4,"state":"hidden"},)"
    R"({"id":"c2","label":"Screen Time","digits":4,"state":"asked"}]})";

class SettingsWindowFixture : public SettingsFixture {
protected:
    /// The window on `s` at `size`, shown and active in the application's style, with the rows and
    /// cards that start closed started open (so their pop-ups show and are stops too); the daemon
    /// lists the kept codes of `codes`, its reply to "codes list".
    SettingsView& openWindow(const Snapshot& s, QSize size, const std::string& codes = twoCodes) {
        serve(s, [codes](const Words& words) {
            return words == Words{"codes", "list"} ? Reply{true, codes} : Reply{true, ""};
        });
        make();
        model->setRenderModes({false, true});
        SettingsView::PaneMakers panes = settingsPanes(setup);
        panes[SettingsView::Pane::blocking] =
            BlockingPane::maker(BlockingPane::Dock{platform::UserDefaults::inFile(root / "bar.json"), [] {}});
        view = std::make_unique<SettingsView>(*model, panes);
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
        return *view;
    }

    const ui::test::KitStyleInUse kit;
    CallLog log;
    RecordingSetup setup{log};
    /// Goes before the model, whose snapshot it shows.
    std::unique_ptr<SettingsView> view;
};

}  // namespace quindle::test
