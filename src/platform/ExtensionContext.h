#pragma once
// The request context an app extension is handed for one message from its web extension.
//
// The browser gives each request a list of input items; the first one's user information holds,
// under the message key, what the page sent. The extension answers by completing the request with
// one new item whose user information holds the answer under the same key.
//
//   StandInExtensionContext context({Json{{"op", "snapshot"}}});
//   handler.beginRequest(context);
//   context.answer();   // {"type": "snapshot", ...}
//
// The stand-in takes the input items as the values found under the message key (any JSON value:
// the browser may hand over anything) and records the completion.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace quindle::platform {

class ExtensionContext {
public:
    virtual ~ExtensionContext() = default;
    /// The value under the message key of the first input item; absent when there is no input
    /// item or it carries nothing under that key.
    virtual std::optional<nlohmann::json> firstMessage() const = 0;
    /// Completes the request with one item holding `answer` under the message key.
    virtual void completeRequest(const nlohmann::json& answer) = 0;
};

class StandInExtensionContext : public ExtensionContext {
public:
    /// Each item is the value its user information holds under the message key.
    explicit StandInExtensionContext(std::vector<nlohmann::json> items = {});

    std::optional<nlohmann::json> firstMessage() const override;
    void completeRequest(const nlohmann::json& answer) override;

    /// The answer of the last completion; absent before the request is completed.
    const std::optional<nlohmann::json>& answer() const { return answer_; }
    /// How many times the request was completed.
    int completions() const { return completions_; }

private:
    std::vector<nlohmann::json> items_;
    std::optional<nlohmann::json> answer_;
    int completions_ = 0;
};

}  // namespace quindle::platform
