#pragma once
// What the tests of the set-up window's step pages share: a page shown in a window of its own, or
// the set-up window itself on the test's model, the operations the scripted worker was sent, and
// the window drawn into QUINDLE_SHOTS_DIR in both appearances.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "Patience.h"
#include "SetupViewTesting.h"
#include "app/Renderer.h"
#include "app/SetupWindow.h"
#include "ui/Look.h"

namespace quindle::test {

class SetupPagesFixture : public SetupViewFixture {
protected:
    SetupPagesFixture() { personIsAdmin = true; }
    ~SetupPagesFixture() override { setupWindow.reset(); }

    static std::string text(const QLabel* label) { return label ? label->text().toStdString() : "(none)"; }
    /// Shown as the window stands, not only not hidden itself.
    static bool shown(const QWidget* w) {
        return w && !w->isHidden() && (!w->parentWidget() || w->isVisibleTo(w->window()));
    }

    /// A page made and shown in a window of its own.
    template <class Page>
    Page& show(Page* page, int height = 700) {
        held_.reset(page);
        page->resize(680, height);
        page->show();
        QApplication::processEvents();
        return *page;
    }
    /// The set-up window on this test's model, made afresh; its step task and daemon watch do nothing.
    void showWindow() {
        setupWindow.reset();
        SetupWindow::Hooks hooks;
        hooks.model = &model();
        hooks.view.load = [](SetupModel&) {};
        hooks.view.watchDaemon = [](SetupModel&) {};
        hooks.view.installerFeed = "http://127.0.0.1:9/release.json";  // nothing listens there
        setupWindow = std::make_unique<SetupWindow>(std::move(hooks));
        setupWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(setupWindow->window(), test::patienceMs));
    }
    /// The operations sent after the session's "ping".
    std::vector<Json> sent() const {
        std::vector<Json> out;
        for (const auto& r : requests())
            if (r.value("op", "") != "ping") out.push_back(r);
        return out;
    }
    std::vector<std::string> sentOps() const {
        std::vector<std::string> ops;
        for (const auto& r : sent()) ops.push_back(r.value("op", ""));
        return ops;
    }

    /// The folder QUINDLE_SHOTS_DIR names; empty when it names none.
    static std::string shotsFolder() {
        const char* folder = std::getenv("QUINDLE_SHOTS_DIR");
        return folder ? folder : "";
    }
    /// On the kit's look, in the dark appearance and then the light one: the set-up window made
    /// afresh on an installed Mac, on a model of its own (so both pictures of a state show the same
    /// moment), and `draw` told the appearance's word; the palette comes back after.
    void inEachAppearance(const std::function<void(const std::string& word)>& draw) {
        const QPalette before = QApplication::palette();
        ui::Look::install();
        daemonInstalled = true;
        for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light}) {
            QApplication::setPalette(Brand::palette(appearance));
            setupWindow.reset();
            forgetModel();
            showWindow();
            draw(Renderer::word(appearance));
            setupWindow.reset();
        }
        QApplication::setPalette(before);
    }
    /// The set-up window as it stands, into <shots folder>/setup-<step>-<name>-<word>.png.
    void captureWindow(SetupStep step, const std::string& name, const std::string& word) {
        QApplication::processEvents();
        const std::string file =
            shotsFolder() + "/setup-" + std::string(setupStepName(step)) + "-" + name + "-" + word + ".png";
        EXPECT_TRUE(Renderer::capture({{setupWindow->window(), file}})) << file;
    }

    std::unique_ptr<QWidget> held_;
    std::unique_ptr<SetupWindow> setupWindow;
};

}  // namespace quindle::test
