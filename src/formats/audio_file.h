// Where rendered audio goes: audio files through libsndfile (format by the
// file name's extension), or a stream (raw 16-bit little-endian or WAV) to a
// pipe. Always 16-bit stereo, interleaved left, right.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nuv {

enum class audio_container { wav, flac, ogg_vorbis, ogg_opus, aiff, raw };

// By extension (".wav", ".flac", ".ogg"/".oga", ".opus", ".aiff"/".aif",
// ".raw"/".pcm"), case-insensitive; nothing for an unknown one.
std::optional<audio_container> audio_container_for_path(std::string_view path);
// By name as given to --format ("wav", "flac", "ogg", "vorbis", "opus", "aiff", "raw").
std::optional<audio_container> audio_container_for_name(std::string_view name);
// The usual extension, with the dot.
const char* extension_of(audio_container container);
// Why the container cannot carry that rate, or nothing when it can (Opus
// takes only 8, 12, 16, 24 and 48 kHz).
std::optional<std::string> rate_problem(audio_container container, std::uint32_t rate);

// The reader of a pipe went away (EPIPE): not an error to report.
class broken_pipe : public std::runtime_error {
 public:
  broken_pipe() : std::runtime_error("broken pipe") {}
};

class audio_sink {
 public:
  virtual ~audio_sink() = default;
  // `frames` stereo frames, interleaved. Throws output_error or broken_pipe.
  virtual void write(const std::int16_t* samples, std::size_t frames) = 0;
  // Completes the output (header, flush, rename into place).
  virtual void finish() = 0;
};

// Text tags, UTF-8, written into the file's own metadata: a WAV file's
// LIST/INFO chunk, an AIFF file's NAME, ANNO and APPL chunks, the Vorbis
// comments of FLAC, Ogg Vorbis and Opus. An empty text is left out; raw
// samples carry none.
struct audio_tags {
  std::string title;
  std::string comment;   // lines separated by newlines
  std::string software;  // the program that made the file
};

// A file written safely (temporary name, renamed when complete). Throws
// output_error when the file cannot be created or the format refuses.
std::unique_ptr<audio_sink> open_audio_file(const std::string& path, audio_container container,
                                            std::uint32_t rate, const audio_tags& tags = {});

// A stream on a file descriptor: raw samples, or WAV whose header states
// `total_frames` up front, since a pipe cannot be rewound. `name` is how
// errors call the stream ("standard output").
std::unique_ptr<audio_sink> open_audio_stream(int fd, std::string name, audio_container container,
                                              std::uint32_t rate, std::uint64_t total_frames);

// The 44-byte header of a 16-bit stereo PCM WAV file holding `frames` frames.
std::string wav_header(std::uint32_t rate, std::uint64_t frames);

}  // namespace nuv
