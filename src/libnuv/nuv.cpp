// The C library over the engine: a handle owns one opened song, its
// playback and the texts handed out; nothing here prints or throws.
#include "nuv/nuv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "audio/playback.h"
#include "engine/engine.h"
#include "song/card_type.h"
#include "song/song.h"
#include "song/text_encoding.h"
#include "song/track_event.h"

// The public header restates these limits as its own constants, and the code below uses them as
// bounds on internal data: NUV_MAX_TRACKS guards indexes into the track routes, NUV_MAX_CHANNELS
// the mute mask. A change on one side alone must therefore fail the build.
static_assert(NUV_NATIVE_RATE == nuv::k_native_file_rate);
static_assert(NUV_TIMER_CLOCK_HZ == nuv::k_timer_clock_hz);
static_assert(NUV_MAX_TRACKS == nuv::song::k_max_tracks);
static_assert(NUV_MAX_CHANNELS == nuv::music_driver::k_channels);
static_assert(NUV_COMMENT_LINES == nuv::song::k_comment_lines);

// Members are destroyed in reverse order, so play goes before the engine it was built over; keep
// it declared after engine.
struct nuv_song {
  nuv::engine engine;
  std::unique_ptr<nuv::playback> play;
  // The UTF-8 texts below are filled once, while opening. The accessors hand out pointers straight
  // into them, so changing one later would invalidate what a caller holds.
  std::string name;
  std::vector<std::string> comment_lines;
  // Indexed by instrument number, with slot 0 kept as an entry so that no index needs shifting.
  std::vector<std::string> instrument_names;
};

namespace {

// Rates a playback can be resampled to; the native rate is always fine.
constexpr unsigned k_lowest_rate = 8000;
constexpr unsigned k_highest_rate = 384000;
// Files over this size are refused without reading them whole: no module
// comes near it.
constexpr long k_largest_file = 64L * 1024 * 1024;

double seconds_of(std::uint64_t clocks) {
  return nuv::clocks_to_seconds(clocks);
}

// The texts and the playback of a song that has just opened.
void describe(nuv_song& s) {
  const nuv::song& song = s.engine.loaded_song();
  s.name = nuv::cp437_to_utf8(song.name);
  for (const std::string& line : nuv::comment_lines_of(song))
    s.comment_lines.push_back(nuv::cp437_to_utf8(line));
  // Pads with empty strings, or cuts, so there is exactly one entry for each comment line the
  // format has.
  s.comment_lines.resize(nuv::song::k_comment_lines);
  // last_instrument is an inclusive index, hence <=; the second bound keeps a large value inside
  // the slot array.
  for (std::size_t i = 0; i <= song.last_instrument && i < nuv::song::k_instrument_slots; ++i) {
    // An empty slot still adds an empty name, or later names would shift. With last_instrument 3
    // and slot 2 empty there are four entries, 0 to 3, and nuv_instrument_count reports 3.
    const nuv::instrument* voice = song.instruments[i];
    s.instrument_names.push_back(voice == nullptr ? std::string()
                                                  : nuv::cp437_to_utf8(voice->name));
  }
}

// The loaded song keeps copies of what it needs of the bytes.
int open_bytes(std::span<const std::uint8_t> bytes, nuv_song** out) {
  // The unique_ptr frees the half-built handle on an early return or an exception. The caller's
  // pointer is written only at the very end, so a failed open leaves it null.
  auto s = std::unique_ptr<nuv_song>(new (std::nothrow) nuv_song);
  if (!s) return NUV_ERROR_OUT_OF_MEMORY;
  if (!s->engine.open(bytes)) return NUV_ERROR_NOT_A_MODULE;
  describe(*s);
  // The defaults: two passes of the loop, then an 8-second fade.
  s->play = std::make_unique<nuv::playback>(s->engine);
  *out = s.release();
  return NUV_OK;
}

// Runs the body of an API call and turns an exception into on_failure, because an exception must
// not unwind into C callers. Both handlers return the same value, so callers passing
// NUV_ERROR_OUT_OF_MEMORY report that status for other exceptions too.
template <typename result, typename call>
result guarded(result on_failure, call&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return on_failure;
  } catch (...) {
    return on_failure;
  }
}

}  // namespace

extern "C" {

int nuv_version(void) {
  return NUV_VERSION;
}
const char* nuv_version_string(void) {
  return NUV_VERSION_STRING;
}

// Returns string literals, so the pointer needs no freeing and does not depend on a handle.
const char* nuv_status_message(int status) {
  switch (status) {
    case NUV_OK:
      return "success";
    case NUV_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case NUV_ERROR_NOT_A_MODULE:
      return "not a NUV 1.0 module";
    case NUV_ERROR_CANNOT_OPEN:
      return "cannot open the file";
    case NUV_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case NUV_ERROR_RATE:
      // Spells out k_lowest_rate, k_highest_rate and the native rate by hand; change them
      // together.
      return "unsupported rate (8000 to 384000 frames per second, or 49716)";
    case NUV_ERROR_NOT_REACHED:
      return "playback never gets there";
    default:
      return "unknown status";
  }
}

int nuv_open_memory(const void* data, size_t size, nuv_song** out) {
  if (out == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  // A null pointer with size 0 passes as an empty span, and the engine decides what to make of it.
  if (data == nullptr && size != 0) return NUV_ERROR_INVALID_ARGUMENT;
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    return open_bytes({static_cast<const std::uint8_t*>(data), size}, out);
  });
}

int nuv_open_file(const char* path, nuv_song** out) {
  if (out == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  if (path == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    std::FILE* file = std::fopen(path, "rb");
    // Nothing has run since fopen, so errno still tells the caller why it failed.
    if (file == nullptr) return NUV_ERROR_CANNOT_OPEN;
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    bool failed = false;
    for (;;) {
      const std::size_t n = std::fread(block, 1, sizeof block, file);
      bytes.insert(bytes.end(), block, block + n);
      // A short read means end of file or an error, and only ferror tells them apart.
      if (n < sizeof block) {
        failed = std::ferror(file) != 0;
        break;
      }
      // Stops a huge file early. The limit is 1024 blocks of 65536 bytes: a file of exactly that
      // size goes on to a read of 0 bytes and is accepted, while a larger one ends the loop within
      // one more block and is refused below.
      if (bytes.size() > static_cast<std::size_t>(k_largest_file)) break;
    }
    // fclose may overwrite errno, so the read error is saved first and put back for the caller.
    const int saved = errno;
    std::fclose(file);
    if (failed) {
      errno = saved;
      return NUV_ERROR_CANNOT_OPEN;
    }
    if (bytes.size() > static_cast<std::size_t>(k_largest_file)) return NUV_ERROR_NOT_A_MODULE;
    return open_bytes(bytes, out);
  });
}

// Null is accepted, as delete ignores it. Strings obtained from the handle die with it.
void nuv_close(nuv_song* song) {
  delete song;
}

const char* nuv_name(const nuv_song* song) {
  return song == nullptr ? "" : song->name.c_str();
}

const char* nuv_comment_line(const nuv_song* song, int line) {
  if (song == nullptr || line < 0 || static_cast<std::size_t>(line) >= song->comment_lines.size())
    return "";
  return song->comment_lines[static_cast<std::size_t>(line)].c_str();
}

int nuv_card_type(const nuv_song* song) {
  return song == nullptr ? -1 : song->engine.loaded_song().card_type;
}
int nuv_track_count(const nuv_song* song) {
  return song == nullptr ? -1 : song->engine.loaded_song().last_track + 1;
}
int nuv_instrument_count(const nuv_song* song) {
  // Slot 0 is not counted, so valid instrument numbers run from 1 to the returned count inclusive.
  return song == nullptr ? -1 : static_cast<int>(song->instrument_names.size()) - 1;
}

const char* nuv_instrument_name(const nuv_song* song, int instrument) {
  if (song == nullptr || instrument < 1 ||
      static_cast<std::size_t>(instrument) >= song->instrument_names.size()) {
    return "";
  }
  return song->instrument_names[static_cast<std::size_t>(instrument)].c_str();
}

int nuv_order_length(const nuv_song* song) {
  return song == nullptr ? -1 : song->engine.loaded_song().last_position + 1;
}

int nuv_order_block(const nuv_song* song, int position) {
  if (song == nullptr || position < 0 || position >= nuv_order_length(song)) return -1;
  return song->engine.loaded_song().positions[position];
}

int nuv_block_count(const nuv_song* song) {
  return song == nullptr ? -1 : song->engine.loaded_song().last_block + 1;
}

// Returns -1 for a block slot that holds nothing as well as for a bad index.
int nuv_block_lines(const nuv_song* song, int block) {
  if (song == nullptr || block < 0 || block >= nuv_block_count(song)) return -1;
  const nuv::block* b = song->engine.loaded_song().blocks[block];
  return b == nullptr ? -1 : b->last_line + 1;
}

int nuv_get_event(const nuv_song* song, int block, int track, int line, nuv_event* out) {
  // No separate block check is needed: for a bad or empty block nuv_block_lines gives -1, which
  // any line from 0 up reaches, so the call is refused before the pointer is dereferenced.
  if (song == nullptr || out == nullptr || track < 0 || track >= nuv_track_count(song) ||
      line < 0 || line >= nuv_block_lines(song, block)) {
    return NUV_ERROR_INVALID_ARGUMENT;
  }
  *out = nuv_event{};
  // The track's cursor walked down to the line, as playback walks it.
  const nuv::block& b = *song->engine.loaded_song().blocks[block];
  unsigned char* cursor = b.tracks[track];
  const unsigned char* end = cursor == nullptr ? nullptr : cursor + b.track_bytes[track];
  for (int i = 0; i < line && cursor != nullptr; ++i) nuv::song::skip_note(cursor, end);
  // A track without data is not an error: the caller gets the zeroed event.
  if (cursor == nullptr) return NUV_OK;
  const nuv::track_event event = nuv::decode_event(cursor, end);
  out->note = event.note;
  out->instrument = event.instrument;
  // This is the decoded count, while the copy below stops at NUV_EVENT_EFFECTS.
  out->effect_count = static_cast<int>(event.effect_pairs);
  // Effects lie as flat pairs, so pair 1 takes its effect from index 2 and its parameter from
  // index 3.
  for (std::size_t i = 0; i < event.effect_pairs && i < NUV_EVENT_EFFECTS; ++i) {
    out->effects[i].effect = event.effects[2 * i] & nuv::k_event_value;
    out->effects[i].parameter = event.effects[2 * i + 1];
  }
  return NUV_OK;
}

int nuv_track_channel(const nuv_song* song, int track) {
  if (song == nullptr || track < 0 || track >= NUV_MAX_TRACKS) return -1;
  return nuv::route_tracks(song->engine.loaded_song())[static_cast<std::size_t>(track)].channel;
}

int nuv_tempo(const nuv_song* song) {
  if (song == nullptr) return -1;
  // The first snapshot gives the starting tempo, not the one at the current position; without
  // snapshots the answer is -1.
  return song->engine.snapshots().empty() ? -1 : song->engine.snapshots().front().tempo;
}

int nuv_speed(const nuv_song* song) {
  if (song == nullptr) return -1;
  return song->engine.snapshots().empty() ? -1 : song->engine.snapshots().front().speed;
}

int nuv_get_length(nuv_song* song, nuv_length* out) {
  if (song == nullptr || out == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    const nuv::song_length& length = song->engine.length();
    *out = nuv_length{};
    out->ending = length.ending == nuv::song_ending::loops   ? NUV_ENDING_LOOPS
                  : length.ending == nuv::song_ending::stops ? NUV_ENDING_STOPS
                                                             : NUV_ENDING_UNBOUNDED;
    out->seconds = seconds_of(length.end_clock);
    out->ticks = length.ticks;
    // The loop fields stay zero unless the song loops, so callers must look at ending first.
    if (length.ending == nuv::song_ending::loops) {
      out->loop_start_seconds = seconds_of(length.loop_clock);
      out->loop_start_tick = length.loop_tick;
      out->loop_position = length.loop_position;
      out->loop_line = length.loop_line;
      out->loop_seconds = seconds_of(length.loop_clocks());
      out->loop_ticks = length.loop_ticks();
    }
    if (length.exact) {
      out->has_exact_repeat = 1;
      out->exact_start_seconds = seconds_of(length.exact->clock);
      out->exact_start_tick = length.exact->tick;
      out->exact_period_seconds = seconds_of(length.exact->period_clocks);
      out->exact_period_ticks = length.exact->period_ticks;
      out->exact_musical_loops = static_cast<unsigned>(length.exact->musical_loops);
    }
    return NUV_OK;
  });
}

int nuv_set_rate(nuv_song* song, unsigned rate) {
  if (song == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  // Both bounds are inclusive, and the native rate passes whatever they are.
  if (rate != NUV_NATIVE_RATE && (rate < k_lowest_rate || rate > k_highest_rate))
    return NUV_ERROR_RATE;
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    std::string error;
    return song->play->set_rate(rate, &error) ? NUV_OK : NUV_ERROR_RATE;
  });
}

unsigned nuv_rate(const nuv_song* song) {
  return song == nullptr ? 0 : song->play->rate();
}

int nuv_set_loops(nuv_song* song, unsigned loops, double fade_seconds) {
  // Written as a negated comparison so that NaN is refused too; infinity fails the upper limit of
  // an hour.
  if (song == nullptr || !(fade_seconds >= 0) || fade_seconds > 3600)
    return NUV_ERROR_INVALID_ARGUMENT;
  nuv::play_request request;
  request.loops = loops;
  song->play->set_request(request, fade_seconds);
  return NUV_OK;
}

int64_t nuv_total_frames(const nuv_song* song) {
  if (song == nullptr) return -1;
  const nuv::playback_plan& plan = song->play->plan();
  // An endless plan and a null handle both give -1.
  return plan.endless ? -1 : static_cast<int64_t>(plan.frames);
}

size_t nuv_render_int16(nuv_song* song, int16_t* out, size_t frames) {
  if (song == nullptr || (out == nullptr && frames != 0)) return 0;
  return guarded<size_t>(0, [&] { return song->play->render(out, frames); });
}

size_t nuv_render_float(nuv_song* song, float* out, size_t frames) {
  if (song == nullptr || (out == nullptr && frames != 0)) return 0;
  return guarded<size_t>(0, [&] {
    // Renders through a small stack buffer of interleaved stereo, so no allocation is made here. A
    // request for 2500 frames goes as 1024, 1024 and 452.
    constexpr std::size_t k_block = 1024;
    std::int16_t block[k_block * 2];
    std::size_t done = 0;
    while (done < frames) {
      const std::size_t want = frames - done < k_block ? frames - done : k_block;
      const std::size_t got = song->play->render(block, want);
      for (std::size_t i = 0; i < 2 * got; ++i)
        out[2 * done + i] = static_cast<float>(block[i]) / 32768.0f;
      done += got;
      // A short block means playback had no more to give, so asking again is pointless.
      if (got < want) break;
    }
    return done;
  });
}

int nuv_ended(const nuv_song* song) {
  // A null handle counts as ended, so a loop that renders until the end stops.
  return song == nullptr || song->play->ended() ? 1 : 0;
}

int nuv_seek_seconds(nuv_song* song, double seconds) {
  if (song == nullptr || !std::isfinite(seconds) || seconds < 0) return NUV_ERROR_INVALID_ARGUMENT;
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    song->play->seek_seconds(seconds);
    return NUV_OK;
  });
}

int nuv_seek_order(nuv_song* song, int position, int line) {
  // The upper limits keep the casts to 16 bits from wrapping 65536 round to position 0.
  if (song == nullptr || position < 0 || line < 0 || position > 0xFFFF || line > 0xFFFF) {
    return NUV_ERROR_INVALID_ARGUMENT;
  }
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    const std::optional<std::uint64_t> frame = song->engine.frame_of_line(
        static_cast<std::uint16_t>(position), static_cast<std::uint16_t>(line));
    if (!frame) return NUV_ERROR_NOT_REACHED;
    const unsigned rate = song->play->rate();
    const auto output = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(*frame) * rate / nuv::k_native_frame_rate));
    // The engine answers in native frames while playback seeks in output frames. At the native
    // rate the number is used as it is, avoiding the rounding of the conversion.
    song->play->seek_frame(rate == NUV_NATIVE_RATE ? *frame : output);
    return NUV_OK;
  });
}

int nuv_get_position(const nuv_song* song, nuv_position* out) {
  if (song == nullptr || out == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  const nuv::engine_position p = song->engine.position();
  // Frame and seconds count playback's output at its current rate; tick, order position, block and
  // line come from the engine.
  out->frame = song->play->frames_done();
  out->seconds = static_cast<double>(out->frame) / song->play->rate();
  out->tick = p.tick;
  out->order_position = p.order_position;
  out->block = p.block;
  out->line = p.line;
  return NUV_OK;
}

int nuv_set_muted_channels(nuv_song* song, uint32_t mask) {
  // Bits above the last channel are refused rather than ignored.
  if (song == nullptr || (mask >> NUV_MAX_CHANNELS) != 0) return NUV_ERROR_INVALID_ARGUMENT;
  song->engine.set_muted_channels(mask);
  return NUV_OK;
}

uint32_t nuv_muted_channels(const nuv_song* song) {
  return song == nullptr ? 0 : song->engine.muted_channels();
}

// Replaces the whole mute mask, so earlier mutes are lost; -1 unmutes everything. A track without
// a channel is refused and leaves the mask alone.
int nuv_solo_track(nuv_song* song, int track) {
  if (song == nullptr || track < -1 || track >= NUV_MAX_TRACKS) return NUV_ERROR_INVALID_ARGUMENT;
  if (track == -1) {
    song->engine.set_muted_channels(0);
    return NUV_OK;
  }
  const auto routes = nuv::route_tracks(song->engine.loaded_song());
  if (routes[static_cast<std::size_t>(track)].channel < 0) return NUV_ERROR_INVALID_ARGUMENT;
  std::uint32_t mask = 0;
  for (const nuv::track_route& r : routes) {
    if (r.channel >= 0) mask |= 1u << r.channel;
  }
  // With tracks on channels 0, 1 and 2, soloing the one on channel 1 turns 111 into 101 in binary.
  // Muting works by channel, so another track routed to the same channel stays audible.
  mask &= ~(1u << routes[static_cast<std::size_t>(track)].channel);
  song->engine.set_muted_channels(mask);
  return NUV_OK;
}

int nuv_get_channel_levels(const nuv_song* song, nuv_channel_level* out, int count) {
  if (song == nullptr || out == nullptr || count < 0 || count > NUV_MAX_CHANNELS)
    return NUV_ERROR_INVALID_ARGUMENT;
  const nuv::sound_card& card = song->engine.machine().card();
  for (int ch = 0; ch < count; ++ch) {
    out[ch].key_on = card.channel_key(ch) ? 1 : 0;
    // Attenuation in steps of 0.1875 dB, 511 silent: as a linear level.
    const std::uint16_t attenuation = card.carrier_attenuation(ch);
    // An attenuation of 32 is -6 dB, a level of about 0.5; 0 gives 1.0.
    const double decibels = -0.1875 * attenuation;
    out[ch].level =
        attenuation >= 0x1FF ? 0.0f : static_cast<float>(std::pow(10.0, decibels / 20.0));
  }
  return NUV_OK;
}

int nuv_capture_writes(nuv_song* song, uint64_t ticks, nuv_write_callback callback, void* context) {
  if (song == nullptr || callback == nullptr) return NUV_ERROR_INVALID_ARGUMENT;
  // Adapts the C callback to the engine's listener interface, passing the caller's context through
  // untouched.
  struct forward final : nuv::capture_listener {
    nuv_write_callback call;
    void* context;
    std::uint64_t ticks;
    void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
      call(context, clock, reg, value);
    }
    bool before_tick(std::uint64_t tick, std::uint64_t, std::uint64_t) override {
      // The limit is inclusive: with ticks 2, tick 2 still answers true and tick 3 false.
      return tick <= ticks;
    }
  };
  return guarded<int>(NUV_ERROR_OUT_OF_MEMORY, [&]() -> int {
    // The listener lives on the stack, so it is valid only until this call returns.
    forward f;
    f.call = callback;
    f.context = context;
    f.ticks = ticks;
    song->engine.capture(f);
    return NUV_OK;
  });
}

}  // extern "C"
