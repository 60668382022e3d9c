// Loading, planning and seeking one module of nuvtool play.
#include "tool/play/play_song.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/play_length.h"
#include "song/text_encoding.h"
#include "tool/lib/module_file.h"
#include "tool/lib/song_facts.h"
#include "tool/play/pattern_view.h"

namespace nuv {

namespace {}  // namespace

play_request play_request_for(const song_length& length, unsigned loops, double fade_seconds) {
  play_request request;
  request.loops = loops;
  if (loops == 0) return request;
  const play_span span = plan_span(length, request);
  if (!span.song_still_playing || !(fade_seconds > 0)) return request;
  // The span of the passes, then the fade after it.
  request.seconds = clocks_to_seconds(span.end_clock) + fade_seconds;
  return request;
}

play_song::~play_song() = default;

std::unique_ptr<play_song> play_song::load(const std::string& path, std::string* error) {
  std::unique_ptr<play_song> s(new play_song());
  s->path_ = path;
  std::string reason;
  if (!read_module_file(path, s->bytes_, &reason)) {
    if (error != nullptr) *error = "cannot open: " + reason;
    return nullptr;
  }
  if (!s->main_.open(s->bytes_) || !s->helper_.open(s->bytes_)) {
    if (error != nullptr) *error = "not a NUV 1.0 module";
    return nullptr;
  }
  s->length_ = s->main_.length();
  s->timeline_ =
      scan_order_timeline(s->helper_, s->length_, seconds_to_clocks(k_default_max_seconds));
  s->playback_ = std::make_unique<playback>(s->main_);

  const song& m = s->main_.loaded_song();
  s->name_ = cp437_to_utf8(m.name);
  for (const std::string& line : comment_lines_of(m)) s->comment_.push_back(cp437_to_utf8(line));
  while (!s->comment_.empty() && s->comment_.back().find_first_not_of(' ') == std::string::npos)
    s->comment_.pop_back();
  s->card_ = describe_card_type(m.card_type);
  s->routes_ = route_tracks(m);
  s->track_count_ = std::min<int>(m.last_track + 1, song::k_max_tracks);
  s->channel_count_ =
      m.card_type == k_card_adlib || m.card_type == k_card_sb_opl2 ? 9 : k_play_channels;
  s->most_effects_ = most_effect_pairs(m);
  return s;
}

void play_song::plan(unsigned loops, double fade_seconds) {
  playback& p = *playback_;
  p.set_request(play_request_for(length_, loops, fade_seconds), fade_seconds);
  const playback_plan& planned = p.plan();
  if (planned.endless || !planned.span.song_still_playing) return;
  if (p.frames_done() + planned.fade_frames <= planned.frames) return;
  // Past where the fade would begin: from here, for ever, then faded.
  p.set_request(play_request{0, std::nullopt}, fade_seconds);
  p.end_with_fade(fade_seconds);
}

void play_song::seek_to(std::uint64_t frame, tick_lock& lock) {
  std::uint32_t muted = 0;
  {
    std::lock_guard<tick_lock> hold(lock);
    const playback_plan& planned = playback_->plan();
    if (!planned.endless) frame = std::min(frame, planned.frames);
    helper_.adopt_snapshots(main_.snapshots());
    muted = main_.muted_channels();
  }
  // The long part, without the lock: the helper renders from its nearest
  // snapshot (the playing engine's among them) to the place.
  helper_.set_muted_channels(muted);
  helper_.seek_frame(frame);
  const engine::snapshot there = helper_.save();
  std::lock_guard<tick_lock> hold(lock);
  main_.restore(there);
  main_.adopt_snapshots(helper_.snapshots());
  // The engine is there already; this sets the playback's count of frames.
  playback_->seek_frame(frame);
}

void play_song::read_levels(channel_level* out, int count) const {
  const sound_card& card = main_.machine().card();
  for (int ch = 0; ch < count; ++ch) {
    const std::uint16_t attenuation = card.carrier_attenuation(ch);
    out[ch].key_on = card.channel_key(ch);
    // Attenuation in steps of 0.1875 dB, 511 silent.
    const double db = 0.1875 * attenuation;
    out[ch].level = attenuation >= 0x1FF
                        ? 0.0f
                        : static_cast<float>(std::clamp(1.0 - db / k_meter_range_db, 0.0, 1.0));
  }
}

}  // namespace nuv
