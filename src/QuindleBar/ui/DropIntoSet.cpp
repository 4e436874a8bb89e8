/*
 * Turns a drag of URLs over a widget into rule-change commands. An event filter on the view
 * accepts the drag and shows the outline; a drop then sorts the URLs into sites and applications,
 * forms word lists for the set and hands them to the callback one at a time. The filter object and
 * the outline are both children of the view, so they live and end with it.
 */
#include "ui/DropIntoSet.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

#include "base/Text.h"
#include "ground/Brand.h"
#include "ground/Bundle.h"

namespace quindle::ui {

namespace {

/// The cobalt frame over the whole view while a drag hovers; it never takes the pointer.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::cobalt, 2));
        p.setBrush(Qt::NoBrush);
        // The inset of 1 is half the pen's width of 2, so the whole stroke falls inside the widget
        // and is not clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
};

}  // namespace

DropMembers dropMembers(const QList<QUrl>& urls) {
    DropMembers out;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            if (QFileInfo(path).suffix() != "app") continue;
            auto bundle = Bundle::at(path.toStdString());
            if (!bundle) continue;
            auto identifier = bundle->identifier();
            if (!identifier || identifier->empty()) continue;
            out.apps.push_back(text::lowercased(*identifier));
            continue;
        }
        std::string host = text::lowercased(url.host().toStdString());
        if (host.empty()) continue;
        if (host.rfind("www.", 0) == 0) host.erase(0, 4);
        if (host.empty()) continue;
        out.sites.push_back(std::move(host));
    }
    return out;
}

std::vector<std::vector<std::string>> dropCommands(const DropMembers& members, const std::string& set) {
    const bool always = set == "always";
    std::vector<std::vector<std::string>> out;
    if (!members.sites.empty()) {
        // The always-blocked list takes its sites straight after "add", with no word "sites"; its
        // applications below do need "apps".
        std::vector<std::string> words = always ? std::vector<std::string>{"always", "add"}
                                                : std::vector<std::string>{"set", set, "sites", "add"};
        words.insert(words.end(), members.sites.begin(), members.sites.end());
        out.push_back(std::move(words));
    }
    for (const auto& app : members.apps)
        out.push_back(always ? std::vector<std::string>{"always", "apps", "add", app}
                             : std::vector<std::string>{"set", set, "apps", "add", app});
    return out;
}

DropIntoSet::DropIntoSet(QWidget* view, std::string set, Change change)
    : QObject(view), view_(view), outline_(new Outline(view)), set_(std::move(set)), change_(std::move(change)) {
    outline_->hide();
    // Qt delivers drag events only to widgets that accept drops, so without this the filter would
    // see none.
    view_->setAcceptDrops(true);
    view_->installEventFilter(this);
}

DropIntoSet* DropIntoSet::apply(QWidget* view, std::string set, Change change) {
    return new DropIntoSet(view, std::move(set), std::move(change));
}

bool DropIntoSet::drop(const QList<QUrl>& urls) {
    auto commands = dropCommands(dropMembers(urls), set_);
    if (commands.empty()) return false;
    for (auto& words : commands) change_(std::move(words));
    return true;
}

// The outline is in no layout, so it is sized here by hand, and raised to lie above siblings added
// since it was made.
void DropIntoSet::setTargeted(bool targeted) {
    targeted_ = targeted;
    outline_->setGeometry(view_->rect());
    outline_->setVisible(targeted);
    if (targeted) outline_->raise();
}

// Returning true keeps an event from the view's own handlers. Drags without URLs return false, so
// the view can still deal with them itself.
bool DropIntoSet::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_) return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!e->mimeData()->hasUrls()) return false;
        e->acceptProposedAction();
        setTargeted(true);
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (!e->mimeData()->hasUrls()) return false;
        e->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // A drop is not followed by a DragLeave, so the outline has to be taken away here, whether
        // or not the drop adds anything.
        setTargeted(false);
        if (e->mimeData()->hasUrls() && drop(e->mimeData()->urls())) e->acceptProposedAction();
        else e->ignore();
        return true;
    }
    case QEvent::Resize:
        // The outline follows the view's size; false lets the view handle its own resize as well.
        outline_->setGeometry(view_->rect());
        return false;
    default: return false;
    }
}

}  // namespace quindle::ui
