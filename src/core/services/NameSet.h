#pragma once
// A compact set of names for lists of a million entries and more.
//
// The names live back to back in 1 MB chunks, each behind its length (one byte, or 0xFF and
// four bytes for the rare name of 255 bytes or more); an open-addressing table of 8-byte slots
// holds, for each name, the high half of its hash and where it lies. A million domain names of
// about 20 bytes take some 40 bytes each, against well over 100 in a node-based hash set, and
// a look-up is one hash and (nearly always) one slot compare. Chunks never move, so a growing
// set never holds two copies of its names.
//
// Not thread-safe for writing; readers may share a set that no one writes any more.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quindle {

class NameSet {
public:
    /// Makes room in the table for about `names` names.
    void reserve(std::size_t names);
    /// Adds the name; false when it was there already.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return size_; }
    /// Releases the spare room of the last chunk.
    void shrinkToFit();
    /// Bytes held by the set (arena and table).
    std::size_t memoryBytes() const;

    /// Calls `f(std::string_view)` for every name, in the order they were added.
    template <class F>
    void forEach(F&& f) const {
        for (const std::vector<char>& chunk : chunks_) {
            std::size_t at = 0;
            while (at < chunk.size()) {
                std::string_view name = nameIn(chunk, at);
                f(name);
                at += headerLength(name.size()) + name.size();
            }
        }
    }

private:
    static constexpr double maxLoad = 0.75;
    static constexpr unsigned chunkBits = 20;
    static constexpr std::size_t chunkSize = std::size_t{1} << chunkBits;
    /// A slot holds (chunk << chunkBits | position) + 1 in 32 bits.
    static constexpr std::size_t maxChunks = (std::size_t{1} << (32 - chunkBits)) - 1;

    static std::size_t headerLength(std::size_t nameLength) { return nameLength < 0xFF ? 1 : 5; }
    static std::string_view nameIn(const std::vector<char>& chunk, std::size_t at);
    std::string_view nameAt(std::uint32_t place) const;
    std::size_t find(std::string_view name, std::uint64_t hash) const;
    void rehash(std::size_t slots);

    std::vector<std::vector<char>> chunks_;  ///< each at most chunkSize, or one long name
    std::vector<std::uint64_t> slots_;       ///< 0: empty; else hash high half << 32 | (place + 1)
    std::size_t size_ = 0;
};

}  // namespace quindle
