// NUV 1.0 module bytes from a recipe.
#include "module_builder.h"

#include <stdexcept>

namespace nuv {

namespace test_support {

// Turns a recipe into module bytes in one growing vector. ev packs one line of one track,
// blank_block repeats a packed blank line, and build_module writes the header, instruments, order
// list and block table, then the track data. Track chunks are gathered aside meanwhile, because
// the table comes before them and refers to them by number.
event_bytes ev(std::uint8_t note, std::uint8_t instrument,
               std::vector<std::pair<std::uint8_t, std::uint8_t>> effects) {
  event_bytes out;
  const bool has_effects = !effects.empty();
  const bool has_instrument = instrument != 0 || has_effects;
  // The top bit says another part follows, so note, instrument and effect numbers must stay below
  // 0x80: ev(49, 1, {{11, 0}}) gives B1 81 0B 00. Effects without an instrument still need a zero
  // instrument byte to carry that bit.
  out.push_back(static_cast<std::uint8_t>(note | (has_instrument ? 0x80 : 0)));
  if (!has_instrument) return out;
  out.push_back(static_cast<std::uint8_t>(instrument | (has_effects ? 0x80 : 0)));
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const bool more = i + 1 < effects.size();
    out.push_back(static_cast<std::uint8_t>(effects[i].first | (more ? 0x80 : 0)));
    out.push_back(effects[i].second);
  }
  return out;
}

block_recipe blank_block(int tracks, int lines) {
  block_recipe b;
  b.lines = lines;
  b.tracks.assign(static_cast<std::size_t>(tracks),
                  std::vector<event_bytes>(static_cast<std::size_t>(lines), ev(0, 0, {{0, 0}})));
  return b;
}

std::vector<std::uint8_t> build_module(const module_recipe& recipe) {
  std::vector<std::uint8_t> out = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0};
  auto text = [&](const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  };
  text(recipe.name);
  for (std::size_t i = 0; i < 14; ++i)
    text(i < recipe.comment.size() ? recipe.comment[i] : std::string());
  out.push_back(recipe.bd_value);
  out.push_back(static_cast<std::uint8_t>(recipe.tracks - 1));
  out.push_back(recipe.tempo);
  out.push_back(recipe.speed);
  out.push_back(recipe.card_type);
  out.push_back(recipe.last_left_track);
  out.push_back(static_cast<std::uint8_t>(recipe.instruments.size()));
  for (const instrument_recipe& in : recipe.instruments) {
    text(in.name);
    out.insert(out.end(), in.registers, in.registers + 11);
  }
  // Stored as count less one, so the order needs 1 to 256 entries; the same holds for tracks,
  // blocks and lines, but not for the instrument count.
  out.push_back(static_cast<std::uint8_t>(recipe.order.size() - 1));
  out.insert(out.end(), recipe.order.begin(), recipe.order.end());
  out.push_back(static_cast<std::uint8_t>(recipe.blocks.size() - 1));
  std::vector<std::vector<std::uint8_t>> chunks;
  for (const block_recipe& b : recipe.blocks) {
    out.push_back(static_cast<std::uint8_t>(b.lines - 1));
    for (int t = 0; t < recipe.tracks; ++t) {
      // The conditional yields a temporary copy, which the const reference keeps alive for this
      // pass.
      const auto& lines = static_cast<std::size_t>(t) < b.tracks.size()
                              ? b.tracks[static_cast<std::size_t>(t)]
                              : std::vector<event_bytes>{};
      if (lines.empty()) {
        out.push_back(0);
        out.push_back(0);
        continue;
      }
      if (lines.size() != static_cast<std::size_t>(b.lines))
        throw std::logic_error("track lines differ from block lines");
      chunks.emplace_back();
      for (const event_bytes& e : lines)
        chunks.back().insert(chunks.back().end(), e.begin(), e.end());
      // Taken after the chunk is added, so ids start at 1 and 0 stays free for a track without
      // data. The high byte goes first.
      const auto id = static_cast<std::uint16_t>(chunks.size());
      out.push_back(static_cast<std::uint8_t>(id >> 8));
      out.push_back(static_cast<std::uint8_t>(id & 0xFF));
    }
  }
  for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace test_support

}  // namespace nuv
