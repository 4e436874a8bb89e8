#pragma once
// The role of a request's sender, decided by the daemon from the peer's user id: the protected
// user (`Settings.me`), root (the set-up, the Zorivode at this Mac, and the commands the
// Zorivode queued on the service's page), or any other user.

namespace quindle {

enum class Requester {
    me,
    root,
    other,
};

}  // namespace quindle
