#include "host/hotsync/command_options.h"

CLI::Option* AddSingleOption(CLI::App* command, const std::string& name, std::string* value,
                             const std::string& description, const std::string& typeName) {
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

CLI::Option* AddConduitOption(CLI::App* command, std::string* conduit) {
  return AddSingleOption(command, "--conduit", conduit,
                         "the conduit library to load (default: the one installed with hotsync)", "PATH");
}

std::string CommandPath(const CLI::App* command) {
  std::string path;
  for (const CLI::App* at = command; at != nullptr && at->get_parent() != nullptr; at = at->get_parent()) {
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  }
  return path;
}
