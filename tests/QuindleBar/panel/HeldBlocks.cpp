#include "HeldBlocks.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that the stand-in daemon's thread and Qt's own stay out of a test's count.
thread_local long held = 0;

}  // namespace

namespace quindle::test {

long heldBlocks() { return held; }

}  // namespace quindle::test

// The array and nothrow forms of the library's own operators come through these.
void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    ++held;
    return block;
}

void operator delete(void* block) noexcept {
    if (!block) return;
    --held;
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
