// The library's structures as plain numbers for the browser player's
// JavaScript, which reads them from the WebAssembly memory: each call fills
// an array whose layout is given beside it.
#include <cstdint>

#include "nuv/nuv.h"

extern "C" {

// seconds, frame, tick, order position, block, line
int nuv_web_position(const nuv_song* song, double* out) {
  nuv_position p{};
  const int status = nuv_get_position(song, &p);
  if (status != NUV_OK || out == nullptr) return status;
  const double values[] = {p.seconds,
                           static_cast<double>(p.frame),
                           static_cast<double>(p.tick),
                           static_cast<double>(p.order_position),
                           static_cast<double>(p.block),
                           static_cast<double>(p.line)};
  for (int i = 0; i < 6; ++i) out[i] = values[i];
  return NUV_OK;
}

// The level (0 to 1) of each FM channel 0-17, then its key-on bit (1 or 0).
int nuv_web_levels(const nuv_song* song, float* out) {
  nuv_channel_level levels[NUV_MAX_CHANNELS];
  const int status = nuv_get_channel_levels(song, levels, NUV_MAX_CHANNELS);
  if (status != NUV_OK || out == nullptr) return status;
  for (int ch = 0; ch < NUV_MAX_CHANNELS; ++ch) {
    out[ch] = levels[ch].level;
    out[NUV_MAX_CHANNELS + ch] = levels[ch].key_on != 0 ? 1.0f : 0.0f;
  }
  return NUV_OK;
}

// ending (NUV_ENDING_...), seconds, loop start seconds, loop seconds
int nuv_web_length(nuv_song* song, double* out) {
  nuv_length length{};
  const int status = nuv_get_length(song, &length);
  if (status != NUV_OK || out == nullptr) return status;
  out[0] = length.ending;
  out[1] = length.seconds;
  out[2] = length.loop_start_seconds;
  out[3] = length.loop_seconds;
  return NUV_OK;
}

// nuv_total_frames() as a double, which JavaScript takes as it is.
double nuv_web_total_frames(const nuv_song* song) {
  return static_cast<double>(nuv_total_frames(song));
}

// note, instrument, effect count, then effect and parameter of the first
// NUV_EVENT_EFFECTS
int nuv_web_event(const nuv_song* song, int block, int track, int line, std::int32_t* out) {
  nuv_event event{};
  const int status = nuv_get_event(song, block, track, line, &event);
  if (status != NUV_OK || out == nullptr) return status;
  out[0] = event.note;
  out[1] = event.instrument;
  out[2] = event.effect_count;
  for (int i = 0; i < NUV_EVENT_EFFECTS; ++i) {
    out[3 + 2 * i] = event.effects[i].effect;
    out[4 + 2 * i] = event.effects[i].parameter;
  }
  return NUV_OK;
}

}  // extern "C"
