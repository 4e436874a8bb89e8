#pragma once
// How the owner of an event source learns that the source has something to hand over: where the
// system delivers on its own, nothing is asked of the owner; where a source only finds out by
// looking, the owner looks now and then; where a source's news lands in files, the owner calls it
// when one of those files changes, and sleeps otherwise.
//
//   const Delivery how = input->delivery();
//   if (how.polled) every(100ms, deliver);
//   else for (const auto& path : how.watched) onChange(path, deliver);

#include <string>
#include <vector>

namespace quindle::platform {

struct Delivery {
    /// `deliver` must be called now and then: nothing tells when something happened.
    bool polled = false;
    /// Files and folders whose change means something may have happened; `deliver` is called when
    /// one changes (one that does not exist yet is watched for in its folder). Empty while
    /// `polled` is false: the source delivers on its own.
    std::vector<std::string> watched;

    bool operator==(const Delivery&) const = default;
};

}  // namespace quindle::platform
