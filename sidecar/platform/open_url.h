#pragma once

// Opens a URL in the user's browser by running a command (setting
// openURLCommand, "xdg-open" by default, looked up on the search path)
// directly, never through a shell, with the URL as its one argument. The
// command's exit status is returned; a command that cannot be started throws.

#include <string>

namespace sidecar_platform {

// Runs command with url as its only argument, standard output and standard
// error on the null device, and waits for it. Returns its exit status (128 +
// the signal number when a signal ended it). Throws std::runtime_error when the
// process cannot be started.
int openURL(const std::string& command, const std::string& url);

}  // namespace sidecar_platform
