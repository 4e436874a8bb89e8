// `quindle guardian <command>`: one command run as root behind the administrator dialog, where
// the Zorivode types the Mac's administrator password, with its output live in this terminal.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Commands.h"
#include "base/ShellQuote.h"
#include "base/Text.h"
#include "services/AdminDialog.h"
#include "setup/Wizard.h"

namespace quindle::cli {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

int CommandLine::guardian() {
    const std::vector<std::string> rest(args_.begin() + 1, args_.end());
    if (rest.empty()) {
        out_ << "quindle guardian <command>, for example: quindle guardian doctor\n";
        return 1;
    }
    if (rest.front() == "setup") return setupWizard();

    std::vector<std::string> words;
    if (rest.front() == "install") {
        const std::string folder = rest.size() >= 2 ? rest[1] : env_.currentFolder;
        const std::string script = (std::filesystem::path(folder) / "scripts/install.sh").string();
        if (!isExecutableFile(script)) {
            out_ << "No scripts/install.sh in " << folder
                 << ". Run this from the Quindle checkout, or give its path: quindle guardian install "
                    "/path/to/Quindle\n";
            return 1;
        }
        words.push_back(script);
        if (rest.size() > 2) words.insert(words.end(), rest.begin() + 2, rest.end());
    } else if (rest.front().find('/') != std::string::npos) {
        words = rest;
    } else {
        words.push_back(env_.rootPrefix + "/usr/local/bin/quindle");
        words.insert(words.end(), rest.begin(), rest.end());
    }

    // The output comes back over the privileged pipe itself: a file that root writes through a
    // redirection in a folder the user owns would let a link placed there aim root's write
    // anywhere.
    const std::string line = "(" + shellLine(words) + ") 2>&1";
    out_ << "Waiting for the macOS administrator dialog: the Zorivode types their name and password there.\n";
    out_.flush();
    const std::string why = "Quindle runs \"quindle " + text::join(args_, " ") + "\" as the Zorivode.";

    bool seen = false;
    auto output = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        if (!seen) {
            seen = true;
            out_ << "Password accepted. Running...\n\n";
        }
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out_.flush();
    };
    const std::string tool = env_.adminTool ? env_.adminTool() : AdminDialog::ownPath();
    AdminDialog::Outcome outcome = AdminDialog::run(line, why, tool, output);

    if (auto* failed = std::get_if<AdminDialog::Failed>(&outcome)) {
        out_ << "The command did not start: " << failed->message << '\n';
        return 1;
    }
    if (std::holds_alternative<AdminDialog::Cancelled>(outcome)) {
        out_ << "Cancelled at the dialog; nothing was run.\n";
        return 1;
    }
    const int status = std::get<AdminDialog::Ran>(outcome).status;
    if (status == 0) {
        if (!seen) out_ << "Done (the command produced no output).\n";
        return 0;
    }
    if (seen) {
        out_ << "\nFinished with an error (exit " << status << ").\n";
    } else {
        out_ << "The command did not start (exit " << status << ").\n";
    }
    return status;
}

int CommandLine::setupWizard() {
    // The wizard talks to the terminal itself; what this tool printed so far goes first.
    out_.flush();
    return Setup::runWizard({env_.realUid, env_.adminTool ? env_.adminTool() : AdminDialog::ownPath()});
}

}  // namespace quindle::cli
