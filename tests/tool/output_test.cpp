// Safe output files and the audio sinks.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "formats/audio_file.h"
#include "formats/safe_output.h"
#include "test_support.h"

namespace nuv {

namespace {

using test_support::read_bytes;
using test_support::scratch_dir;
using test_support::write_text;

// Interleaved stereo, left sample first. The left channel climbs by 37 a frame and wraps within
// -10000 to 9999; the right one falls by 11 a frame from 15000 down to -14999. Frame 1 is -9963
// and 14989. The channels differ, so a file with the two swapped or merged would not compare
// equal.
std::vector<std::int16_t> test_signal(std::size_t frames) {
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    // The subtraction runs in size_t and wraps below zero; narrowing to 16 bits brings the
    // negative value back, so i = 0 gives -10000.
    samples[2 * i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    samples[2 * i + 1] = static_cast<std::int16_t>(-static_cast<int>((i * 11) % 30000) + 15000);
  }
  return samples;
}

// Returns the file's interleaved samples and leaves its rate, channels and length in info. A file
// that does not open records a failure and yields an empty vector, since a fatal ASSERT cannot be
// used in a function that returns a value.
std::vector<std::int16_t> read_with_sndfile(const std::string& path, SF_INFO& info) {
  info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (f == nullptr) return {};
  // sf_readf_short counts in frames and writes one short per channel, so the buffer needs frames
  // times channels.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(f, samples.data(), info.frames);
  sf_close(f);
  return samples;
}

TEST(safe_output, replaces_the_target_only_on_commit) {
  scratch_dir dir;
  const std::string target = dir.file("song.bin");
  write_text(target, "old contents");
  {
    // The inner block makes the destructor run before the folder is listed below.
    safe_output_file out(target);
    out.write("new", 3);
    EXPECT_EQ(read_bytes(target).size(), 12u) << "target untouched while writing";
    // Not committed: dropped on the floor.
  }
  // The target is the sole entry, so no temporary file may be left beside it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.bin"});
  EXPECT_EQ(read_bytes(target).size(), 12u);
  {
    safe_output_file out(target);
    out.write("new", 3);
    out.commit();
  }
  EXPECT_EQ(read_bytes(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.bin"});
}

TEST(safe_output, keeps_permissions_and_follows_symlinks) {
  scratch_dir dir;
  const std::string real = dir.file("real.bin");
  write_text(real, "x");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // The link's text is relative and resolves from the link's own folder, where real.bin lies.
  ASSERT_EQ(::symlink("real.bin", dir.file("link.bin").c_str()), 0);
  safe_output_file out(dir.file("link.bin"));
  out.write("yz", 2);
  out.commit();
  struct stat st {};
  // lstat describes the link itself, where stat would follow it. A commit that renamed a new file
  // over the link would fail here.
  ASSERT_EQ(::lstat(dir.file("link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read_bytes(real).size(), 2u);
}

TEST(safe_output, failures_name_the_file_and_the_reason) {
  scratch_dir dir;
  struct row {
    std::string target;
    const char* reason;
  };
  // Both rows must throw from the constructor, before a byte is written: one has no parent folder,
  // the other names a folder itself.
  for (const row& r : {row{dir.file("no-such-folder/out.wav"), "No such file or directory"},
                       row{dir.path().string(), "Is a directory"}}) {
    try {
      safe_output_file out(r.target);
      FAIL() << "opened " << r.target;
    } catch (const output_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write '" + r.target + "': " + r.reason);
    }
  }
  // A device is written in place; /dev/full refuses every byte.
  try {
    safe_output_file out("/dev/full");
    // No commit follows, so the error has to come out by the time write returns.
    out.write("abc", 3);
    FAIL() << "wrote to /dev/full";
  } catch (const output_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write '/dev/full': No space left on device");
  }
}

TEST(safe_output, a_full_disk_leaves_no_partial_file_and_the_old_one_unchanged) {
  scratch_dir dir;
  const std::string target = dir.file("out.wav");
  write_text(target, "previous render");
  // A file size limit makes writes fail as a full disk does, also for root.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit is set in a child process, because it could not be raised again for the other tests
  // without privileges.
  if (child == 0) {
    // By default SIGXFSZ ends the process. Ignored, a write past the limit fails with EFBIG
    // instead, whose text is "File too large".
    std::signal(SIGXFSZ, SIG_IGN);
    // 48000 stereo frames of 16 bits take 192000 bytes, far past these 8192.
    rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      auto sink = open_audio_file(target, audio_container::wav, 48000);
      const auto samples = test_signal(48000);
      sink->write(samples.data(), 48000);
      sink->finish();
      std::_Exit(10);
    } catch (const output_error& e) {
      // Leaving the try block has already destroyed the sink, so its cleanup is done by now. That
      // matters because _Exit runs no destructors; it also keeps the child from going on with the
      // rest of the tests.
      const std::string expected = "cannot write '" + target + "': File too large";
      std::_Exit(std::string(e.what()) == expected ? 0 : 11);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS means something only for a child that exited by itself, not for one ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no failure seen, 11: wrong message";
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.wav"});
  const auto bytes = read_bytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "previous render");
}

TEST(audio_file, containers_by_extension_and_name) {
  EXPECT_EQ(audio_container_for_path("a/b.WAV"), audio_container::wav);
  EXPECT_EQ(audio_container_for_path("x.flac"), audio_container::flac);
  EXPECT_EQ(audio_container_for_path("x.ogg"), audio_container::ogg_vorbis);
  EXPECT_EQ(audio_container_for_path("x.opus"), audio_container::ogg_opus);
  EXPECT_EQ(audio_container_for_path("x.aif"), audio_container::aiff);
  EXPECT_EQ(audio_container_for_path("x.mp3"), std::nullopt);
  // The dot belongs to the folder's name, so the file has no extension.
  EXPECT_EQ(audio_container_for_path("dir.wav/file"), std::nullopt);
  EXPECT_EQ(audio_container_for_name("vorbis"), audio_container::ogg_vorbis);
  EXPECT_EQ(audio_container_for_name("raw"), audio_container::raw);
  // Opus works at a few fixed rates, 48000 among them; 49716 is not one, while WAV can state any
  // rate.
  EXPECT_TRUE(rate_problem(audio_container::ogg_opus, 49716).has_value());
  EXPECT_FALSE(rate_problem(audio_container::ogg_opus, 48000).has_value());
  EXPECT_FALSE(rate_problem(audio_container::wav, 49716).has_value());
}

TEST(audio_file, lossless_files_hold_every_sample) {
  scratch_dir dir;
  const auto samples = test_signal(30000);
  for (const char* name : {"out.wav", "out.flac", "out.aiff"}) {
    const std::string path = dir.file(name);
    auto sink = open_audio_file(path, *audio_container_for_path(path), 49716);
    sink->write(samples.data(), 10000);
    // The samples are interleaved, so frame 10000 starts at index 20000. The two writes, 10000 and
    // 20000 frames, must join without a gap or an overlap.
    sink->write(samples.data() + 20000, 20000);
    sink->finish();
    SF_INFO info;
    const auto back = read_with_sndfile(path, info);
    EXPECT_EQ(info.samplerate, 49716) << name;
    EXPECT_EQ(info.channels, 2) << name;
    EXPECT_EQ(back, samples) << name;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.aiff", "out.flac", "out.wav"}));
}

// Lossy coding changes the samples, so just the channels, the rate and the length are compared.
// The length may differ by 2000 frames, about 42 ms at 48000 Hz.
TEST(audio_file, lossy_files_open_with_the_right_shape) {
  scratch_dir dir;
  const auto samples = test_signal(48000);
  for (const char* name : {"out.ogg", "out.opus"}) {
    const std::string path = dir.file(name);
    auto sink = open_audio_file(path, *audio_container_for_path(path), 48000);
    sink->write(samples.data(), 48000);
    sink->finish();
    SF_INFO info;
    read_with_sndfile(path, info);
    EXPECT_EQ(info.channels, 2) << name;
    EXPECT_EQ(info.samplerate, 48000) << name;
    EXPECT_NEAR(static_cast<double>(info.frames), 48000.0, 2000.0) << name;
  }
}

// 1000 frames of two 16-bit channels are 4000 bytes of data. The RIFF size leaves out its own
// first 8 bytes, so it is 44 - 8 + 4000 = 4036.
TEST(audio_file, wav_stream_header_states_the_length) {
  const std::string h = wav_header(49716, 1000);
  ASSERT_EQ(h.size(), 44u);
  // Copies four bytes out in the machine's own order, which matches the header's little-endian
  // fields on a little-endian machine.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, h.data() + at, 4);
    return v;
  };
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 4000u);
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 49716u);
  // Bytes per second: four bytes for each stereo frame, here 198864.
  EXPECT_EQ(u32(28), 49716u * 4);
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 4000u);
}

TEST(audio_file, stream_to_a_closed_pipe_is_a_broken_pipe) {
  // With SIGPIPE ignored, a write to a pipe without a reader returns EPIPE rather than ending the
  // test process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto sink = open_audio_stream(fds[1], "standard output", audio_container::raw, 48000, 0);
  const auto samples = test_signal(100000);
  // Write and finish stand in one block, so the test holds whether the failure shows at once or
  // when buffered data is flushed.
  EXPECT_THROW(
      {
        sink->write(samples.data(), 100000);
        sink->finish();
      },
      broken_pipe);
  ::close(fds[1]);
}

}  // namespace

}  // namespace nuv
