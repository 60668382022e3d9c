// Child processes for the end-to-end sound tests: started with a pipe on
// stdin and their output in files, waited for with a deadline, and ended by
// their own process id only.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nuv {

class child_process {
 public:
  struct options {
    std::vector<std::string> argv;
    std::string stdout_path = "/dev/null";
    std::string stderr_path = "/dev/null";
    bool stdin_pipe = false;  // otherwise stdin is /dev/null
  };

  child_process() = default;
  ~child_process();  // kills and reaps a child still running
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // False (with errno's text in *error) if the program could not be started.
  bool start(const options& how, std::string* error);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes to the child's stdin; false if that fails.
  bool write_stdin(const std::string& bytes);
  void close_stdin();

  // The exit status (or 128 + signal) once the child has ended, or nothing
  // if it is still running at the deadline.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // Sends `signal_number` and waits up to `grace` for the end; then SIGKILL.
  int end(int signal_number, std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

// Runs a program to its end (with a deadline) and returns its exit status,
// or -1 if it could not be run or overran.
int run_to_end(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
               const std::string& stdout_path = "/dev/null");

std::string read_text_file(const std::string& path);

}  // namespace nuv
