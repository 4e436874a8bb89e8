// rehearsal-walk: the onboarding wizard on its rehearsal backend, walked twice on the real clock
// with the real pauses (a new member, then a returning one), printing every screen change and
// step state as it happens. Nothing reaches the daemon, the web service or the Mac.

#include <iostream>

#include <QCoreApplication>
#include <QTimer>

#include "RehearsalWalk.h"
#include "models/RehearsalOnboarding.h"

namespace {

quindle::Task<> walkBoth(QCoreApplication* app, int* status) {
    for (quindle::WalkAs as : {quindle::WalkAs::newMember, quindle::WalkAs::returning}) {
        quindle::QtSteadyClock clock;
        quindle::RehearsalOnboarding backend{&clock};
        quindle::OnboardingModel model(backend, &clock);
        quindle::Task<bool> walking = quindle::walkRehearsal(&model, as, std::cout);
        const bool finished = co_await walking;
        std::cout << (finished ? "walk: finished" : "walk: stopped before the end") << "\n" << std::endl;
        if (!finished) *status = 1;
    }
    app->exit(*status);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    quindle::Task<> walk;
    QTimer::singleShot(0, &app, [&] { walk = walkBoth(&app, &status); });
    return app.exec();
}
