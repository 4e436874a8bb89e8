// The room an administrator window's checks put the protected files and sudoers.d back with, on
// a volume the user keeps full, and the copies of the files they put back. What they put back is
// the baseline, known when the window is granted: so the room is sized from it then, a window is
// granted only while it is held, and it is kept, with the copies, for as long as the window is
// open or ending, a restart included.

#include "engine/Engine.h"

namespace quindle {

std::vector<uint64_t> Engine::putBackSizes(const Baseline& base) {
    std::vector<uint64_t> sizes;
    for (const auto& [path, kept] : base.files) sizes.push_back(kept.size);
    for (const auto& [name, bytes] : base.sudoersDir) sizes.push_back(bytes.size());
    return sizes;
}

void Engine::keepPutBackRoom() {
    std::vector<uint64_t> sizes;
    std::map<std::string, uint64_t> copies;
    if (state.adminOpen && state.baseline) {
        sizes = putBackSizes(*state.baseline);
        for (const auto& [path, kept] : state.baseline->files) copies.emplace(kept.digest, kept.size);
    }
    // Told at every step of a window, so a piece a put-back took is made again once there is room;
    // once no window is open, only the first time.
    if (sizes.empty() && putBackRoomTold && putBackRoomTold->empty()) return;
    putBackRoomTold = sizes;
    system.roomToPutBack(sizes);
    // The copies change only with the baseline: told when it does, not at every step.
    if (copiesTold == copies) return;
    copiesTold = copies;
    system.keepCopiesOf(copies);
}

}  // namespace quindle
