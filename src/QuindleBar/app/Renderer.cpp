#include "app/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "ActivationPolicy.h"
#include "app/Shots.h"
#include "codes/CodesPane.h"
#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "install/InstallerView.h"
#include "models/Updater.h"
#include "panel/SetupCard.h"
#include "models/SetupModel.h"
#include "ui/CategoryNamesSheet.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"

namespace quindle {

namespace {

using Appearance = Brand::Appearance;
constexpr Appearance bothAppearances[] = {Appearance::dark, Appearance::light};
/// The strip that stands in for a title bar above a captured window.
constexpr int titleStrip = 28;

std::string joined(const std::string& folder, const std::string& name) { return folder + "/" + name; }

/// Makes the folder and any missing parents; says which one failed.
bool makeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return true;
    std::fprintf(stderr, "could not create the folder %s: %s\n", folder.c_str(),
                 error ? error.message().c_str() : "not a folder");
    return false;
}

void notBuiltYet(const std::string& what) { std::fprintf(stderr, "not built yet: %s\n", what.c_str()); }

/// Writes the image as a PNG, replacing any file there; says why it could not.
bool writePNG(const QImage& image, const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "could not write %s: %s\n", path.c_str(), file.errorString().toLocal8Bit().constData());
        return false;
    }
    // Light compression: the images are large and many, and read by people, not shipped.
    if (!image.save(&file, "PNG", 80) || !file.flush()) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        file.close();
        file.remove();
        return false;
    }
    return true;
}

/// A window of the registry hosting `view`, made and shown without taking the focus.
QWidget* makeWindow(const Shots::Entry& entry, QWidget* view, std::optional<Appearance> appearance) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (appearance) window->setPalette(Brand::palette(*appearance));
    window->setWindowTitle(QString::fromStdString(entry.title));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(entry.padding, entry.padding, entry.padding, entry.padding);
    layout->setSpacing(0);
    layout->addWidget(view);
    window->resize(entry.width, entry.height);
    window->move(entry.origin);
    window->show();
    if (entry.fit) window->resize(window->sizeHint());
    return window;
}

/// Qt's off-screen platform says, each time a window is given size limits, that it cannot pass
/// them on to a window system it does not have. Every render sizes many windows, so the line
/// came by the hundred and hid what a run really had to say; only that one line is dropped.
/// Qt keeps its one handler for the whole process as a bare function, so the handler it replaced,
/// to which every other line goes on, can only be kept here.
QtMessageHandler earlierHandler = nullptr;
void dropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (earlierHandler) earlierHandler(type, context, message);
}

/// Whether one object is a view still waiting for the data it shows.
bool waiting(const QObject* object) {
    // A first list that failed (its problem shown) stands as drawn until the pane asks again.
    if (auto* codes = dynamic_cast<const CodesPane*>(object))
        return !codes->codes().data() && !codes->codes().problem();
    if (auto* card = dynamic_cast<const SetupCard*>(object)) return card->looking();
    if (auto* names = dynamic_cast<const ui::CategoryNamesSheet*>(object)) return names->loading();
    if (auto* installer = dynamic_cast<const InstallerView*>(object)) return installer->loadingNotes();
    return false;
}

/// A spinner turns by the timer, so two runs would catch it at different angles: every picture
/// shows it at its first.
void stillSpinners(QWidget* root) {
    // The spinner has no meta-object of its own, so it is told from other widgets by its type.
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* spinner = dynamic_cast<ui::BusySpinner*>(child)) spinner->standStill();
}

std::vector<QWidget*> windowsOf(const std::vector<Renderer::Shot>& shots) {
    std::vector<QWidget*> windows;
    for (const auto& shot : shots) windows.push_back(shot.window);
    return windows;
}

}  // namespace

Renderer::Renderer(Services services, Shots::Makers makers, std::function<void(int status)> finish)
    : makers(std::move(makers)), finish(std::move(finish)), services_(std::move(services)) {}

DaemonConnection Renderer::daemon() const {
    return services_.daemon ? *services_.daemon : DaemonConnection::standard();
}

SetupModel* Renderer::setupModel() {
    if (!services_.setupModel)
        services_.setupModel = new SetupModel(SetupModel::Options::standard(daemon()), QCoreApplication::instance());
    return services_.setupModel;
}

Model& Renderer::freshModel() {
    delete model_;
    Model::Options options = Model::Options::standard(daemon());
    options.wallClock = wall_;
    model_ = new Model(std::move(options), QCoreApplication::instance());
    model_->setRenderModes(modes);
    return *model_;
}

Shots::Context Renderer::context(Appearance appearance) {
    SetupModel* setup = setupModel();
    setup->setRenderModes(modes);
    return {.model = model_, .setup = &services_.setup, .setupModel = setup, .updater = services_.updater,
            .appearance = appearance, .modes = modes, .wall = wall_, .sampleWall = &samples_};
}

bool Renderer::refuseEmpty(const std::string& folder) {
    if (!folder.empty()) return false;
    std::fprintf(stderr, "could not create the folder \"\": no folder was given\n");
    finish(1);
    return true;
}

bool Renderer::adoptSnapshot(Model& model) {
    Fetched fetched = fetchSnapshot(daemon());
    if (!fetched.snapshot) {
        std::fprintf(stderr, "no snapshot from the daemon: %s\n", fetched.failure.c_str());
        finish(1);
        return false;
    }
    // The snapshot's countdowns and pending changes were told at the daemon's "now": drawn at any
    // other moment they would show what the daemon never said.
    stopped_.set(fetched.snapshot->now);
    model.adopt(std::move(*fetched.snapshot));
    return true;
}

void Renderer::addShot(const Shots::Entry& entry, const Shots::Context& context, const std::string& folder,
                       std::vector<Shot>& shots) {
    const std::string path = joined(folder, Shots::fileName(entry, context.appearance, context.modes.expandAll));
    const Shots::Maker* make = Shots::maker(makers, entry.key);
    if (!make) return notBuiltYet(path);
    QApplication::setPalette(Brand::palette(context.appearance));
    QWidget* view = (*make)(context);
    if (!view) return notBuiltYet(path);
    shots.push_back({makeWindow(entry, view, context.appearance), path});
}

void Renderer::keep(const std::vector<Shot>& shots) {
    kept.clear();
    for (const auto& shot : shots) kept.push_back(shot.window);
}

bool Renderer::waitsForData(const QWidget* root) {
    if (!root) return false;
    if (waiting(root)) return true;
    const auto children = root->findChildren<QObject*>();
    return std::any_of(children.begin(), children.end(), waiting);
}

bool Renderer::settle(const std::vector<QWidget*>& roots, const std::function<bool()>& more,
                      std::chrono::milliseconds limit) {
    auto anyWaits = [&] {
        if (more && more()) return true;
        return std::any_of(roots.begin(), roots.end(), [](const QWidget* root) { return waitsForData(root); });
    };
    QElapsedTimer waited;
    waited.start();
    bool waits = anyWaits();
    while (waits && waited.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        waits = anyWaits();
    }
    // What came is rebuilt in later turns (old views leave by deleteLater, new ones are shown
    // and laid out on the next turn).
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return !waits;
}

QColor Renderer::background(Appearance appearance) {
    return appearance == Appearance::dark ? QColor::fromRgbF(0.12f, 0.12f, 0.13f) : QColor::fromRgbF(0.93f, 0.93f, 0.93f);
}

const char* Renderer::word(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

Appearance Renderer::appearanceOf(const std::string& path) {
    static const std::string dark = "dark.png";
    const bool isDark = path.size() >= dark.size() && path.compare(path.size() - dark.size(), dark.size(), dark) == 0;
    return isDark ? Appearance::dark : Appearance::light;
}

Renderer::Fetched Renderer::fetchSnapshot(const DaemonConnection& daemon) {
    Fetched fetched;
    DaemonConnection::Answer answer = daemon.ask({"snapshot"});
    if (!answer.reply) {
        fetched.failure = std::move(answer.failure);
        return fetched;
    }
    try {
        // A refusal's text is no snapshot and fails to decode like any other stray text.
        fetched.snapshot = Snapshot::parse(answer.reply->text);
    } catch (const std::exception& e) {
        fetched.failure = e.what();
    }
    return fetched;
}

void Renderer::start(DeveloperMode mode, const LaunchArguments& arguments) {
    if (!earlierHandler) earlierHandler = qInstallMessageHandler(dropSizeHintNotes);
    switch (mode) {
    case DeveloperMode::renderOnboarding: renderOnboarding(*arguments.renderOnboarding); return;
    case DeveloperMode::rehearseSetup:
        // The menu-bar program lives on with no window open; the rehearsal has nothing but its
        // window, and ends with it.
        QApplication::setQuitOnLastWindowClosed(true);
        services_.setup.showRehearsal();
        return;
    case DeveloperMode::renderWindows: runWindows(*arguments.renderWindows, arguments.open); return;
    case DeveloperMode::render: run(*arguments.render); return;
    case DeveloperMode::windows:
        platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::regular);
        openWindows();
        return;
    }
}

void Renderer::run(const std::string& folder) {
    if (refuseEmpty(folder)) return;
    modes.stills = true;
    Model& model = freshModel();
    const bool folderMade = makeFolder(folder);
    if (!adoptSnapshot(model)) return;
    if (services_.updater) services_.updater->setAutoUpdates(model.snap() ? model.snap()->autoUpdates : false);

    QTimer::singleShot(delays.stills, &timers_, [this, folder, folderMade] {
        bool written = folderMade;
        for (Appearance appearance : bothAppearances) {
            QApplication::setPalette(Brand::palette(appearance));
            const Shots::Context made = context(appearance);
            for (const auto& entry : Shots::entries(Shots::Mode::stills)) {
                const std::string path = joined(folder, Shots::fileName(entry, appearance, false));
                const Shots::Maker* make = Shots::maker(makers, entry.key);
                QWidget* view = make ? (*make)(made) : nullptr;
                if (!view) {
                    notBuiltYet(path);
                    continue;
                }
                written = write(view, path, entry.width) && written;
            }
        }
        finish(written ? 0 : 1);
    });
}

void Renderer::runWindows(const std::string& folder, bool expand) {
    if (refuseEmpty(folder)) return;
    modes.expandAll = expand;
    Model& model = freshModel();
    const bool folderMade = makeFolder(folder);
    if (!adoptSnapshot(model)) return;

    std::vector<Shot> shots;
    // The stop card draws the Mac's local facts, which the set-up model gathers meanwhile; the
    // capture waits for them.
    auto gathering = std::make_shared<bool>(false);
    for (const auto& entry : Shots::entries(Shots::Mode::windows)) {
        if (entry.key == "stopcard") {
            *gathering = true;
            services_.setup.loadLocal([gathering] { *gathering = false; });
        }
        for (Appearance appearance : bothAppearances) addShot(entry, context(appearance), folder, shots);
    }
    keep(shots);
    QTimer::singleShot(delays.windows, &timers_, [this, shots, folderMade, gathering] {
        if (!settle(windowsOf(shots), [gathering] { return *gathering; }, delays.dataLimit))
            std::fprintf(stderr, "some windows were drawn before their data came\n");
        const bool written = capture(shots);
        finish(written && folderMade ? 0 : 1);
    });
}

void Renderer::renderOnboarding(const std::string& folder) {
    if (refuseEmpty(folder)) return;
    stopped_.set(drawnAt());
    const bool folderMade = makeFolder(folder);
    std::vector<Shot> shots;
    for (const auto& entry : Shots::entries(Shots::Mode::onboarding)) {
        // The password sheet shows the sample password in clear, and everything after it opens.
        if (entry.key == "onboarding-9c-password-sheet") modes.expandAll = true;
        for (Appearance appearance : bothAppearances) {
            Shots::Context made = context(appearance);
            made.model = nullptr;
            addShot(entry, made, folder, shots);
        }
    }
    keep(shots);
    QTimer::singleShot(delays.onboarding, &timers_, [this, shots, folderMade] {
        if (!settle(windowsOf(shots), {}, delays.dataLimit)) std::fprintf(stderr, "some windows were drawn before their data came\n");
        const bool written = capture(shots);
        finish(written && folderMade ? 0 : 1);
    });
}

void Renderer::openWindows() {
    wall_ = &givenWall(services_.wall);
    freshModel();
    kept.clear();
    QWidget* panelWindow = nullptr;
    for (const auto& entry : Shots::entries(Shots::Mode::live)) {
        const Shots::Maker* make = Shots::maker(makers, entry.key);
        QWidget* view = make ? (*make)(context(Appearance::dark)) : nullptr;
        if (!view) {
            notBuiltYet(entry.title);
            continue;
        }
        // No appearance: the live windows follow the system's.
        QWidget* window = makeWindow(entry, view, std::nullopt);
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        window->raise();
        window->activateWindow();
        if (entry.key == "live-panel") panelWindow = window;
        kept.push_back(window);
    }
    // The person who asked sees that the windows are up, and how to be rid of them.
    std::fprintf(stderr, "opened %zu windows; they stay open until QuindleBar is quit\n", kept.size());
    if (!panelWindow) return;
    // The panel window follows the panel's height as the snapshot changes, ignoring small moves.
    auto* timer = new QTimer(panelWindow);
    timer->setInterval(delays.refit);
    QObject::connect(timer, &QTimer::timeout, panelWindow, [panelWindow] { refit(panelWindow); });
    timer->start();
}

bool Renderer::write(QWidget* view, const std::string& path, int width) {
    const Appearance appearance = appearanceOf(path);
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    frame.setPalette(Brand::palette(appearance));
    view->setParent(&frame);
    frame.resize(width, 1);
    frame.show();
    view->show();
    // The view's data first (a list it asks for once shown), then its own layout work
    // (measurements queued for the next turn).
    if (!settle({&frame})) std::fprintf(stderr, "drawn before its data came: %s\n", path.c_str());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The whole width unless the view is narrower, centred then; the view's own height.
    const int viewWidth = std::max(view->minimumWidth(), std::min(width, view->maximumWidth()));
    int height = view->hasHeightForWidth() ? view->heightForWidth(viewWidth) : view->sizeHint().height();
    height = std::clamp(height, view->minimumHeight(), std::max(view->minimumHeight(), view->maximumHeight()));
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "could not render %s\n", path.c_str());
        return false;
    }
    frame.resize(width, height);
    view->setGeometry((width - viewWidth) / 2, 0, viewWidth, height);
    QCoreApplication::sendPostedEvents();

    stillSpinners(&frame);
    QImage image(QSize(width, height) * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(background(appearance));
    {
        QPainter painter(&image);
        frame.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return writePNG(image, path);
}

bool Renderer::capture(const std::vector<Shot>& shots) {
    // A widget added to a shown layout is shown on the next turn of the event loop: without that
    // turn a row or pane rebuilt just before the capture is left out of the picture.
    QCoreApplication::sendPostedEvents();
    bool all = true;
    for (const Shot& shot : shots) {
        QWidget* window = shot.window;
        if (!window || window->width() <= 0 || window->height() <= 0) {
            std::fprintf(stderr, "could not render %s\n", shot.path.c_str());
            all = false;
            continue;
        }
        stillSpinners(window);
        const QPalette palette = window->palette();
        // A window without a title (the panel's) has no title bar to stand in for.
        const bool titled = !window->windowTitle().isEmpty();
        const int strip = titled ? titleStrip : 0;
        const QSize size(window->width(), window->height() + strip);
        QImage image(size * 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(2);
        image.fill(palette.color(QPalette::Window));
        {
            QPainter painter(&image);
            if (titled) {
                const QRect bar(0, 0, size.width(), titleStrip);
                const QColor window = palette.color(QPalette::Window);
                painter.fillRect(bar, window.lightness() < 128 ? window.lighter(125) : window.darker(108));
                painter.fillRect(QRect(0, titleStrip - 1, size.width(), 1), ui::Look::primary(palette, ui::Look::hairline));
                painter.setPen(palette.color(QPalette::WindowText));
                painter.setFont(ui::Look::font(Brand::TextStyle::headline));
                painter.drawText(bar, Qt::AlignCenter, shot.window->windowTitle());
            }
            shot.window->render(&painter, QPoint(0, strip));
        }
        all = writePNG(image, shot.path) && all;
    }
    return all;
}

bool Renderer::refit(QWidget* window) {
    const QSize fitting = window->sizeHint();
    if (!fitting.isValid() || std::abs(fitting.height() - window->height()) <= 2) return false;
    window->resize(fitting);
    return true;
}

}  // namespace quindle
