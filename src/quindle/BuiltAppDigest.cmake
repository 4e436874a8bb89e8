# The release identity of a simulated Mac: the SHA-256 of the menu-bar executable this build
# made, written as a header that the command-line tool compiles in. The set-up worker then takes a
# copy of exactly this build's application as signed, and refuses one changed after the build.
# A real release names its digest from its signing identity instead (QUINDLE_RELEASE_DIGEST).
#
#   cmake -DAPP=<QuindleBar executable> -DOUT=<header> -P BuiltAppDigest.cmake
#
# Without APP (no application is built) the digest is empty. The header is rewritten only when
# its text changes, so the tool is compiled again only when the application changed.
if(APP)
  file(SHA256 "${APP}" digest)
else()
  set(digest "")
endif()
set(text "// Made by the build from the menu-bar executable it built (src/quindle/BuiltAppDigest.cmake).
#pragma once
#include <string_view>
namespace quindle {
inline constexpr std::string_view builtAppDigest = \"${digest}\";
}  // namespace quindle
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
