// QuindleBar: the menu-bar application of the logged-in user.

#include <QApplication>

#include "shell/Model.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    quindle::Model model;
    return app.exec();
}
