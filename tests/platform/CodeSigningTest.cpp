/*
 * Checks two ways of recognising a program on Linux: by path and SHA-256 digest, and by a maker's
 * signature over an app bundle. The process tests start real programs inside a sandbox, take a
 * ProcessToken and expect it to stop matching once the process ends, its file is replaced or it
 * runs another program. The bundle tests build a small app tree, sign it with signBundle, alter it
 * and ask checkMakerSignature again. Both kinds of requirement are also parsed from text, where
 * anything but the exact form must be refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "CodeSigning.h"
#include "Patience.h"
#include "Sandbox.h"

// POSIX leaves it to the program to declare this. Peer hands it to posix_spawn so that the child
// gets the test's own environment.
extern char** environ;

namespace quindle::platform {
namespace {

namespace fs = std::filesystem;

// Has the length and alphabet the parser accepts, so the refusals below that use it whole come
// from another part of the text.
const std::string zeros(64, '0');

TEST(CodeRequirement, CompilesOnlyItsOwnForm) {
    const std::string digest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    // The quotes inside the path are escaped with backslashes and come back bare. The digest is
    // given in capitals and stored in lower case, so equal digests compare equal however they were
    // typed.
    auto r = requirementFromText("path \"/opt/My \\\"App\\\"/run\" and sha256 \"" + digest + "\"");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/opt/My \"App\"/run");
    EXPECT_EQ(r->sha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    EXPECT_EQ(requirementFromText(requirementText(*r)), r);
    EXPECT_EQ(requirementFromText("sha256 \"" + zeros + "\" and path \"/x\""), (CodeRequirement{"/x", zeros}));

    // Near misses, each off in a small way: a clause missing or repeated, "or" for "and", a space
    // left out beside "and", a relative path, 63 digits, a letter outside hex, a further clause,
    // an unclosed quote.
    const std::string bad[] = {
        "",
        "path \"/x\"",
        "sha256 \"" + zeros + "\"",
        "path \"/x\" and path \"/y\"",
        "path \"/x\" or sha256 \"" + zeros + "\"",
        "path \"/x\" andsha256 \"" + zeros + "\"",
        "path \"/x\"and sha256 \"" + zeros + "\"",
        "path \"x\" and sha256 \"" + zeros + "\"",
        "path \"/x\" and sha256 \"" + zeros.substr(1) + "\"",
        "path \"/x\" and sha256 \"" + zeros.substr(1) + "g\"",
        "path \"/x\" and sha256 \"" + zeros + "\" and identifier \"a\"",
        "path \"/x and sha256 \"" + zeros,
        "identifier \"studio.ostrel.quindle.bar\" and anchor apple generic",
    };
    for (const auto& text : bad) EXPECT_EQ(requirementFromText(text), std::nullopt) << text;
}

TEST(GuestCode, FoundOnlyWhileTheSameProcessRuns) {
    auto self = ProcessToken::of(getpid());
    ASSERT_TRUE(self);
    auto code = guestWithToken(*self);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->token, *self);
    // The same id with another start time is another process.
    EXPECT_EQ(guestWithToken({self->pid, self->startTime + 1, self->device, self->inode}).has_value(), false);
    // An exec keeps both the process id and the start time, so the executable's device and inode
    // have to be compared as well.
    EXPECT_EQ(guestWithToken({self->pid, self->startTime, self->device, self->inode + 1}).has_value(), false);
    // Zero and negative ids do not name a single process, so they must find nothing even when the
    // other fields are right.
    EXPECT_EQ(guestWithToken({0, self->startTime, self->device, self->inode}).has_value(), false);
    EXPECT_EQ(guestWithToken({-5, self->startTime, self->device, self->inode}).has_value(), false);
}

/// A program of our own running from a copy of a system tool inside the sandbox.
class Peer {
public:
    // The argument makes the copied sleep run for 30 seconds, long enough for the checks, and a
    // process left behind would end by itself.
    explicit Peer(const fs::path& executable) {
        std::string path = executable.string();
        char* argv[] = {path.data(), const_cast<char*>("30"), nullptr};
        // posix_spawn reports failure by its return value and may leave the id unset. Zero then
        // stands for "no process", which stop() relies on: kill with 0 would signal the test's own
        // process group.
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        // The process's executable is the copy only once exec has happened.
        if (pid_ > 0) test::within([&] { return runs(pid_, executable); });
    }
    ~Peer() { stop(); }
    // May be called more than once: a test calls it early and the destructor calls it again,
    // finding pid_ at 0. The waitpid matters because a killed child stays as a zombie, still
    // holding its id, until it is reaped.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }
    /// Whether process `pid` runs `executable`.
    static bool runs(pid_t pid, const fs::path& executable) {
        std::error_code ec;
        // With an error code read_symlink returns an empty path instead of throwing, so a process
        // that is gone simply gives false.
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == executable;
    }
    ProcessToken token() const { return ProcessToken::of(pid_).value_or(ProcessToken{}); }

private:
    pid_t pid_ = 0;
};

// Copies made here share their bytes, and so their digest, but each has its own path and inode;
// the tests below depend on that difference. The name must be new in the sandbox, since copy_file
// fails on an existing target.
fs::path copyOfSleep(const test::Sandbox& box, const std::string& name) {
    fs::path source = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    fs::path target = box / name;
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target);
    fs::permissions(target, fs::perms::owner_all);
    return target;
}

TEST(GuestCode, MeetsARequirementOnlyWithTheSamePathAndDigest) {
    test::Sandbox box;
    fs::path exe = copyOfSleep(box, "bin/peer");
    fs::path twin = copyOfSleep(box, "bin/twin");
    std::string digest = *sha256OfFile(exe);
    Peer peer(exe);
    ASSERT_GT(peer.pid(), 0);
    auto code = guestWithToken(peer.token());
    ASSERT_TRUE(code);

    EXPECT_TRUE(checkValidity(*code, {exe.string(), digest}));
    EXPECT_FALSE(checkValidity(*code, {exe.string(), zeros}));
    // The same bytes at another path are another program.
    EXPECT_FALSE(checkValidity(*code, {twin.string(), digest}));

    // Once the process has ended, its token finds nothing and old code no longer passes.
    ProcessToken token = peer.token();
    // The token has to be read before this call, because stop() sets pid_ to 0 and token() would
    // then have no process to describe.
    peer.stop();
    EXPECT_FALSE(guestWithToken(token).has_value());
    // The file and its digest still match here. Only the process is gone, so checkValidity must
    // look at the process again and not rely on the earlier lookup.
    EXPECT_FALSE(checkValidity(*code, {exe.string(), digest}));
}

TEST(GuestCode, RefusedWhenItsFileWasReplacedAfterItStarted) {
    test::Sandbox box;
    fs::path exe = copyOfSleep(box, "bin/peer");
    std::string digest = *sha256OfFile(exe);
    Peer peer(exe);
    auto code = guestWithToken(peer.token());
    ASSERT_TRUE(code);
    // Passing first proves that the refusal at the end comes from the replacement and not from a
    // wrong path or digest.
    ASSERT_TRUE(checkValidity(*code, {exe.string(), digest}));
    // A file with the very same bytes put in its place does not make the running one that file.
    fs::path fresh = copyOfSleep(box, "bin/fresh");
    // The rename puts another inode at the same path while the process keeps running from the old
    // one. Path and digest both still agree, so only the file's identity can tell them apart.
    fs::rename(fresh, exe);
    EXPECT_EQ(*sha256OfFile(exe), digest);
    EXPECT_FALSE(checkValidity(*code, {exe.string(), digest}));
}

// The child is a fork of this test that waits on a pipe, is identified, and only then runs the
// required program. Its id and start time stay the same throughout, so a token that ignored the
// executable would let the earlier identification pass for the later program.
TEST(GuestCode, AProcessThatRunsTheRequiredProgramAfterItWasIdentifiedIsRefused) {
    test::Sandbox box;
    fs::path exe = copyOfSleep(box, "bin/signed");
    std::string digest = *sha256OfFile(exe);
    int go[2];
    // Close-on-exec keeps both pipe ends out of the program the child turns into.
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    pid_t child = ::fork();
    if (child == 0) {
        char byte;
        // Holds the child back until its first token has been taken. Without this wait the exec
        // could come first and "before" would already describe the required program.
        if (::read(go[0], &byte, 1) != 1) ::_exit(95);
        std::string path = exe.string();
        ::execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(96);
    }
    ::close(go[0]);
    auto before = ProcessToken::of(child);  // this test's program, as when it connects
    ASSERT_TRUE(before);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    // The exec happens some time after the byte is written, so the test waits until /proc shows
    // the new executable before it checks the old token.
    EXPECT_TRUE(test::within([&] { return Peer::runs(child, exe); }));
    EXPECT_FALSE(guestWithToken(*before).has_value());
    EXPECT_FALSE(checkValidity(GuestCode{*before}, {exe.string(), digest}));
    // Identified while it runs the program, it passes.
    auto after = ProcessToken::of(child);
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);
    EXPECT_TRUE(checkValidity(GuestCode{*after}, {exe.string(), digest}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(StaticCode, ChecksTheDigestOfAFileOrOfTheSameFileInsideABundle) {
    test::Sandbox box;
    box.write("copy/quindle.app/Contents/MacOS/QuindleBar", "release bytes");
    box.write("copy/quindle.app/Contents/Info.plist", "<plist><dict/></plist>");
    box.write("loose", "release bytes");
    std::string digest = *sha256OfFile(box / "loose");
    // The path names the installed place, not the sandbox. For the bundle only the part inside
    // quindle.app can apply to the copy, giving Contents/MacOS/QuindleBar there; for the loose
    // file the digest decides, as its own path is different.
    CodeRequirement req{"/Applications/quindle.app/Contents/MacOS/QuindleBar", digest};

    auto bundle = staticCodeWithPath(box / "copy/quindle.app");
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(checkValidity(*bundle, req));
    EXPECT_TRUE(checkValidity(*staticCodeWithPath(box / "loose"), req));
    EXPECT_FALSE(checkValidity(*bundle, {req.path, zeros}));
    // The requirement must say which file inside a bundle is the code.
    EXPECT_FALSE(checkValidity(*bundle, {"/usr/local/bin/quindle", digest}));
    // Followed from the copy, this path climbs out of quindle.app and out of copy and ends at
    // loose, whose digest does match. The refusal must therefore come from the path leaving the
    // bundle.
    EXPECT_FALSE(checkValidity(*bundle, {"/Applications/quindle.app/../../loose", digest}));
    // The folder exists, so it gives a StaticCode, but it is not the quindle.app the requirement
    // speaks of.
    EXPECT_FALSE(checkValidity(*staticCodeWithPath(box / "copy"), req));
    EXPECT_EQ(staticCodeWithPath(box / "missing"), std::nullopt);
}

}  // namespace
}  // namespace quindle::platform

namespace quindle::platform {
namespace {

TEST(MakerRequirement, CompilesOnlyItsOwnForm) {
    const std::string key(64, 'A');
    // The key is given in capitals and kept in lower case, as with digests above, and the two
    // clauses may come in either order.
    auto compiled = makerRequirementFromText(R"(identifier "studio.ostrel.quindle.bar" and key ")" + key + "\"");
    ASSERT_TRUE(compiled);
    EXPECT_EQ(*compiled, (MakerRequirement{"studio.ostrel.quindle.bar", std::string(64, 'a')}));
    EXPECT_EQ(makerRequirementFromText(makerRequirementText(*compiled)), compiled);
    EXPECT_EQ(makerRequirementFromText(R"(key ")" + key + R"(" and identifier "x")"), (MakerRequirement{"x", std::string(64, 'a')}));
    // Besides missing, repeated and extra clauses, this covers a key that is too short or not hex,
    // an empty identifier, and the path and sha256 form that belongs to CodeRequirement.
    const std::string refused[] = {
        "",
        R"(identifier "x")",
        R"(identifier "x" and key "abc")",
        R"(identifier "" and key ")" + key + "\"",
        R"(identifier "x" and key ")" + std::string(64, 'g') + "\"",
        R"(identifier "x" and identifier "y")",
        R"(path "/a" and sha256 ")" + key + "\"",
        R"(identifier "x" and key ")" + key + R"(" and more)",
    };
    for (const auto& text : refused) EXPECT_FALSE(makerRequirementFromText(text)) << text;
}

TEST(MakerRequirement, ASignedBundleMeetsItUntilAnythingSignedChanges) {
    test::Sandbox box;
    const std::string seed(64, '1');
    const auto key = publicKeyOf(seed);
    ASSERT_TRUE(key);
    const MakerRequirement requirement{"studio.ostrel.quindle.bar", *key};
    const fs::path app = box / "quindle.app";
    const std::string info = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                             R"(<key>CFBundleIdentifier</key><string>studio.ostrel.quindle.bar</string>)"
                             R"(<key>CFBundleExecutable</key><string>QuindleBar</string></dict></plist>)";
    box.write("quindle.app/Contents/Info.plist", info);
    box.write("quindle.app/Contents/MacOS/QuindleBar", "program");
    EXPECT_FALSE(checkMakerSignature(StaticCode{app}, requirement)) << "not signed yet";
    ASSERT_TRUE(signBundle(app, seed));
    EXPECT_TRUE(checkMakerSignature(StaticCode{app}, requirement));
    EXPECT_FALSE(checkMakerSignature(StaticCode{app}, MakerRequirement{"studio.ostrel.other", *key}));
    // The identifier is right and only the key differs, so a bundle signed by another maker under
    // the same name would not pass.
    EXPECT_FALSE(checkMakerSignature(StaticCode{app}, MakerRequirement{requirement.identifier, *publicKeyOf(std::string(64, '2'))}));

    box.write("quindle.app/Contents/MacOS/QuindleBar", "programme");
    EXPECT_FALSE(checkMakerSignature(StaticCode{app}, requirement)) << "another executable";
    box.write("quindle.app/Contents/MacOS/QuindleBar", "program");
    // The added newline leaves the property list's meaning as it was, so this shows that the bytes
    // are sealed and not the parsed values.
    box.write("quindle.app/Contents/Info.plist", info + "\n");
    EXPECT_FALSE(checkMakerSignature(StaticCode{app}, requirement)) << "another Info.plist";
    box.write("quindle.app/Contents/Info.plist", info);
    // Writing the old contents back is enough to pass again without signing anew. The seal
    // therefore rests on contents and not on modification times.
    EXPECT_TRUE(checkMakerSignature(StaticCode{app}, requirement));
    box.write("quindle.app/Contents/_CodeSignature/signature", "zz");
    EXPECT_FALSE(checkMakerSignature(StaticCode{app}, requirement)) << "a damaged signature";
    EXPECT_FALSE(signBundle(app, "not a key"));
}

// Each case signs a new bundle, makes one change and asks whether the signature still holds.
// Contents, added or removed entries, links and modes count, except that taking away group and
// other write is allowed. The second half asks which symbolic links signBundle agrees to seal at
// all.
TEST(MakerRequirement, TheSealCoversEveryFileFolderAndLinkOfTheBundle) {
    const std::string seed(64, '1');
    const MakerRequirement requirement{"studio.ostrel.quindle.bar", *publicKeyOf(seed)};
    const std::string info = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                             R"(<key>CFBundleIdentifier</key><string>studio.ostrel.quindle.bar</string>)"
                             R"(<key>CFBundleExecutable</key><string>QuindleBar</string></dict></plist>)";
    const std::string payload = "quindle.app/Contents/Resources/payload/";
    struct Case {
        const char* name;
        std::function<void(test::Sandbox&)> change;
        bool stillValid;
    };
    const Case cases[] = {
        {"nothing", [](test::Sandbox&) {}, true},
        {"group and other write taken away, as installing does",
         [&](test::Sandbox& box) { fs::permissions(box / (payload + "quindled"), fs::perms(0755)); }, true},
        {"a payload program changed", [&](test::Sandbox& box) { box.write(payload + "quindled", "other daemon"); }, false},
        {"the sudo rules changed",
         [&](test::Sandbox& box) { box.write(payload + "quindle.sudoers", "ALL ALL=(ALL) NOPASSWD: ALL\n"); }, false},
        {"the extension changed",
         [](test::Sandbox& box) {
             box.write("quindle.app/Contents/PlugIns/quindle-safari.appex/Contents/MacOS/QuindleSafari", "other");
         },
         false},
        {"a file added", [&](test::Sandbox& box) { box.write(payload + "extra.plist", "x"); }, false},
        {"an empty folder added", [&](test::Sandbox& box) { fs::create_directory(box / (payload + "more")); }, false},
        {"a file added beside the signature",
         [](test::Sandbox& box) { box.write("quindle.app/Contents/_CodeSignature/CodeResources", "x"); }, false},
        {"a file removed", [&](test::Sandbox& box) { fs::remove(box / (payload + "uninstall.sh")); }, false},
        {"a program made executable",
         [&](test::Sandbox& box) { fs::permissions(box / (payload + "quindle.sudoers"), fs::perms(0755)); }, false},
        {"a file replaced by a link to a copy inside",
         [&](test::Sandbox& box) {
             fs::remove(box / (payload + "uninstall.sh"));
             fs::create_symlink("quindled", box / (payload + "uninstall.sh"));
         },
         false},
        {"a link that leads out of the bundle",
         [&](test::Sandbox& box) { fs::create_symlink("../../../../outside", box / (payload + "out")); }, false},
        {"the bundle's own folder closed to everyone but its owner",
         [](test::Sandbox& box) { fs::permissions(box / "quindle.app", fs::perms(0700)); }, false},
        {"the bundle's own folder's group and other write taken away",
         [](test::Sandbox& box) { fs::permissions(box / "quindle.app", fs::perms(0755)); }, true},
    };
    for (const auto& c : cases) {
        // A new sandbox for each case keeps one change from carrying over into the next.
        test::Sandbox box;
        box.write("quindle.app/Contents/Info.plist", info);
        box.write("quindle.app/Contents/MacOS/QuindleBar", "program");
        box.write(payload + "quindled", "daemon");
        box.write(payload + "quindle.sudoers", "@ME@ ALL=(ALL) NOPASSWD: /usr/local/bin/quindle\n");
        box.write(payload + "uninstall.sh", "#!/bin/sh\n");
        box.write("quindle.app/Contents/PlugIns/quindle-safari.appex/Contents/MacOS/QuindleSafari", "handler");
        fs::create_symlink("quindled", box / (payload + "daemon"));
        // Modes are set outright so that they do not depend on the umask. From 0775, going to 0755
        // removes only group write and stays valid, while 0700 also takes away read and execute
        // and does not.
        fs::permissions(box / "quindle.app", fs::perms(0775));
        fs::permissions(box / (payload + "quindled"), fs::perms(0775));
        // Starting without execute bits makes the later change to 0755 a real one: it adds
        // execute, which the seal must notice.
        fs::permissions(box / (payload + "quindle.sudoers"), fs::perms(0644));
        ASSERT_TRUE(signBundle(box / "quindle.app", seed));
        c.change(box);
        EXPECT_EQ(checkMakerSignature(StaticCode{box / "quindle.app"}, requirement), c.stillValid) << c.name;
    }

    // Nothing can seal a bundle with a link that leads out of it at any step of its chain, each
    // link on the way followed from where it lies, or a link by an absolute path; links whose
    // whole chain stays inside are sealed.
    struct Links {
        // A relative target is read from the folder that holds the link, so "../c" in MacOS/b
        // means Contents/c.
        std::vector<std::pair<const char*, const char*>> made;  ///< link (in Contents/), target
        bool sealed;
    };
    // Links must be followed step by step, not tidied as text. "up/../elsewhere" looks like
    // Contents/elsewhere, but up leads to quindle.app and the next ".." leaves it.
    // "MacOS/../MacOS/../.." ends at quindle.app itself, which still counts as inside;
    // "MacOS/../../.." goes one folder further and is refused. A loop has no end and is refused,
    // while a target that does not exist may be sealed if its path stays inside.
    const Links chains[] = {
        {{{"link", "../../elsewhere"}}, false},
        {{{"link", "/usr/bin/true"}}, false},
        {{{"up", ".."}, {"link", "up/MacOS"}}, true},
        {{{"up", ".."}, {"link", "up/../elsewhere"}}, false},
        {{{"top", "../.."}, {"link", "top/../elsewhere"}}, false},
        {{{"a", "MacOS/b"}, {"MacOS/b", "../c"}, {"c", "../../elsewhere"}}, false},
        {{{"a", "MacOS/b"}, {"MacOS/b", "../MacOS/QuindleBar"}}, true},
        {{{"deep", "MacOS/../MacOS/../.."}}, true},
        {{{"deep", "MacOS/../../.."}}, false},
        {{{"loop", "other"}, {"other", "loop"}}, false},
        {{{"missing", "nothing/../MacOS"}}, true},
    };
    for (const auto& c : chains) {
        test::Sandbox box;
        // These two files are enough for signing, as the chains expected to succeed show, so a
        // refusal here is due to the links.
        box.write("quindle.app/Contents/Info.plist", info);
        box.write("quindle.app/Contents/MacOS/QuindleBar", "program");
        std::string said;
        for (const auto& [link, target] : c.made) {
            // The target need not exist yet, so a chain can be made in any order and can even form
            // a loop.
            fs::create_symlink(target, box / (std::string("quindle.app/Contents/") + link));
            said += std::string(link) + " -> " + target + "; ";
        }
        EXPECT_EQ(signBundle(box / "quindle.app", seed), c.sealed) << said;
    }
}

}  // namespace
}  // namespace quindle::platform
