#include "ui/Alert.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include "ground/Brand.h"
#include "ui/Look.h"

namespace quindle::ui {
namespace {

AlertRecorder*& currentRecorder() {
    static AlertRecorder* recorder = nullptr;
    return recorder;
}

}  // namespace

AlertRecorder::AlertRecorder(std::optional<std::string> answer)
    : answer_(std::move(answer)), before_(currentRecorder()) {
    currentRecorder() = this;
}

AlertRecorder::~AlertRecorder() { currentRecorder() = before_; }

std::optional<std::string> AlertRecorder::take(const Alert& alert) {
    shown_.push_back(alert);
    return answer_;
}

QMessageBox* makeAlertBox(const Alert& alert, QWidget* over) {
    auto* box = new QMessageBox(over ? over->window() : nullptr);
    box->setObjectName("alert");
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.title));
    if (!alert.detail.empty()) box->setInformativeText(QString::fromStdString(alert.detail));
    // The application's icon, as alerts on the Mac show it, instead of a style's warning sign.
    if (auto icon = Brand::image("quindle-icon-256.png")) {
        QPixmap pixmap = QPixmap::fromImage(*icon).scaled(alertIconSide * 2, alertIconSide * 2, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(2);
        box->setIconPixmap(pixmap);
    }
    // A Mac alert's message is bold, its informative text smaller, in a column of a fixed width:
    // a short message stays on one line and a long one wraps there.
    if (auto* message = box->findChild<QLabel*>("qt_msgbox_label")) {
        message->setFont(Look::font(Brand::TextStyle::body, QFont::Bold));
        message->setMinimumWidth(alertTextWidth);
    }
    if (auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        informative->setFont(Look::font(Brand::TextStyle::subheadline));
        informative->setMinimumWidth(alertTextWidth);
    }
    QPushButton* first = nullptr;
    for (const AlertAction& action : alert.actions) {
        QPushButton* button = box->addButton(QString::fromStdString(action.title),
                                             action.destructive ? QMessageBox::DestructiveRole
                                                                : QMessageBox::AcceptRole);
        button->setProperty("destructive", action.destructive);
        // The title as given: the button's own text may gain a mnemonic marker.
        button->setProperty("action", QString::fromStdString(action.title));
        if (!first) first = button;
    }
    if (!alert.cancel.empty()) {
        QPushButton* cancel = box->addButton(QString::fromStdString(alert.cancel), QMessageBox::RejectRole);
        box->setEscapeButton(cancel);
        // Return never confirms what cannot be undone.
        if (first && first->property("destructive").toBool()) box->setDefaultButton(cancel);
    }
    if (first && !first->property("destructive").toBool()) {
        box->setDefaultButton(first);
        Look::makeAccent(first);
    }
    box->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void showAlert(const Alert& alert, QWidget* over, AlertAnswer answer) {
    if (AlertRecorder* recorder = currentRecorder()) {
        const std::optional<std::string> chosen = recorder->take(alert);
        if (answer) answer(chosen);
        return;
    }
    QMessageBox* box = makeAlertBox(alert, over);
    QPointer<QWidget> guard(over);
    const bool guarded = over != nullptr;
    QObject::connect(box, &QMessageBox::finished, box, [box, guard, guarded, answer = std::move(answer)](int) {
        if (guarded && !guard) return;
        std::optional<std::string> chosen;
        QAbstractButton* clicked = box->clickedButton();
        if (clicked && box->buttonRole(clicked) != QMessageBox::RejectRole) 
            chosen = clicked->property("action").toString().toStdString();
        if (answer) answer(chosen);
    });
    box->open();
    // An alert of the application itself (no window under it) comes to the front, whatever
    // application is active.
    if (!over) {
        box->raise();
        box->activateWindow();
    }
}

}  // namespace quindle::ui
