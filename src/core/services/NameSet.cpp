/*
 * Keeps each distinct name once as raw bytes and finds it again through a table probed slot by
 * slot. Both insert and contains hash the name and call find, which returns the matching slot or
 * the empty one where the probe ended; insert then appends the bytes and fills that slot. Growing
 * the table rebuilds the slots from the stored names. No name is ever removed, so an empty slot
 * reliably ends a probe.
 */
#include "services/NameSet.h"

#include <bit>
#include <cstring>
#include <functional>

namespace quindle {

namespace {

std::uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

std::uint64_t tagOf(std::uint64_t hash) { return hash >> 32; }

// A power of two, so that find and rehash can mask instead of divide: a million names want
// 1,333,334 slots and get 2,097,152.
std::size_t slotsFor(std::size_t names, double maxLoad) {
    std::size_t wanted = static_cast<std::size_t>(static_cast<double>(names) / maxLoad) + 1;
    return std::bit_ceil(std::max<std::size_t>(wanted, 16));
}

std::uint32_t placeOf(std::uint64_t slot) { return static_cast<std::uint32_t>((slot & 0xFFFFFFFFu) - 1); }

}  // namespace

void NameSet::reserve(std::size_t names) {
    std::size_t slots = slotsFor(names, maxLoad);
    if (slots > slots_.size()) rehash(slots);
}

std::string_view NameSet::nameIn(const std::vector<char>& chunk, std::size_t at) {
    auto length = static_cast<unsigned char>(chunk[at]);
    if (length < 0xFF) return {chunk.data() + at + 1, length};
    std::uint32_t longLength = 0;
    std::memcpy(&longLength, chunk.data() + at + 1, sizeof longLength);
    return {chunk.data() + at + 5, longLength};
}

std::string_view NameSet::nameAt(std::uint32_t place) const {
    return nameIn(chunks_[place >> chunkBits], place & (chunkSize - 1));
}

// Needs a table with at least one empty slot, or a miss would probe for ever. The low hash bits
// pick the start and the high half is the tag, so the bytes are compared only when the tags agree.
std::size_t NameSet::find(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = tagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint64_t slot = slots_[i];
        if (slot == 0) return i;
        if ((slot >> 32) == tag && nameAt(placeOf(slot)) == name) return i;
    }
}

bool NameSet::insert(std::string_view name) {
    if (slots_.empty() || static_cast<double>(size_ + 1) > maxLoad * static_cast<double>(slots_.size())) {
        // Doubled to space the rebuilds out: the first insert makes 32 slots, and the 25th name,
        // past the limit of 24, makes 128.
        rehash(slotsFor(size_ + 1, maxLoad) * 2);
    }
    std::uint64_t hash = hashOf(name);
    std::size_t i = find(name, hash);
    if (slots_[i] != 0) return false;
    const std::size_t need = headerLength(name.size()) + name.size();
    // Positions inside a chunk stay below chunkSize; a longer name gets a chunk of its own.
    if (chunks_.empty() || chunks_.back().size() + need > chunkSize) {
        if (chunks_.size() == maxChunks) return false;  // 4 GB of names: the rest is left out
        chunks_.emplace_back().reserve(std::max(need, chunkSize));
    }
    std::vector<char>& chunk = chunks_.back();
    auto place = static_cast<std::uint32_t>(((chunks_.size() - 1) << chunkBits) | chunk.size());
    if (name.size() < 0xFF) {
        chunk.push_back(static_cast<char>(name.size()));
    } else {
        chunk.push_back(static_cast<char>(0xFF));
        auto longLength = static_cast<std::uint32_t>(name.size());
        const char* bytes = reinterpret_cast<const char*>(&longLength);
        chunk.insert(chunk.end(), bytes, bytes + sizeof longLength);
    }
    chunk.insert(chunk.end(), name.begin(), name.end());
    // The added 1 keeps tag 0 at place 0 apart from an empty slot; placeOf takes it off again.
    slots_[i] = (tagOf(hash) << 32) | (std::uint64_t{place} + 1);
    ++size_;
    return true;
}

bool NameSet::contains(std::string_view name) const {
    if (size_ == 0) return false;
    return slots_[find(name, hashOf(name))] != 0;
}

void NameSet::rehash(std::size_t slots) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::uint64_t slot : old) {
        if (slot == 0) continue;
        // A slot keeps only half the hash, so the name is hashed again. Stored names are distinct,
        // so the first empty slot will do.
        std::size_t i = hashOf(nameAt(placeOf(slot))) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void NameSet::shrinkToFit() {
    // A later insert into this chunk has to grow it again, which moves its bytes and ends views
    // into them.
    if (!chunks_.empty()) chunks_.back().shrink_to_fit();
}

std::size_t NameSet::memoryBytes() const {
    std::size_t bytes = slots_.capacity() * sizeof(std::uint64_t) + chunks_.capacity() * sizeof(std::vector<char>);
    for (const std::vector<char>& chunk : chunks_) bytes += chunk.capacity();
    return bytes;
}

}  // namespace quindle
