// scripts/check-includes, run on the real checkout and on a small tree of its own whose libraries
// declare their order in CMakeLists.txt files as the real ones do: each wrong include planted in
// that tree fails the check and is named, and the tree as made passes.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

// Runs the include checker as a child process on a source tree and judges it by its exit status
// and by what it printed. One test gives it the tree these tests belong to. The other writes a
// small tree into a fresh sandbox for each case, lays that case's files over it and runs the
// checker there. The expected messages quote paths and line numbers of the small tree, so moving
// an include in it changes what the cases must expect.
const fs::path checkout = fs::weakly_canonical(fs::path(standinsDir()) / "../..");

// The status stays -1 unless the command ran and exited by itself, and no test here expects -1, so
// a run that never happened cannot pass.
struct Outcome {
    int status = -1;
    std::string said;
};

// The command goes through the shell, so the single quotes keep a path with spaces one word.
// Standard error is merged in because the pipe carries only standard output.
Outcome check(const fs::path& tree) {
    const std::string command = "'" + (checkout / "scripts/check-includes").string() + "' '" + tree.string() + "' 2>&1";
    Outcome run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.said.append(buffer, got);
    // The output is read to its end first: a child still writing could block on a full pipe or be
    // ended by writing to a closed one. Closing then waits for it and gives a wait status, from
    // which the exit code has to be unpacked.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/// A library in the style of the tool's and the daemon's folders: an include root of the folder
/// above ("low/A.h") unless `ownRoot`, and the links it declares.
std::string library(const std::string& name, const std::string& links, bool ownRoot = false) {
    // For "low" linking "quindle::plat" this declares fixture_low with the include root
    // src/low/.., so src/low/A.h is named "low/A.h". Others link it by its alias, quindle::low.
    // The links are pasted in as they are, so several are separated by spaces.
    return "# A library.\nadd_library(fixture_" + name + " STATIC)\n" +
           "target_include_directories(fixture_" + name + " PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}" +
           (ownRoot ? "" : "/..") + ")\n" + "target_link_libraries(fixture_" + name + " PUBLIC " + links +
           " PRIVATE quindle::warnings)\n" + "add_library(quindle::" + name + " ALIAS fixture_" + name + ")\n";
}

/// top -> mid -> low -> plat (included without a folder), and a core of three folders, each held
/// to the folders it names itself: engine -> rules -> base.
void makeTree(const Sandbox& box) {
    box.write("src/plat/CMakeLists.txt", library("plat", "Threads::Threads", true));
    box.write("src/plat/Pasteboard.h", "#pragma once\n");
    box.write("src/plat/Pasteboard.cpp", "#include \"Pasteboard.h\"\n#include <string>\n");
    box.write("src/low/CMakeLists.txt", library("low", "quindle::plat"));
    box.write("src/low/A.h", "#pragma once\n#include \"low/B.h\"\n");
    // Quoted without a folder because plat is made with its own folder as include root.
    box.write("src/low/A.cpp", "#include \"low/A.h\"\n#include \"Pasteboard.h\"\n");
    box.write("src/low/B.h", "#pragma once\n#include \"low/C.h\"\n");
    box.write("src/low/C.h", "#pragma once\n");
    // The headers run A -> B -> C and stop here. A case closes the circle from this source file,
    // since the checker counts C.h and C.cpp as one unit, src/low/C.
    box.write("src/low/C.cpp", "#include \"low/C.h\"\n");
    box.write("src/mid/CMakeLists.txt", library("mid", "quindle::low"));
    box.write("src/mid/M.h", "#pragma once\n#include \"low/A.h\"\n");
    box.write("src/mid/M.cpp", "#include \"mid/M.h\"\n");
    box.write("src/top/CMakeLists.txt", library("top", "quindle::mid"));
    box.write("src/top/T.h", "#pragma once\n");
    // top links only mid, yet low and plat may be used here: the links are public, so they carry
    // on from mid to low to plat.
    box.write("src/top/T.cpp", "#include \"top/T.h\"\n#include \"mid/M.h\"\n#include \"low/C.h\"\n#include \"Pasteboard.h\"\n");
    // This folder only bundles the three below it and holds no code itself; a case adds a loose
    // source file to break that.
    box.write("src/core/CMakeLists.txt",
              "add_library(fixture_core INTERFACE)\n"
              "target_link_libraries(fixture_core INTERFACE quindle::base quindle::rules quindle::engine)\n"
              "add_library(quindle::core ALIAS fixture_core)\n");
    box.write("src/core/base/CMakeLists.txt", "quindle_core_library(base)\n");
    box.write("src/core/base/Json.h", "#pragma once\n");
    box.write("src/core/rules/CMakeLists.txt", "quindle_core_library(rules DEPENDS quindle::base)\n");
    box.write("src/core/rules/Settings.h", "#pragma once\n#include \"base/Json.h\"\n");
    // Only rules is named, so engine may not include base directly although rules brings it in.
    // This is stricter than for the other libraries, where links carry on.
    box.write("src/core/engine/CMakeLists.txt", "quindle_core_library(engine DEPENDS quindle::rules)\n");
    box.write("src/core/engine/Engine.h", "#pragma once\n#include \"rules/Settings.h\"\n");
    box.write("src/core/engine/Engine.cpp", "#include \"engine/Engine.h\"\n");
    box.write("src/tool/Main.cpp", "#include \"engine/Engine.h\"\n#include \"base/Json.h\"\n#include \"top/T.h\"\n");
    box.write("src/tool/CMakeLists.txt", library("tool", "quindle::core quindle::top", true));
}

TEST(CheckIncludes, TheCheckoutPasses) {
    const Outcome run = check(checkout);
    EXPECT_EQ(run.status, 0) << run.said;
}

TEST(CheckIncludes, EachPlantedFaultFailsAndIsNamed) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  ///< written over the tree
        std::string said;  ///< empty: the check passes
    };
    // The two folder circles also widen a library's links, so that the planted include is allowed
    // and the circle is what remains to report. In the second of them no files form a circle:
    // mid/N includes top/T, which includes mid/M, and nothing leads back to N.
    const std::vector<Case> cases = {
        {"the tree as made", {}, ""},
        {"three files in a circle",
         {{"src/low/C.cpp", "#include \"low/C.h\"\n#include \"low/A.h\"\n"}},
         "files include each other in a circle: src/low/A -> src/low/B -> src/low/C -> src/low/A "
         "(src/low/A.h:2, src/low/B.h:2, src/low/C.cpp:2)"},
        {"a circle of files across two folders, which circle too",
         {{"src/low/CMakeLists.txt", library("low", "quindle::plat quindle::mid")},
          {"src/low/C.cpp", "#include \"low/C.h\"\n#include \"mid/M.h\"\n"}},
         "folders include each other in a circle: src/low -> src/mid -> src/low (src/low/C.cpp:2, src/mid/M.h:2)"},
        {"two folders in a circle through different files",
         {{"src/mid/CMakeLists.txt", library("mid", "quindle::low quindle::top")},
          {"src/mid/N.cpp", "#include \"top/T.h\"\n"}},
         "folders include each other in a circle: src/mid -> src/top -> src/mid (src/mid/N.cpp:1, src/top/T.cpp:2)"},
        {"a folder reaching up",
         {{"src/mid/M.cpp", "#include \"mid/M.h\"\n#include \"top/T.h\"\n"}},
         "src/mid/M.cpp:2: includes top/T.h of src/top, but src/mid does not link quindle::top"},
        {"a folder reaching a library it does not link, included without a folder",
         {{"src/plat/Other.cpp", "#include \"Main.h\"\n"}, {"src/tool/Main.h", "#pragma once\n"}},
         "src/plat/Other.cpp:1: includes Main.h of src/tool, but src/plat does not link quindle::tool"},
        {"a core folder using a folder it reaches but does not name",
         {{"src/core/engine/Engine.cpp", "#include \"engine/Engine.h\"\n#include \"base/Json.h\"\n"}},
         "src/core/engine/Engine.cpp:2: includes base/Json.h of src/core/base, but src/core/engine does not "
         "link quindle::base"},
        {"a folder reaching up, naming the header in angle brackets",
         {{"src/mid/M.cpp", "#include \"mid/M.h\"\n#include <top/T.h>\n"}},
         "src/mid/M.cpp:2: includes top/T.h of src/top, but src/mid does not link quindle::top"},
        {"a header the folder may use, named in angle brackets",
         {{"src/top/T.cpp", "#include \"top/T.h\"\n#include <mid/M.h>\n"}},
         "src/top/T.cpp:2: includes <mid/M.h>, a header of src/mid, in angle brackets"},
        {"angle brackets are not looked for beside the file: a system header of the same name passes",
         {{"src/low/A.cpp", "#include \"low/A.h\"\n#include <B.h>\n"}},
         ""},
        {"a header of the own folder without its folder",
         {{"src/low/A.cpp", "#include \"A.h\"\n"}},
         "src/low/A.cpp:1: includes A.h, named \"low/A.h\" from its include root"},
        {"a header named through the folder above",
         {{"src/mid/M.cpp", "#include \"mid/M.h\"\n#include \"../low/C.h\"\n"}},
         "src/mid/M.cpp:2: includes ../low/C.h, named \"low/C.h\" from its include root"},
        {"code outside every library",
         {{"src/core/Loose.cpp", "int loose;\n"}},
         "src/core holds code but builds no library of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case keeps one planted fault from showing up in the next.
        Sandbox box;
        makeTree(box);
        for (const auto& [name, text] : c.files) box.write(name, text);
        const Outcome run = check(box.path());
        if (c.said.empty()) {
            EXPECT_EQ(run.status, 0) << run.said;
        } else {
            // Exactly 1, not just any failure: a shell that cannot find the script exits with 127,
            // which must not count as a fault found.
            EXPECT_EQ(run.status, 1) << run.said;
            // The text is searched for within the output, so a case still passes when its fault
            // draws further complaints.
            EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
        }
    }
}

}  // namespace
}  // namespace quindle::test
