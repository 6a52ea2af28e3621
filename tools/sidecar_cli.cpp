// sidecar-cli PROFILE-DIR: starts the sidecar beside this program with
// --profile-scope=PROFILE-DIR, sends each line typed on standard input as one
// request frame, and prints every frame that comes back (DeltaEvents and
// replies) on a line of its own. Lines go out as typed, so broken JSON can be
// tried too; empty lines are skipped.

#include "host/frame_codec.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Two pipes join this program to the child process: the main thread frames typed lines into the
// child's standard input while a second thread unpacks frames from its standard output. The
// threads share no data, and each uses its own pipe end. Shutdown runs in order: close the input
// pipe, join the printer, then reap the child.
extern char** environ;

namespace {

std::string siblingPath(const std::string& name) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return name;
    std::string path(self, static_cast<std::size_t>(length));
    // Keeps the slash, so /opt/bin/sidecar-cli gives /opt/bin/sidecar; with no slash, npos + 1
    // wraps to 0 and the bare name remains.
    return path.substr(0, path.rfind('/') + 1) + name;
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// False means end of file or an error, even after some bytes have arrived, so a frame cut short is
// never printed.
bool readAll(int fd, char* into, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        ssize_t n = read(fd, into + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void printFrames(int fd) {
    char header[kFrameLengthSize];
    while (readAll(fd, header, kFrameLengthSize)) {
        std::string body(decodeFrameLength(header), '\0');
        if (!readAll(fd, body.data(), body.size())) return;
        std::cout << body << std::endl;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: sidecar-cli PROFILE-DIR\n";
        return 2;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // These run after the dup2 actions. A child still holding in[1] would keep its own input open
    // and never see end of file.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::string program = siblingPath("sidecar");
    std::string option = std::string("--profile-scope=") + argv[1];
    char* arguments[] = {program.data(), option.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ) != 0) {
        std::cerr << "sidecar-cli: cannot start " << program << "\n";
        return 1;
    }
    // While the parent held out[1], the printer could not reach end of file and join would hang.
    close(in[0]);
    close(out[1]);

    std::thread printer(printFrames, out[0]);
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        if (!writeAll(in[1], encodeFrame(line))) break;
    }
    // Must precede the join, as this is what gives the child end of file on its input.
    close(in[1]);
    printer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and is reported as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
