// `quindle recordings`: sudo's recordings below the simulated root, printed oldest first, with
// nothing in them able to steer the reader's terminal.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "LocalCommandFixture.h"

namespace quindle::test {
namespace {

// Each test lays out recording folders, where `log` holds the headers and files such as ttyout,
// stdout and stderr hold the output, then runs the command in this process and compares the
// complete text.
class RecordingsTest : public LocalCommandFixture {
protected:
    RecordingsTest() {
        // This machine's gzip stands in for the Mac's.
        for (const char* gzip : {"/usr/bin/gzip", "/bin/gzip"}) {
            if (!std::filesystem::exists(gzip)) continue;
            std::filesystem::create_directories(root / "usr/bin");
            // Only the first gzip found is linked, since create_symlink would throw on a second.
            // If there is none, no link is made and the compression test skips itself.
            std::filesystem::create_symlink(gzip, root / "usr/bin/gzip");
            break;
        }
    }

    /// Writes a file of the recordings folder.
    void record(const std::string& relative, const std::string& bytes) const {
        root.write("private/var/log/quindle-sudo/" + relative, bytes);
    }

    /// Writes a file of the recordings folder gzip-compressed.
    void recordCompressed(const std::string& relative, const std::string& bytes) const {
        // The uncompressed copy lies outside the recordings folder, so the command can't pick it
        // up.
        auto plain = root.write("plain", bytes);
        auto target = root / "private/var/log/quindle-sudo" / relative;
        // The shell's redirection below creates the file but not its folders.
        std::filesystem::create_directories(target.parent_path());
        std::string command = "'" + (root / "usr/bin/gzip").string() + "' -c '" + plain.string() + "' > '" +
                              target.string() + "'";
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // User id 0 is only handed to the command as a value, so these tests run without root rights.
    LocalRun asRoot() { return run({"recordings"}, 0); }
};

TEST_F(RecordingsTest, OnlyRootMayReadThem) {
    // A readable recording exists, so the refusal can't be mistaken for an empty folder.
    record("00/00/01/log", "1700000000:alice:root\n/\nid\n");
    LocalRun r = run({"recordings"}, 501);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Only an administrator can read the recordings: sudo quindle recordings\n");
}

TEST_F(RecordingsTest, NothingRecordedSaysSo) {
    EXPECT_EQ(asRoot().out, "No recordings yet.\n");
    // Files other than `log` don't make a recording, even inside a folder shaped like one.
    record("00/00/01/log.json", "{}");
    record("00/00/01/catalog", "x");
    LocalRun r = asRoot();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No recordings yet.\n");
}

TEST_F(RecordingsTest, RecordingsPrintOldestFirstWithTheirHeaders) {
    // The lines are time and names, folder, then command. The fraction of the second is dropped:
    // 1700000100 prints as 22:15:00, 100 seconds after 22:13:20. This one is written first but
    // must print second.
    record("00/00/02/log", "1700000100.123456:alice:root:/dev/ttys001\n/Users/alice\n/usr/bin/id -u\n");
    record("00/00/02/ttyout", "0\n");
    // Without a target user the "as" part is left out, and without a third line so is "ran:".
    record("00/00/01/log", "1700000000:bob\n/tmp");
    // Carriage returns and the blank line between the two words disappear from the printout.
    record("00/00/01/stdout", "one\r\n\r\ntwo\n");
    record("00/00/01/stderr", "warning\n");
    record("00/00/01/log.json", "{\"ignored\":true}");
    record("log", "1700000200:carol:root");  // a log lying directly in the folder counts
    record("00/00/03/log/ttyout", "a folder named log is no recording");
    // A log that isn't valid UTF-8 is passed over without a trace in the output.
    record("00/00/04/log", std::string("\xff\xfe not UTF-8\n"));

    LocalRun r = asRoot();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "=== 2023-11-14 22:13:20  \n"
              "    in:  /tmp\n"
              "    | one\n"
              "    | two\n"
              "    | warning\n"
              "\n"
              "=== 2023-11-14 22:15:00  alice as root\n"
              "    in:  /Users/alice\n"
              "    ran: /usr/bin/id -u\n"
              "    | 0\n"
              "\n"
              "=== 2023-11-14 22:16:40  carol as root\n"
              "\n");
}

TEST_F(RecordingsTest, AMalformedFirstLineStartsIn1970) {
    // An empty, non-numeric or overflowing time counts as 0. Showing that as 01:00 while
    // 1700000000 prints at its UTC hour fits British time, which was an hour ahead throughout
    // 1970. The newline here starts an empty second line, hence the bare "in:"; the third log has
    // none and prints no "in:".
    record("00/00/01/log", "::\n");
    record("00/00/02/log", "soon:alice:root\n");
    record("00/00/03/log", "99999999999999999999999:alice:root");
    EXPECT_EQ(asRoot().out,
              "=== 1970-01-01 01:00:00  \n    in:  \n\n"
              "=== 1970-01-01 01:00:00  alice as root\n    in:  \n\n"
              "=== 1970-01-01 01:00:00  alice as root\n\n");
}

TEST_F(RecordingsTest, CompressedStreamsAreDecompressedAndDamagedOnesSkipped) {
    if (!std::filesystem::exists(root / "usr/bin/gzip")) GTEST_SKIP() << "no gzip on this machine";
    record("00/00/01/log", "1700000000:alice:root\n/\nls\n");
    recordCompressed("00/00/01/ttyout", "first\r\nsecond\r\n");
    record("00/00/01/stdout", "");
    record("00/00/02/log", "1700000000:alice:root\n/\nls\n");
    // The first two bytes are gzip's signature, so this is taken as compressed and fails to
    // unpack. Only this stream is lost; the stderr beside it still prints.
    record("00/00/02/ttyout", std::string("\x1f\x8b broken beyond repair"));
    record("00/00/02/stderr", "after the damage\n");
    EXPECT_EQ(asRoot().out,
              "=== 2023-11-14 22:13:20  alice as root\n    in:  /\n    ran: ls\n    | first\n    | second\n\n"
              "=== 2023-11-14 22:13:20  alice as root\n    in:  /\n    ran: ls\n    | after the damage\n\n");
}

TEST_F(RecordingsTest, TerminalSequencesAreShownNotObeyed) {
    // These sequences move the cursor up and erase a line, which would hide the command from the
    // reader if they reached the terminal.
    record("00/00/01/log", "1700000000:alice:root\n/\nrm -rf x\x1b[1A\x1b[2K\n");
    record("00/00/01/ttyout",
           "visible\x1b[1A\x1b[2Kgone?\x7f\tkept tab\x07\n"
           "eight-bit \xc2\x9b" "2J \xc3\xa9t\xc3\xa9\n");
    // Control bytes become caret notation: escape is ^[, delete ^? and bell ^G, while tab stays.
    // The bytes C2 9B encode the one-character form of escape plus bracket and print as M-^[, but
    // the accented letters, also two bytes each, are kept.
    EXPECT_EQ(asRoot().out,
              "=== 2023-11-14 22:13:20  alice as root\n"
              "    in:  /\n"
              "    ran: rm -rf x^[[1A^[[2K\n"
              "    | visible^[[1A^[[2Kgone?^?\tkept tab^G\n"
              "    | eight-bit M-^[2J \xc3\xa9t\xc3\xa9\n"
              "\n");
}

}  // namespace
}  // namespace quindle::test
