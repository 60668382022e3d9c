// Temporary file beside the target, flushed and renamed into place.
#include "formats/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace nuv {

namespace {

// Sends output to a temporary file that takes the target's place at commit, and offers nameless
// scratch files for bytes that must be complete before they move on. The constructor picks the
// mode: after it, an empty temp_path_ means the target is written in place, in order and without
// reading back. Sequential writes pass through write_at, which keeps size_ as the end of the data,
// while position_ serves write and seek. Callers write, then commit; destruction without a commit
// unlinks the temporary file.
std::atomic<unsigned> temp_counter{0};

// The result can be opened as a folder in each case: "a/b.vgm" gives "a", "b.vgm" gives "." and
// "/b.vgm" gives "/".
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string describe_output_failure(const std::string& name, int error_number) {
  return "cannot write '" + name + "': " + std::strerror(error_number);
}

// A constructor that throws gets no destructor call, so each failure here happens before a
// descriptor is held.
safe_output_file::safe_output_file(std::string target) : target_(std::move(target)) {
  if (target_.empty()) throw output_error("cannot write '': no file name given");
  final_path_ = target_;

  // stat follows links, so a link to a device or a folder is judged by what it points at.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) fail(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      // A device or a pipe: nothing to replace, write straight into it.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) fail(errno);
      return;
    }
    existing_mode_known_ = true;
    // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
    existing_mode_ = existing.st_mode & 07777u;
    // Replace what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(target_.c_str(), nullptr)) {
      final_path_ = resolved;
      // realpath allocates its result with malloc when given no buffer.
      std::free(resolved);
    }
  } else if (!target_.empty() && target_.back() == '/') {
    // Nothing exists under this name, and a trailing slash would leave an empty base name.
    fail(EISDIR);
  }

  const std::string folder = folder_of(final_path_);
  const std::string base = base_name_of(final_path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id keeps processes apart and the counter keeps threads apart: "out/song.vgm" may
    // become "out/.song.vgm.part-4321-0". Staying in the target's folder matters because rename
    // cannot cross file systems.
    temp_path_ = folder + "/." + base + ".part-" + std::to_string(::getpid()) + "-" +
                 std::to_string(temp_counter.fetch_add(1));
    // 0666 before the umask, as any newly created file gets.
    fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    // O_EXCL refuses a name already taken, perhaps a leftover, and the next counter value is
    // tried. Other errors would repeat, so they end the loop.
    if (errno != EEXIST) {
      const int error_number = errno;
      temp_path_.clear();
      fail(error_number);
    }
  }
  temp_path_.clear();
  fail(EEXIST);
}

safe_output_file::~safe_output_file() {
  if (fd_ >= 0) ::close(fd_);
  // A commit that failed leaves committed_ false, so its temporary file goes too.
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void safe_output_file::fail(int error_number) const {
  throw output_error(describe_output_failure(target_, error_number), error_number);
}

std::string safe_output_file::folder() const {
  return folder_of(final_path_);
}

void safe_output_file::write(const void* data, std::size_t size) {
  // position_ moves only after write_at returns, so a failed write leaves it where it was.
  write_at(position_, data, size);
  position_ += size;
}

void safe_output_file::write_at(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const bool in_place = temp_path_.empty();
  // In place, size_ is the count of bytes already sent, so the next byte is the one offset
  // accepted.
  if (in_place && offset != size_) fail(ESPIPE);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n;
    if (in_place) {
      // Devices and pipes cannot seek; they only take the stream in order.
      n = ::write(fd_, bytes + done, size - done);
    } else {
      n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // Without this, a call that takes nothing would loop forever.
    if (n == 0) fail(EIO);
    done += static_cast<std::size_t>(n);
  }
  // Filling in a header leaves the size alone: with size_ 1000, 128 bytes at 0 keep 1000, while 20
  // bytes at 990 make it 1010.
  if (offset + size > size_) size_ = offset + size;
}

std::size_t safe_output_file::read_at(std::uint64_t offset, void* data, std::size_t size) {
  if (temp_path_.empty()) return 0;
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // End of file is no error; the caller sees it as a short count.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void safe_output_file::truncate(std::uint64_t size) {
  if (temp_path_.empty()) fail(ESPIPE);
  if (size >= size_) return;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(errno);
  size_ = size;
  // Otherwise the next sequential write would leave a gap of zeros after the new end.
  if (position_ > size_) position_ = size_;
}

void safe_output_file::seek(std::uint64_t offset) {
  if (temp_path_.empty() && offset != position_) fail(ESPIPE);
  position_ = offset;
}

void safe_output_file::commit() {
  if (committed_) return;
  if (temp_path_.empty()) {
    const int result = ::close(fd_);
    // Cleared before any throw, so the destructor cannot close the number again after it may have
    // been reused.
    fd_ = -1;
    if (result != 0 && errno != EINTR) fail(errno);
    committed_ = true;
    return;
  }
  // Space may be reserved lazily: fsync and close are where a full disk or
  // a quota shows up on some file systems.
  if (::fsync(fd_) != 0) fail(errno);
  // The temporary file got its mode from the umask. Setting the old mode before the rename means
  // the target never shows up with the wrong one.
  if (existing_mode_known_ && ::fchmod(fd_, static_cast<mode_t>(existing_mode_)) != 0) fail(errno);
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) fail(errno);
  // The swap is atomic: others opening the target find the old file or the new one, never a
  // partial one.
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) fail(errno);
  committed_ = true;
}

namespace {

// Positioned writes and reads of a whole block, through EINTR and short counts.
int write_fully_at(int fd, std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Returned rather than thrown, so that scratch_file can add its shown name to the message.
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

scratch_file::scratch_file(const std::string& folder, std::string shown_name)
    : shown_name_(std::move(shown_name)) {
  // Without a name from the start where the file system allows it; else a
  // hidden name, removed at once.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  std::string pattern = folder + "/.nuvtool-scratch-XXXXXX";
  // mkostemp writes the chosen name over the X's, so the later unlink removes the right file.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error_number = errno;
    throw output_error("cannot write '" + shown_name_ + "': no scratch file in '" + folder +
                           "': " + std::strerror(error_number),
                       error_number);
  }
  ::unlink(pattern.c_str());
}

scratch_file::~scratch_file() {
  // With no name left, closing the descriptor is what frees the disk space.
  if (fd_ >= 0) ::close(fd_);
}

void scratch_file::fail(int error_number) const {
  throw output_error(describe_output_failure(shown_name_, error_number), error_number);
}

void scratch_file::append(const void* data, std::size_t size) {
  // There is no separate position here: appending goes at size_, even after a write_at further
  // back.
  write_at(size_, data, size);
}

void scratch_file::write_at(std::uint64_t offset, const void* data, std::size_t size) {
  if (const int error_number = write_fully_at(fd_, offset, data, size)) fail(error_number);
  if (offset + size > size_) size_ = offset + size;
}

std::size_t scratch_file::read_at(std::uint64_t offset, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void scratch_file::truncate(std::uint64_t size) {
  // Only shrinks; a larger size is ignored.
  if (size >= size_) return;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(errno);
  size_ = size;
}

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

}  // namespace nuv
