// The subcommands of the `hotsync` command.  Each Add… function declares a
// subcommand and its options on `app`; when the subcommand is given, its
// callback runs it (after the whole command line parsed) and stores the
// process's exit status in *status: 0 success, 1 the session or the dialog
// said no, 2 bad input (a one-line error was printed and nothing changed;
// raised as UsageError).
#ifndef KRV_HOST_HOTSYNC_COMMANDS_H
#define KRV_HOST_HOTSYNC_COMMANDS_H

#include <CLI/CLI.hpp>

void AddSyncCommand(CLI::App* app, int* status);
void AddHandheldCommand(CLI::App* app, int* status);
void AddDemoCommand(CLI::App* app, int* status);
void AddInitCommand(CLI::App* app, int* status);
void AddConfigureCommand(CLI::App* app, int* status);
void AddInfoCommand(CLI::App* app, int* status);
void AddLogCommand(CLI::App* app, int* status);

#endif
