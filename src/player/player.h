// The player's front end: the banner, the loop over the module files named
// on the command line, one line of console text per file, and the driver
// calls that play each module while the front end waits for a key.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/file_reader.h"
#include "platform/tick_lock.h"

namespace nuv {

class music_driver;
class song;

// What the front end reaches of the machine. The tick lock keeps the timer
// tick out while the front end works on the song or the chip.
struct player_io {
  console& out;
  keyboard& keys;
  file_opener& files;
  tick_lock& tick;
  // Puts in the sound hardware that a module names, before the chip is set
  // up for it; called with the tick lock held. None: the hardware is fixed.
  void (*select_card)(std::int16_t card_type, void* context) = nullptr;
  void* select_card_context = nullptr;
  // Starts the sound, once the banner is on the screen and before the timer
  // is touched: opening a device may take a while. Called without the tick
  // lock, only when there are files to play. None: the sound runs already.
  void (*start_sound)(void* context) = nullptr;
  void* start_sound_context = nullptr;
};

inline constexpr std::string_view k_banner = "Nuvatone 1.0 command-line player";
inline constexpr std::string_view k_credit = "Linux version by the rivuvud developers";
inline constexpr std::string_view k_syntax = "Syntax: RIVUVUD <filename> [<filename>] [...]";
inline constexpr std::string_view k_press_any_key = "Press any key to stop playing.";
inline constexpr std::string_view k_cannot_open = "couldn't open file.";
inline constexpr std::string_view k_loading = "loading...";
inline constexpr std::string_view k_not_a_module = "not a NUV 1.0 module.";
inline constexpr std::string_view k_playing = "playing...";
inline constexpr std::string_view k_done = "done.";

// The whole program after start-up: every argument from 1 on is a module file
// name (there are no options). Plays each module that loads until a key
// arrives. The driver must be connected to its ports and tick vector and
// must play song_obj. Returns the exit status, which is always 0.
int run_player(int argc, const char* const* argv, player_io io, music_driver& music,
               song& song_obj);

}  // namespace nuv
