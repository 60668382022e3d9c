// Each kind of refusal by the parser, turned into nuvtool's own words.
#include "tool/usage_error.h"

#include <string_view>
#include <vector>

#include "tool/option_checks.h"

namespace nuv {

namespace {

// "export, info, length, ..."
std::string subcommand_list(CLI::App& app) {
  std::string list;
  // The filter that accepts everything makes CLI11 list all defined subcommands; without one it
  // lists only those parsed.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (!list.empty()) list += ", ";
    list += sub->get_name();
  }
  return list;
}

// The subcommand being parsed when the error came, if any.
CLI::App* active_subcommand(CLI::App& app) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  return parsed.empty() ? nullptr : parsed.back();
}

// How an option is named to the user: "-o/--output", or a positional's
// placeholder ("FILE").
std::string shown_option(CLI::App* sub, const std::string& name) {
  // The no-throw lookup gives null for an unknown name, which is then shown as it came.
  const CLI::Option* option = sub != nullptr ? sub->get_option_no_throw(name) : nullptr;
  if (option == nullptr) return name;
  // Only a pure positional gets here. Its type name serves as the placeholder unless it is empty
  // or CLI11's plain "TEXT", which would tell the user nothing.
  if (option->get_positional() && option->get_lnames().empty() && option->get_snames().empty()) {
    const std::string type = option->get_type_name();
    return type.empty() || type == "TEXT" ? name : type;
  }
  std::string shown;
  // The separator depends on whether anything is there yet: "-o" first, then "/--output".
  for (const std::string& s : option->get_snames()) shown += (shown.empty() ? "-" : "/-") + s;
  for (const std::string& l : option->get_lnames()) shown += (shown.empty() ? "--" : "/--") + l;
  return shown;
}

bool starts_with(std::string_view text, std::string_view start) {
  // substr shortens to what there is, so a text shorter than start compares unequal.
  return text.substr(0, start.size()) == start;
}

}  // namespace

std::string describe_usage_error(CLI::App& app, const CLI::ParseError& error) {
  CLI::App* sub = active_subcommand(app);
  const std::string what = error.what();
  // With no subcommand reached, the leftover arguments tell the cases apart: none at all, an
  // option first, or a word that names no subcommand.
  if (sub == nullptr) {
    const std::vector<std::string> rest = app.remaining();
    if (rest.empty())
      return "nuvtool: give a subcommand: " + subcommand_list(app) + "; see nuvtool --help";
    if (starts_with(rest.front(), "-"))
      return "nuvtool: unknown option '" + rest.front() + "'; see nuvtool --help";
    return "nuvtool: '" + rest.front() + "' is not a subcommand; the subcommands are " +
           subcommand_list(app);
  }
  const std::string prefix = "nuvtool " + sub->get_name() + ": ";
  const std::string see = "see nuvtool " + sub->get_name() + " --help";

  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> rest = sub->remaining();
    const std::string first = rest.empty() ? what : rest.front();
    // A lone "-" is reported as an argument, not as an option.
    if (starts_with(first, "-") && first.size() > 1)
      return prefix + "unknown option '" + first + "'; " + see;
    return prefix + "unexpected argument '" + first + "'; " + see;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    constexpr std::string_view k_is_required = " is required";
    // The option's name is whatever precedes the suffix. A message worded otherwise goes on to the
    // last return.
    if (what.size() > k_is_required.size() &&
        what.compare(what.size() - k_is_required.size(), k_is_required.size(), k_is_required) ==
            0) {
      const std::string name = what.substr(0, what.size() - k_is_required.size());
      return prefix + shown_option(sub, name) + " is missing; " + see;
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // The text before the first colon is taken as the option's name; without a colon the general
    // line below is used.
    const std::size_t colon = what.find(':');
    if (colon != std::string::npos)
      return prefix + shown_option(sub, what.substr(0, colon)) + " needs a value; " + see;
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    const std::size_t at = what.find(" excludes ");
    // 10 is the length of " excludes ", so "--a excludes --b" becomes "--a and --b do not go
    // together".
    if (at != std::string::npos)
      return prefix + what.substr(0, at) + " and " + what.substr(at + 10) +
             " do not go together; give one of them";
  }
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    // "--ticks: takes a whole number ..." from our own checks.
    const std::size_t colon = what.find(": ");
    // Only a message that goes on with k_option_takes is reworded, by dropping the colon:
    // "--ticks: takes" becomes "--ticks takes". Other validation errors keep the parser's words.
    if (colon != std::string::npos && starts_with(what.substr(colon + 2), k_option_takes))
      return prefix + what.substr(0, colon) + " " + what.substr(colon + 2);
  }
  return prefix + what + "; " + see;
}

}  // namespace nuv
