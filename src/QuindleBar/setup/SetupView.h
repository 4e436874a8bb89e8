#pragma once
// The set-up window's content: the onboarding wizard, the installer of a copy that runs outside
// Applications, or the classic layout, the sidebar of steps beside the current step's page with
// the cards above it, the reply banners and the footer. Everything shown follows the set-up
// model's fields (SetupLayout decides what); every control calls one of the model's operations.
// While the classic layout is on screen, each step change loads what the page needs (a load
// still under way is cut short first) and every 10 s the daemon is looked for.
//
//   auto* view = new SetupView(setupModel, {.done = [] { handOver(); }});
//
// Every step has its page. The wizard and the installer are other features' views: the window
// that holds this view hands over their makers (the set-up window: the onboarding view and the
// installer view).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "models/SetupStep.h"
#include "setup/SetupLayout.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace quindle {

namespace ui {
class BusySpinner;
}  // namespace ui
class OnboardingModel;
class SetupModel;
class SetupSidebar;
class SecretCard;

/// What the view does for its tasks and its Done.
struct SetupViewOptions {
    /// The step task: what the page needs. Empty: the model's load, after cutting short one
    /// still under way.
    std::function<void(SetupModel&)> load;
    /// The daemon watch. Empty: the model's own (`SetupModel::watchDaemon`).
    std::function<void(SetupModel&)> watchDaemon;
    std::chrono::milliseconds watchEvery{10000};
    /// The footer's Done, after the view's window has closed.
    std::function<void()> done;
    /// Where the installer reads its release notes. Empty: the updater's feed.
    std::string installerFeed;
    /// The wizard's view of its model, and the installer's view of the set-up model (reading its
    /// release notes at the feed given). Empty: nothing shows in their place.
    std::function<QWidget*(OnboardingModel& wizard, QWidget* parent)> wizardView;
    std::function<QWidget*(SetupModel& model, const std::string& feed, QWidget* parent)> installerView;
};

class SetupView : public QWidget {
public:
    static constexpr int columnWidth = 680, columnPadding = 22, watchSeconds = 10;

    using Options = SetupViewOptions;

    explicit SetupView(SetupModel& model, Options options = {}, QWidget* parent = nullptr);
    ~SetupView() override;

    SetupModel& model() const { return model_; }
    SetupLayout::Content content() const { return content_; }

    // What tests look at; nullptr where nothing is shown.
    QWidget* wizard() const { return wizard_; }
    QWidget* installer() const { return installer_; }
    QWidget* classic() const { return classic_; }
    SetupSidebar* sidebar() const { return sidebar_; }
    SecretCard* secretCard() const { return secretCard_; }
    QWidget* leftGuardianCard() const { return leftGuardianCard_; }
    QWidget* inPersonCard() const { return inPersonCard_; }
    QWidget* page() const { return page_; }
    QWidget* banners() const { return banners_; }
    QWidget* noticeBanner() const { return notice_; }
    QWidget* problemBanner() const { return problem_; }
    QWidget* working() const { return working_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* doneButton() const { return doneButton_; }
    /// The watch runs now.
    bool watching() const;

    /// What the footer's buttons do; the window's keys press them too.
    void pressNext();
    void pressDone();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildClassic();
    /// Shows the content the model asks for; whether the classic layout has just come on screen.
    bool refreshContent();
    void refreshSidebar();
    void refreshCards();
    void refreshPage();
    void refreshBanners();
    void refreshFooter();
    void stepChanged();
    void secretsChanged();
    /// The classic layout came on screen, or went.
    void startTasks();
    void stopTasks();
    void runLoad();
    bool classicOnScreen() const;

    SetupModel& model_;
    Options options_;
    SetupLayout::Content content_ = SetupLayout::Content::classic;
    bool contentShown_ = false;
    std::optional<std::string> cardValue_;  ///< the card's secret last shown

    QStackedLayout* stack_;
    QWidget* wizard_ = nullptr;
    QWidget* installer_ = nullptr;
    QWidget* classic_ = nullptr;
    SetupSidebar* sidebar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* cardsHolder_ = nullptr;
    SecretCard* secretCard_ = nullptr;
    QWidget* leftGuardianCard_ = nullptr;
    QWidget* inPersonCard_ = nullptr;
    QWidget* page_ = nullptr;
    QWidget* banners_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* problem_ = nullptr;
    QWidget* working_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QTimer* watch_ = nullptr;
    bool tasksRunning_ = false;
};

}  // namespace quindle
