/*
 * Keeps names in a byte arena and finds them through an open-addressing table with linear probing.
 * insert grows the table before it probes, so find meets an empty slot at the latest after a full
 * chain and stops. Names are never removed, which keeps the chains whole. Growing moves only the
 * slots; the arena offsets in them stay valid.
 */
#include "NameSet.h"

#include <bit>
#include <cstring>
#include <functional>

namespace quindle {

namespace {

std::uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::uint64_t tagOf(std::uint64_t hash) { return hash >> 32; }

std::size_t slotsFor(std::size_t names, double maxLoad) {
    // For 100 names, 100 / 0.75 + 1 gives 134, rounded up to 256. The power of two is what lets a
    // mask replace the remainder when probing.
    std::size_t wanted = static_cast<std::size_t>(static_cast<double>(names) / maxLoad) + 1;
    return std::bit_ceil(std::max<std::size_t>(wanted, 16));
}

}  // namespace

void NameSet::reserve(std::size_t names, std::size_t bytes) {
    arena_.reserve(bytes);
    std::size_t slots = slotsFor(names, maxLoad);
    if (slots > slots_.size()) rehash(slots);
}

std::string_view NameSet::nameAt(std::size_t offset) const {
    auto length = static_cast<unsigned char>(arena_[offset]);
    if (length < 0xFF) return {arena_.data() + offset + 1, length};
    std::uint32_t longLength = 0;
    // Copied rather than read through a pointer, because the length may start at an unaligned
    // offset.
    std::memcpy(&longLength, arena_.data() + offset + 1, sizeof longLength);
    return {arena_.data() + offset + 5, longLength};
}

std::size_t NameSet::find(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = tagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint64_t slot = slots_[i];
        if (slot == 0) return i;
        // The tag is compared first, so the arena is read only on a likely match. Offsets are
        // stored plus one, which keeps 0 free to mean empty.
        if ((slot >> 32) == tag && nameAt((slot & 0xFFFFFFFFu) - 1) == name) return i;
    }
}

bool NameSet::insert(std::string_view name) {
    if (slots_.empty() || static_cast<double>(size_ + 1) > maxLoad * static_cast<double>(slots_.size())) {
        // With 16 slots the 13th name exceeds the limit of 12, and the table grows to 64.
        rehash(slotsFor(size_ + 1, maxLoad) * 2);
    }
    std::uint64_t hash = hashOf(name);
    std::size_t i = find(name, hash);
    if (slots_[i] != 0) return false;
    std::size_t offset = arena_.size();
    // Keeps offset + 1 within the slot's low 32 bits. The name is not added in this case either.
    if (offset + headerLength(name.size()) + name.size() > maxArena) return false;  // over 4 GB of names
    if (name.size() < 0xFF) {
        arena_.push_back(static_cast<char>(name.size()));
    } else {
        arena_.push_back(static_cast<char>(0xFF));
        auto longLength = static_cast<std::uint32_t>(name.size());
        const char* bytes = reinterpret_cast<const char*>(&longLength);
        arena_.insert(arena_.end(), bytes, bytes + sizeof longLength);
    }
    arena_.insert(arena_.end(), name.begin(), name.end());
    slots_[i] = (tagOf(hash) << 32) | (offset + 1);
    ++size_;
    return true;
}

bool NameSet::contains(std::string_view name) const {
    // Also covers a set whose table was never allocated, where find would have no slot to read.
    if (size_ == 0) return false;
    return slots_[find(name, hashOf(name))] != 0;
}

void NameSet::rehash(std::size_t slots) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        // A slot holds only the high half of the hash, while the position comes from the low bits,
        // so the hash is computed again from the name.
        std::uint64_t hash = hashOf(nameAt((slot & 0xFFFFFFFFu) - 1));
        std::size_t i = hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void NameSet::shrinkToFit() { arena_.shrink_to_fit(); }

std::size_t NameSet::memoryBytes() const {
    return arena_.capacity() + slots_.capacity() * sizeof(std::uint64_t);
}

}  // namespace quindle
