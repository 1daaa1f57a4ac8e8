// The subcommands of the `hotsync` command.  Each takes the arguments after
// its name and returns the process's exit status: 0 success, 1 the session
// or the dialog said no, 2 bad input (a one-line error was printed and
// nothing was changed).
#ifndef KRV_HOST_HOTSYNC_COMMANDS_H
#define KRV_HOST_HOTSYNC_COMMANDS_H

int RunSyncCommand(int argc, char** argv);
int RunHandheldCommand(int argc, char** argv);
int RunDemoCommand(int argc, char** argv);
int RunConfigureCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);

#endif
