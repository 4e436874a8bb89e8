// scripts/shots, scripts/try and scripts/test on checkouts of their own that share one build folder:
// it holds the built daemon, tool, Safari handler and account tools, and stand-ins for the drawing
// program and the application's tests; cmake and ctest on the path are stand-ins too, and cmake
// fails when another is at work in the same folder, as CMake's generate step once did. A drawing
// that fails fails the script and is named at its end; scripts started at once on the one folder
// take their turns and all finish; run as root from a private temporary folder, scripts/try puts
// its simulated Mac where its protected user reaches it; scripts/shots interrupted takes back the
// folder it made; a script interrupted once its simulated Mac is made removes it; one interrupted
// as a build ends well ends too, leaving nothing; a mode of scripts/try whose application fails
// says so and fails.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "TestPaths.h"

extern char** environ;

namespace quindle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path scripts = fs::weakly_canonical(fs::path(standinsDir()) / "../../scripts");

// The drawing program: one picture named after its mode, in the folder it is given, unless
// STAND_IN_DRAWING says it fails in every mode ("fails") or fails or crashes in this one. It says
// so when it was started holding the build folder's lock file, which would keep the folder locked
// for as long as it runs.
constexpr const char* drawing = R"sh(mode="$1${3:+ $3}"
for fd in /proc/$$/fd/*; do
  case "$(readlink "$fd")" in *.build-lock) echo "the drawing holds the build folder's lock" ;; esac
done
ulimit -c 0
case "$STAND_IN_DRAWING" in
  fails | "fails in $mode") echo "cannot draw"; exit 3 ;;
  "crashes in $mode") kill -SEGV $$ ;;
esac
touch "$2/${1#--}${3:-}.png"
)sh";

// cmake configures and builds nothing, and takes a second at it; a second one in the same folder
// meanwhile fails. With STAND_IN_BUILD_HOLDS set, a build says so once it runs and goes on until
// it is ended: a Ctrl-C that comes before its start could reach the script's child between its
// fork and its exec, which then outlives the interruption and keeps the script waiting for it.
// A build whose targets name STAND_IN_BUILD_INTERRUPTED is Ctrl-C'd as it ends (its whole process
// group, the script's), notes it, winds down until the file STAND_IN_BUILD_ENDS is there, and ends
// well all the same, as a build whose work is done does. It holds the build folder meanwhile.
constexpr const char* cmake = R"sh(next=0
for word in "$@"; do
  [ "$next" = 1 ] && folder=$word
  next=0
  case "$word" in -B | --build) next=1 ;; esac
done
echo "cmake $*" >>"$STAND_IN_CALLS"
if [ -n "$STAND_IN_BUILD_HOLDS" ] && [ "$1" = --build ]; then echo "cmake: the build holds"; exec sleep 600; fi
mkdir -p "$folder"
if ! mkdir "$folder/cmake-at-work" 2>/dev/null; then
  echo "cmake: another cmake is at work in $folder" >&2
  exit 1
fi
sleep 1
rmdir "$folder/cmake-at-work"
if [ "$1" = --build ] && [ -n "$STAND_IN_BUILD_INTERRUPTED" ]; then
  case " $* " in
    *" $STAND_IN_BUILD_INTERRUPTED "*)
      echo "ninja: no work to do"
      trap '' INT
      kill -s INT 0
      echo "interrupted" >>"$STAND_IN_CALLS"
      while [ ! -e "$STAND_IN_BUILD_ENDS" ]; do sleep 0.05; done
      ;;
  esac
fi
exit 0
)sh";

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return text;
}

class BuildFolderScripts : public ::testing::Test {
protected:
    BuildFolderScripts() {
        // Run as root, the scripts run the programs as an unprivileged user, who must reach them.
        ::chmod(box.path().c_str(), 0755);
        box.write("build/CMakeCache.txt", "QUINDLE_BUILD_APP:BOOL=ON\n");
        for (const char* program : {"src/quindled/quindled", "src/quindle/quindle", "src/safari-handler/QuindleSafari",
                                    "tests/quindle-mac-tools"}) {
            fs::create_directories((build / program).parent_path());
            fs::create_symlink(fs::path(binDir()) / program, build / program);
        }
        executable("build/quindle.app/Contents/MacOS/QuindleBar", drawing);
        executable("build/tests/QuindleBar_app_tests", "exit 0\n");
        executable("fuzz-build/fuzz/fuzz_one", "exit 0\n");
        executable("bin/cmake", cmake);
        executable("bin/ctest", "echo \"100% tests passed, 0 tests failed out of 3\"\n");
        temporary(01777);
    }

    ~BuildFolderScripts() override {
        for (const Script& each : started)
            if (each.status < 0) {
                ::kill(-each.pid, SIGKILL);
                ::waitpid(each.pid, nullptr, 0);
            }
    }

    void executable(const std::string& relative, const std::string& body) const {
        ::chmod(box.write(relative, "#!/bin/sh\n" + body).c_str(), 0755);
    }

    /// A checkout of its own with the real scripts, its bootstrap and include check stand-ins.
    fs::path checkout(const std::string& name) const {
        const fs::path top = box / name;
        if (fs::exists(top)) return top;
        fs::create_directories(top / "scripts");
        for (const char* script : {"try", "shots", "test", "common.sh"}) fs::copy_file(scripts / script, top / "scripts" / script);
        executable(name + "/scripts/bootstrap", "exit 0\n");
        executable(name + "/scripts/check-includes", "exit 0\n");
        fs::create_directories(top / "tests/data");
        fs::copy_file(fs::path(testDataDir()) / "words", top / "tests/data/words");
        box.write(name + "/fuzz/fuzz_one.cpp", "");
        return top;
    }

    /// A temporary folder of the given mode, named after it.
    fs::path temporary(mode_t mode) const {
        const fs::path folder = box / ("tmp-" + octal(mode));
        fs::create_directories(folder);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        return folder;
    }

    struct Script {
        pid_t pid = -1;
        fs::path out;
        int status = -1;  ///< the exit status, or 128 + the signal that ended it
        std::string said;
    };

    /// Starts scripts/`name` of checkout `top` in a process group of its own, with this process's
    /// variables and `more` over them.
    size_t start(const fs::path& top, const std::string& name, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& more = {}) {
        std::map<std::string, std::string> variables;
        for (char** each = environ; *each != nullptr; ++each) {
            const std::string line = *each;
            const size_t equals = line.find('=');
            if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
        variables.erase("QUINDLE_SIM_ROOT");
        variables.erase("QUINDLE_SOCKET");
        variables["PATH"] = (box / "bin").string() + ":" + (variables.count("PATH") ? variables["PATH"] : "/usr/bin:/bin");
        variables["QUINDLE_BUILD_DIR"] = build.string();
        variables["QUINDLE_FUZZ_BUILD_DIR"] = (box / "fuzz-build").string();
        variables["QUINDLE_FUZZ_SECONDS"] = "1";
        variables["CMAKE_BUILD_PARALLEL_LEVEL"] = "1";
        variables["TMPDIR"] = (box / ("tmp-" + octal(01777))).string();
        variables["STAND_IN_CALLS"] = (box / "cmake-calls").string();
        variables["STAND_IN_DRAWING"] = "";
        variables["STAND_IN_BUILD_HOLDS"] = "";
        variables["STAND_IN_BUILD_INTERRUPTED"] = "";
        variables["STAND_IN_BUILD_ENDS"] = (box / "build-ends").string();
        for (const auto& [variable, value] : more) variables[variable] = value;
        std::vector<std::string> lines;
        for (const auto& [variable, value] : variables) lines.push_back(variable + "=" + value);
        std::vector<char*> environment;
        for (auto& line : lines) environment.push_back(line.data());
        environment.push_back(nullptr);
        std::vector<std::string> words = {"bash", "scripts/" + name};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        Script script;
        script.out = box / ("said-" + std::to_string(started.size()));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            const int fd = ::open(script.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (::chdir(top.c_str()) != 0) ::_exit(91);
            ::execve("/bin/bash", argv.data(), environment.data());
            ::_exit(92);
        }
        ::setpgid(pid, pid);
        script.pid = pid;
        started.push_back(script);
        return started.size() - 1;
    }

    std::string said(size_t script) const { return box.read(started[script].out.filename().string()); }

    /// Interrupts each script started, as Ctrl-C does (its whole process group), once it has said
    /// `text`, in whatever order they say it, with the suite's patience; which ones were.
    std::vector<bool> interruptOnceSaid(const std::string& text) {
        const auto until = Clock::now() + patience;
        std::vector<bool> interrupted(started.size(), false);
        for (size_t left = interrupted.size(); left > 0 && Clock::now() < until; std::this_thread::sleep_for(50ms)) {
            for (size_t i = 0; i < interrupted.size(); ++i) {
                if (interrupted[i] || said(i).find(text) == std::string::npos) continue;
                ::kill(-started[i].pid, SIGINT);
                interrupted[i] = true;
                --left;
            }
        }
        return interrupted;
    }

    /// Waits for every script started, with the suite's patience; one still running then is ended
    /// with its group.
    void finish() {
        const auto until = Clock::now() + patience;
        for (Script& each : started) {
            while (each.status < 0) {
                int status = 0;
                if (::waitpid(each.pid, &status, WNOHANG) == each.pid) {
                    each.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                } else if (Clock::now() > until) {
                    ::kill(-each.pid, SIGKILL);
                    ::waitpid(each.pid, nullptr, 0);
                    each.status = 255;
                    ADD_FAILURE() << "scripts/" << each.out << " did not end";
                } else {
                    std::this_thread::sleep_for(50ms);
                }
            }
            each.said = box.read(each.out.filename().string());
        }
    }

    Sandbox box;
    const fs::path build = box / "build";
    std::vector<Script> started;
};

TEST_F(BuildFolderScripts, ShotsNamesEveryDrawingThatFailedAndFails) {
    const std::vector<std::string> every = {"render-onboarding.png", "render-windows--open.png", "render-windows.png",
                                            "render.png"};
    const struct {
        std::string drawing;
        int status;
        std::vector<std::string> failed;
        std::vector<std::string> pictures;
    } cases[] = {
        {"", 0, {}, every},
        {"fails in --render-windows --open",
         1,
         {"QuindleBar --render-windows --open (exit 3)"},
         {"render-onboarding.png", "render-windows.png", "render.png"}},
        {"crashes in --render",
         1,
         {"QuindleBar --render (ended by SIGSEGV)"},
         {"render-onboarding.png", "render-windows--open.png", "render-windows.png"}},
        {"fails",
         1,
         {"QuindleBar --render (exit 3)", "QuindleBar --render-windows (exit 3)",
          "QuindleBar --render-windows --open (exit 3)", "QuindleBar --render-onboarding (exit 3)"},
         {}},
    };
    // Side by side on the one build folder, each into a folder of its own.
    const fs::path top = checkout("checkout");
    for (size_t i = 0; i < std::size(cases); ++i) {
        fs::create_directories(box / ("out-" + std::to_string(i)));
        start(top, "shots", {(box / ("out-" + std::to_string(i))).string()}, {{"STAND_IN_DRAWING", cases[i].drawing}});
    }
    finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("drawing: " + c.drawing);
        const std::string& said = started[i].said;
        EXPECT_EQ(started[i].status, c.status) << said;
        size_t named = 0;
        for (size_t at = said.find("shots: failed: "); at != std::string::npos; at = said.find("shots: failed: ", at + 1))
            ++named;
        EXPECT_EQ(named, c.failed.size()) << said;
        for (const auto& failed : c.failed) EXPECT_NE(said.find("shots: failed: " + failed + "\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("holds the build folder's lock"), std::string::npos) << said;
        std::vector<std::string> pictures;
        for (const auto& entry : fs::directory_iterator(box / ("out-" + std::to_string(i))))
            pictures.push_back(entry.path().filename().string());
        std::sort(pictures.begin(), pictures.end());
        EXPECT_EQ(pictures, c.pictures) << said;
    }
    // Every simulated Mac is removed.
    EXPECT_TRUE(fs::is_empty(box / ("tmp-" + octal(01777))));
}

// Interrupted as Ctrl-C interrupts it (the whole process group), scripts/shots takes back the
// folder it made for the pictures, and the folders it made above it, but never one that was there.
TEST_F(BuildFolderScripts, ShotsInterruptedRemovesOnlyTheFoldersItMade) {
    const struct {
        std::string named;  ///< the folder given, below the sandbox
        std::string there;  ///< what stands before the run
        std::string after;  ///< what stands after it
    } cases[] = {
        {"fresh", "", ""},
        {"deep/er/still", "", ""},
        {"parent/new", "parent", "parent"},
        {"kept", "kept", "kept"},
        {"full", "full/mine.png", "full/mine.png"},
    };
    const fs::path top = checkout("checkout");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string room = "room-" + std::to_string(i);
        fs::create_directories(box / room);
        const auto& c = cases[i];
        if (c.there.ends_with(".png")) box.write(room + "/" + c.there, "");
        else if (!c.there.empty()) fs::create_directories(box / room / c.there);
        start(top, "shots", {(box / room / c.named).string()}, {{"STAND_IN_BUILD_HOLDS", "1"}});
    }
    // Each is interrupted while it builds, its folder made; they build in turns, in any order.
    const std::vector<bool> interrupted = interruptOnceSaid("cmake: the build holds");
    finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("folder " + c.named + ", there before: " + c.there);
        EXPECT_TRUE(interrupted[i]) << started[i].said;
        EXPECT_EQ(started[i].status, 128 + SIGINT) << started[i].said;
        std::vector<std::string> stands;
        const fs::path room = box / ("room-" + std::to_string(i));
        for (const auto& entry : fs::recursive_directory_iterator(room))
            if (fs::is_regular_file(entry) || fs::is_empty(entry)) stands.push_back(fs::relative(entry, room).string());
        EXPECT_EQ(stands, c.after.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.after});
    }
}

// Run as root, the session's protected user is an unprivileged one, whom a private temporary
// folder (mode 700, as a per-user one is) keeps out of a simulated Mac made in it: its daemon then
// started, but the tool it ran as that user never reached it.
TEST_F(BuildFolderScripts, TryWalksThroughFromAPrivateTemporaryFolderAndNamesAFailedDrawing) {
    const struct {
        mode_t temporary;
        std::string drawing;
        int status;
        std::string last;
    } cases[] = {
        {0700, "", 0, "try: the application's 4 screens are in %s (kept).\n"},
        {01777, "fails in --render-windows", 1,
         "try: scripts/shots ended with status 1; failed: QuindleBar --render-windows (exit 3); the 3 screens it drew "
         "are in %s (kept).\n"},
    };
    // Side by side on the one build folder, each in a checkout of its own.
    std::vector<fs::path> tops;
    for (size_t i = 0; i < std::size(cases); ++i) {
        tops.push_back(checkout("checkout-" + std::to_string(i)));
        start(tops.back(), "try", {},
              {{"TMPDIR", temporary(cases[i].temporary).string()}, {"STAND_IN_DRAWING", cases[i].drawing}});
    }
    finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("temporary folder " + octal(c.temporary) + ", drawing: " + c.drawing);
        const std::string& said = started[i].said;
        EXPECT_EQ(started[i].status, c.status) << said;
        EXPECT_EQ(said.find("did not start"), std::string::npos) << said;
        std::string last = c.last;
        last.replace(last.find("%s"), 2, (tops[i] / "shots").string());
        ASSERT_GE(said.size(), last.size()) << said;
        EXPECT_EQ(said.substr(said.size() - last.size()), last) << said;
        EXPECT_TRUE(fs::is_empty(box / ("tmp-" + octal(c.temporary)))) << said;
    }
}

// Each script waits while another builds in its folder, says so, and builds once that one is done;
// none holds the folder past its build, though scripts/try draws through scripts/shots after it.
TEST_F(BuildFolderScripts, ScriptsStartedAtOnceOnOneBuildFolderTakeTurnsAndAllFinish) {
    // The folder is held from here first, so that every script meets it held. Closed on exec, as
    // the scripts would otherwise hold it too.
    fs::create_directories(build);
    const int held = ::open((build / ".build-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const fs::path top = checkout("checkout");
    fs::create_directories(box / "out");
    const std::vector<std::string> names = {"try", "shots", "test"};
    start(top, "try", {});
    start(top, "shots", {(box / "out").string()});
    start(top, "test", {});
    const std::string waiting = ": waiting for another script to finish building in " + build.string() + "\n";
    for (size_t i = 0; i < names.size(); ++i) {
        within([&] { return said(i).find(names[i] + waiting) != std::string::npos; });
        EXPECT_NE(said(i).find(names[i] + waiting), std::string::npos) << said(i);
    }
    EXPECT_EQ(box.read("cmake-calls"), "");
    ::close(held);
    finish();

    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE("scripts/" + names[i]);
        const std::string& said = started[i].said;
        EXPECT_EQ(started[i].status, 0) << said;
        EXPECT_EQ(said.find("another cmake is at work"), std::string::npos) << said;
        EXPECT_EQ(said.find("holds the build folder's lock"), std::string::npos) << said;
    }
    EXPECT_NE(started[0].said.find("try: the application's 4 screens are in"), std::string::npos) << started[0].said;
    EXPECT_NE(started[2].said.find("scripts/test: all passed"), std::string::npos) << started[2].said;
}

// Ctrl-C the moment a script's simulated Mac is made, while the Mac's account tools are put on it
// and before its daemon starts: the script still removes it.
TEST_F(BuildFolderScripts, InterruptedOnceItsSimulatedMacIsMadeAScriptRemovesIt) {
    fs::remove(build / "tests/quindle-mac-tools");
    executable("build/tests/quindle-mac-tools", "echo \"installing the account tools into $2\"\nexec sleep 600\n");
    const struct {
        std::string script;
        std::vector<std::string> arguments;
    } cases[] = {{"shots", {(box / "out").string()}}, {"try", {}}, {"try", {"shell"}}};
    const fs::path top = checkout("checkout");
    for (const auto& c : cases) start(top, c.script, c.arguments);
    const std::vector<bool> interrupted = interruptOnceSaid("installing the account tools into");
    finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("scripts/" + cases[i].script + (cases[i].arguments.empty() ? "" : " " + cases[i].arguments[0]));
        EXPECT_TRUE(interrupted[i]) << started[i].said;
        EXPECT_EQ(started[i].status, 128 + SIGINT) << started[i].said;
    }
    std::string left;
    for (const auto& entry : fs::directory_iterator(box / ("tmp-" + octal(01777))))
        left += entry.path().filename().string() + " ";
    EXPECT_EQ(left, "");
}

// Ctrl-C as a build ends well, which the script waited for: the script ends by it too, building
// nothing more, with what it made removed and nothing of its process group left running, once
// the build has wound down. Each build interrupts itself, so that the moment is never missed:
// scripts/shots' build, scripts/try's, and that of the scripts/shots which scripts/try draws
// through.
TEST_F(BuildFolderScripts, InterruptedAsABuildEndsAScriptEndsAndLeavesNothing) {
    const struct {
        std::string what;
        std::string script;
        std::vector<std::string> arguments;
        std::string interrupted;  ///< a target of the build interrupted, and of no other
        std::string pictures;     ///< where the pictures would go, below the sandbox: gone again
    } cases[] = {
        {"scripts/shots", "shots", {(box / "made/pictures").string()}, "QuindleBar_app_tests", "made"},
        {"scripts/try", "try", {}, "QuindleSafari", "checkout-1/shots"},
        {"scripts/try shell", "try", {"shell"}, "QuindleSafari", "checkout-2/shots"},
        {"scripts/try, drawing", "try", {}, "QuindleBar_app_tests", "checkout-3/shots"},
    };
    // Side by side on the one build folder, each in a checkout of its own.
    auto named = [](const std::string& what, size_t i) { return what + "-" + std::to_string(i); };
    for (size_t i = 0; i < std::size(cases); ++i)
        start(checkout(named("checkout", i)), cases[i].script, cases[i].arguments,
              {{"STAND_IN_BUILD_INTERRUPTED", cases[i].interrupted},
               {"STAND_IN_CALLS", (box / named("calls", i)).string()},
               {"STAND_IN_BUILD_ENDS", (box / named("build-ends", i)).string()}});
    auto calls = [&](size_t i) { return box.read(named("calls", i)); };
    // While its build winds down, a script is still there, scripts/try waiting for the
    // scripts/shots it draws through as for its own build. The builds take their turns at the
    // build folder, in any order, each winding down until it is let go.
    std::vector<bool> let(std::size(cases), false);
    for (size_t left = let.size(); left > 0; --left) {
        size_t i = 0;
        ASSERT_TRUE(within([&] {
            for (i = 0; i < let.size(); ++i)
                if (!let[i] && calls(i).ends_with("\ninterrupted\n")) return true;
            return false;
        }));
        auto ended = [&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(started[i].pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid != 0;
        };
        EXPECT_FALSE(within(ended, 300ms)) << cases[i].what << ": " << said(i);
        box.write(named("build-ends", i), "");
        let[i] = true;
    }
    finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string& said = started[i].said;
        EXPECT_EQ(started[i].status, 128 + SIGINT) << said;
        // The interrupted build is the last thing built.
        std::string last = calls(i);
        const std::string after = "\ninterrupted\n";
        EXPECT_TRUE(last.ends_with(after)) << last;
        if (last.ends_with(after)) last.resize(last.size() - after.size());
        last = last.substr(last.rfind('\n') + 1) + " ";
        EXPECT_TRUE(last.starts_with("cmake --build ")) << calls(i);
        EXPECT_NE(last.find(" " + c.interrupted + " "), std::string::npos) << calls(i);
        const pid_t group = started[i].pid;
        const bool emptied = within([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; });
        EXPECT_TRUE(emptied) << said;
        if (!emptied) ::kill(-group, SIGKILL);
        EXPECT_FALSE(fs::exists(box / c.pictures)) << said;
    }
    // Every simulated Mac is removed.
    EXPECT_TRUE(fs::is_empty(box / ("tmp-" + octal(01777))));
}

// The application of `scripts/try bar` and `rehearse` as Qt's platform leaves it when the display
// lets in only those who hold its authority, which the account played for root does not: it says
// so on standard error and aborts. Or it crashes, or it runs and is closed.
constexpr const char* application = R"sh(ulimit -c 0
case "$STAND_IN_APP" in
  closed) exit 0 ;;
  crashes) echo "something went wrong" >&2; kill -SEGV $$ ;;
esac
echo "Authorization required, but no authorization protocol specified" >&2
echo "qt.qpa.xcb: could not connect to display $DISPLAY" >&2
echo "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found." >&2
echo "This application failed to start because no Qt platform plugin could be initialized. Reinstalling the application may fix this problem." >&2
kill -ABRT $$
)sh";

TEST_F(BuildFolderScripts, TryModesWhoseApplicationFailsSayWhyAndHowToGoOnAndFail) {
    executable("build/quindle.app/Contents/MacOS/QuindleBar", application);
    const std::string played =
        ::geteuid() == 0 ? "It runs as tester, the protected user played for you because you are root, and a display that\n"
                           "lets in only those who hold its authority keeps tester out. To go on, run scripts/try %s from\n"
                           "an account of your own rather than as root, or run it so:\n"
                         : "To go on, run scripts/try %s with a display you may use, or run it so:\n";
    const std::string unreachable = "try: QuindleBar could not start (ended by SIGABRT): it could not reach the display :99.\n";
    const struct {
        std::string mode, app;
        int status;
        std::string shown;  ///< what the application said, passed on as it came
        std::string last;   ///< %s: the mode
    } cases[] = {
        {"bar", "unreachable", 1, "could not connect to display :99\n",
         unreachable + played +
             "  QT_QPA_PLATFORM=offscreen scripts/try bar    # shows nothing; scripts/shots draws its screens\n"},
        {"rehearse", "unreachable", 1, "could not connect to display :99\n",
         unreachable + played +
             "  env -u DISPLAY -u WAYLAND_DISPLAY scripts/try rehearse    # walks the wizard in the terminal\n"},
        {"bar", "crashes", 1, "something went wrong\n",
         "try: QuindleBar ended in failure (ended by SIGSEGV); what it said is above.\n"},
        {"rehearse", "closed", 0, "", "ends both.\n"},
    };
    const fs::path top = checkout("checkout");
    for (const auto& c : cases)
        start(top, "try", {c.mode},
              {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"STAND_IN_APP", c.app}});
    finish();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("scripts/try " + c.mode + ", the application " + c.app);
        const std::string& said = started[i].said;
        EXPECT_EQ(started[i].status, c.status) << said;
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
        std::string last = c.last;
        if (const size_t at = last.find("%s"); at != std::string::npos) last.replace(at, 2, c.mode);
        ASSERT_GE(said.size(), last.size()) << said;
        EXPECT_EQ(said.substr(said.size() - last.size()), last) << said;
    }
    EXPECT_TRUE(fs::is_empty(box / ("tmp-" + octal(01777))));
}

}  // namespace
}  // namespace quindle::test
