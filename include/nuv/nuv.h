/* libnuv: NUV 1.0 music modules played exactly as the DOS player played
 * them on an AdLib or Sound Blaster card, through an emulated FM chip (OPL2,
 * two OPL2, or OPL3), bit for bit.
 *
 * A handle holds one loaded song, its player and the emulated card. Open it
 * from memory or from a file, read its metadata and length, then render
 * interleaved stereo frames at any rate. The library never prints: every
 * call that can fail returns a status (NUV_OK or a negative NUV_ERROR_...),
 * and nuv_status_message() turns it into words.
 *
 * Thread rules: a handle is used by one thread at a time (no call on a
 * handle may overlap another call on the same handle); handles are
 * independent of each other, so several threads may each use their own at
 * once. Nothing in the library is global apart from constant tables.
 *
 * Times: "seconds" are song time. The player's clock is the PC timer's
 * input, 1193182 Hz ("timer clocks"); the chips make 49716 native frames a
 * second (14318180 / 288 Hz). A rate of NUV_NATIVE_RATE gives the chips'
 * own samples unchanged; any other rate from 8000 to 384000 is resampled.
 */
#ifndef NUV_NUV_H
#define NUV_NUV_H

#include <stddef.h>
#include <stdint.h>

#define NUV_VERSION_MAJOR 0
#define NUV_VERSION_MINOR 2
#define NUV_VERSION_PATCH 0
#define NUV_VERSION_STRING "0.2.0"
/* One number for comparisons: major * 10000 + minor * 100 + patch. */
#define NUV_VERSION (NUV_VERSION_MAJOR * 10000 + NUV_VERSION_MINOR * 100 + NUV_VERSION_PATCH)

#define NUV_NATIVE_RATE 49716
#define NUV_TIMER_CLOCK_HZ 1193182
#define NUV_MAX_TRACKS 18
#define NUV_MAX_CHANNELS 18
#define NUV_COMMENT_LINES 14

/* The library's functions are the only symbols it exports. */
#if defined(__GNUC__) || defined(__clang__)
#define NUV_API __attribute__((visibility("default")))
#else
#define NUV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
enum {
  NUV_OK = 0,
  NUV_ERROR_INVALID_ARGUMENT = -1, /* a null pointer, or a value out of its range */
  NUV_ERROR_NOT_A_MODULE = -2,     /* the bytes are not a NUV 1.0 module */
  NUV_ERROR_CANNOT_OPEN = -3,      /* the file cannot be read (errno tells why) */
  NUV_ERROR_OUT_OF_MEMORY = -4,
  NUV_ERROR_RATE = -5,       /* a rate outside 8000-384000 */
  NUV_ERROR_NOT_REACHED = -6 /* playback never gets to that place */
};

/* The library's version at run time, as NUV_VERSION and as text. */
NUV_API int nuv_version(void);
NUV_API const char* nuv_version_string(void);
/* A status in words ("not a NUV 1.0 module"); never null. */
NUV_API const char* nuv_status_message(int status);

typedef struct nuv_song nuv_song;

/* Opens a module from `size` bytes at `data` (copied; the caller may free
 * them at once) or from a file. On success *out is a new handle; on failure
 * *out is null. */
NUV_API int nuv_open_memory(const void* data, size_t size, nuv_song** out);
NUV_API int nuv_open_file(const char* path, nuv_song** out);
/* Releases a handle; null is allowed. */
NUV_API void nuv_close(nuv_song* song);

/* Metadata. Texts are UTF-8 (the module's code page 437 converted), owned
 * by the handle and valid until it is closed; a number out of range gives
 * "" or -1. */
NUV_API const char* nuv_name(const nuv_song* song);
/* Comment lines 0 to NUV_COMMENT_LINES - 1, empty ones included. */
NUV_API const char* nuv_comment_line(const nuv_song* song, int line);
/* 0 AdLib (one OPL2), 1 Sound Blaster with one OPL2, 2 Sound Blaster with
 * two OPL2 (left and right), 3 Sound Blaster with an OPL3; a module may name
 * other values, which play nothing. */
NUV_API int nuv_card_type(const nuv_song* song);
NUV_API int nuv_track_count(const nuv_song* song);
/* Instruments 1 to nuv_instrument_count(); 0 is the silent one. */
NUV_API int nuv_instrument_count(const nuv_song* song);
NUV_API const char* nuv_instrument_name(const nuv_song* song, int instrument);
/* The order list: positions 0 to nuv_order_length() - 1, each a block. */
NUV_API int nuv_order_length(const nuv_song* song);
NUV_API int nuv_order_block(const nuv_song* song, int position);
NUV_API int nuv_block_count(const nuv_song* song);
NUV_API int nuv_block_lines(const nuv_song* song, int block);
/* One line of one track in a block, as the module holds it. */
#define NUV_EVENT_EFFECTS 4
typedef struct nuv_effect {
  int effect;    /* 0-127 */
  int parameter; /* 0-255 */
} nuv_effect;
typedef struct nuv_event {
  /* 0 none; 1-96 a note, 1 + 12 x octave + semitone (octave 0-7, C first);
   * 127 key off; 97-126 sound as the lowest pitch. */
  int note;
  int instrument;                        /* 0: no change */
  int effect_count;                      /* effect pairs in the event, in order */
  nuv_effect effects[NUV_EVENT_EFFECTS]; /* the first ones of them */
} nuv_event;
/* The event on `line` (0 to nuv_block_lines() - 1) of `track` (0 to
 * nuv_track_count() - 1) in `block`. A track that holds no data there, or
 * whose data ends before that line, gives the empty event (all 0): it plays
 * nothing. */
NUV_API int nuv_get_event(const nuv_song* song, int block, int track, int line, nuv_event* out);
/* The FM channel (0-17) that plays a track under the song's card type, or
 * -1 for a track that is not played. */
NUV_API int nuv_track_channel(const nuv_song* song, int track);
/* The initial tempo and speed (ticks per line). */
NUV_API int nuv_tempo(const nuv_song* song);
NUV_API int nuv_speed(const nuv_song* song);

/* How a song ends. */
enum { NUV_ENDING_LOOPS = 0, NUV_ENDING_STOPS = 1, NUV_ENDING_UNBOUNDED = 2 };

typedef struct nuv_length {
  int ending;     /* NUV_ENDING_... */
  double seconds; /* the first pass: to the loop's second start, or the stop */
  uint64_t ticks;
  /* The musical loop (ending NUV_ENDING_LOOPS): where a line starts again in
   * a state it has started in before. */
  double loop_start_seconds;
  uint64_t loop_start_tick; /* from 1 */
  int loop_position;
  int loop_line;
  double loop_seconds;
  uint64_t loop_ticks;
  /* The exact repeat: from this tick on the player's whole state, and so
   * every register write, repeats with this period, a whole number of
   * musical loops. has_exact_repeat is 0 when it does not come within an
   * hour of song time. */
  int has_exact_repeat;
  double exact_start_seconds;
  uint64_t exact_start_tick;
  double exact_period_seconds;
  uint64_t exact_period_ticks;
  unsigned exact_musical_loops;
} nuv_length;

/* The song's length, found once (it plays the song silently, up to an hour
 * of song time) and kept. Playback is not disturbed. */
NUV_API int nuv_get_length(nuv_song* song, nuv_length* out);

/* Playback. A new handle plays at NUV_NATIVE_RATE, the song up to its loop
 * and then the loop twice (a song that stops: to its stop), the last 8
 * seconds faded out. */
NUV_API int nuv_set_rate(nuv_song* song, unsigned rate);
NUV_API unsigned nuv_rate(const nuv_song* song);
/* How often the loop plays: loops counts the first pass (1: the song once
 * to its loop point and back; 2: the loop once more), 0 for ever; then
 * fade_seconds (0 for none) at the end of a song that would go on. A song
 * that stops ends where it stops. */
NUV_API int nuv_set_loops(nuv_song* song, unsigned loops, double fade_seconds);
/* The frames the playback lasts at the present rate and loops, or -1 for
 * ever. */
NUV_API int64_t nuv_total_frames(const nuv_song* song);
/* Renders up to `frames` stereo frames (left, right) into `out`; returns
 * how many were written: fewer only at the end, 0 once it has ended.
 * Floats are the 16-bit samples over 32768. */
NUV_API size_t nuv_render_int16(nuv_song* song, int16_t* out, size_t frames);
NUV_API size_t nuv_render_float(nuv_song* song, float* out, size_t frames);
NUV_API int nuv_ended(const nuv_song* song);

/* Seeking is exact: what follows sounds exactly as if playback had gone
 * there on its own (bit for bit at the native rate; at other rates the
 * resampler starts afresh there). A seek keeps snapshots of the song every
 * second as playback passes, so seeking back and over played time is quick;
 * seeking forward plays the song silently up to there. */
NUV_API int nuv_seek_seconds(nuv_song* song, double seconds);
/* To the first time a line of an order position plays;
 * NUV_ERROR_NOT_REACHED if it never does within an hour. */
NUV_API int nuv_seek_order(nuv_song* song, int position, int line);

typedef struct nuv_position {
  double seconds;     /* of output played */
  uint64_t frame;     /* output frames played */
  uint64_t tick;      /* timer ticks run */
  int order_position; /* the line the last tick played */
  int block;
  int line;
} nuv_position;
NUV_API int nuv_get_position(const nuv_song* song, nuv_position* out);

/* Muting works on the chip's key-on bits only: the player runs exactly as
 * it would, and a muted channel's notes are never struck. Channels are FM
 * channels 0-17; use nuv_track_channel() for a track's. */
NUV_API int nuv_set_muted_channels(nuv_song* song, uint32_t mask);
NUV_API uint32_t nuv_muted_channels(const nuv_song* song);
/* Mutes every played track's channel but the track's own; -1 unmutes all. */
NUV_API int nuv_solo_track(nuv_song* song, int track);

typedef struct nuv_channel_level {
  int key_on;  /* the channel's key-on bit as the chip has it */
  float level; /* its sounding operator's level, 0 (silent) to 1 (full) */
} nuv_channel_level;
/* The levels of channels 0 to count - 1 (at most NUV_MAX_CHANNELS) now. */
NUV_API int nuv_get_channel_levels(const nuv_song* song, nuv_channel_level* out, int count);

/* The register stream, for exporters: every register write the chips
 * receive, with its timer clock counted from the start of playback (each
 * port operation taking one clock on the bus). reg 0x000-0x0FF is the first
 * chip (or the OPL3's first register array), 0x100-0x1FF the second. */
typedef void (*nuv_write_callback)(void* context, uint64_t clock, uint16_t reg, uint8_t value);
/* Plays ticks 1 to `ticks` silently from the start, calling `callback` for
 * each write (the writes of the chip reset and set-up before playback come
 * first, at clock 0); playback is not disturbed. */
NUV_API int nuv_capture_writes(nuv_song* song, uint64_t ticks, nuv_write_callback callback,
                               void* context);

#ifdef __cplusplus
}
#endif

#endif /* NUV_NUV_H */
