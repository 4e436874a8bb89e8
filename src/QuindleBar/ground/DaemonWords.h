#pragma once
// What the application must know of the daemon's own sentences, so that no view reads the
// engine's headers: the views and models ask here.

#include <string_view>

namespace quindle::daemonWords {

/// Whether a waiting line is the one that says the Zorivode has yet to type the temporary
/// administrator's password back.
bool isInPersonPasswordLine(std::string_view line);

}  // namespace quindle::daemonWords
