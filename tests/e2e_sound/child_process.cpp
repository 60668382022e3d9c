// fork/exec with redirections, and deadlines by polling waitpid.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace nuv {

namespace {

// Folds both endings into one number the way a shell does: exit 3 gives 3, death by SIGKILL (9)
// gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Standard input closes first, then a child still unreaped is killed and waited for, so that no
// zombie stays behind.
child_process::~child_process() {
  close_stdin();
  if (pid_ > 0) end(SIGKILL, std::chrono::milliseconds(2000));
}

// True means only that the fork worked. A redirection that can't be opened shows up later as exit
// status 126, a failed exec as 127.
bool child_process::start(const options& how, std::string* error) {
  int in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the child from holding its own copy of the write end, which would stop it
  // from ever seeing end of file; the dup2 copy on descriptor 0 loses the flag and survives.
  if (how.stdin_pipe && ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  // Built before the fork because allocating is not async-signal-safe. The pointers borrow the
  // strings in `how.argv`.
  std::vector<char*> args;
  for (const auto& a : how.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // In the child: only async-signal-safe calls until exec.
    const int in_fd = how.stdin_pipe ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(how.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(how.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::setpgid(0, 0);  // its own group, away from the terminal's signals
    // Should the test itself be killed (a timeout), its children go too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
  if (how.stdin_pipe) {
    ::close(in_pipe[0]);
    stdin_fd_ = in_pipe[1];
  }
  return true;
}

// A partial write counts as failure too.
bool child_process::write_stdin(const std::string& bytes) {
  if (stdin_fd_ < 0) return false;
  // A child that has gone away must not take the test down with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  return ::write(stdin_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void child_process::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

// Nothing is returned both on timeout and when there is no child. Once reaped, `pid_` becomes -1,
// so a later `end` can't signal a reused pid.
std::optional<int> child_process::wait_for(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return decode_status(status);
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    // Tested after waitpid, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// May block for `grace` plus five seconds when the first signal is ignored.
int child_process::end(int signal_number, std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  if (auto status = wait_for(grace)) return *status;
  ::kill(pid_, SIGKILL);
  if (auto status = wait_for(std::chrono::milliseconds(5000))) return *status;
  return -1;
}

// A failed start and a timeout both give -1.
int run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
               const std::string& stdout_path) {
  child_process child;
  std::string error;
  child_process::options how;
  how.argv = argv;
  how.stdout_path = stdout_path;
  if (!child.start(how, &error)) return -1;
  if (auto status = child.wait_for(timeout)) return *status;
  child.end(SIGKILL, std::chrono::milliseconds(1000));
  return -1;
}

// A file that can't be opened reads as an empty string.
std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace nuv
