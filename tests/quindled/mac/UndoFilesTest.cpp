// The daemon's own files put back as they were before a request, without writing them again.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "SimRoot.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/UndoFiles.h"

namespace quindle::test {
namespace {

using UndoFilesTest = SimRoot;

// Every way a request's turn changes a file: replaced, replaced through a reserve piece (a full
// volume), made where there was none, and left alone. Put back, each holds what it held (one that
// was not there is gone); kept, the files of now remain. No second name is left either way.
TEST_F(UndoFilesTest, PutsEveryFileBackWithoutWritingAndKeepsNothingWhenKept) {
    const std::string replaced = at("/Library/quindle/settings.json");
    const std::string reserved = at("/Library/quindle/state/state.json");
    const std::string made = at("/Library/quindle/state/settings.last-good.json");
    const std::string untouched = at("/Library/quindle/other.json");
    const std::string piece = DiskReserve::piece(at(DiskReserve::path), 0);
    for (const bool undone : {true, false}) {
        SCOPED_TRACE(undone ? "undone" : "kept");
        std::filesystem::remove(made);
        put("/Library/quindle/settings.json", "old rules", 0600);
        put("/Library/quindle/state/state.json", "old state", 0600);
        put("/Library/quindle/other.json", "other", 0600);
        ASSERT_TRUE(DiskReserve::make(piece, 1 << 16));
        {
            UndoFiles before({replaced, reserved, made, untouched});
            EXPECT_FALSE(before.moved());
            ASSERT_TRUE(files::replace(replaced, "new rules", 0600));
            ASSERT_TRUE(DiskReserve::writeInto(piece, reserved, "new state", 0600, ::geteuid(), ::getegid()));
            put("/Library/quindle/state/settings.last-good.json", "new copy", 0600);
            EXPECT_TRUE(before.moved());
            if (undone) {
                EXPECT_TRUE(before.putBack());
            }
        }
        EXPECT_EQ(read(replaced), undone ? "old rules" : "new rules");
        EXPECT_EQ(read(reserved), undone ? "old state" : "new state");
        EXPECT_EQ(std::filesystem::exists(made), !undone);
        EXPECT_EQ(read(untouched), "other");
        for (const auto& file : {replaced, reserved, made, untouched})
            EXPECT_FALSE(std::filesystem::exists(file + std::string(UndoFiles::suffix))) << file;
    }
}

// A folder standing at a second name, or at a file's own name, gives way: the undo holds, and
// puts back no folder. A second name that cannot be made at all (the file's folder is a link):
// nothing is put back, so that the caller writes the files anew, and nothing the link leads to
// is touched.
TEST_F(UndoFilesTest, PutsNothingBackWhenAFileHasNoSecondName) {
    const std::string rules = put("/Library/quindle/settings.json", "old rules", 0600);
    const std::string state = put("/Library/quindle/state/state.json", "old state", 0600);
    const std::string note = at("/Library/quindle/state/enforced-note");
    put("/Library/quindle/state/state.json.before/inside", "theirs", 0600);
    put("/Library/quindle/state/enforced-note/inside", "theirs", 0600);
    {
        UndoFiles before({rules, state, note});
        ASSERT_TRUE(files::replace(rules, "new rules", 0600));
        ASSERT_TRUE(files::replace(note, "new note", 0600));
        EXPECT_TRUE(before.putBack());
    }
    EXPECT_EQ(read(rules), "old rules");
    EXPECT_EQ(read(state), "old state");
    EXPECT_FALSE(exists(note)) << "no folder is put back";
    EXPECT_FALSE(exists(state + ".before"));

    Sandbox elsewhere;
    elsewhere.write("state.json", "not the daemon's");
    std::filesystem::rename(at("/Library/quindle/state"), at("/Library/quindle/state-moved"));
    std::filesystem::create_directory_symlink(elsewhere.path(), at("/Library/quindle/state"));
    UndoFiles before({rules, state});
    ASSERT_TRUE(files::replace(rules, "new rules", 0600));
    EXPECT_FALSE(before.putBack());
    EXPECT_EQ(read(rules), "new rules");
    EXPECT_EQ(elsewhere.read("state.json"), "not the daemon's");
}

}  // namespace
}  // namespace quindle::test
