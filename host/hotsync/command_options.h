// The options several `hotsync` commands share, declared once on the
// command-line library (CLI11) so that every command describes them the same
// way in its --help and refuses them given twice.
#ifndef KRV_HOST_HOTSYNC_COMMAND_OPTIONS_H
#define KRV_HOST_HOTSYNC_COMMAND_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>

// --home DIR: the home folder (default $KRVSYNC_HOME, else ~/.krvsync).
CLI::Option* AddHomeOption(CLI::App* command, std::string* home);
// A (sub)command of `parent` that works on a home: its name, its line in
// the parent's --help, the text at the end of its own --help, and --home.
CLI::App* AddHomeCommand(CLI::App* parent, const std::string& name, const std::string& description,
                         const std::string& footer, std::string* home);
// --wait SECONDS: how long to wait for a home another command is using
// (default kDefaultHomeWaitSeconds).
CLI::Option* AddWaitOption(CLI::App* command, int* seconds);
// --conduit PATH: the conduit library (default: the one installed beside
// the command).
CLI::Option* AddConduitOption(CLI::App* command, std::string* conduit);
// A single-valued option that may be given once only.
CLI::Option* AddSingleOption(CLI::App* command, const std::string& name, std::string* value,
                             const std::string& description, const std::string& typeName);
// A flag that may be given once only.
CLI::Option* AddSwitch(CLI::App* command, const std::string& name, bool* value, const std::string& description);

// The full name of a (sub)command for messages: "sync", "handheld add".
std::string CommandPath(const CLI::App* command);

#endif
