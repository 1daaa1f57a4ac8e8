#include "host/hotsync/command_options.h"

#include "host/hotsync/usage_error.h"

CommandOptions ParseCommandOptions(int argc, char** argv, const char* command, unsigned accepted,
                                   bool takesWords) {
  CommandOptions options;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--home" && (accepted & OptionHome)) {
      options.home = OptionValue(argc, argv, &i);
    } else if (arg == "--conduit" && (accepted & OptionConduit)) {
      options.conduit = OptionValue(argc, argv, &i);
    } else if (arg == "--examples" && (accepted & OptionExamples)) {
      options.examples = OptionValue(argc, argv, &i);
    } else if (takesWords && !arg.empty() && arg[0] != '-') {
      options.words.push_back(arg);
    } else {
      throw UsageError("unknown " + std::string(arg[0] == '-' ? "option" : "argument") + " '" + arg +
                       "' (see hotsync " + command + " --help)");
    }
  }
  return options;
}
