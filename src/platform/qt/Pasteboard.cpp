#include "Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quindle::platform::Pasteboard {
namespace {

// The type clipboard managers (KDE's and the others that follow it) read to skip a secret.
constexpr const char* secretType = "x-kde-passwordManagerHint";

QClipboard* board() { return QGuiApplication::clipboard(); }

}  // namespace

void setString(const std::string& text, Kind kind) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (kind == Kind::concealed) data->setData(secretType, QByteArray("secret"));
    board()->setMimeData(data);  // the clipboard owns it and drops what was there before
}

std::optional<std::string> string() {
    const QMimeData* data = board()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

bool concealed() {
    const QMimeData* data = board()->mimeData();
    return data && data->data(secretType) == "secret";
}

void clear() { board()->clear(); }

}  // namespace quindle::platform::Pasteboard
