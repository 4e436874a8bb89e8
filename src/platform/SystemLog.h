#pragma once
// Stand-in for the system's unified log, where the menu-bar application leaves the few lines a
// person looking into a problem would want (which way the menu bar was handed to launchd).
//
//   SystemLog::write("quindle: handing the menu bar to launchd (bootstrap)");
//
// This machine has no such log: the stand-in writes each line, with a line end, to standard
// error. Tests may catch the lines instead while a `SystemLog::Capture` lives.

#include <string>
#include <vector>

namespace quindle::platform::SystemLog {

/// Writes one line to the log. Safe from any thread.
void write(const std::string& line);

/// Keeps every line written while it lives, instead of writing it out. One at a time.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<std::string> lines() const;
};

}  // namespace quindle::platform::SystemLog
