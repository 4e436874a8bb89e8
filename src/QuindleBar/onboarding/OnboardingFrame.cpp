#include "onboarding/OnboardingFrame.h"

#include <algorithm>

#include <QString>

#include "base/Text.h"
#include "rules/GuardianLink.h"

namespace quindle::OnboardingFrame {

Layout layoutOf(Screen screen, bool returning) {
    switch (screen) {
    case Screen::welcome: return {540, std::nullopt, std::nullopt, false};
    case Screen::email: return {540, 0, Screen::welcome};
    case Screen::code:
    case Screen::password: return {540, 0, Screen::email};
    case Screen::back: return {540, returning ? 2 : 0, std::nullopt};
    case Screen::guardian: return {540, 1, std::nullopt};
    case Screen::limit: return {780, 2, Screen::guardian};
    case Screen::rules: return {700, 2, Screen::limit};
    case Screen::protect: return {620, 3, std::nullopt};
    case Screen::done: return {540, 3, std::nullopt};
    }
    return {};
}

bool remadeWithAccount(Screen screen) { return screen == Screen::back || screen == Screen::done; }

std::string stageLabel(int stage) {
    const int last = static_cast<int>(stages.size()) - 1;
    const std::string_view name = stages[static_cast<size_t>(std::clamp(stage, 0, last))];
    return "Step " + std::to_string(stage + 1) + " of " + std::to_string(stages.size()) + ", " + std::string(name);
}

std::optional<std::string> signedInText(Screen screen, const std::optional<AccountSession>& session) {
    if (!session || screen == Screen::done) return std::nullopt;
    return "Signed in as " + session->email;
}

void goBack(OnboardingModel& model) {
    const auto target = layoutOf(model.screen(), model.returning()).back;
    if (!target) return;
    // The problem belongs to the screen being left; it must not greet the one before.
    model.clearProblem();
    model.setScreen(*target);
}

std::string cleanCode(std::string_view typed) {
    const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
    std::u32string kept;
    for (char32_t c : text.toUcs4()) {
        if (kept.size() == codeLength) break;
        if (QChar::isNumber(c)) kept.push_back(c);
    }
    return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).toStdString();
}

CodeChange onCodeChange(std::string_view code, bool busy) {
    std::string clean = cleanCode(code);
    // Only the pass that sees the clean value may submit; the write below brings that pass.
    if (clean != code) return {std::move(clean), false};
    return {std::nullopt, codeLengthOf(clean) == codeLength && !busy};
}

namespace {
std::u32string characters(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
}
}  // namespace

int codeLengthOf(std::string_view code) { return static_cast<int>(characters(code).size()); }

std::string codeBox(std::string_view code, int index) {
    const std::u32string all = characters(code);
    if (index < 0 || static_cast<size_t>(index) >= all.size()) return {};
    return QString::fromStdU32String(all.substr(static_cast<size_t>(index), 1)).toStdString();
}

std::optional<int> activeBox(std::string_view code, bool focused) {
    if (!focused) return std::nullopt;
    return std::min(codeLengthOf(code), codeLength - 1);
}

CodeTexts codeTexts(const OnboardingModel& model) {
    if (!model.half().empty()) return {"Enter your second code", "The 6-digit code from your authenticator app.", std::nullopt, false};
    return {"Check your email", "We sent a 6-digit code to " + model.email() + ". It works for 15 minutes.",
            model.signup() ? "You're new to Quindle, so confirming makes your account. Nothing is installed yet."
                           : "Welcome back. Confirming signs you in on this Mac.",
            true};
}

bool confirmEnabled(const OnboardingModel& model) {
    return !model.busy() && codeLengthOf(model.code()) >= codeLength;
}

bool emailContinueEnabled(const OnboardingModel& model) { return !model.busy() && !model.email().empty(); }

bool passwordContinueEnabled(const OnboardingModel& model) { return !model.busy() && !model.password().empty(); }

std::string passwordLead(const std::string& email) {
    return email + " has a Zorivode password. Use it to sign in on this Mac.";
}

std::string emailCaption() {
    std::string_view site = serviceWebAddress;
    if (auto scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
    return "No password to remember. Your Zorivode reaches you here, and you sign in to " + std::string(site) +
           " with an emailed link.";
}

BackRow guardianRow(const AccountInfo& info) {
    if (info.guardianEmail.empty()) return {"shield.fill", "No Zorivode yet", "You can name one later in Setup."};
    return {"shield.fill", "Your Zorivode, " + info.guardianEmail, "They look after this Mac too."};
}

BackRow rulesRow(const AccountInfo& info) {
    return {"square.grid.2x2.fill", info.sets.empty() ? "No sets yet" : "Your rules: " + text::join(info.sets, ", "),
            "The same on every device on your account."};
}

}  // namespace quindle::OnboardingFrame
