/*
 * Wraps CLI11 so the shared options read the same in every command's --help. Each option is set to
 * refuse a second use. Each option writes straight into a caller's variable, which must stay alive
 * until parsing ends.
 */
#include "host/hotsync/command_options.h"

#include "host/hotsync/home/home_lock.h"

CLI::Option* AddSingleOption(CLI::App* command, const std::string& name, std::string* value,
                             const std::string& description, const std::string& typeName) {
  // MultiOptionPolicy::Throw makes CLI11 reject a repeated option instead of keeping one of the
  // values.
  return command->add_option(name, *value, description)
      ->type_name(typeName)
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* AddSwitch(CLI::App* command, const std::string& name, bool* value, const std::string& description) {
  return command->add_flag(name, *value, description)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* AddHomeOption(CLI::App* command, std::string* home) {
  return AddSingleOption(command, "--home", home,
                         "the home folder (default: $KRVSYNC_HOME, else ~/.krvsync)", "DIR");
}

CLI::App* AddHomeCommand(CLI::App* parent, const std::string& name, const std::string& description,
                         const std::string& footer, std::string* home) {
  CLI::App* command = parent->add_subcommand(name, description);
  command->footer(footer);
  AddHomeOption(command, home);
  return command;
}

CLI::Option* AddWaitOption(CLI::App* command, int* seconds) {
  *seconds = kDefaultHomeWaitSeconds;
  return command
      ->add_option("--wait", *seconds,
                   "when another hotsync command is using the home, wait this many seconds for\n"
                   "it (default " + std::to_string(kDefaultHomeWaitSeconds) +
                       "), then refuse: \"home in use by process N (COMMAND)\"")
      ->type_name("SECONDS")
      ->check(CLI::Range(0, 86400))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* AddConduitOption(CLI::App* command, std::string* conduit) {
  return AddSingleOption(command, "--conduit", conduit,
                         "the conduit library to load (default: the one installed with hotsync)", "PATH");
}

// Walks up the parents and stops before the root app, which has no parent, so the program's own
// name is left out: "add" under "handheld" gives "handheld add".
std::string CommandPath(const CLI::App* command) {
  std::string path;
  for (const CLI::App* at = command; at != nullptr && at->get_parent() != nullptr; at = at->get_parent()) {
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  }
  return path;
}
