#pragma once
// `sudo quindle password-check`: a self-test of the password handling the set-up rests on, run on
// a throwaway account ("quindlecheck"). It checks that the Mac's tools take passwords on standard
// input in the order the set-up feeds them, and that password changes made inside the process
// take; meanwhile a watch thread reads every process's argument list and looks for the
// passwords. Nothing it prints is a password, so its output can be shared:
//
//   macOS Version 14.5 (Build 23F79), FileVault on
//   OK    sysadminctl -addUser takes its password on standard input
//   ...
//   FAIL  no password was ever in a process's arguments (412 looks)
//         seen in: /bin/cat - ...
//   Something failed. Nothing above is a password, so it's safe to share.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quindle::cli::PasswordCheck {

/// The throwaway account.
inline constexpr std::string_view account = "quindlecheck";

struct Surroundings {
    std::ostream* out = nullptr;
    unsigned realUid = 0;
    /// The administrator who ran sudo (SUDO_USER); empty when absent.
    std::string invoker;
    /// Prints a prompt and reads one line from the terminal without echo; empty at end of input.
    std::function<std::string(const std::string& prompt)> readSecret;
    /// The operating system's version text for the first line.
    std::function<std::string()> osVersion;

    /// This process: SUDO_USER, the terminal, the system's version text.
    static Surroundings ofProcess(std::ostream& out, unsigned realUid);
};

/// Runs every test and gives the exit status: 0 when all passed and no password was seen, else 1.
int run(const Surroundings& surroundings);

/// Removes the throwaway account. True only when it was deleted with the administrator's password
/// (`mine`, given by `invoker`) and is gone; without them it is taken away by root's means and the
/// answer is false.
bool tidy(const std::string& invoker, const std::optional<std::string>& mine);

/// What a process's argument list may show of itself in the findings: its first three words
/// (split at spaces), with every secret in the list blanked to "..." first, so no secret, nor any
/// part of one that spans the words kept, survives. Nothing when the list holds no secret.
std::optional<std::string> finding(std::string_view arguments, const std::vector<std::string>& secrets);

/// The watch over every process's argument list, shared by the main thread and its own.
class Watch {
public:
    /// `secrets` are fixed before the watch starts; empty ones are never looked for.
    explicit Watch(std::vector<std::string> secrets);
    ~Watch();  ///< stops a watch still running
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    /// Starts the watch thread; it reads the process list again and again while `running`.
    void start();
    /// Clears `running` and waits for the thread to signal `done`. Afterwards `seen` and `looks`
    /// are final and may be read.
    void stop();

    /// One reading of the process list (`ps -axww -o args=`): notes every line holding a secret.
    void look(std::string_view processList);

    const std::vector<std::string> secrets;
    /// The findings, each distinct text once, in the order found.
    std::vector<std::string> seen;
    int64_t looks = 0;
    std::atomic<bool> running{true};
    std::counting_semaphore<> done{0};

private:
    std::thread thread_;
};

}  // namespace quindle::cli::PasswordCheck
