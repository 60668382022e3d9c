// The five driver operations that the song cursor and the player call around
// playback: the song's side of its tie to the music driver, kept this small so
// the song needs to know nothing else of the driver.
#pragma once

namespace nuv {

class cursor_events {
 public:
  // Playback runs while the playing flag is set.
  virtual void start_playing() = 0;
  virtual void stop_playing() = 0;
  // Bracket around a cursor move (nested once inside a position jump).
  virtual void forbid_playing() = 0;
  virtual void permit_playing() = 0;
  // Back to the first tick of a line, and no position jump pending.
  virtual void reset_accumulated_ticks() = 0;

 protected:
  ~cursor_events() = default;
};

// For a song that no driver plays (a module being read before it is kept).
class no_cursor_events final : public cursor_events {
 public:
  void start_playing() override {}
  void stop_playing() override {}
  void forbid_playing() override {}
  void permit_playing() override {}
  void reset_accumulated_ticks() override {}
};

}  // namespace nuv
