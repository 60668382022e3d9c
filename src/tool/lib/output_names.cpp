// Output names: existing files and extensions.
#include "tool/lib/output_names.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace nuv {

bool is_existing_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

namespace {

// Where the extension starts (its dot), or npos.
std::size_t extension_start(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos) return std::string::npos;
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // A leading dot starts a hidden file's name, not an extension.
  if (dot <= name_start) return std::string::npos;
  return dot;
}

}  // namespace

std::string with_extension(const std::string& path, const std::string& extension) {
  const std::size_t dot = extension_start(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string extension_of_name(const std::string& path) {
  const std::size_t dot = extension_start(path);
  if (dot == std::string::npos) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace nuv
