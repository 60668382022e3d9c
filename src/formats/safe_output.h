// Output files that appear whole or not at all: the bytes go to a hidden
// temporary file in the target's folder, which is renamed over the target
// only once everything has been written and flushed to disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "formats/byte_store.h"

namespace nuv {

// A failed output: the message names the file and the reason, ready to show.
class output_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  output_error(const std::string& message, int error_number)
      : std::runtime_error(message), error_number_(error_number) {}

  // The errno value behind the failure; 0 when there is none.
  int error_number() const { return error_number_; }

 private:
  int error_number_ = 0;
};

// "cannot write 'NAME': REASON" for an errno value.
std::string describe_output_failure(const std::string& name, int error_number);

class safe_output_file final : public byte_store {
 public:
  // Creates the temporary file beside `target`; throws output_error when the
  // folder does not exist, is not writable, or `target` is a folder. A
  // target that exists and is not a regular file (a device, a pipe) is
  // written in place, since there is nothing to replace.
  explicit safe_output_file(std::string target);
  // Removes the temporary file unless commit() succeeded; a target that
  // existed before is then left untouched.
  ~safe_output_file();
  safe_output_file(const safe_output_file&) = delete;
  safe_output_file& operator=(const safe_output_file&) = delete;

  const std::string& target() const { return target_; }

  // True for a device or a pipe, which only takes bytes in order: it has no
  // positioned access and nothing is read back from it.
  bool in_place() const { return temp_path_.empty(); }
  // The folder the file lands in.
  std::string folder() const;

  // Sequential and positioned access for writers that seek back to fill in
  // a header. Each throws output_error on failure.
  void write(const void* data, std::size_t size);
  void write_at(std::uint64_t offset, const void* data, std::size_t size) override;
  std::size_t read_at(std::uint64_t offset, void* data, std::size_t size) override;
  void seek(std::uint64_t offset);
  std::uint64_t position() const { return position_; }
  std::uint64_t size() const override { return size_; }
  void append(const void* data, std::size_t size) override { write(data, size); }
  void truncate(std::uint64_t size) override;

  // Flushes to disk, gives the file the target's permissions and renames it
  // into place. Throws output_error (and leaves the target as it was).
  void commit();

  // Records a failure seen by a library writing through this file, so that
  // the message names its real cause; throws output_error.
  [[noreturn]] void fail(int error_number) const;

 private:
  std::string target_;      // the name the user gave
  std::string final_path_;  // where the file lands (a symlink is followed)
  std::string temp_path_;   // empty when writing in place
  int fd_ = -1;
  bool committed_ = false;
  bool existing_mode_known_ = false;
  unsigned existing_mode_ = 0;  // permission bits of the file being replaced
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
};

// A file with no name, for bytes on their way to an output that must have
// them whole first (a compressed file, a pipe): it takes disk space, not
// memory, and nothing of it is left however the program ends. Failures are
// reported as failures to write `shown_name`.
class scratch_file final : public byte_store {
 public:
  // Creates it in `folder`; throws output_error.
  scratch_file(const std::string& folder, std::string shown_name);
  ~scratch_file();
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;

  void append(const void* data, std::size_t size) override;
  std::uint64_t size() const override { return size_; }
  void write_at(std::uint64_t offset, const void* data, std::size_t size) override;
  std::size_t read_at(std::uint64_t offset, void* data, std::size_t size) override;
  void truncate(std::uint64_t size) override;

 private:
  [[noreturn]] void fail(int error_number) const;

  std::string shown_name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Where scratch files go when there is no output folder to put them beside:
// $TMPDIR, else /tmp.
std::string temporary_folder();

}  // namespace nuv
