/*
 * Binds the ui namespace's password sheet, not the class of the same name directly in quindle, to
 * the onboarding model: callbacks write to the model, and its signals bring the values back.
 */
#include "onboarding/InPersonPassword.h"

namespace quindle {

ui::GuardianPasswordSheet::Values InPersonPassword::valuesOf(const OnboardingModel& model) {
    return {model.guardianSecret(), model.typedBack(), model.problem(), model.busy()};
}

void InPersonPassword::later(OnboardingModel& model, bool revealed) {
    model.clearProblem();
    // A password nobody has seen is kept; a revealed one is dropped before the showing flag falls.
    if (revealed) model.setGuardianSecret(std::nullopt);
    model.setShowingSecret(false);
}

InPersonPassword::InPersonPassword(OnboardingModel& model, QWidget* parent)
    : ui::GuardianPasswordSheet(valuesOf(model), model.renderModes().expandAll, parent) {
    // The callbacks hold the model by reference, so it must outlive the sheet.
    onTyped = [&model](std::string typed) { model.setTypedBack(std::move(typed)); };
    onConfirm = [&model] { (void)model.confirmHere(); };
    onLater = [&model](bool revealed) { later(model, revealed); };
    auto update = [this, &model] { setValues(valuesOf(model)); };
    // Any of the four signals re-reads all four values. With the sheet as context, the connections
    // end when it is destroyed.
    for (auto changed : {&OnboardingModel::guardianSecretChanged, &OnboardingModel::typedBackChanged,
                         &OnboardingModel::problemChanged, &OnboardingModel::busyChanged})
        connect(&model, changed, this, update);
}

}  // namespace quindle
