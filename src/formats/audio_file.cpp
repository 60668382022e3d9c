// Audio sinks: libsndfile files through our safe output, and raw/WAV streams.
#include "formats/audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/safe_output.h"

namespace nuv {

namespace {

// Turns 16-bit stereo samples into audio files or a byte stream on a descriptor. open_audio_file
// sends raw samples straight to a safe_output_file and other containers through libsndfile, whose
// callbacks write to that same kind of file. open_audio_stream gathers bytes for a descriptor,
// behind a WAV header when one is wanted. A caller writes frames in order and then calls finish()
// once: files are committed there and streams hand on their last bytes, so a sink destroyed
// earlier leaves its output incomplete.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Low byte first: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00. With `bytes` at 2 the upper half of
// v is dropped. `bytes` may be at most 4, since shifting a 32-bit value by 32 is undefined.
void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Samples as little-endian bytes, whatever the host's order.
const char* as_little_endian(const std::int16_t* samples, std::size_t count,
                             std::vector<std::int16_t>& scratch) {
  // The result points into the caller's samples on a little-endian host and into scratch
  // otherwise, so it must be used before either of them changes.
  if constexpr (std::endian::native == std::endian::little) {
    (void)count;
    (void)scratch;
    return reinterpret_cast<const char*>(samples);
  } else {
    scratch.assign(samples, samples + count);
    for (auto& s : scratch) {
      const auto u = static_cast<std::uint16_t>(s);
      // Swapped as unsigned so that a negative sample brings no sign bits down: 0x80FF becomes
      // 0xFF80.
      s = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
    }
    return reinterpret_cast<const char*>(scratch.data());
  }
}

int sndfile_format_of(audio_container container) {
  switch (container) {
    case audio_container::wav:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case audio_container::flac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case audio_container::ogg_vorbis:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case audio_container::ogg_opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case audio_container::aiff:
      return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    case audio_container::raw:
      return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  }
  // Zero is no libsndfile format, so sf_format_check in sndfile_sink refuses it.
  return 0;
}

// libsndfile writes through these callbacks into the temporary file, so a
// failure keeps its real cause (a full disk, a quota) for the message.
struct virtual_file {
  // Borrowed from the sink that owns both, and needed until sf_close has returned.
  safe_output_file* file;
  std::string failure;  // the first error, as output_error's message
};

sf_count_t vio_length(void* user) {
  return static_cast<sf_count_t>(static_cast<virtual_file*>(user)->file->size());
}

// Turns the three kinds of seek into one absolute offset; SEEK_SET leaves base at 0. With 100
// bytes in the file, SEEK_END and -4 give 96.
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto* v = static_cast<virtual_file*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<sf_count_t>(v->file->position());
  if (whence == SEEK_END) base = static_cast<sf_count_t>(v->file->size());
  const sf_count_t target = base + offset;
  // Tested while still signed: the cast below would make a negative target a huge offset.
  if (target < 0) return -1;
  // The caller is C code, which an exception must not unwind through. The error is stored and -1
  // returned instead; raise() throws it once control is back in the sink.
  try {
    v->file->seek(static_cast<std::uint64_t>(target));
  } catch (const output_error& e) {
    if (v->failure.empty()) v->failure = e.what();
    return -1;
  }
  return target;
}

sf_count_t vio_read(void* into, sf_count_t count, void* user) {
  auto* v = static_cast<virtual_file*>(user);
  try {
    const std::uint64_t at = v->file->position();
    const std::size_t n = v->file->read_at(at, into, static_cast<std::size_t>(count));
    // Leaves the position just after the bytes really read, even when fewer than count were there.
    v->file->seek(at + n);
    return static_cast<sf_count_t>(n);
  } catch (const output_error& e) {
    if (v->failure.empty()) v->failure = e.what();
    return 0;
  }
}

sf_count_t vio_write(const void* from, sf_count_t count, void* user) {
  auto* v = static_cast<virtual_file*>(user);
  try {
    v->file->write(from, static_cast<std::size_t>(count));
    return count;
  } catch (const output_error& e) {
    // Only the first message is kept, since later failures may be mere consequences of it.
    // Returning 0 tells the library that nothing was written.
    if (v->failure.empty()) v->failure = e.what();
    return 0;
  }
}

sf_count_t vio_tell(void* user) {
  return static_cast<sf_count_t>(static_cast<virtual_file*>(user)->file->position());
}

// Encodes through libsndfile. virtual_ holds the address of output_, and the library holds the
// address of virtual_, so the object must stay where it was built.
class sndfile_sink final : public audio_sink {
 public:
  sndfile_sink(const std::string& path, audio_container container, std::uint32_t rate,
               const audio_tags& tags)
      : output_(path), virtual_{&output_, {}} {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = sndfile_format_of(container);
    if (!sf_format_check(&info))
      throw output_error("cannot write '" + path + "': the format does not take this rate");
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    sound_ = sf_open_virtual(&io, SFM_WRITE, &info, &virtual_);
    // No handle exists yet, so the library's reason is asked for with a null one.
    if (sound_ == nullptr) raise(sf_strerror(nullptr));
    // Before the first sample: the Ogg and FLAC writers put the comments
    // into the stream's header.
    put_tag(SF_STR_TITLE, tags.title);
    put_tag(SF_STR_COMMENT, tags.comment);
    put_tag(SF_STR_SOFTWARE, tags.software);
  }

  // Closes the handle when finish() was not reached, without committing. sf_close may still call
  // back into output_, which works because members are destroyed only after this body.
  ~sndfile_sink() override {
    if (sound_ != nullptr) sf_close(sound_);
  }

  void write(const std::int16_t* samples, std::size_t frames) override {
    // Counts frames, not samples: 1000 frames read 2000 values from `samples`.
    const sf_count_t written = sf_writef_short(sound_, samples, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) raise(sf_strerror(sound_));
  }

  void finish() override {
    // Closing comes first because the library may still write buffered data and header fields
    // through the callbacks. Committing before that could publish an incomplete file.
    const int result = sf_close(sound_);
    // Cleared before anything can throw, so that the destructor does not close the handle again.
    sound_ = nullptr;
    // A stored callback failure counts even if sf_close reports success. The handle is gone, so
    // the reason comes from the result code.
    if (result != 0 || !virtual_.failure.empty()) raise(sf_error_number(result));
    output_.commit();
  }

 private:
  void put_tag(int kind, const std::string& text) {
    if (text.empty()) return;
    if (sf_set_string(sound_, kind, text.c_str()) != SF_ERR_NO_ERROR) raise(sf_strerror(sound_));
  }

  // Prefers the stored callback error, which is already a whole message; the library itself saw
  // only a short count or a failed seek.
  [[noreturn]] void raise(const char* library_reason) {
    if (!virtual_.failure.empty()) throw output_error(virtual_.failure);
    throw output_error("cannot write '" + output_.target() + "': " + library_reason);
  }

  safe_output_file output_;
  virtual_file virtual_;
  SNDFILE* sound_ = nullptr;
};

// Writes to a descriptor in order; EPIPE means the reader has gone.
class descriptor_writer {
 public:
  // The descriptor is borrowed: it is not closed here.
  descriptor_writer(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  void write(const char* data, std::size_t size) {
    std::size_t done = 0;
    // write() may take only part of the data. If it takes 65536 of 70000 bytes, the next round
    // starts there with 4464 left.
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // This is seen only if SIGPIPE is ignored, blocked or handled; by default the signal ends
        // the process first.
        if (errno == EPIPE) throw broken_pipe();
        throw output_error("cannot write to " + name_ + ": " + std::strerror(errno));
      }
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::string name_;
};

class stream_sink final : public audio_sink {
 public:
  stream_sink(int fd, std::string name, bool with_header, std::uint32_t rate,
              std::uint64_t total_frames)
      : out_(fd, std::move(name)) {
    if (with_header) {
      // The header waits in the buffer and goes out with the first flush. It states total_frames
      // as given, so the caller must write that many.
      const std::string header = wav_header(rate, total_frames);
      buffer_.insert(buffer_.end(), header.begin(), header.end());
    }
  }

  void write(const std::int16_t* samples, std::size_t frames) override {
    const std::size_t count = frames * 2;
    const char* bytes = as_little_endian(samples, count, scratch_);
    buffer_.insert(buffer_.end(), bytes, bytes + count * sizeof(std::int16_t));
    // Tested after the whole call is appended, so the buffer can grow past the limit. Behind a
    // 44-byte header, 16373 frames reach exactly 65536 bytes.
    if (buffer_.size() >= k_flush_bytes) flush();
  }

  // Needed for whatever is below the flush limit, as the destructor writes nothing. An empty
  // buffer makes no system call.
  void finish() override { flush(); }

 private:
  static constexpr std::size_t k_flush_bytes = 1 << 16;

  void flush() {
    out_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  descriptor_writer out_;
  std::vector<char> buffer_;
  std::vector<std::int16_t> scratch_;
};

}  // namespace

// The dot must belong to the last path component: "out.d/song" has none there and gives nothing,
// while "a.b.WAV" gives wav. A trailing dot leaves an empty extension, which matches nothing.
std::optional<audio_container> audio_container_for_path(std::string_view path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  const std::string extension = lower(path.substr(dot + 1));
  if (extension == "wav") return audio_container::wav;
  if (extension == "flac") return audio_container::flac;
  if (extension == "ogg" || extension == "oga") return audio_container::ogg_vorbis;
  if (extension == "opus") return audio_container::ogg_opus;
  if (extension == "aiff" || extension == "aif") return audio_container::aiff;
  if (extension == "raw" || extension == "pcm") return audio_container::raw;
  return std::nullopt;
}

std::optional<audio_container> audio_container_for_name(std::string_view name) {
  const std::string n = lower(name);
  if (n == "vorbis") return audio_container::ogg_vorbis;
  // The added dot lets names share the extension table, so "oga", "aif" and "pcm" are accepted
  // too.
  return audio_container_for_path("." + n);
}

// Each result maps back to the same container through audio_container_for_path.
const char* extension_of(audio_container container) {
  switch (container) {
    case audio_container::wav:
      return ".wav";
    case audio_container::flac:
      return ".flac";
    case audio_container::ogg_vorbis:
      return ".ogg";
    case audio_container::ogg_opus:
      return ".opus";
    case audio_container::aiff:
      return ".aiff";
    case audio_container::raw:
      return ".raw";
  }
  return "";
}

// For callers to ask beforehand; open_audio_file does not call it. Opus at 44100 gets a message,
// while FLAC at exactly 655350 passes.
std::optional<std::string> rate_problem(audio_container container, std::uint32_t rate) {
  if (container == audio_container::ogg_opus) {
    constexpr std::uint32_t k_opus_rates[] = {8000, 12000, 16000, 24000, 48000};
    if (std::find(std::begin(k_opus_rates), std::end(k_opus_rates), rate) == std::end(k_opus_rates))
      return std::string("Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz");
  }
  if (container == audio_container::flac && rate > 655350)
    return std::string("FLAC takes at most 655350 Hz");
  return std::nullopt;
}

std::unique_ptr<audio_sink> open_audio_file(const std::string& path, audio_container container,
                                            std::uint32_t rate, const audio_tags& tags) {
  // The rate is not recorded in a raw file, so whoever plays it must know it.
  if (container == audio_container::raw) {
    // Plain samples need no library; the safe file still guards the target.
    class raw_file_sink final : public audio_sink {
     public:
      explicit raw_file_sink(const std::string& p) : output_(p) {}
      void write(const std::int16_t* samples, std::size_t frames) override {
        const char* bytes = as_little_endian(samples, frames * 2, scratch_);
        output_.write(bytes, frames * 2 * sizeof(std::int16_t));
      }
      void finish() override { output_.commit(); }

     private:
      safe_output_file output_;
      std::vector<std::int16_t> scratch_;
    };
    return std::make_unique<raw_file_sink>(path);
  }
  return std::make_unique<sndfile_sink>(path, container, rate, tags);
}

std::unique_ptr<audio_sink> open_audio_stream(int fd, std::string name, audio_container container,
                                              std::uint32_t rate, std::uint64_t total_frames) {
  // Only wav gets a header. Any other container yields bare samples, so callers should pass just
  // wav or raw.
  return std::make_unique<stream_sink>(fd, std::move(name), container == audio_container::wav, rate,
                                       total_frames);
}

std::string wav_header(std::uint32_t rate, std::uint64_t frames) {
  constexpr std::uint32_t k_channels = 2;
  constexpr std::uint32_t k_bytes_per_frame = 4;
  // A RIFF size cannot say more than 4 GiB; such a stream states the most.
  const std::uint64_t data_bytes =
      std::min<std::uint64_t>(frames * k_bytes_per_frame, 0xFFFFFFFFull - 36);
  std::string h = "RIFF";
  // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of fmt chunk and 8 of
  // data chunk header make 36. For 1000 frames that is 4036. The cap above keeps this sum within
  // 32 bits.
  put_le(h, static_cast<std::uint32_t>(36 + data_bytes), 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);  // fmt chunk size
  put_le(h, 1, 2);   // PCM
  put_le(h, k_channels, 2);
  put_le(h, rate, 4);
  put_le(h, rate * k_bytes_per_frame, 4);  // bytes per second
  put_le(h, k_bytes_per_frame, 2);         // block align
  put_le(h, 16, 2);                        // bits per sample
  h += "data";
  put_le(h, static_cast<std::uint32_t>(data_bytes), 4);
  return h;
}

}  // namespace nuv
