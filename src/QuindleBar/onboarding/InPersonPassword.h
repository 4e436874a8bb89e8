#pragma once
// The wizard's in-person hand-over of the Zorivode password: the Zorivode sheet on the wizard's
// model. Its password, typed text, problem and busy flag are the model's; Confirm runs the model's
// confirmation, Later clears the problem, drops a revealed password and closes.
//
//   auto* sheet = new InPersonPassword(model, window());
//   sheet->open();

#include "models/OnboardingModel.h"
#include "ui/GuardianPasswordSheet.h"

namespace quindle {

class InPersonPassword : public ui::GuardianPasswordSheet {
public:
    static Values valuesOf(const OnboardingModel& model);
    /// What Later does to the model.
    static void later(OnboardingModel& model, bool revealed);

    explicit InPersonPassword(OnboardingModel& model, QWidget* parent = nullptr);
};

}  // namespace quindle
