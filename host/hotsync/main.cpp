// The `hotsync` command: plays the HotSync Manager for the Korvalo conduit
// on a home folder that holds a virtual handheld and a desktop user's files.
// The command line is parsed by CLI11; every command has --help, and every
// error is one line on standard error with exit status 2.
#include <stdio.h>

#include <exception>
#include <string>
#include <vector>

#include "build_version.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home/message_text.h"
#include "host/hotsync/home/usage_error.h"


namespace {

const char kDescription[] =
    "hotsync plays the HotSync Manager for the Korvalo conduit on a home folder: a\n"
    "virtual handheld (handheld/, Palm .pdb files), the HotSync user folder (user/),\n"
    "the Windows folder, registry and settings.  The home is --home DIR, else\n"
    "$KRVSYNC_HOME, else ~/.krvsync.  Start with hotsync init (an empty home) or\n"
    "hotsync demo (sample data); hotsync help COMMAND explains a command.";

// "hotsync BUILD; conduit NAME VERSION" (the conduit's version as it reports
// it through GetConduitVersion).
std::string VersionText() {
  std::string text = std::string("hotsync ") + KRV_BUILD_VERSION;
  ConduitLibrary conduit;
  std::string error;
  if (!LoadConduitLibrary("", nullptr, &conduit, &error) || conduit.getConduitVersion == nullptr) {
    return text + "\nconduit: not found (" + error + ")";
  }
  uint32_t version = conduit.getConduitVersion();
  char name[64] = "Korvalo conduit";
  if (conduit.getConduitName != nullptr && conduit.getConduitName(name, sizeof name) != 0) {
    snprintf(name, sizeof name, "Korvalo conduit");
  }
  name[sizeof name - 1] = '\0';
  return text + "\nconduit: " + name + " " + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

// The deepest subcommand given on the command line (for messages).
const CLI::App* GivenCommand(const CLI::App* app) {
  for (const CLI::App* sub : app->get_subcommands()) return GivenCommand(sub);
  return app;
}

// The help of `command`, its usage line naming it in full.
std::string HelpOf(const CLI::App* command) {
  std::string path = CommandPath(command);
  return command->get_formatter()->make_help(command, path.empty() ? "hotsync" : "hotsync " + path,
                                             CLI::AppFormatMode::Normal);
}

// `hotsync help [COMMAND [SUBCOMMAND]]`: that command's --help.
int RunHelp(CLI::App* app, const std::vector<std::string>& topic) {
  CLI::App* command = app;
  for (const std::string& word : topic) {
    CLI::App* sub = nullptr;
    try {
      sub = command->get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
      sub = nullptr;
    }
    if (sub == nullptr || word == "help") {
      throw UsageError("no command '" + word + "' (hotsync --help lists the commands)");
    }
    command = sub;
  }
  fputs(HelpOf(command).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kDescription, "hotsync");
  app.set_version_flag("--version", std::function<std::string()>(VersionText),
                       "print hotsync's build and the conduit's version, then exit");
  app.require_subcommand(1);
  int status = 0;
  AddInitCommand(&app, &status);
  AddSyncCommand(&app, &status);
  AddHandheldCommand(&app, &status);
  AddLogCommand(&app, &status);
  AddDemoCommand(&app, &status);
  AddConfigureCommand(&app, &status);
  AddInfoCommand(&app, &status);
  static std::vector<std::string> topic;
  CLI::App* help = app.add_subcommand("help", "explain a command: hotsync help COMMAND [SUBCOMMAND]");
  help->add_option("COMMAND", topic, "the command (and subcommand) to explain");
  help->callback([&app, &status] { status = RunHelp(&app, topic); });

  if (argc < 2) {
    fputs(HelpOf(&app).c_str(), stderr);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    fputs(HelpOf(GivenCommand(&app)).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    printf("%s\n", version.what());
    return 0;
  } catch (const CLI::ParseError& error) {
    const CLI::App* given = GivenCommand(&app);
    std::string command = CommandPath(given);
    std::string message = error.what();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    for (char& c : message) c = c == '\n' ? ' ' : c;
    std::vector<std::string> rest = given->remaining();
    size_t once = message.find(": At Most 1 required");
    if (error.get_name() == "RequiredError" && !rest.empty()) {
      message = "unknown command '" + rest[0] + "'";
    } else if (error.get_name() == "ArgumentMismatch" && once != std::string::npos) {
      message = message.substr(0, once) + " was given more than once: give it once";
    }
    // The command line's words are the user's: echoed escaped, on one line.
    message = MessageText(message);
    fprintf(stderr, "hotsync: %s%s (see hotsync %s--help)\n", command.empty() ? "" : (command + ": ").c_str(),
            message.c_str(), command.empty() ? "" : (command + " ").c_str());
    return 2;
  } catch (const UsageError& error) {
    fprintf(stderr, "hotsync: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    fprintf(stderr, "hotsync: %s\n", MessageText(error.what()).c_str());
    return 2;
  }
  return status;
}
