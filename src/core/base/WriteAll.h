#pragma once
// Writing a whole buffer to a descriptor. `::write` may take fewer bytes than it was given or be
// cut short by a signal; the one loop here goes on until every byte is down or a real failure.
//
//   if (int failure = writeAll(fd, bytes)) report(std::strerror(failure));

#include <string_view>

namespace quindle {

/// Writes every byte of `bytes` to `fd`, retrying after EINTR and after short writes. Returns 0
/// when all were written, else the errno of the failure (EIO for a write that took nothing).
int writeAll(int fd, std::string_view bytes);

}  // namespace quindle
