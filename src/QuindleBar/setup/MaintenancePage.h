#pragma once
// The set-up window's Overview page of an installed Mac: the update card while a newer release is
// published, three tiles (the installation, the Zorivode, the user), nine rows that each take the
// window back to one set-up step, and the stop-protecting card. It changes nothing itself: the
// rows only move the window, the update button starts the updater's download, and each time the
// page is shown it has the updater read the release feed once.
//
//   auto* page = new MaintenancePage(model);   // the set-up window shows it on its step
//
// Everything it shows is decided by the plain functions of `MaintenanceView`.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include "ground/Task.h"
#include "models/SetupModel.h"
#include "models/Updater.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class StopProtectingCard;
namespace ui {
class Card;
class FractionBar;
class Tile;
}  // namespace ui

namespace MaintenanceView {

inline constexpr const char* title = "Overview";
inline constexpr const char* intro =
    "See how Quindle is set up on your Mac. Changes need the administrator password, which your Zorivode holds.";
inline constexpr const char* downloadButton = "Download and install";

/// The colour a tile's value is drawn in.
enum class Tint { emerald, orange, primary };

struct TileFacts {
    std::string symbol, label, value, detail;
    Tint tint = Tint::primary;
    bool operator==(const TileFacts&) const = default;
};
/// The installation's, the Zorivode's and the user's tiles, left to right.
std::vector<TileFacts> tiles(const SetupModel::Local& local);

struct RowFacts {
    std::string symbol, title, detail;
    SetupStep step;
    bool operator==(const RowFacts&) const = default;
};
/// The nine rows, top to bottom; the last one's detail is `versionLine`.
std::vector<RowFacts> rows(bool keyboardGranted, bool management, const std::string& versionLine);

/// Row 9's line: both versions while the installed one differs from this app's (an exact
/// comparison), else the release that is available, else this version as installed (and the
/// latest, once a feed read succeeded).
std::string versionLine(const std::string& running, const std::string& installed,
                        const std::optional<std::string>& available, bool checked);

/// The update card's lines, each only when it shows.
struct UpdateFacts {
    std::string heading;               ///< "Quindle <version> is available"
    std::optional<std::string> notes;  ///< the release's notes, when it has any
    std::string have;                  ///< "You have <running>."
    std::optional<double> progress;    ///< the bar, while a download runs
    std::optional<std::string> status;
    std::optional<std::string> failed;  ///< in orange
    bool buttonEnabled = true;
    bool operator==(const UpdateFacts&) const = default;
};
/// None while no release is available.
std::optional<UpdateFacts> update(const Updater& up, const std::string& running);

}  // namespace MaintenanceView

/// One of the page's rows: a symbol, a title over its detail, and a chevron; the whole line is a
/// plain button.
class MaintenanceRow : public QAbstractButton {
public:
    MaintenanceRow(const MaintenanceView::RowFacts& facts, QWidget* parent = nullptr);
    const MaintenanceView::RowFacts& facts() const { return facts_; }
    QLabel* detailLabel() const { return detail_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MaintenanceView::RowFacts facts_;
    QLabel* detail_ = nullptr;
};

class MaintenancePage : public QWidget {
public:
    /// On the set-up model's updater; a model given none: an updater of the page's own, with
    /// the standard options.
    explicit MaintenancePage(SetupModel& model, QWidget* parent = nullptr);
    MaintenancePage(SetupModel& model, Updater& up, QWidget* parent = nullptr);

    // What tests look at.
    ui::Card* updateCard() const { return updateCard_; }
    QLabel* updateHeading() const { return heading_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* haveLabel() const { return have_; }
    ui::FractionBar* progressBar() const { return bar_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* failedLabel() const { return failed_; }
    QPushButton* downloadButton() const { return download_; }
    const std::vector<ui::Tile*>& tiles() const { return tiles_; }
    const std::vector<MaintenanceRow*>& rows() const { return rows_; }
    StopProtectingCard* stopCard() const { return stop_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshUpdate();
    void refreshTiles();
    void refreshRows();

    MaintenancePage(SetupModel& model, std::unique_ptr<Updater> own, QWidget* parent);

    SetupModel& m_;
    std::unique_ptr<Updater> own_;
    Updater& up_;
    Task<> checking_;

    ui::Card* updateCard_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* have_ = nullptr;
    QWidget* barHolder_ = nullptr;
    ui::FractionBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* failed_ = nullptr;
    QPushButton* download_ = nullptr;
    QWidget* tileHolder_ = nullptr;
    std::vector<ui::Tile*> tiles_;
    ui::Card* stepsCard_ = nullptr;
    std::vector<MaintenanceRow*> rows_;
    StopProtectingCard* stop_ = nullptr;
};

}  // namespace quindle
