#include "platform/temporary_directory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sidecar_platform {

std::optional<std::string> temporaryDirectory() {
    const std::string path = "/tmp/fenlow-" + std::to_string(geteuid());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;

    // Checked through a descriptor opened without following a link, so the
    // folder checked is the folder that is there.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    const bool owned = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
    close(fd);
    if (!owned || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return std::nullopt;
    return path + "/";
}

}  // namespace sidecar_platform
