// The front end: its exact console output for every kind of argument, the
// order of its driver calls, that every one of them is made with the tick
// lock held, and that the song plays (and only then) while it waits for a key.
#include "player/player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/music_driver.h"
#include "platform/linux/stdin_keyboard.h"
#include "platform/linux/terminal_guard.h"
#include "platform/test/manual_tick_vector.h"
#include "platform/test/memory_file.h"
#include "platform/test/recording_ports.h"
#include "song/song.h"

namespace nuv {

namespace {

using bytes = std::vector<std::uint8_t>;

// A module of one track, one instrument and one block of two lines: note 49
// with instrument 1, then key off.
bytes tiny_module(std::uint8_t card_type, std::uint8_t bd_value) {
  bytes m = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0x00, 'A', 0x00};
  m.insert(m.end(), 14, 0x00);                                         // comment
  m.insert(m.end(), {bd_value, 0x00, 130, 6, card_type, 0x00, 0x01});  // header
  m.insert(m.end(), {0x00, 0x01, 0x10, 0xF0, 0x77, 0x00, 0x01, 0x00, 0xF0, 0x77, 0x00, 0x00});
  m.insert(m.end(), {0x00, 0x00});        // one position: block 0
  m.insert(m.end(), {0x00});              // one block
  m.insert(m.end(), {0x01, 0x00, 0x01});  // two lines; track 0 plays id 1
  m.insert(m.end(), {0xB1, 0x01, 0x7F});  // chunk 1
  return m;
}

const bytes k_text_file = {'h', 'e', 'l', 'l', 'o', '\n'};

// Everything the front end does, in one log: console pieces, tick lock
// sections (with the port operations made inside each), key waits.
struct rig {
  // The port operations of each held section of the tick lock.
  struct section {
    std::size_t first_op;
    std::size_t end_op;
  };

  class logged_lock final : public tick_lock {
   public:
    explicit logged_lock(rig& r) : r_(r) {}
    void lock() override {
      EXPECT_FALSE(held) << "the tick lock taken twice";
      held = true;
      first_op_ = r_.recorder.operations().size();
    }
    void unlock() override {
      EXPECT_TRUE(held);
      held = false;
      r_.sections.push_back({first_op_, r_.recorder.operations().size()});
      r_.log.push_back("[section " + std::to_string(r_.sections.size() - 1) + "]");
    }
    bool held = false;

   private:
    rig& r_;
    std::size_t first_op_ = 0;
  };

  class checked_ports final : public io_ports {
   public:
    explicit checked_ports(rig& r) : r_(r) {}
    void write_port(std::uint16_t port, std::uint8_t value) override {
      if (!r_.lock.held) ++r_.ops_without_lock;
      r_.recorder.write_port(port, value);
    }
    std::uint8_t read_port(std::uint16_t port) override {
      if (!r_.lock.held) ++r_.ops_without_lock;
      return r_.recorder.read_port(port);
    }

   private:
    rig& r_;
  };

  class logged_console final : public console {
   public:
    explicit logged_console(rig& r) : r_(r) {}
    void write_text(std::string_view text) override {
      r_.stdout_text.append(text);
      r_.log.emplace_back(text);
    }
    void end_line() override {
      r_.stdout_text.push_back('\n');
      r_.log.emplace_back("\n");
    }

   private:
    rig& r_;
  };

  // Each wait: notes what it saw, then lets `ticks_per_wait` timer ticks
  // happen, each holding the lock as the tick thread does.
  class scripted_keyboard final : public keyboard {
   public:
    explicit scripted_keyboard(rig& r) : r_(r) {}
    void wait_key() override {
      r_.log.emplace_back("[key]");
      if (r_.lock.held) ++r_.waits_with_lock_held;
      if (r_.music.playing == 0) ++r_.waits_not_playing;
      for (int i = 0; i < r_.ticks_per_wait; ++i) {
        r_.lock.lock();
        r_.vector.fire();
        r_.lock.unlock();
      }
    }

   private:
    rig& r_;
  };

  class memory_opener final : public file_opener {
   public:
    std::unique_ptr<file_reader> open_for_reading(const char* name) override {
      const auto found = files.find(name);
      if (found == files.end()) return nullptr;
      return std::make_unique<memory_file>(found->second);
    }
    std::map<std::string, bytes> files;
  };

  rig() {
    music.attach_song(song_obj);
    music.connect(ports, vector);
    opener.files["a.nuv"] = tiny_module(0, 0x00);
    opener.files["Card3.NUV"] = tiny_module(3, 0xC0);
    opener.files["notes.txt"] = k_text_file;
  }

  int run(std::vector<const char*> args) {
    args.insert(args.begin(), "rivuvud");
    return run_player(static_cast<int>(args.size()), args.data(),
                      player_io{out, keys, opener, lock}, music, song_obj);
  }

  std::vector<register_write> writes_of(std::size_t section_index) const {
    const section& s = sections.at(section_index);
    const auto& ops = recorder.operations();
    return register_writes(
        std::vector<port_operation>(ops.begin() + static_cast<std::ptrdiff_t>(s.first_op),
                                    ops.begin() + static_cast<std::ptrdiff_t>(s.end_op)));
  }
  std::string text_of(std::size_t section_index) const {
    const section& s = sections.at(section_index);
    recording_ports copy;
    for (std::size_t i = s.first_op; i < s.end_op; ++i) {
      const port_operation& op = recorder.operations()[i];
      if (op.op == port_operation::kind::write) {
        copy.write_port(op.port, op.value);
      } else {
        copy.read_port(op.port);
      }
    }
    return copy.text();
  }

  std::vector<std::string> log;
  std::string stdout_text;
  recording_ports recorder;
  std::vector<section> sections;
  int ops_without_lock = 0;
  int waits_with_lock_held = 0;
  int waits_not_playing = 0;
  int ticks_per_wait = 0;

  logged_lock lock{*this};
  checked_ports ports{*this};
  logged_console out{*this};
  scripted_keyboard keys{*this};
  memory_opener opener;
  manual_tick_vector vector;
  music_driver music;
  song song_obj{music};
};

const std::string k_head =
    "Nuvatone 1.0 command-line player\n"
    "Linux version by the rivuvud developers\n";
const std::string k_intro = k_head + "\nPress any key to stop playing.\n\n";

TEST(player, without_a_file_name_prints_the_syntax_and_touches_neither_timer_nor_chip) {
  rig r;
  EXPECT_EQ(r.run({}), 0);
  EXPECT_EQ(r.stdout_text, k_head + "Syntax: RIVUVUD <filename> [<filename>] [...]\n");
  EXPECT_TRUE(r.recorder.operations().empty());
  EXPECT_TRUE(r.sections.empty());
  EXPECT_EQ(r.vector.handler_changes, 0u);
}

struct output_case {
  const char* what;
  std::vector<const char*> args;
  std::string lines;  // after the intro
  int key_waits;
};

class player_output : public ::testing::TestWithParam<output_case> {};

TEST_P(player_output, prints_one_line_per_file_and_exits_0) {
  const output_case& c = GetParam();
  rig r;
  EXPECT_EQ(r.run(c.args), 0);
  EXPECT_EQ(r.stdout_text, k_intro + c.lines);
  int waits = 0;
  for (const std::string& entry : r.log) waits += entry == "[key]";
  EXPECT_EQ(waits, c.key_waits);
  EXPECT_EQ(r.ops_without_lock, 0);
  EXPECT_EQ(r.waits_with_lock_held, 0);
  EXPECT_EQ(r.waits_not_playing, 0);
  EXPECT_EQ(r.music.playing, 0);
  EXPECT_FALSE(r.lock.held);
  // The tick is unhooked again at the end, whatever happened to the files.
  EXPECT_EQ(r.vector.handler_changes, 2u);
  EXPECT_EQ(r.music.old_timer_vector, tick_handler{});
}

INSTANTIATE_TEST_SUITE_P(
    cases, player_output,
    ::testing::Values(
        output_case{"missing", {"missing.nuv"}, "missing.nuv: couldn't open file.\n", 0},
        output_case{
            "not_a_module", {"notes.txt"}, "notes.txt: loading...not a NUV 1.0 module.\n", 0},
        output_case{"module", {"a.nuv"}, "a.nuv: loading...playing...done.\n", 1},
        output_case{"same_name_twice",
                    {"a.nuv", "a.nuv"},
                    "a.nuv: loading...playing...done.\na.nuv: loading...playing...done.\n",
                    2},
        output_case{"name_printed_as_given",
                    {"Card3.NUV", "./a.nuv", "", "-h"},
                    "Card3.NUV: loading...playing...done.\n"
                    "./a.nuv: couldn't open file.\n"
                    ": couldn't open file.\n"
                    "-h: couldn't open file.\n",
                    1},
        output_case{"mixed",
                    {"notes.txt", "a.nuv", "missing.nuv", "Card3.NUV"},
                    "notes.txt: loading...not a NUV 1.0 module.\n"
                    "a.nuv: loading...playing...done.\n"
                    "missing.nuv: couldn't open file.\n"
                    "Card3.NUV: loading...playing...done.\n",
                    2}),
    [](const ::testing::TestParamInfo<output_case>& param_info) {
      return std::string(param_info.param.what);
    });

// Checks a chip reset: value 0, forced, to 0xB0-0xB7, 0x20-0xF5 and 0x08 of
// every bank of the card type, and (OPL3) 0x04 and 0x05 of the second bank.
void expect_reset(const std::vector<register_write>& writes, std::uint16_t first_index_port,
                  bool two_banks, bool opl3) {
  std::vector<register_write> expected;
  auto put = [&](std::uint8_t reg) {
    expected.push_back({first_index_port, reg, 0});
    if (two_banks) expected.push_back({static_cast<std::uint16_t>(first_index_port + 2), reg, 0});
  };
  for (unsigned reg = 0xB0; reg <= 0xB7; ++reg) put(static_cast<std::uint8_t>(reg));
  for (unsigned reg = 0x20; reg <= 0xF5; ++reg) put(static_cast<std::uint8_t>(reg));
  expected.push_back({first_index_port, 0x08, 0});
  if (opl3) {
    expected.push_back({static_cast<std::uint16_t>(first_index_port + 2), 0x04, 0});
    expected.push_back({static_cast<std::uint16_t>(first_index_port + 2), 0x05, 0});
  }
  EXPECT_EQ(writes, expected);
}

TEST(player, calls_the_driver_in_order_each_time_under_the_tick_lock) {
  rig r;
  r.run({"notes.txt", "a.nuv", "Card3.NUV"});
  const std::vector<std::string> expected_log = {
      std::string(k_banner),
      "\n",
      std::string(k_credit),
      "\n",
      "\n",
      std::string(k_press_any_key),
      "\n",
      "\n",
      "[section 0]",  // wedge_player, reset_card
      "notes.txt",
      ": ",
      "loading...",
      "[section 1]",
      "not a NUV 1.0 module.",
      "\n",
      "a.nuv",
      ": ",
      "loading...",
      "[section 2]",
      "playing...",
      "[section 3]",  // set_up_card, start_playing
      "[key]",
      "[section 4]",  // stop_playing, reset_card
      "done.",
      "\n",
      "Card3.NUV",
      ": ",
      "loading...",
      "[section 5]",
      "playing...",
      "[section 6]",
      "[key]",
      "[section 7]",
      "done.",
      "\n",
      "[section 8]",  // remove_player
  };
  EXPECT_EQ(r.log, expected_log);
  ASSERT_EQ(r.sections.size(), 9u);

  // The timer is programmed for the empty song's tempo 130 before the first
  // load, then the chip is reset for its card type 0 (AdLib).
  const std::string wedge = r.text_of(0).substr(0, 36);
  EXPECT_EQ(wedge, "out 0043 3c\nout 0040 95\nout 0040 42\n");
  expect_reset(r.writes_of(0), 0x388, false, false);
  // Loading touches no port.
  for (const std::size_t load : {1u, 2u, 5u}) EXPECT_EQ(r.text_of(load), "") << load;
  // Set-up for each module's own card type and 0xBD value.
  EXPECT_EQ(r.writes_of(3),
            (std::vector<register_write>{{0x388, 0x01, 0x20}, {0x388, 0xBD, 0x00}}));
  EXPECT_EQ(r.writes_of(6), (std::vector<register_write>{
                                {0x220, 0x01, 0x20}, {0x220, 0xBD, 0xC0}, {0x222, 0x05, 0x01}}));
  // After each key, the reset reaches the chips of the song that has just played.
  expect_reset(r.writes_of(4), 0x388, false, false);
  expect_reset(r.writes_of(7), 0x220, true, true);
  EXPECT_EQ(r.text_of(8), "");
  EXPECT_EQ(r.ops_without_lock, 0);
}

// The sound starts once the whole banner is out (its device may take a
// while to open) and before the timer is touched, without the tick lock;
// with nothing to play it does not start at all.
TEST(player, starts_the_sound_after_the_banner_and_before_the_timer) {
  struct sound_log {
    rig* r;
    int starts = 0;
    static void start(void* self) {
      auto& me = *static_cast<sound_log*>(self);
      ++me.starts;
      EXPECT_FALSE(me.r->lock.held);
      me.r->log.emplace_back("[sound]");
    }
  };
  for (const bool with_file : {true, false}) {
    rig r;
    sound_log sound{&r};
    player_io io{r.out, r.keys, r.opener, r.lock};
    io.start_sound = &sound_log::start;
    io.start_sound_context = &sound;
    std::vector<const char*> args = {"rivuvud", "a.nuv"};
    run_player(with_file ? 2 : 1, args.data(), io, r.music, r.song_obj);
    EXPECT_EQ(sound.starts, with_file ? 1 : 0);
    if (!with_file) continue;
    const auto at = std::find(r.log.begin(), r.log.end(), "[sound]");
    ASSERT_NE(at, r.log.end());
    const std::vector<std::string> around(at - 3, at + 2);
    EXPECT_EQ(around, (std::vector<std::string>{std::string(k_press_any_key), "\n", "\n", "[sound]",
                                                "[section 0]"}));
  }
}

TEST(player, the_song_plays_during_the_key_wait_and_is_silenced_after_it) {
  rig r;
  r.ticks_per_wait = 7;  // the first line's six ticks and the first of the next
  r.run({"a.nuv"});
  // Sections: 0 wedge and reset, 1 load, 2 set-up and start, 3-9 the ticks,
  // 10 stop and reset, 11 unhook.
  ASSERT_EQ(r.sections.size(), 12u);
  // Tick 1 starts note 49 (octave 4, C: F-number 343) with the key on, then
  // reprograms the timer once, since the tick has not programmed it yet.
  const std::vector<register_write> first_tick = r.writes_of(3);
  const register_write key_on{0x388, 0xB0, 0x20 | (4 << 2) | (343 >> 8)};
  EXPECT_NE(std::find(first_tick.begin(), first_tick.end(), key_on), first_tick.end());
  const std::string first_tick_text = r.text_of(3);
  const std::string timer = "out 0043 3c\nout 0040 95\nout 0040 42\n";
  ASSERT_GT(first_tick_text.size(), timer.size());
  EXPECT_EQ(first_tick_text.substr(first_tick_text.size() - timer.size()), timer);
  // The next tick of the same line has nothing new to write.
  EXPECT_EQ(r.text_of(4), "");
  // Tick 7 plays line 1: key off.
  const std::vector<register_write> seventh = r.writes_of(9);
  const register_write key_off{0x388, 0xB0, (4 << 2) | (343 >> 8)};
  EXPECT_NE(std::find(seventh.begin(), seventh.end(), key_off), seventh.end());
  // Then the stop and the reset, and no tick plays any more.
  expect_reset(r.writes_of(10), 0x388, false, false);
  EXPECT_EQ(r.music.playing, 0);
  EXPECT_EQ(r.ops_without_lock, 0);
}

TEST(player, the_extra_bytes_of_a_function_key_end_the_following_waits) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "\x1b[A", 3), 3);  // cursor up, three bytes; the pipe stays open
  terminal_guard terminal(fds[0]);
  stdin_keyboard real_keys(fds[0], terminal);
  rig r;
  std::vector<const char*> args = {"rivuvud", "a.nuv", "Card3.NUV", "a.nuv"};
  EXPECT_EQ(run_player(4, args.data(), player_io{r.out, real_keys, r.opener, r.lock}, r.music,
                       r.song_obj),
            0);
  EXPECT_EQ(r.stdout_text, k_intro +
                               "a.nuv: loading...playing...done.\n"
                               "Card3.NUV: loading...playing...done.\n"
                               "a.nuv: loading...playing...done.\n");
  EXPECT_FALSE(real_keys.at_end());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(player, at_the_end_of_piped_input_every_module_plays_through_at_once) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  terminal_guard terminal(fds[0]);
  stdin_keyboard real_keys(fds[0], terminal);
  rig r;
  std::vector<const char*> args = {"rivuvud", "a.nuv", "missing.nuv", "a.nuv"};
  EXPECT_EQ(run_player(4, args.data(), player_io{r.out, real_keys, r.opener, r.lock}, r.music,
                       r.song_obj),
            0);
  EXPECT_EQ(r.stdout_text, k_intro +
                               "a.nuv: loading...playing...done.\n"
                               "missing.nuv: couldn't open file.\n"
                               "a.nuv: loading...playing...done.\n");
  ::close(fds[0]);
}

}  // namespace

TEST(player, puts_in_each_module_s_card_under_the_lock_before_setting_it_up) {
  rig r;
  struct seen {
    rig* r;
    std::vector<std::string> cards;
  } s{&r, {}};
  player_io io{r.out, r.keys, r.opener, r.lock};
  io.select_card = [](std::int16_t card_type, void* context) {
    auto& seen_so_far = *static_cast<seen*>(context);
    // The set-up writes of this module must not have gone out yet.
    seen_so_far.cards.push_back(std::to_string(card_type) +
                                (seen_so_far.r->lock.held ? " locked" : " unlocked") + " after " +
                                std::to_string(seen_so_far.r->recorder.operations().size()));
  };
  io.select_card_context = &s;
  std::vector<const char*> args = {"rivuvud", "notes.txt", "Card3.NUV", "a.nuv"};
  EXPECT_EQ(run_player(static_cast<int>(args.size()), args.data(), io, r.music, r.song_obj), 0);
  ASSERT_EQ(s.cards.size(), 2u);  // not for the file that is not a module
  EXPECT_TRUE(s.cards[0].starts_with("3 locked")) << s.cards[0];
  EXPECT_TRUE(s.cards[1].starts_with("0 locked")) << s.cards[1];
  // Before the set-up: the operations so far end with the previous reset, so
  // the last register written before the hook is 0x08 (or 0x05 for OPL3).
  const std::size_t ops_at_first = std::stoul(s.cards[0].substr(s.cards[0].rfind(' ') + 1));
  const auto& ops = r.recorder.operations();
  ASSERT_GT(ops.size(), ops_at_first);
  const std::vector<register_write> after = register_writes(std::vector<port_operation>(
      ops.begin() + static_cast<std::ptrdiff_t>(ops_at_first), ops.end()));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), (register_write{0x220, 0x01, 0x20}));
}

}  // namespace nuv
