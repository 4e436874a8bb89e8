#pragma once
// The general pasteboard: the text the user copies and pastes between programs.
//
//   Pasteboard::setString(password, Pasteboard::Kind::concealed);
//   if (Pasteboard::string() == password) Pasteboard::clear();
//
// On this machine it is the Qt clipboard of the running application (QClipboard), so it needs a
// QGuiApplication and the main thread. Concealed text carries the marker that clipboard managers
// read as "a secret: do not keep it in the history", beside the plain text.

#include <optional>
#include <string>

namespace quindle::platform::Pasteboard {

enum class Kind {
    plain,
    concealed,  ///< a password or similar: marked so that history tools leave it out
};

/// Replaces everything on the pasteboard with the text (UTF-8).
void setString(const std::string& text, Kind kind = Kind::plain);

/// The plain text on the pasteboard; absent when it holds no text.
std::optional<std::string> string();

/// Whether what the pasteboard holds is marked concealed.
bool concealed();

/// Empties the pasteboard.
void clear();

}  // namespace quindle::platform::Pasteboard
