// The options the small `hotsync` subcommands share (--help, --home,
// --conduit, --examples) and their positional words.  `hotsync sync`, with
// its many options of its own, parses its arguments itself.
#ifndef KRV_HOST_HOTSYNC_COMMAND_OPTIONS_H
#define KRV_HOST_HOTSYNC_COMMAND_OPTIONS_H

#include <string>
#include <vector>

enum CommandOption {
  OptionHome = 1,      // --home DIR
  OptionConduit = 2,   // --conduit PATH
  OptionExamples = 4   // --examples DIR
};

struct CommandOptions {
  bool help = false;   // --help or -h was given
  std::string home;
  std::string conduit;
  std::string examples;
  std::vector<std::string> words;  // arguments that are not options
};

// Parses `argv` for the subcommand `command`, accepting the options in the
// `accepted` mask; any other argument starting with '-' is an error
// (UsageError).  Words are collected only when `takesWords`.
CommandOptions ParseCommandOptions(int argc, char** argv, const char* command, unsigned accepted,
                                   bool takesWords);

#endif
