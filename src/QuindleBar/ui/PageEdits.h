#pragma once
// The settings window's store of unsaved page edits, the registration a page keeps in it, and the
// floating bar that counts them and saves or reverts them all.
//
//   auto* reg = new PageEditsRegistration(page, edits, "admin", [this] { revert(); });
//   reg->update(commands, problem);          // on every edit; registers while the page shows
//   auto* bar = new PageSaveBar(model, edits);
//
// Nothing reaches the daemon before Save. Save sends every entry's commands in ascending order of
// page identifier and reverts only the pages whose commands were all answered ok and that still
// hold what was sent, so a refused or unsent change stays on screen to be mended or tried again,
// and an edit made while the save was under way stays to be saved next.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quindle {

class Model;

namespace ui {

using Commands = std::vector<std::vector<std::string>>;

/// What a page registers, compared to decide whether the entry must be made anew.
struct EditsKey {
    Commands commands;
    std::optional<std::string> problem;
    bool operator==(const EditsKey&) const = default;
};

class PageEdits : public QObject {
    Q_OBJECT

public:
    struct Entry {
        Commands commands;  ///< each without the leading "change"
        std::optional<std::string> problem;
        std::function<void()> revert;
    };

    explicit PageEdits(QObject* parent = nullptr) : QObject(parent) {}

    const std::map<std::string, Entry>& entries() const { return entries_; }
    /// Makes or replaces the entry of a page.
    void put(const std::string& id, Entry entry);
    /// Removes the entry of a page; without one, nobody is told.
    void remove(const std::string& id);
    /// Every entry's commands, entries in ascending order of identifier.
    Commands commands() const;
    /// The first problem in ascending order of identifier.
    std::optional<std::string> problem() const;
    /// Runs every entry's revert once; the pages drop their own entries.
    void revertAll();
    /// Sends every command through the model and, once each is answered, reverts the entries
    /// whose commands were all answered ok and are still the ones sent. Nothing happens without a
    /// command.
    void save(Model& model);

signals:
    void entriesChanged();

private:
    std::map<std::string, Entry> entries_;
};

/// A page's entry in the store, kept by the page widget it is made with (its parent): registered
/// while the page shows and has commands or a problem, removed when it hides or goes.
class PageEditsRegistration : public QObject {
public:
    PageEditsRegistration(QWidget* page, PageEdits* edits, std::string id, std::function<void()> revert);
    ~PageEditsRegistration() override;

    /// The page's current commands and problem; registers anew only when they differ.
    void update(Commands commands, std::optional<std::string> problem);
    const std::string& id() const { return id_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void publish();

    QWidget* page_;
    QPointer<PageEdits> edits_;
    std::string id_;
    std::function<void()> revert_;
    EditsKey key_;
};

class PageSaveBar : public QWidget {
public:
    /// "1 unsaved change", "3 unsaved changes".
    static std::string countText(size_t commands);
    /// "Stricter limits apply at once. More time takes effect in 6 hours."; the tail is "takes
    /// effect later" without a snapshot.
    static std::string hintText(const std::optional<std::string>& moreTimeTakesEffect);

    PageSaveBar(Model& model, PageEdits& edits, QWidget* parent = nullptr);

    /// Whether Return belongs to the widget with the focus (a text field, a spin box, an editable
    /// combo box, or anything inside one) rather than to Save.
    static bool takesReturn(const QWidget* focus);

    /// Save is offered: no problem, at least one command, the model idle.
    bool canSave() const;
    /// What Save (and Return) does; nothing unless Save is offered.
    void save();

    QLabel* titleLabel() const { return title_; }
    /// The hint line; hidden while a problem shows.
    QLabel* hintLabel() const { return hint_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* revertButton() const { return revert_; }
    /// The dot's colour: cobalt, or orange with a problem.
    QColor dotColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Model& model_;
    PageEdits& edits_;
    QLabel* title_;
    QLabel* hint_;
    QPushButton* revert_;
    QPushButton* save_;
    QWidget* dot_;
};

}  // namespace ui
}  // namespace quindle
