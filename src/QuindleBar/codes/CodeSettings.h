#pragma once
// The settings of one kept code, as its card's popover shows them: how many reads before a new
// code must be set, the changes of that and of the code's removal that wait (each with its
// Cancel), taking back a read request that has come due, confirming a new code that was set, and
// removal. Nothing is decided here: each control sends one codes command through the pane's
// runner, or asks the pane's confirmation first.
//
//   auto* content = new CodeSettings(codes, code);   // follows the code's record in the list
//   CodeSettings::parts(code, delay, at).cancelRequest   // only for a code that is "ready"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "link/CodesCopy.h"
#include "link/KeptCode.h"
#include "models/CodesPaneModel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class CodeSettings : public QWidget {
public:
    static constexpr int contentWidth = 300;

    /// What the content shows for a code.
    struct Parts {
        std::string heading;                        ///< label + " settings"
        bool inUse = false;                         ///< the reads picker and its note show
        int64_t chosenReads = 1;                    ///< the picker's value: the pending count, else the one in effect
        std::string note;                           ///< under the picker
        std::optional<std::string> pendingReads;    ///< "Changes to never at 09:30."
        bool cancelRequest = false;                 ///< "Cancel request" is offered
        bool newCodeWaiting = false;                ///< the block that confirms a new code
        std::optional<std::string> pendingRemoval;  ///< "Removed at 09:30.", else "Remove code"
        bool operator==(const Parts&) const = default;
    };
    static Parts parts(const KeptCode& code, int64_t delay, const CodesCopy::At& at);
    /// The picker's labels, in the order of the choices: "Every read", "2 reads" ... "Never".
    static std::vector<std::string> readLabels();
    /// The confirmation of "I've set the new code".
    static CodesPaneModel::Ask confirmAsk(const KeptCode& code);
    /// The confirmation of "Remove code"; destructive.
    static CodesPaneModel::Ask removeAsk(const KeptCode& code, int64_t delay);

    /// Shows `code`, and from then on the record of the same id in the pane's list.
    CodeSettings(CodesPaneModel& codes, KeptCode code, QWidget* parent = nullptr);

    const KeptCode& code() const { return code_; }
    QLabel* headingLabel() const { return heading_; }
    /// Each nullptr while not shown.
    QComboBox* readsPicker() const { return picker_; }
    QLabel* pendingReadsLabel() const { return pendingReads_; }
    QPushButton* cancelPendingReadsButton() const { return cancelReads_; }
    QPushButton* cancelRequestButton() const { return cancelRequest_; }
    QPushButton* setNewCodeButton() const { return setNew_; }
    QLabel* pendingRemovalLabel() const { return pendingRemoval_; }
    QPushButton* undeleteButton() const { return undelete_; }
    QPushButton* removeButton() const { return remove_; }
    /// The dividers drawn, top to bottom.
    int dividers() const { return dividers_; }

private:
    void follow();
    void rebuild();
    void send(std::vector<std::string> words);

    CodesPaneModel& codes_;
    KeptCode code_;
    bool busy_ = false;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QLabel* heading_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* pendingReads_ = nullptr;
    QPushButton* cancelReads_ = nullptr;
    QPushButton* cancelRequest_ = nullptr;
    QPushButton* setNew_ = nullptr;
    QLabel* pendingRemoval_ = nullptr;
    QPushButton* undelete_ = nullptr;
    QPushButton* remove_ = nullptr;
    int dividers_ = 0;
};

}  // namespace quindle
