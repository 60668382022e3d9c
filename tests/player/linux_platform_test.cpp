// The Linux backends: console flushing, the key wait on pipes and on a
// pseudo-terminal, stdio files (seekable or not), the timer ports, the tick
// schedule and thread, and the exit guard's signal path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/abnormal_stop.h"
#include "platform/linux/exit_guard.h"
#include "platform/linux/stdin_keyboard.h"
#include "platform/linux/stdio_files.h"
#include "platform/linux/stdout_console.h"
#include "platform/linux/terminal_guard.h"

namespace nuv {

namespace {

using namespace std::chrono_literals;

// A generous bound for anything that waits on another thread, so that a
// broken build fails instead of hanging.
constexpr auto k_patience = 10s;

struct pipe_pair {
  int read_fd = -1;
  int write_fd = -1;
  pipe_pair() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_fd = fds[0];
      write_fd = fds[1];
    }
  }
  ~pipe_pair() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_fd >= 0) ::close(read_fd);
    read_fd = -1;
  }
  void close_write() {
    if (write_fd >= 0) ::close(write_fd);
    write_fd = -1;
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(::write(write_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// Whatever can be read from fd right now, without waiting.
std::string readable_now(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0) return got;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

struct pseudo_terminal {
  int master = -1;
  int slave = -1;
  pseudo_terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~pseudo_terminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  bool ok() const { return master >= 0 && slave >= 0; }
  termios settings() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

template <typename predicate>
bool eventually(predicate done) {
  const auto give_up = std::chrono::steady_clock::now() + k_patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ---- console ----

TEST(stdout_console, on_a_pipe_text_waits_for_the_end_of_its_line) {
  pipe_pair p;
  {
    stdout_console out(p.write_fd);
    EXPECT_FALSE(out.is_terminal());
    out.write_text("name.nuv: ");
    out.write_text("loading...");
    EXPECT_EQ(readable_now(p.read_fd), "");
    out.end_line();
    EXPECT_EQ(readable_now(p.read_fd), "name.nuv: loading...\n");
    out.end_line();
    EXPECT_EQ(readable_now(p.read_fd), "\n");
  }
}

TEST(stdout_console, on_a_terminal_every_piece_shows_at_once) {
  pseudo_terminal pty;
  ASSERT_TRUE(pty.ok());
  stdout_console out(pty.slave);
  EXPECT_TRUE(out.is_terminal());
  out.write_text("a.nuv: loading...");
  std::string seen;
  ASSERT_TRUE(eventually([&] {
    seen += readable_now(pty.master);
    return seen == "a.nuv: loading...";
  })) << seen;
  out.write_text("playing...");
  seen.clear();
  ASSERT_TRUE(eventually([&] {
    seen += readable_now(pty.master);
    return seen == "playing...";
  })) << seen;
}

// ---- key wait ----

TEST(stdin_keyboard, each_wait_takes_exactly_one_byte_of_piped_input) {
  pipe_pair p;
  terminal_guard terminal(p.read_fd);
  stdin_keyboard keys(p.read_fd, terminal);
  EXPECT_FALSE(terminal.is_terminal());
  p.put("xy");
  keys.wait_key();
  EXPECT_FALSE(keys.at_end());
  EXPECT_EQ(readable_now(p.read_fd), "y");
}

TEST(stdin_keyboard, a_key_of_several_bytes_ends_as_many_waits_then_end_of_input_ends_all) {
  pipe_pair p;
  terminal_guard terminal(p.read_fd);
  stdin_keyboard keys(p.read_fd, terminal);
  p.put("\x1b[A");  // cursor up: three bytes
  p.close_write();
  for (int i = 0; i < 3; ++i) {
    keys.wait_key();
    EXPECT_FALSE(keys.at_end()) << "wait " << i;
  }
  keys.wait_key();
  EXPECT_TRUE(keys.at_end());
  keys.wait_key();  // and every later wait ends at once
  EXPECT_TRUE(keys.at_end());
}

TEST(stdin_keyboard, no_input_at_all_ends_every_wait) {
  terminal_guard terminal(-1);
  stdin_keyboard keys(-1, terminal);
  keys.wait_key();
  keys.wait_key();
  EXPECT_TRUE(keys.at_end());
}

// Runs one wait on the pty's slave side in a thread; while it waits, checks
// the line settings, then types `key` on the master side.
void wait_for_one_key_on(pseudo_terminal& pty, stdin_keyboard& keys, const std::string& key,
                         termios* during) {
  std::atomic<bool> returned{false};
  const termios before = pty.settings();
  std::thread waiter([&] {
    keys.wait_key();
    returned = true;
  });
  const bool switched = eventually([&] { return (pty.settings().c_lflag & ICANON) == 0; });
  if (during != nullptr) *during = pty.settings();
  EXPECT_TRUE(switched);
  EXPECT_FALSE(returned.load());
  ASSERT_EQ(::write(pty.master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
  waiter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(stdin_keyboard, on_a_terminal_the_wait_reads_raw_keys_without_echo_and_restores_the_line) {
  pseudo_terminal pty;
  ASSERT_TRUE(pty.ok());
  terminal_guard terminal(pty.slave);
  ASSERT_TRUE(terminal.is_terminal());
  stdin_keyboard keys(pty.slave, terminal);
  const termios before = pty.settings();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  termios during{};
  wait_for_one_key_on(pty, keys, "\x03", &during);  // Ctrl-C is a key like any other
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & IXON, 0u);
  EXPECT_EQ(during.c_cc[VMIN], 1);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  EXPECT_FALSE(keys.at_end());
  EXPECT_TRUE(same_settings(pty.settings(), before));
  // Nothing was echoed back to the screen.
  EXPECT_EQ(readable_now(pty.master), "");
}

TEST(stdin_keyboard, on_a_terminal_a_function_key_ends_the_following_waits_at_once) {
  pseudo_terminal pty;
  ASSERT_TRUE(pty.ok());
  terminal_guard terminal(pty.slave);
  stdin_keyboard keys(pty.slave, terminal);
  wait_for_one_key_on(pty, keys, "\x1bOP", nullptr);  // F1: three bytes
  // The two bytes still queued survive the switch back to line mode and
  // each ends one more wait without any typing.
  for (int i = 0; i < 2; ++i) {
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      keys.wait_key();
      returned = true;
    });
    const bool ended = eventually([&] { return returned.load(); });
    if (!ended) {
      const char unblock = 'z';
      ASSERT_EQ(::write(pty.master, &unblock, 1), 1);
    }
    waiter.join();
    EXPECT_TRUE(ended) << "wait " << i;
  }
  EXPECT_EQ(readable_now(pty.master), "");
}

TEST(terminal_guard, the_exit_restore_puts_the_line_back_and_locks_key_mode_out) {
  pseudo_terminal pty;
  ASSERT_TRUE(pty.ok());
  terminal_guard terminal(pty.slave);
  const termios before = pty.settings();
  ASSERT_TRUE(terminal.enter_key_mode());
  EXPECT_EQ(pty.settings().c_lflag & ECHO, 0u);
  terminal.restore_for_exit();  // as a signal would, in the middle of a wait
  EXPECT_TRUE(same_settings(pty.settings(), before));
  EXPECT_FALSE(terminal.enter_key_mode());
  EXPECT_TRUE(same_settings(pty.settings(), before));
}

// ---- files ----

class stdio_files_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nuv-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string make_file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::string dir_;
};

// The operations a loader makes: bytes one by one, a run, tell, seek back.
void check_reads(file_reader& file) {
  EXPECT_EQ(file.read_byte(), 'N');
  EXPECT_EQ(file.tell(), 1u);
  std::uint8_t run[4] = {};
  EXPECT_EQ(file.read_bytes(run, 3), 3u);
  EXPECT_EQ(std::memcmp(run, "UV\r", 3), 0);
  EXPECT_EQ(file.read_byte(), '\n');  // no text translation
  EXPECT_EQ(file.read_byte(), 0xFF);
  EXPECT_EQ(file.tell(), 6u);
  EXPECT_TRUE(file.seek(1));
  EXPECT_EQ(file.read_byte(), 'U');
  EXPECT_TRUE(file.seek(5));
  EXPECT_EQ(file.read_bytes(run, 4), 1u);  // a short run at the end
  EXPECT_EQ(run[0], 0xFF);
  EXPECT_EQ(file.read_byte(), -1);
  EXPECT_EQ(file.read_byte(), -1);
  EXPECT_TRUE(file.seek(0));
  EXPECT_EQ(file.read_byte(), 'N');
}

const std::string k_file_bytes = std::string("NUV\r\n") + '\xFF';

TEST_F(stdio_files_test, a_regular_file_reads_tells_and_seeks) {
  stdio_file_opener opener;
  auto file = opener.open_for_reading(make_file("a.nuv", k_file_bytes).c_str());
  ASSERT_NE(file, nullptr);
  check_reads(*file);
}

TEST_F(stdio_files_test, a_pipe_reads_tells_and_seeks_back_like_a_file) {
  pipe_pair p;
  p.put(k_file_bytes);
  p.close_write();
  std::FILE* stream = ::fdopen(::dup(p.read_fd), "rb");
  ASSERT_NE(stream, nullptr);
  stdio_file_reader file(stream);
  check_reads(file);
  EXPECT_FALSE(file.seek(stdio_file_reader::k_max_remembered_bytes + 1));
}

TEST_F(stdio_files_test, missing_files_and_directories_cannot_be_opened) {
  stdio_file_opener opener;
  EXPECT_EQ(opener.open_for_reading((dir_ + "/missing.nuv").c_str()), nullptr);
  EXPECT_EQ(opener.open_for_reading(dir_.c_str()), nullptr);
  EXPECT_EQ(opener.open_for_reading(""), nullptr);
}

// ---- exit guard ----

// Each case runs in a child process of its own, so that the signal
// dispositions and the one guard of the process are its own.
class exit_guard_death : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void write_marker(void* context) {
  const char* text = static_cast<const char*>(context);
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

TEST_F(exit_guard_death, a_terminating_signal_runs_the_cleanups_newest_first_then_ends_by_it) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          exit_guard& guard = exit_guard::instance();
          guard.add_cleanup(&write_marker, const_cast<char*>("[terminal]"));
          guard.add_cleanup(&write_marker, const_cast<char*>("[ticks]"));
          guard.watch_signals();
          ::kill(::getpid(), signal_number);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(signal_number), "\\[ticks\\]\\[terminal\\]");
  }
}

TEST_F(exit_guard_death, a_write_to_a_closed_pipe_ends_the_program_quietly_by_sigpipe) {
  EXPECT_EXIT(
      {
        exit_guard& guard = exit_guard::instance();
        guard.add_cleanup(&write_marker, const_cast<char*>("[cleaned]"));
        guard.watch_signals();
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(10);
        ::close(fds[0]);
        stdout_console out(fds[1]);
        out.write_text("nobody reads this");
        out.end_line();
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGPIPE), "^\\[cleaned\\]$");
}

TEST_F(exit_guard_death, the_normal_end_runs_each_cleanup_once) {
  EXPECT_EXIT(
      {
        exit_guard& guard = exit_guard::instance();
        guard.add_cleanup(&write_marker, const_cast<char*>("[once]"));
        guard.watch_signals();
        guard.run_cleanups();
        guard.run_cleanups();
        // A signal after the end finds nothing left to clean up.
        ::kill(::getpid(), SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "^\\[once\\]$");
}

// The assertion stop (no memory for a blank track, in the middle of a load)
// runs the cleanups first, so the sound and its tick stop before it ends.
TEST_F(exit_guard_death, the_assertion_stop_in_the_middle_of_a_load_runs_the_cleanups_first) {
  EXPECT_EXIT(
      {
        exit_guard& guard = exit_guard::instance();
        guard.add_cleanup([](void*) { write_marker(const_cast<char*>("[ticks stopped]")); },
                          nullptr);
        before_abnormal_stop = &exit_guard::run_cleanups_before_abnormal_stop;
        assertion_stop("new_track", "BLOCK", 49);
      },
      ::testing::ExitedWithCode(3),
      "^\\[ticks stopped\\]Assertion failed: new_track, file BLOCK, line 49\n"
      "Abnormal program termination\n$");
}

TEST_F(exit_guard_death, a_signal_during_the_key_wait_restores_the_terminal) {
  EXPECT_EXIT(
      {
        pseudo_terminal pty;
        if (!pty.ok()) std::_Exit(10);
        static terminal_guard* terminal = nullptr;
        terminal = new terminal_guard(pty.slave);
        exit_guard& guard = exit_guard::instance();
        guard.add_cleanup(
            [](void* context) {
              auto& p = *static_cast<pseudo_terminal*>(context);
              terminal->restore_for_exit();
              const termios after = p.settings();
              write_marker(const_cast<char*>((after.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON)
                                                 ? "[restored]"
                                                 : "[still raw]"));
            },
            &pty);
        guard.watch_signals();
        stdin_keyboard keys(pty.slave, *terminal);
        std::thread sender([&] {
          // The signal is for the process; this thread keeps out of its way.
          sigset_t all;
          ::sigfillset(&all);
          ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
          while ((pty.settings().c_lflag & ICANON) != 0) std::this_thread::sleep_for(1ms);
          ::kill(::getpid(), SIGTERM);
        });
        sender.detach();
        keys.wait_key();  // never gets a key
        std::_Exit(11);
      },
      ::testing::KilledBySignal(SIGTERM), "^\\[restored\\]$");
}

// The state letter of a process in /proc ('T' when stopped).
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// Ctrl-Z in the middle of a key wait, then `fg`: the terminal's own settings
// are back while the program is stopped, and key mode is on again when it
// continues, over the settings the shell left; those are what the wait puts
// back at its end. The pseudo-terminal is the process's controlling
// terminal, as a shell's is its jobs'.
TEST_F(exit_guard_death, a_stop_and_continue_put_the_line_back_then_key_mode_again) {
  EXPECT_EXIT(
      {
        if (::setsid() < 0) std::_Exit(10);
        pseudo_terminal pty;
        if (!pty.ok() || ::ioctl(pty.slave, TIOCSCTTY, 0) != 0) std::_Exit(11);
        static terminal_guard* terminal = nullptr;
        terminal = new terminal_guard(pty.slave);
        static std::atomic<int> continued{0};
        exit_guard& guard = exit_guard::instance();
        guard.add_stop_actions([](void*) { terminal->before_stop(); },
                               [](void*) {
                                 terminal->after_continue();
                                 continued.fetch_add(1);
                               },
                               nullptr);
        guard.watch_signals();
        const termios line = pty.settings();
        if (!terminal->enter_key_mode()) std::_Exit(12);
        // What the shell does while its job is stopped: it finds its own
        // settings, and leaves the terminal with an erase key of its own.
        termios shell = line;
        shell.c_cc[VERASE] = 0x08;
        const pid_t player = ::getpid();
        const pid_t job_control = ::fork();
        if (job_control == 0) {
          eventually([player] { return process_state(player) == 'T'; });
          const bool line_back = same_settings(pty.settings(), line);
          ::tcsetattr(pty.slave, TCSANOW, &shell);
          ::kill(player, SIGCONT);
          std::_Exit(line_back ? 0 : 1);
        }
        ::kill(player, SIGTSTP);
        int status = 0;
        ::waitpid(job_control, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
          write_marker(const_cast<char*>("[raw while stopped]"));
        if (!eventually([] { return continued.load() == 1; })) std::_Exit(13);
        if ((pty.settings().c_lflag & (ICANON | ECHO | ISIG)) != 0)
          write_marker(const_cast<char*>("[line mode after fg]"));
        // A continue with nothing changed keeps the settings to put back.
        ::kill(player, SIGCONT);
        if (!eventually([] { return continued.load() == 2; })) std::_Exit(14);
        terminal->leave_key_mode();
        write_marker(const_cast<char*>(same_settings(pty.settings(), shell) &&
                                               pty.settings().c_cc[VERASE] == 0x08
                                           ? "[shell's settings back]"
                                           : "[other settings back]"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[shell's settings back\\]$");
}

}  // namespace

}  // namespace nuv
