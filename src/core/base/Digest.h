#pragma once
// SHA-256 of bytes, as the lower-case hex text the daemon keeps and compares: what a kept copy of a
// file is named by, and how a file is told from its copy without holding either in memory.
//
//   digest::Sha256 hash;
//   hash.add(chunk);  // as often as there are chunks
//   std::string hex = hash.hex();
//   digest::sha256Hex(bytes) == hex;

#include <memory>
#include <string>
#include <string_view>

namespace quindle::digest {

/// The length of `sha256Hex`'s text.
inline constexpr size_t sha256HexLength = 64;

/// SHA-256 over bytes given a piece at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::string_view bytes);
    /// The digest of everything added, in lower-case hex; the object is spent after it.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

/// The SHA-256 of `bytes` in lower-case hex.
std::string sha256Hex(std::string_view bytes);

/// Whether `text` has the form of `sha256Hex`'s text: what may name a kept copy.
bool isSha256Hex(std::string_view text);

}  // namespace quindle::digest
