// Runs the built childproc as the framework would start it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// An exit_status of -1 means the pipe could not be made or a signal ended the child, so it matches
// no status the test expects.
struct Outcome {
  int exit_status = -1;
  std::string output;  // standard output and standard error together
};

// Takes its arguments by value so it can put the program's path in front. argv points into those
// strings, so it is filled only after the insert, which moves them.
Outcome RunChildproc(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), CHILDPROC_BINARY);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // With this write end open, read would never report end of file. Reading to the end before
  // waitpid also keeps a child that fills the pipe from blocking forever.
  close(pipe_fds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t size = 0;
  while ((size = read(pipe_fds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, size);
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  }
  return outcome;
}

// The 255 is the -1 that CefExecuteProcess returns without a process type, cut to eight bits.
TEST(ChildprocProcessTest, EndsSubProcessesAndRefusesToActAsTheBrowserProcess) {
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
  } cases[] = {
      {{"--type=gpu-process"}, 0},
      {{"--type=utility", "--lang=es"}, 0},
      {{"--type=renderer"}, 0},
      // No process type: the browser process, which a helper never is.
      {{}, 255},
      {{"--lang=es"}, 255},
  };
  for (const auto& test : cases) {
    const Outcome outcome = RunChildproc(test.arguments);
    const std::string label = test.arguments.empty() ? "(none)" : test.arguments.front();
    EXPECT_EQ(outcome.exit_status, test.exit_status) << label;
    EXPECT_EQ(outcome.output, "") << label;
  }
}

}  // namespace
