#pragma once
// A compact set of names for lists of a million entries and more.
//
// The names live back to back in one byte arena, each behind its length (one byte, or 0xFF and
// four bytes for the rare name of 255 bytes or more); an open-addressing table of 8-byte slots
// holds, for each name, the high half of its hash and its arena offset. A million domain names
// of about 20 bytes take some 40 bytes each, against well over 100 in a node-based hash set,
// and a look-up is one hash and (nearly always) one slot compare.
//
// Not thread-safe for writing; readers may share a set that no one writes any more.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quindle {

class NameSet {
public:
    /// Makes room for about `names` names holding about `bytes` bytes of text in all.
    void reserve(std::size_t names, std::size_t bytes);
    /// Adds the name; false when it was there already.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return size_; }
    /// Releases spare room left by `reserve`.
    void shrinkToFit();
    /// Bytes held by the set (arena and table).
    std::size_t memoryBytes() const;

    /// Calls `f(std::string_view)` for every name, in the order they were added.
    template <class F>
    void forEach(F&& f) const {
        std::size_t at = 0;
        while (at < arena_.size()) {
            std::string_view name = nameAt(at);
            f(name);
            at += headerLength(name.size()) + name.size();
        }
    }

private:
    static constexpr double maxLoad = 0.75;
    /// The largest arena offset a slot can hold.
    static constexpr std::size_t maxArena = 0xFFFFFFFEu;

    static std::size_t headerLength(std::size_t nameLength) { return nameLength < 0xFF ? 1 : 5; }
    std::string_view nameAt(std::size_t offset) const;
    std::size_t find(std::string_view name, std::uint64_t hash) const;
    void rehash(std::size_t slots);

    std::vector<char> arena_;
    std::vector<std::uint64_t> slots_;  ///< 0: empty; else hash high half << 32 | (offset + 1)
    std::size_t size_ = 0;
};

}  // namespace quindle
