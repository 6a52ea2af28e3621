#pragma once

// The current user's private temporary directory: a folder only this user
// can enter, so names placed in it cannot be prepared by anyone else. When no
// such folder can be had, there is none rather than a shared one.

#include <optional>
#include <string>

namespace sidecar_platform {

// "/tmp/fenlow-UID/" (with its trailing "/"), made with mode 0700 when missing.
// None when it cannot be made, or when what is there is not a directory (a
// symbolic link included) owned by this user with no access for group or
// others.
std::optional<std::string> temporaryDirectory();

}  // namespace sidecar_platform
