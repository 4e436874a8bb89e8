#pragma once
// A downloaded list of blocked domain names (the adult-site list, one list per site category).
//
// One parser takes every list form the daemon downloads, one name per line:
//
//   # comment                  ! comment            (skipped)
//   0.0.0.0 ads.example        127.0.0.1 ads.example   (hosts-file form: the last word)
//   ||ads.example^             (ad-blocker form)
//   *.ads.example              (wildcard form)
//   ads.example                (bare name)
//
// `contains` finds a host when the host or one of its parent domains is listed, never through
// the top-level domain alone. Loading builds the new set aside and publishes it whole, so the
// DNS proxy's answer threads may call `contains` while the daemon loads new text. A set once
// published never changes; `contains` reads it without a lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Time.h"

namespace quindle {

class NameSet;

class Blocklist {
public:
    /// The maintained adult-site list, in wildcard-domain form.
    static constexpr std::string_view defaultURL = "https://lists.ostrel.studio/quindle/adult-wildcard.txt";

    Blocklist();
    ~Blocklist();
    Blocklist(const Blocklist&) = delete;
    Blocklist& operator=(const Blocklist&) = delete;

    /// Replaces the names with those the text yields; never fails (text that yields nothing
    /// leaves the list empty).
    void load(std::string_view text, Date fetchedAt);

    /// True when the host, or one of its parent domains below the top level, is listed.
    bool contains(std::string_view host) const;

    std::size_t count() const;
    /// The names, sorted.
    std::vector<std::string> names() const;
    /// When the text loaded last was fetched; absent until the first load.
    std::optional<Date> fetchedAt() const;
    /// Bytes the loaded names take.
    std::size_t memoryBytes() const;

private:
    std::shared_ptr<const NameSet> current() const;
    /// The set published last, as this thread kept it; valid until the thread's next call.
    const NameSet& snapshot() const;

    const uint64_t id_;         ///< never reused, unlike the list's address
    mutable std::mutex mutex_;  ///< guards the two fields below, never held during a look-up
    std::shared_ptr<const NameSet> names_;
    std::optional<Date> fetchedAt_;
};

}  // namespace quindle
