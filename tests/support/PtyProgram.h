#pragma once
// Runs a program on a pseudo-terminal, as a person at a terminal would: the program's standard
// input, output and error are the terminal, which is its controlling terminal, in line mode with
// echo on. The test types lines and reads what the terminal shows until a text appears or a
// deadline passes.
//
//   PtyProgram wizard({std::string(binDir()) + "/src/quindle/quindle", "setup"}, {{"COLUMNS", "60"}});
//   ASSERT_TRUE(wizard.expect("step 1 of 7")) << wizard.output();
//   wizard.typeLine("yes");
//   wizard.endInput();                  // as Ctrl-D at the start of a line
//   EXPECT_EQ(wizard.finish(), 0);
//
// `expect` looks only at what came after the previous match, so a sequence of expects follows
// the program's pages in order. The terminal turns "\n" into "\r\n" on output, and echoes what is
// typed while echo is on; `output()` is everything as the terminal showed it. The program is
// killed (by its process id) when the driver goes, if it still runs.

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Patience.h"

namespace quindle::test {

class PtyProgram {
public:
    using Clock = std::chrono::steady_clock;

    /// Starts `args[0]` (an absolute path) with the rest as its arguments, in this process's
    /// environment with `environment` set on top. A failure to start fails the test.
    explicit PtyProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    /// Types the bytes as they are.
    void type(std::string_view bytes);
    /// Types the text and Enter.
    void typeLine(std::string_view text) { type(std::string(text) + "\n"); }
    /// Ends the input: the program's next read at the start of a line gives the end of input.
    void endInput();
    /// Sends the signal to the program alone (typing Ctrl-C instead reaches its whole foreground
    /// process group, the tools it runs included).
    void signal(int number);

    /// Reads until `text` appears after the previous match (true, and the match is passed), or
    /// until `wait` passes or the program closes the terminal (false).
    bool expect(std::string_view text, std::chrono::milliseconds wait = patience);
    /// As `expect`, for whichever of `texts` appears first; its index, or -1.
    int expectAny(const std::vector<std::string_view>& texts, std::chrono::milliseconds wait = patience);
    /// Everything the terminal showed so far.
    const std::string& output() const { return output_; }
    /// What the terminal showed after the previous match.
    std::string rest() const { return output_.substr(mark_); }

    /// Whether the terminal echoes what is typed (its settings as the program left them).
    bool echoes() const;
    /// Waits until the terminal's echo is `on` (a program that turns it off for a secret has
    /// printed its prompt first: typing before it did would be echoed); false when `wait` passed.
    bool waitForEcho(bool on, std::chrono::milliseconds wait = patience);

    /// Once the program has ended: what the next program to read the terminal (the shell it was
    /// started from) gets when Enter is typed, the input left unread included.
    std::string nextReaderGets();

    /// Reads everything until the program ends and returns its exit status (128 plus the signal's
    /// number when a signal ended it); -1 when it did not end within `wait` (it is then killed).
    int finish(std::chrono::milliseconds wait = patience);

private:
    /// Reads what is there, waiting at most until `until`; false once the terminal is closed.
    bool pump(Clock::time_point until);

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool closed_ = false;
    std::string output_;
    size_t mark_ = 0;
};

}  // namespace quindle::test
