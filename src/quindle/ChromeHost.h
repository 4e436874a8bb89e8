#pragma once
// Chrome's native-messaging host: Chrome starts `quindle chrome-extension://<id>/` and talks to
// it over standard input and output in frames of a 4-byte native-order length and one JSON text.
//
//   > {"op":"snapshot"}                 < {"type":"snapshot","snapshot":<the daemon's text>}
//   > {"op":"open","set":"news","reason":"a report"}   < {"type":"reply","ok":true,"text":"..."}
//   > {"op":"why","host":" Example.COM "}            < {"type":"why","why":<the daemon's text>}
//   > {}                                 < {"type":"error","text":"unknown op "}
//
// The host keeps no state: every answer is the daemon's, asked one connection per request.
// Every period it also pushes a snapshot unasked and tells the daemon "chrome-seen". Frames are
// written whole on one strand, so a push and an answer never interleave; an answer that is ready
// while a push runs (including its chrome-seen exchange) waits for it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/ChromeHostManifest.h"

namespace quindle::ChromeHost {

/// Where the host reads and writes, and how often it pushes (tests shorten the period).
struct Options {
    int in = 0;
    int out = 1;
    std::chrono::milliseconds firstPush{5000};
    std::chrono::milliseconds period{5000};
};

/// Largest incoming message accepted.
inline constexpr uint32_t maxMessage = 1048576;
/// Reason words passed on to the daemon.
inline constexpr size_t reasonWords = 80;

/// Serves until the input ends, a read fails or a frame's length is out of range; then 0.
/// Nothing is ever written to standard error.
int serve(const Options& options = {});

/// One incoming message; none at end of input, on a read error or an out-of-range length.
std::optional<std::string> readFrame(int fd);
/// Exactly `count` bytes; none when the input ends or fails first.
std::optional<std::string> readExactly(size_t count, int fd);
/// The frame of `message`, written whole or (on an error other than EINTR) cut off silently.
void writeFrame(std::string_view message, int fd);

/// The answer to one request message (which may be anything).
std::string answer(std::string_view request);
/// The snapshot message: the daemon's text passed through, or the not-running object.
std::string snapshotMessage();
/// The reply message for the command words.
std::string replyMessage(const std::vector<std::string>& words);
/// The daemon's words of an "open" request.
std::vector<std::string> openWords(std::string_view set, std::string_view reason);

}  // namespace quindle::ChromeHost
