#include "ui/PageEdits.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "ground/Brand.h"
#include "ground/Model.h"
#include "ui/Dot.h"
#include "ui/Look.h"

namespace quindle::ui {

// --- the store ---------------------------------------------------------------------------------

void PageEdits::put(const std::string& id, Entry entry) {
    entries_[id] = std::move(entry);
    emit entriesChanged();
}

void PageEdits::remove(const std::string& id) {
    if (entries_.erase(id) == 0) return;
    emit entriesChanged();
}

Commands PageEdits::commands() const {
    Commands out;
    for (const auto& [id, entry] : entries_) out.insert(out.end(), entry.commands.begin(), entry.commands.end());
    return out;
}

std::optional<std::string> PageEdits::problem() const {
    for (const auto& [id, entry] : entries_)
        if (entry.problem) return entry.problem;
    return std::nullopt;
}

void PageEdits::revertAll() {
    // A revert makes its page drop its own entry, so walk a copy.
    std::vector<std::function<void()>> reverts;
    for (const auto& [id, entry] : entries_) reverts.push_back(entry.revert);
    for (const auto& revert : reverts)
        if (revert) revert();
}

void PageEdits::save(Model& model) {
    Commands all;
    // What each entry sent, to revert an entry only when all of its commands were answered ok and
    // its page still holds the draft that was sent: an edit made while the save was under way is
    // the page's next change, not one to throw away.
    struct Sent {
        std::string id;
        Commands commands;
    };
    std::vector<Sent> sent;
    for (const auto& [id, entry] : entries_) {
        all.insert(all.end(), entry.commands.begin(), entry.commands.end());
        sent.push_back({id, entry.commands});
    }
    if (all.empty()) return;
    QPointer<PageEdits> self(this);
    model.sendAll(std::move(all), [self, sent = std::move(sent)](const std::vector<bool>& ok) {
        if (!self) return;
        size_t at = 0;
        std::vector<std::function<void()>> reverts;
        for (const auto& entry : sent) {
            bool allOK = !entry.commands.empty();
            for (size_t i = at; i < at + entry.commands.size(); ++i) allOK = allOK && i < ok.size() && ok[i];
            at += entry.commands.size();
            auto now = self->entries_.find(entry.id);
            if (allOK && now != self->entries_.end() && now->second.commands == entry.commands && now->second.revert)
                reverts.push_back(now->second.revert);
        }
        // A revert makes its page drop its own entry; gather first, then run.
        for (const auto& revert : reverts) revert();
    });
}

namespace {

/// Notes a Return that an open pop-up takes to choose its item. The pop-up closes on the key, and
/// the toolkit then still offers it to the window's shortcuts as if nothing had taken it; the note
/// lasts until the key's own handling is over.
class PopUpReturn : public QObject {
public:
    /// Starts watching the application's keys, once.
    static void watch() { (void)instance(); }
    static bool taken() { return instance().taken_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && QApplication::activePopupWidget() && !taken_) {
                taken_ = true;
                QTimer::singleShot(0, this, [this] { taken_ = false; });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static PopUpReturn& instance() {
        // One watcher for the application, gone with it.
        static QPointer<PopUpReturn> one;
        if (!one) {
            one = new PopUpReturn;
            one->setParent(qApp);
            qApp->installEventFilter(one);
        }
        return *one;
    }
    bool taken_ = false;
};

}  // namespace

bool PageSaveBar::takesReturn(const QWidget* focus) {
    for (const QWidget* w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
            return true;
        if (auto* combo = qobject_cast<const QComboBox*>(w); combo && combo->isEditable()) return true;
        if (w->isWindow()) break;
    }
    return false;
}

// --- registration ------------------------------------------------------------------------------

PageEditsRegistration::PageEditsRegistration(QWidget* page, PageEdits* edits, std::string id,
                                             std::function<void()> revert)
    : QObject(page), page_(page), edits_(edits), id_(std::move(id)), revert_(std::move(revert)) {
    page_->installEventFilter(this);
}

PageEditsRegistration::~PageEditsRegistration() {
    if (edits_) edits_->remove(id_);
}

void PageEditsRegistration::update(Commands commands, std::optional<std::string> problem) {
    EditsKey key{std::move(commands), std::move(problem)};
    if (key == key_) return;
    key_ = std::move(key);
    publish();
}

void PageEditsRegistration::publish() {
    if (!edits_) return;
    if (!page_->isVisible() || (key_.commands.empty() && !key_.problem)) {
        edits_->remove(id_);
        return;
    }
    edits_->put(id_, {key_.commands, key_.problem, revert_});
}

bool PageEditsRegistration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_) {
        if (event->type() == QEvent::Show) publish();
        else if (event->type() == QEvent::Hide && edits_) edits_->remove(id_);
    }
    return QObject::eventFilter(watched, event);
}

// --- the save bar ------------------------------------------------------------------------------

std::string PageSaveBar::countText(size_t commands) {
    if (commands == 1) return "1 unsaved change";
    return QLocale().toString(static_cast<qulonglong>(commands)).toStdString() + " unsaved changes";
}

std::string PageSaveBar::hintText(const std::optional<std::string>& moreTimeTakesEffect) {
    return "Stricter limits apply at once. More time " + moreTimeTakesEffect.value_or("takes effect later") + ".";
}

PageSaveBar::PageSaveBar(Model& model, PageEdits& edits, QWidget* parent)
    : QWidget(parent), model_(model), edits_(edits) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setMaximumWidth(680);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    dot_ = new Dot(8, Brand::cobalt, this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = new QLabel(this);
    title_->setFont(Look::font(Brand::TextStyle::body, QFont::DemiBold));
    title_->setWordWrap(true);
    hint_ = new QLabel(this);
    hint_->setFont(Look::font(Brand::TextStyle::caption));
    hint_->setWordWrap(true);
    Look::follow(hint_, Look::secondary);
    texts->addWidget(title_);
    texts->addWidget(hint_);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    revert_ = new QPushButton("Revert", this);
    save_ = new QPushButton("Save", this);
    Look::makeAccent(save_, Brand::cobalt);
    save_->setDefault(true);
    row->addWidget(revert_, 0, Qt::AlignVCenter);
    row->addWidget(save_, 0, Qt::AlignVCenter);

    connect(revert_, &QPushButton::clicked, this, [this] { edits_.revertAll(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    // Save is the window's default action, but a field's Return is the field's: while the focus
    // is in one the shortcuts stand aside and the key reaches it. So is an open pop-up's.
    PopUpReturn::watch();
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(!takesReturn(QApplication::focusWidget()));
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A pop-up's Return chose an item; saving too would send what was never asked for.
            if (!PopUpReturn::taken()) save();
        });
        connect(qApp, &QApplication::focusChanged, shortcut,
                [shortcut](QWidget*, QWidget* now) { shortcut->setEnabled(!takesReturn(now)); });
    }

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 77));
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);

    connect(&edits_, &PageEdits::entriesChanged, this, [this] { refresh(); });
    connect(&model_, &Model::busyChanged, this, [this] { refresh(); });
    connect(&model_, &Model::snapChanged, this, [this] { refresh(); });
    refresh();
}

bool PageSaveBar::canSave() const { return !edits_.problem() && !edits_.commands().empty() && !model_.busy(); }

void PageSaveBar::save() {
    if (!canSave()) return;
    edits_.save(model_);
}

QColor PageSaveBar::dotColour() const { return static_cast<Dot*>(dot_)->colour(); }

void PageSaveBar::refresh() {
    const auto problem = edits_.problem();
    static_cast<Dot*>(dot_)->setColour(problem ? Look::orange : Brand::cobalt);
    if (problem) {
        title_->setText(QString::fromStdString(*problem));
        hint_->hide();
    } else {
        title_->setText(QString::fromStdString(countText(edits_.commands().size())));
        std::optional<std::string> tail;
        if (model_.snap()) tail = model_.snap()->moreTimeTakesEffect();
        hint_->setText(QString::fromStdString(hintText(tail)));
        hint_->show();
    }
    save_->setEnabled(canSave());
}

void PageSaveBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    // The regular material: the window colour, lifted a little off what lies beneath.
    p.fillPath(path, Look::over(Look::primary(palette(), 0.06), Look::surface(palette())));
    p.setPen(QPen(Look::primary(palette(), 0.12), 1));
    p.drawPath(path);
}

}  // namespace quindle::ui
