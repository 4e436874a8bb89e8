// The settings window: its sidebar, the detail column around the panes, requests for a pane and
// the save bar of the window's unsaved edits.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "UiTesting.h"
#include "ground/Brand.h"
#include "settings/BlockingPane.h"
#include "settings/SetsPane.h"
#include "settings/SettingsView.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/Sidebar.h"
#include "ui/SmallRows.h"

namespace quindle {
namespace {

using Pane = SettingsView::Pane;
using test::Words;

/// A pane that asks for one change as soon as it shows, until it is reverted; its field's Return
/// is counted.
class EditingPane : public QWidget {
public:
    explicit EditingPane(ui::PageEdits& edits) {
        auto* column = new QVBoxLayout(this);
        field = new QLineEdit(this);
        column->addWidget(field);
        box = new QCheckBox("A box", this);
        column->addWidget(box);
        connect(field, &QLineEdit::returnPressed, this, [this] { ++returns; });
        registration = new ui::PageEditsRegistration(this, &edits, "admin", [this] {
            ++reverts;
            registration->update({}, std::nullopt);
        });
        registration->update({{"admin-rule", "per-day", "3"}}, std::nullopt);
    }
    ui::PageEditsRegistration* registration;
    QLineEdit* field;
    QCheckBox* box;
    int reverts = 0;
    int returns = 0;
};

class SettingsWindow : public test::SettingsFixture {
protected:
    ~SettingsWindow() override { view.reset(); }

    /// The window on the model with `panes`, shown.
    SettingsView& open() {
        view = std::make_unique<SettingsView>(*model, panes);
        view->resize(1180, 820);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));
        return *view;
    }
    /// Puts the editing pane into Admin and remembers the last one made.
    void plugEditing() {
        panes[Pane::admin] = [this](const SettingsView::PaneContext& c) -> QWidget* {
            editing = new EditingPane(c.edits);
            return editing;
        };
    }

    SettingsView::PaneMakers panes;
    std::unique_ptr<SettingsView> view;
    EditingPane* editing = nullptr;
};

Snapshot withPending(int n) {
    Snapshot s;
    s.looseningDelay = 21600;
    for (int i = 0; i < n; ++i) {
        Snapshot::Pending p;
        p.id = i + 1;
        p.text = "Change";
        s.pending.push_back(p);
    }
    return s;
}

TEST_F(SettingsWindow, SidebarRowsAndTheChangesBadge) {
    serve(withPending(2));
    make();
    open();
    const struct {
        Pane pane;
        const char* title;
    } rows[] = {{Pane::overview, "Overview"}, {Pane::sets, "Sets"},       {Pane::focus, "Focus"},
                {Pane::admin, "Admin"},       {Pane::breaks, "Breaks"},   {Pane::blocking, "Blocking"},
                {Pane::codes, "Codes"},       {Pane::changes, "Changes"}, {Pane::guardian, "Zorivode"},
                {Pane::about, "About"}};
    int lastY = -1;
    for (const auto& row : rows) {
        ui::SidebarRow* drawn = view->row(row.pane);
        ASSERT_TRUE(drawn) << row.title;
        EXPECT_EQ(drawn->titleLabel()->text(), row.title);
        const int y = drawn->mapTo(view.get(), QPoint()).y();
        EXPECT_GT(y, lastY) << row.title << " stands below the one before";
        lastY = y;
        if (row.pane == Pane::changes) {
            ASSERT_TRUE(drawn->badgeLabel());
            EXPECT_EQ(drawn->badgeLabel()->text(), "2");
        } else {
            EXPECT_FALSE(drawn->badgeLabel()) << row.title;
        }
    }
    EXPECT_EQ(SettingsView::tint(Pane::codes), SettingsView::tint(Pane::about));
    EXPECT_EQ(SettingsView::symbol(Pane::guardian), "shield.fill");

    // No snapshot, no count.
    serve(std::nullopt);
    poll();
    ASSERT_FALSE(model->snap());
    EXPECT_FALSE(view->row(Pane::changes)->badgeLabel());
}

TEST_F(SettingsWindow, ArrowKeysStepThroughThePanesAndStopAtTheEnds) {
    serve(Snapshot{});
    make();
    open();
    ASSERT_TRUE(view->sidebar()->hasFocus() || (view->sidebar()->setFocus(), true));
    view->sidebar()->setFocus();
    QTest::keyClick(view->sidebar(), Qt::Key_Up);
    EXPECT_EQ(view->pane(), Pane::overview);
    view->setPane(Pane::blocking);
    QTest::keyClick(view->sidebar(), Qt::Key_Down);
    EXPECT_EQ(view->pane(), Pane::codes) << "past the Keys heading";
    view->setPane(Pane::about);
    QTest::keyClick(view->sidebar(), Qt::Key_Down);
    EXPECT_EQ(view->pane(), Pane::about);
    view->step(-3);
    EXPECT_EQ(view->pane(), Pane::codes);
    EXPECT_EQ(view->windowTitle(), "Codes");
}

TEST_F(SettingsWindow, AWantedPaneIsShownAndCleared) {
    serve(Snapshot{});
    make();
    model->setWantedPane(Pane::breaks);
    view = std::make_unique<SettingsView>(*model, panes);
    EXPECT_EQ(view->pane(), Pane::overview) << "taken when the window opens";
    view->show();
    EXPECT_EQ(view->pane(), Pane::breaks);
    EXPECT_FALSE(model->wantedPane());

    model->setWantedPane(Pane::guardian);
    EXPECT_EQ(view->pane(), Pane::guardian);
    EXPECT_FALSE(model->wantedPane());
    model->setWantedPane(std::nullopt);
    EXPECT_EQ(view->pane(), Pane::guardian);
}

TEST_F(SettingsWindow, ContentWidthsToolbarButtonsAndTheOfflineCard) {
    serve(Snapshot{});
    make();
    open();
    const std::pair<Pane, int> widths[] = {{Pane::overview, 820}, {Pane::codes, 880}, {Pane::about, 620},
                                           {Pane::sets, 780},     {Pane::guardian, 780}};
    for (auto [pane, width] : widths) {
        view->setPane(pane);
        QTest::qWait(1);
        EXPECT_EQ(view->contentColumn()->maximumWidth(), width);
        EXPECT_EQ(view->contentColumn()->width(), width) << "the column grows to its cap in a wide window";
        EXPECT_EQ(view->newSetButton() != nullptr, pane == Pane::sets);
        EXPECT_EQ(view->addCodeButton() != nullptr, pane == Pane::codes);
    }
    view->setPane(Pane::sets);
    EXPECT_EQ(view->newSetButton()->text(), "New set");
    QTest::mouseClick(view->newSetButton(), Qt::LeftButton);
    EXPECT_TRUE(view->newSetShown());
    view->setPane(Pane::codes);
    EXPECT_EQ(view->addCodeButton()->text(), "Add a code");
    QTest::mouseClick(view->addCodeButton(), Qt::LeftButton);
    EXPECT_TRUE(model->wantsNewCode());

    // Without a snapshot every pane but About shows the orange card with the model's error.
    serve(std::nullopt);
    poll();
    ASSERT_TRUE(model->error());
    auto* card = view->offlineCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QLabel*>("text")->text().toStdString(), *model->error());
    view->setPane(Pane::about);
    EXPECT_FALSE(view->offlineCard());
    EXPECT_TRUE(view->paneView()->isVisible());
}

TEST_F(SettingsWindow, TheReplyBannerShowsAboveEveryPaneButAbout) {
    serve(Snapshot{}, [](const Words&) { return Reply{false, "No set is called news."}; });
    make();
    open();
    model->send({"close", "news"});
    finish();
    ASSERT_TRUE(view->replyBanner());
    EXPECT_EQ(static_cast<ui::ReplyBanner*>(view->replyBanner())->textLabel()->text(), "No set is called news.");
    view->setPane(Pane::about);
    EXPECT_FALSE(view->replyBanner());
    view->setPane(Pane::sets);
    ASSERT_TRUE(view->replyBanner());
    QTest::mouseClick(static_cast<ui::ReplyBanner*>(view->replyBanner())->closeButton(), Qt::LeftButton);
    EXPECT_EQ(model->lastReply(), "");
    EXPECT_FALSE(view->replyBanner());
}

TEST_F(SettingsWindow, EveryTabStopShowsItselfFocusedAndHasAName) {
    Snapshot s;
    s.looseningDelay = 21600;
    s.alwaysBlocked = {"4chan.org", "netflix.com", "www.netflix.com"};
    s.alwaysApps = {"com.example.chess"};
    s.alwaysCategories = {"gambling"};
    s.allowed = {"wikipedia.org"};
    Snapshot::SetInfo news;
    news.name = "news";
    news.sites = {"a.com"};
    news.perDay = 2;
    news.access = 900;
    news.level = "patient";
    s.sets = {news};
    serve(s, [](const Words&) { return Reply{false, "No set is called sport."}; });
    make();
    const ui::test::KitStyleInUse kit;
    panes[Pane::blocking] = BlockingPane::maker(BlockingPane::Dock{platform::UserDefaults::inFile(root / "bar.json"), [] {}});
    panes[Pane::sets] = SetsPane::make;
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
    // A reply on show: its banner's close button is a stop too.
    model->send({"open", "sport"});
    finish();
    ASSERT_TRUE(view->replyBanner());

    for (Pane pane : {Pane::blocking, Pane::sets}) {
        view->setPane(pane);
        QApplication::processEvents();
        const std::vector<ui::test::TabStop> stops = ui::test::tabRound(*view, view->sidebar());
        ui::test::expectNamedAndShown(stops, "the sidebar");
        EXPECT_EQ(QApplication::focusWidget(), view->sidebar()) << "Tab goes round";
        EXPECT_GE(stops.size(), 3u);
    }
}

TEST_F(SettingsWindow, TheBarComesWithEditsAndLeavingAPaneDropsThem) {
    serve(withPending(0));
    make();
    plugEditing();
    open();
    EXPECT_FALSE(view->saveBar()->isVisible());
    EXPECT_EQ(view->contentMargins().bottom(), 28);

    view->setPane(Pane::admin);
    ASSERT_EQ(view->edits().entries().size(), 1u);
    EXPECT_TRUE(view->saveBar()->isVisible());
    EXPECT_EQ(view->contentMargins().bottom(), 100);
    EXPECT_EQ(view->saveBar()->titleLabel()->text(), "1 unsaved change");

    view->setPane(Pane::breaks);
    EXPECT_TRUE(view->edits().entries().empty());
    EXPECT_FALSE(view->saveBar()->isVisible());
    EXPECT_EQ(view->contentMargins().bottom(), 28);
    EXPECT_TRUE(daemon->requests("change").empty()) << "nothing is sent on leaving";
}

TEST_F(SettingsWindow, SavingWithNoDaemonKeepsTheEdits) {
    serve(Snapshot{});
    make();
    plugEditing();
    open();
    view->setPane(Pane::admin);
    EditingPane* pane = editing;
    ASSERT_TRUE(view->saveBar()->canSave());

    daemon.reset();
    view->saveBar()->save();
    finish();
    EXPECT_EQ(model->lastReply(), "Quindle isn't running.");
    EXPECT_EQ(pane->reverts, 0);
    ASSERT_FALSE(model->snap());
    ASSERT_TRUE(view->offlineCard());

    // When the daemon answers again, the same pane shows its edit, the bar and the reply.
    daemon.emplace(socketPath());
    serve(Snapshot{});
    poll();
    ASSERT_TRUE(model->snap());
    EXPECT_EQ(view->paneView(), pane);
    EXPECT_TRUE(view->saveBar()->isVisible());
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"admin-rule", "per-day", "3"}}));
    ASSERT_TRUE(view->replyBanner());
    EXPECT_EQ(static_cast<ui::ReplyBanner*>(view->replyBanner())->textLabel()->text(), "Quindle isn't running.");
}

TEST_F(SettingsWindow, TheVersionLineFollowsAnAppearanceSwitch) {
    serve(Snapshot{});
    make();
    open();
    QLabel* version = view->versionLine();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().left(8), "Version ");
    for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light, Brand::Appearance::dark}) {
        const QPalette palette = Brand::palette(appearance);
        view->setPalette(palette);
        EXPECT_EQ(version->palette().color(QPalette::WindowText), ui::Look::secondary(palette));
    }
}

TEST(SaveBarReturn, ReturnBelongsToTextFieldsAndWhatHoldsThem) {
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* text = new QPlainTextEdit(&window);
    auto* spin = new QSpinBox(&window);
    auto* plain = new QComboBox(&window);
    auto* typed = new QComboBox(&window);
    typed->setEditable(true);
    auto* button = new QPushButton("Go", &window);
    const std::vector<std::pair<QWidget*, bool>> table{
        {line, true}, {text, true}, {text->viewport(), true}, {spin, true}, {typed, true},
        {typed->lineEdit(), true}, {plain, false}, {button, false}, {&window, false}, {nullptr, false}};
    for (const auto& [widget, takes] : table)
        EXPECT_EQ(ui::PageSaveBar::takesReturn(widget), takes) << (widget ? widget->metaObject()->className() : "none");
}

TEST_F(SettingsWindow, ReturnInAFieldIsTheFieldsAndSavesOnlyFromElsewhere) {
    serve(Snapshot{});
    make();
    plugEditing();
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
    view->setPane(Pane::admin);
    ASSERT_TRUE(view->saveBar()->canSave());

    editing->field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editing->field; }, test::patienceMs));
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(editing->field, key);
    QTest::qWait(20);
    EXPECT_EQ(editing->returns, 2);
    EXPECT_TRUE(commands().empty()) << "the field's Return saves nothing";
    EXPECT_EQ(view->edits().entries().size(), 1u);

    editing->box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editing->box; }, test::patienceMs));
    QTest::keyClick(editing->box, Qt::Key_Return);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "admin-rule", "per-day", "3"}}));
    EXPECT_EQ(editing->reverts, 1);
}

TEST_F(SettingsWindow, AnEditMadeWhileASaveIsUnderWayIsKeptForTheNextSave) {
    serve(Snapshot{});
    make();
    plugEditing();
    open();
    view->setPane(Pane::admin);
    daemon->hold("change");
    view->saveBar()->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon->held() == 1; }, test::patienceMs));
    // Typed while the first change is on its way.
    editing->registration->update({{"admin-rule", "per-day", "5"}}, std::nullopt);
    daemon->releaseAll();
    finish();
    EXPECT_EQ(editing->reverts, 0) << "the newer draft was never sent";
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"admin-rule", "per-day", "5"}}));
    EXPECT_TRUE(view->saveBar()->isVisible());

    // The draft sent is reverted once it is answered, and a refused one stays.
    view->saveBar()->save();
    finish();
    EXPECT_EQ(editing->reverts, 1);
    EXPECT_TRUE(view->edits().entries().empty());
    serve(Snapshot{}, [](const Words&) { return Reply{false, "No."}; });
    editing->registration->update({{"admin-rule", "per-day", "7"}}, std::nullopt);
    view->saveBar()->save();
    finish();
    EXPECT_EQ(editing->reverts, 1);
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"admin-rule", "per-day", "7"}}));
}

}  // namespace
}  // namespace quindle
