// The `hotsync` command: plays the HotSync Manager for the Korvalo conduit
// on a home folder that holds a virtual handheld and a desktop user's files.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>

#include "host/hotsync/commands.h"
#include "host/hotsync/usage_error.h"

namespace {

const char kUsage[] =
    "usage: hotsync COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  sync       run one HotSync session (hotsync sync --help for its options)\n"
    "  handheld   show the virtual handheld's databases (hotsync handheld show [--home DIR])\n"
    "  demo       make a home with sample data and run a session on it\n"
    "  configure  choose the conduit's action in its dialog (hotsync configure [--home DIR])\n"
    "  info       show the conduit's name, version and information answers\n"
    "\n"
    "The home folder is --home DIR, else $KRVSYNC_HOME, else ~/.krvsync.\n";

}  // namespace

std::string OptionValue(int argc, char** argv, int* i) {
  if (*i + 1 >= argc) throw UsageError(std::string("option ") + argv[*i] + " needs a value");
  ++*i;
  return argv[*i];
}

int main(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
      strcmp(argv[1], "help") == 0) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  try {
    if (command == "sync") return RunSyncCommand(argc - 2, argv + 2);
    if (command == "handheld") return RunHandheldCommand(argc - 2, argv + 2);
    if (command == "demo") return RunDemoCommand(argc - 2, argv + 2);
    if (command == "configure") return RunConfigureCommand(argc - 2, argv + 2);
    if (command == "info") return RunInfoCommand(argc - 2, argv + 2);
    throw UsageError("unknown command '" + command + "' (see hotsync --help)");
  } catch (const UsageError& error) {
    fprintf(stderr, "hotsync: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    fprintf(stderr, "hotsync: %s\n", error.what());
    return 2;
  }
}
