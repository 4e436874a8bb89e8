/*
 * Shows what one site category holds, in a dialog with two shapes. A category without sources gets
 * only a text on what it covers, while a listed one gets a search field, a line on the list's size
 * and a scrolling block of names. Each change of the search runs `load`, which sends the request
 * to the background and hands the parsed reply back to the sheet. `showNames` then draws from
 * `names_` and `loading_`, the state both share. The widgets of the listed shape stay null in the
 * other one, so code that uses them first checks for that.
 */
#include "ui/CategoryNamesSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ground/Background.h"
#include "ground/DaemonConnection.h"
#include "ground/Model.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/SheetParts.h"

namespace quindle::ui {

namespace {
constexpr int userInitiated = 1;  // the thread pool's priority of what the person waits for
}

// Empty `sources` is what marks a category as no list. The constructor and `load` make the same
// test, so the three have to change together.
std::string CategoryNamesSheet::coverText(const SiteCategories::Category& category) {
    if (!category.sources.empty()) return {};
    return std::string("This isn't a list. It covers everything except what your Mac needs to run") +
           (category.id == SiteCategories::everySite ? " and the sites you always allow on the Blocking page."
                                                    : " and Quindle.");
}

// A missing snapshot and a snapshot without a count for this id both end in the text for a list
// that hasn't downloaded. A count of 0 is still a count and gives the first text.
std::string CategoryNamesSheet::explanation(const SiteCategories::Category& category, const Snapshot* s) {
    const std::string seeds = std::to_string(category.seeds.size());
    if (s) {
        auto it = s->categoryCounts.find(category.id);
        if (it != s->categoryCounts.end())
            return QLocale().toString(static_cast<qlonglong>(it->second)).toStdString() + " sites in the list, plus " +
                   seeds + " well-known ones. The first 200 matches:";
    }
    return "The list hasn't downloaded yet. " + seeds + " well-known sites are blocked meanwhile.";
}

// Missing and failed replies give an empty result, the same as a search without matches.
std::vector<std::string> CategoryNamesSheet::names(const std::optional<Reply>& reply) {
    std::vector<std::string> out;
    if (!reply || !reply->ok) return out;
    size_t start = 0;
    const std::string& text = reply->text;
    // The bound is `<=` so that a last line without a newline goes through the same steps; `start`
    // then becomes size + 1 and ends the loop. For "a\n\nb" the pieces are "a", an empty one that
    // is dropped, and "b".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

CategoryNamesSheet::Ask CategoryNamesSheet::through(const DaemonConnection& daemon) {
    // Captures the connection by value, because the function is kept by the sheet and called later
    // from a background thread, when the caller's reference may be gone.
    return [daemon](const std::vector<std::string>& words) { return daemon.ask(words).reply; };
}

CategoryNamesSheet::CategoryNamesSheet(Model& model, SiteCategories::Category category, QWidget* parent, Ask ask)
    : QDialog(parent, Qt::Sheet), model_(model), category_(std::move(category)), ask_(std::move(ask)) {
    auto* stack = sheetFrame(this, "categoryNamesSheet", "", 520);
    setWindowTitle(QString::fromStdString(category_.name));
    stack->setSpacing(10);
    const QPalette pal = palette();

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new CategoryIcon(category_, 32, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(Look::text(category_.name, Look::font(Brand::TextStyle::title3, QFont::DemiBold),
                                 pal.color(QPalette::WindowText), this));
    titles->addWidget(Look::text(category_.blurb, Look::font(Brand::TextStyle::caption), Look::secondary(pal), this, true));
    header->addLayout(titles, 1);
    stack->addLayout(header);

    if (category_.sources.empty()) {
        cover_ = Look::text(coverText(category_), Look::font(Brand::TextStyle::callout), Look::secondary(pal), this, true);
        cover_->setObjectName("cover");
        stack->addWidget(cover_);
    } else {
        search_ = new QLineEdit(this);
        search_->setObjectName("search");
        search_->setPlaceholderText("Search the list");
        search_->setAccessibleName(search_->placeholderText());
        stack->addWidget(search_);
        // The snapshot is read once, for the explanation below, and the pointer is not kept; the
        // line does not change while the sheet is open.
        const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
        explanation_ = Look::text(explanation(category_, s), Look::font(Brand::TextStyle::caption), Look::secondary(pal),
                                  this, true);
        explanation_->setObjectName("explanation");
        stack->addWidget(explanation_);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("names");
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setMinimumHeight(200);
        scroll->setMaximumHeight(320);
        // As every scroll view of the kit, no stop of its own: it would show nothing.
        scroll->setFocusPolicy(Qt::NoFocus);
        // Made without a parent because `setWidget` below gives it to the scroll area. It is
        // filled first, as Qt asks for the layout to be in place before that call.
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(2);
        // One label of lines: the names can be selected and copied together.
        list_ = Look::text("", Look::mono(Brand::TextStyle::caption), pal.color(QPalette::WindowText), content);
        list_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(list_);
        nothing_ = Look::text(nothing, Look::font(Brand::TextStyle::caption), Look::secondary(pal), content);
        nothing_->setObjectName("nothing");
        column->addWidget(nothing_);
        column->addStretch(1);
        scroll->setWidget(content);
        stack->addWidget(scroll);
        // Each keystroke sends a request of its own. Return sends the same search again, which
        // also serves to retry after a failed one.
        connect(search_, &QLineEdit::textChanged, this, [this] { load(); });
        connect(search_, &QLineEdit::returnPressed, this, [this] { load(); });
    }

    done_ = doneFooter(this, stack);

    showNames();
    load();
}

void CategoryNamesSheet::load() {
    // Beyond sparing a pointless request, this guards `search_`, which is null for such a category
    // and is read below.
    if (category_.sources.empty()) return;
    // Set before `showNames`, so that "Nothing matches." is hidden while the reply is awaited. The
    // earlier names stay on show until then.
    loading_ = true;
    const uint64_t number = ++asked_;
    std::vector<std::string> words{"category-names", category_.id, search_->text().toStdString()};
    showNames();
    // The background part works on its own copies of `ask_` and the words and touches no member of
    // the sheet. Members are changed only in the second function, which gets the sheet as an
    // argument.
    inBackground(
        this, userInitiated, [ask = ask_, words = std::move(words)] { return names(ask(words)); },
        [number](CategoryNamesSheet& sheet, std::vector<std::string> found) {
            // A reply to an older search arrives too late to matter: a newer one is on its way.
            if (number != sheet.asked_) return;
            // An outdated reply has returned above without clearing `loading_`, so the sheet keeps
            // waiting. With requests 1 and 2 sent, reply 1 is dropped whether it comes before or
            // after reply 2.
            sheet.names_ = std::move(found);
            sheet.loading_ = false;
            sheet.showNames();
        });
}

void CategoryNamesSheet::showNames() {
    // `list_` and `nothing_` are made in the same branch of the constructor, so this one check
    // covers both.
    if (!list_) return;
    QStringList lines;
    for (const auto& name : names_) lines << QString::fromStdString(name);
    list_->setText(lines.join('\n'));
    list_->setVisible(!names_.empty());
    nothing_->setVisible(names_.empty() && !loading_);
}

}  // namespace quindle::ui
