#pragma once
// The command table run in this process against a simulated Mac: the stand-in administrator
// dialog (allowing unless told otherwise), a stand-in daemon on a socket in the simulated root,
// and stand-in tools copied to their Mac paths below it.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AuthorizationFixture.h"
#include "Commands.h"
#include "Patience.h"
#include "StandInDaemon.h"

namespace quindle::test {

struct LocalRun {
    int status = -1;
    std::string out;
    std::string err;
};

class LocalCommandFixture : public AuthorizationFixture {
protected:
    LocalCommandFixture() : socket((root / "quindle.sock").string()) {}

    /// Runs the tool's command table with `args` as the given real user.
    LocalRun run(std::vector<std::string> args, unsigned uid = 501) {
        std::ostringstream out, err;
        cli::Relay relay(cli::Relay::socketClient(patience), out, [this] { return socket; });
        cli::Surroundings env;
        env.out = &out;
        env.err = &err;
        env.realUid = uid;
        env.rootPrefix = root.path().string();
        env.currentFolder = currentFolder.empty() ? root.path().string() : currentFolder;
        env.adminTool = [] { return standin("quindle-standin"); };
        env.replaceProcess = [this](const std::string& path, const std::vector<std::string>& argv) {
            replacedBy = path;
            replacedArgv = argv;
        };
        cli::CommandLine line(std::move(args), "/usr/local/bin/quindle", relay, env);
        LocalRun r;
        r.status = line.run();
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    /// Copies a stand-in to a Mac path below the simulated root.
    void install(const std::string& name, const std::string& macPath) const {
        auto target = root / macPath.substr(1);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(standin(name), target, std::filesystem::copy_options::overwrite_existing);
    }

    /// Writes an executable shell script below the simulated root and gives its path.
    std::string script(const std::string& relative, const std::string& body) const {
        auto path = root.write(relative, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    /// What the pbcopy stand-in received: the command waits for pbcopy, so it is there already.
    std::string clipboard() const { return root.read("pbcopy.out"); }

    std::string socket;
    std::string currentFolder;
    std::string replacedBy;
    std::vector<std::string> replacedArgv;
};

}  // namespace quindle::test
