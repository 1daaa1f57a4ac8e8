// The handheld's databases as files, as Palm desktop tools handle them:
// `handheld list`, `backup DIR`, `install FILE.pdb…` and `restore DIR`.
// Databases move as whole .pdb files, byte for byte, so record attributes,
// categories and unique ids come and go unchanged.  Every file is checked
// (a sound record database with a usable name) before any is written, and
// each is put in place atomically.
//
// With --listen the same commands work on a handheld that connects by
// network HotSync (handheld_connection.h admits it and ends its sync):
// databases then travel as requests (handheld_databases.h says what a copy
// keeps); a backup is read whole before any file is written, and an
// install is told done database by database, once the handheld closed it.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/hotsync/command_options.h"
#include "host/hotsync/handheld_commands.h"
#include "host/hotsync/home/local_time.h"
#include "host/hotsync/home/message_text.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/home_checks.h"
#include "host/hotsync/network_session/handheld_connection.h"
#include "host/pdb/pdb_database.h"
#include "host/pdb/pdb_file_system.h"
#include "host/netsync/device/dlp_device.h"
#include "host/netsync/desktop/handheld_databases.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"

namespace fs = std::filesystem;

namespace {

// A single static instance serves list, backup, install and restore. folder is the DIR of backup
// and restore, and files holds install's FILE arguments.
struct FileArguments {
  std::string home;
  std::string folder;
  std::vector<std::string> files;
  std::string listen;  // [ADDRESS:]PORT: a handheld connecting by network HotSync; empty: the virtual one
  // CheckListenOptions turns 0 into 60 after parsing. A given --timeout is held to 1..86400 by its
  // check, so 0 can only mean it was not given.
  int timeoutSeconds = 0;  // 0: not given (60 with --listen)
  int waitSeconds = kDefaultHomeWaitSeconds;
};

// A database file read and checked, with its bytes.
struct DatabaseFile {
  // bytes is the file exactly as read and is written unchanged to the virtual handheld. database
  // is the parsed form, which gives the name, the record counts and what is sent over the network.
  std::string path;
  std::string name;
  std::string bytes;
  PdbDatabase database;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Type and creator codes are four bytes, most significant first, e.g. 0x41424344 shows as ABCD. A
// byte outside printable ASCII, including any above 126, shows as '?'.
std::string FourChars(uint32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((value >> shift) & 0xFF);
    text += c >= 32 && c < 127 ? c : '?';
  }
  return text;
}

// Reads `path` as a database to put on the handheld; throws naming the file
// and the fault.
DatabaseFile CheckedDatabase(const std::string& path) {
  DatabaseFile file;
  file.path = path;
  std::string reason;
  int status = LoadPdbFile(path, &file.database, &reason);
  if (status != PdbOk) throw UsageError("refusing " + path + ": " + reason + ": give a sound Palm record database (.pdb)");
  // The header's name field need not end in a zero byte, so strnlen stops at the field's size.
  file.name.assign(file.database.name, strnlen(file.database.name, sizeof file.database.name));
  // The name becomes NAME.pdb in the handheld folder, hence the ban on path separators and ':'. An
  // empty name or one of 32 characters is refused.
  if (file.name.empty() || file.name.size() > 31 || file.name.find_first_of("/\\:") != std::string::npos) {
    throw UsageError("refusing " + path + ": its database name '" + file.name +
                     "' cannot be a handheld database (1 to 31 characters, no / \\ or :)");
  }
  // Read a second time, for the raw bytes, once LoadPdbFile has accepted the file.
  file.bytes = ReadBytes(path);
  return file;
}

// The .pdb files of a folder, sorted.
std::vector<std::string> PdbFiles(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  // Only regular files whose extension is exactly .pdb are taken. A folder that cannot be opened
  // leaves the loop empty, and its error is thrown below.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".pdb" && entry.is_regular_file(error)) paths.push_back(entry.path().string());
  }
  if (error) throw UsageError("cannot list " + folder + ": " + error.message());
  // Sorted by full path, so list, backup and restore handle files in name order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void PutFile(const std::string& path, const std::string& bytes) {
  std::string reason;
  // Each file goes in place through ReplaceFileAtomically; a failure names the path and the
  // reason.
  if (!ReplaceFileAtomically(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &reason)) {
    throw UsageError("cannot write " + path + ": " + reason);
  }
}

// Refuses two files that hold databases of one name.
void CheckDistinctNames(const std::vector<DatabaseFile>& files) {
  // Names come from the database headers, not the file names, so two differently named files
  // holding one database are refused. The error names the later file and the earlier one.
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (files[i].name == files[j].name) {
        throw UsageError("refusing " + files[i].path + ": " + files[j].path + " holds the database '" +
                         files[i].name + "' too; give one of them");
      }
    }
  }
}

// Says a database is on the handheld, with its records counted as list
// counts them; records the file holds marked deleted are told apart.
void ReportInstalled(const DatabaseFile& file, bool replaced) {
  // For example, 12 records of which 10 are live prints "(10 records, and 2 marked deleted)".
  size_t live = PdbLiveRecordCount(file.database);
  size_t deleted = file.database.records.size() - live;
  std::string marked = deleted == 0 ? "" : ", and " + std::to_string(deleted) + " marked deleted";
  fprintf(stderr, "%s %s (%zu record%s%s) from %s\n", replaced ? "Replaced" : "Installed", file.name.c_str(), live,
          live == 1 ? "" : "s", marked.c_str(), file.path.c_str());
}

// Puts checked databases on the virtual handheld.
void Install(const HomeLayout& home, const std::vector<DatabaseFile>& files) {
  for (const DatabaseFile& file : files) {
    std::string target = PathInFolder(home.handheld, file.name + ".pdb");
    std::error_code error;
    // Whether the target existed is read before the write, to choose between Replaced and
    // Installed. An error from exists() counts as not there.
    bool replaced = fs::exists(target, error);
    // A failing write throws; files earlier in the list stay installed.
    PutFile(target, file.bytes);
    ReportInstalled(file, replaced);
  }
}

// Puts checked databases on a connected handheld, one after the other;
// each is reported installed once the handheld holds it whole.
int InstallOnHandheld(const std::vector<DatabaseFile>& files, NetworkHandheld* handheld,
                      std::vector<std::string>* log) {
  // Stops at the first database that fails and returns 1; those already copied stay on the
  // handheld. Each success and the failure also go into *log for the session.
  for (const DatabaseFile& file : files) {
    fprintf(stderr, "hotsync: %s: writing %zu records to the handheld\n", file.name.c_str(),
            file.database.records.size());
    bool replaced = false;
    NetworkResult result = CopyDatabaseToHandheld(handheld, file.database, &replaced);
    if (!result.ok()) {
      // A link error may have left part of the database on the handheld. Otherwise the message
      // depends on whether a database of that name was being replaced.
      const char* left = result.outcome == NetworkOutcome::LinkError
                             ? "the handheld may hold part of it: install it again"
                         : replaced ? "the handheld holds neither it nor the database of its name it had"
                                    : "the handheld does not hold it";
      fprintf(stderr, "hotsync: could not install %s from %s: %s; %s\n", MessageText(file.name).c_str(),
              MessageText(file.path).c_str(),
              HandheldResultText(result).c_str(), left);
      log->push_back("Install of " + file.name + " failed");
      return 1;
    }
    ReportInstalled(file, replaced);
    log->push_back((replaced ? "Replaced " : "Installed ") + file.name);
  }
  return 0;
}

// The day and time of a header date (seconds since 1904), "-" for none.
std::string ShownDate(uint32_t palmSeconds) {
  // 0 and every value up to the epoch offset count as no date. Other values are shifted to Unix
  // seconds and shown in local time.
  if (palmSeconds <= kPdbEpochOffset) return "-";
  return LocalTimeText(static_cast<time_t>(palmSeconds - kPdbEpochOffset), "%Y-%m-%d %H:%M");
}

void PrintListHeading() {
  // The name column is 31 wide, the longest name CheckedDatabase accepts.
  printf("%-31s  %-4s  %-7s  %7s  %9s  %s\n", "name", "type", "creator", "records", "bytes", "modified");
}

// One line of the list; `records` and `bytes` as shown ("-" when unknown).
void PrintListLine(const std::string& name, uint32_t type, uint32_t creator, const std::string& records,
                   const std::string& bytes, uint32_t modified) {
  printf("%-31s  %-4s  %-7s  %7s  %9s  %s\n", name.c_str(), FourChars(type).c_str(), FourChars(creator).c_str(),
         records.c_str(), bytes.c_str(), ShownDate(modified).c_str());
}

// A database name as a file name: the characters a path would take
// otherwise become '_'.
std::string FileNameOf(const std::string& name) {
  // For example, "Memo/Old" becomes "Memo_Old.pdb". Control characters below 32 become '_' too.
  std::string file = name;
  for (char& c : file) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) c = '_';
  }
  return file + ".pdb";
}

// Refuses a backup folder that is a file; before anything is read.
void CheckBackupFolder(const std::string& folder) {
  // A missing folder passes, since WriteBackup makes it.
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
    throw UsageError(folder + " is not a folder: give a folder for the backup");
  }
}

// Makes the backup folder when missing and writes the files into it.
void WriteBackup(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code error;
  // An existing folder is kept; otherwise it and its parents are made. Files are written only
  // after this, each one atomically.
  if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error)) {
    throw UsageError("cannot make " + folder + ": " + error.message());
  }
  for (const auto& file : files) PutFile((fs::path(folder) / file.first).string(), file.second);
  fprintf(stderr, "Backed up %zu database%s to %s\n", files.size(), files.size() == 1 ? "" : "s", folder.c_str());
}

int ListOnHandheld(NetworkHandheld* handheld, std::vector<std::string>* log) {
  std::vector<DlpDatabaseInfo> databases;
  NetworkResult result = ListHandheldDatabases(handheld, &databases);
  if (!result.ok()) {
    fprintf(stderr, "hotsync: the handheld did not list its databases: %s\n", HandheldResultText(result).c_str());
    return 1;
  }
  // Sorted by name, so the network list reads in the same order as the local one.
  std::sort(databases.begin(), databases.end(),
            [](const DlpDatabaseInfo& a, const DlpDatabaseInfo& b) { return a.name < b.name; });
  log->push_back("Listed " + std::to_string(databases.size()) + " database" + (databases.size() == 1 ? "" : "s"));
  if (databases.empty()) {
    fprintf(stderr, "hotsync: the handheld holds no databases\n");
    return 0;
  }
  PrintListHeading();
  for (const DlpDatabaseInfo& info : databases) {
    uint32_t records = 0;
    uint32_t bytes = 0;
    result = ReadHandheldDatabaseSize(handheld, info.name, &records, &bytes);
    // Only a link error ends the list. Any other failure to size a database shows its records and
    // bytes as "-".
    if (result.outcome == NetworkOutcome::LinkError) {
      fprintf(stderr, "hotsync: the list broke off: %s\n", HandheldResultText(result).c_str());
      return 1;
    }
    // A handheld that cannot tell sizes (protocol before 1.2) is shown
    // without them.
    PrintListLine(info.name, info.type, info.creator, result.ok() ? std::to_string(records) : "-",
                  result.ok() ? std::to_string(bytes) : "-", PalmSecondsFromDlpDate(info.modified));
  }
  return 0;
}

// Every record database is copied into memory and encoded before the folder is touched, so a
// failure part way writes nothing.
int BackupFromHandheld(const std::string& folder, NetworkHandheld* handheld, std::vector<std::string>* log) {
  std::vector<DlpDatabaseInfo> databases;
  NetworkResult result = ListHandheldDatabases(handheld, &databases);
  if (!result.ok()) {
    fprintf(stderr, "hotsync: the handheld did not list its databases: %s; nothing was written\n",
            HandheldResultText(result).c_str());
    log->push_back("Backup failed");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> applications;
  for (const DlpDatabaseInfo& info : databases) {
    // Resource databases are skipped and named after the backup is written.
    if ((info.attributes & kDlpResourceDatabase) != 0) {
      applications.push_back(info.name);
      continue;
    }
    PdbDatabase database;
    result = CopyDatabaseFromHandheld(handheld, info, &database);
    std::vector<uint8_t> bytes;
    std::string reason;
    // An encoding failure is turned into a failed result so that one path reports it. Its reason
    // then replaces the handheld's result text in the message.
    if (result.ok() && EncodePdb(database, &bytes, &reason) != PdbOk) {
      result = NetworkResult::Of(NetworkOutcome::BadArgument);
    }
    if (!result.ok()) {
      fprintf(stderr, "hotsync: could not back up %s: %s; nothing was written to %s\n", MessageText(info.name).c_str(),
              reason.empty() ? HandheldResultText(result).c_str() : MessageText(reason).c_str(),
              MessageText(folder).c_str());
      log->push_back("Backup failed at " + info.name);
      return 1;
    }
    fprintf(stderr, "hotsync: %s: %zu records read\n", info.name.c_str(), database.records.size());
    // The file name is made from the database name by FileNameOf.
    files.emplace_back(FileNameOf(info.name), std::string(bytes.begin(), bytes.end()));
  }
  WriteBackup(folder, files);
  if (!applications.empty()) {
    std::string names;
    for (const std::string& name : applications) names += (names.empty() ? "" : ", ") + name;
    fprintf(stderr, "hotsync: left out %zu application%s (resource databases, which a .pdb cannot hold): %s\n",
            applications.size(), applications.size() == 1 ? "" : "s", names.c_str());
  }
  log->push_back("Backed up " + std::to_string(files.size()) + " database" + (files.size() == 1 ? "" : "s"));
  return 0;
}

int RunList(const FileArguments& arguments) {
  HeldHome held;
  // The lock is taken even with --listen, and it is handed with the command name to
  // WithListenedHandheld.
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld list", arguments.waitSeconds);
  if (!arguments.listen.empty()) {
    return WithListenedHandheld(arguments.listen, arguments.timeoutSeconds, home, ListOnHandheld, &held,
                                "hotsync handheld list --listen", arguments.waitSeconds);
  }
  std::vector<std::string> paths = PdbFiles(home.handheld);
  if (paths.empty()) {
    fprintf(stderr, "hotsync: the handheld %s holds no databases\n", home.handheld.c_str());
    return 0;
  }
  PrintListHeading();
  for (const std::string& path : paths) {
    PdbDatabase database;
    std::string reason;
    std::error_code error;
    // The size is read before loading. A damaged file gets its own line, named by its file stem,
    // with the reason, and the list goes on.
    uintmax_t size = fs::file_size(path, error);
    if (LoadPdbFile(path, &database, &reason) != PdbOk) {
      printf("%-31s  damaged: %s\n", fs::path(path).stem().string().c_str(), reason.c_str());
      continue;
    }
    // The records column counts only live records; bytes is the file's size on disk.
    PrintListLine(std::string(database.name, strnlen(database.name, sizeof database.name)), database.type,
                  database.creator, std::to_string(PdbLiveRecordCount(database)), std::to_string(size), database.modificationDate);
  }
  return 0;
}

int RunBackup(const FileArguments& arguments) {
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld backup", arguments.waitSeconds);
  // Checked before any connection or copy, so a file standing in DIR's place stops the command
  // early.
  CheckBackupFolder(arguments.folder);
  if (!arguments.listen.empty()) {
    return WithListenedHandheld(arguments.listen, arguments.timeoutSeconds, home,
                                [&arguments](NetworkHandheld* handheld, std::vector<std::string>* log) {
                                  return BackupFromHandheld(arguments.folder, handheld, log);
                                },
                                &held, "hotsync handheld backup --listen", arguments.waitSeconds);
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& path : PdbFiles(home.handheld)) {
    PdbDatabase database;
    std::string reason;
    // Any damaged database stops the backup before WriteBackup, so nothing is written. Good files
    // keep the names they have in the handheld folder.
    if (LoadPdbFile(path, &database, &reason) != PdbOk) {
      throw UsageError("cannot back up the damaged database " + path + " (" + reason +
                       "): remove it, or restore it from an older backup, first");
    }
    files.emplace_back(fs::path(path).filename().string(), ReadBytes(path));
  }
  WriteBackup(arguments.folder, files);
  return 0;
}

// Installs checked files on the home's handheld, or on a connected one.
int InstallFiles(const FileArguments& arguments, const HomeLayout& home, const std::vector<DatabaseFile>& files,
                 HeldHome* held, const std::string& command) {
  // Distinct names are checked before either the virtual or the connected handheld is changed.
  CheckDistinctNames(files);
  if (!arguments.listen.empty()) {
    return WithListenedHandheld(arguments.listen, arguments.timeoutSeconds, home,
                                [&files](NetworkHandheld* handheld, std::vector<std::string>* log) {
                                  return InstallOnHandheld(files, handheld, log);
                                },
                                held, command + " --listen", arguments.waitSeconds);
  }
  Install(home, files);
  return 0;
}

int RunInstall(const FileArguments& arguments) {
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld install", arguments.waitSeconds);
  std::vector<DatabaseFile> files;
  // Each path is loaded and checked before InstallFiles, so one bad file stops the whole install.
  for (const std::string& path : arguments.files) files.push_back(CheckedDatabase(path));
  return InstallFiles(arguments, home, files, &held, "hotsync handheld install");
}

int RunRestore(const FileArguments& arguments) {
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld restore", arguments.waitSeconds);
  std::error_code error;
  if (!fs::is_directory(arguments.folder, error)) {
    throw UsageError(arguments.folder + " is not a folder: give the folder of a backup");
  }
  std::vector<DatabaseFile> files;
  // Files go in sorted path order. A folder with no .pdb files is refused.
  for (const std::string& path : PdbFiles(arguments.folder)) files.push_back(CheckedDatabase(path));
  if (files.empty()) throw UsageError(arguments.folder + " holds no .pdb files: give the folder of a backup");
  return InstallFiles(arguments, home, files, &held, "hotsync handheld restore");
}

// The --listen and --timeout of a file command, checked: --timeout is for
// a connected handheld only.
void CheckListenOptions(FileArguments* arguments) {
  if (arguments->timeoutSeconds != 0 && arguments->listen.empty()) throw UsageError("--timeout goes with --listen");
  // From here on, timeoutSeconds is at least 1.
  if (arguments->timeoutSeconds == 0) arguments->timeoutSeconds = 60;
}

// --listen and --timeout on a file command.
void AddListenOptions(CLI::App* command, FileArguments* arguments) {
  AddSingleOption(command, "--listen", &arguments->listen,
                  "do it with a handheld that starts a network HotSync to this desktop\n"
                  "(ADDRESS 127.0.0.1 unless given, PORT 14238 by default), instead of the\n"
                  "virtual handheld",
                  "[ADDRESS:]PORT");
  command->add_option("--timeout", arguments->timeoutSeconds,
                      "with --listen: give the handheld up when it says nothing for this many\n"
                      "seconds (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 86400));
}

// One file command: its home, wait and listen options, and `run` with the
// arguments once the listen options are checked.
CLI::App* AddFileCommand(CLI::App* handheld, const char* name, const char* description, const char* footer,
                         int (*run)(const FileArguments&), FileArguments* arguments, int* status) {
  // The callback keeps the pointer to the static arguments. CheckListenOptions runs there, after
  // parsing, once every option is set.
  CLI::App* command = AddHomeCommand(handheld, name, description, footer, &arguments->home);
  AddWaitOption(command, &arguments->waitSeconds);
  AddListenOptions(command, arguments);
  command->callback([run, arguments, status] {
    CheckListenOptions(arguments);
    *status = run(*arguments);
  });
  return command;
}

}  // namespace

void AddHandheldFileCommands(CLI::App* handheld, int* status) {
  // Static because the callbacks run after this function returns; only the chosen command uses it.
  static FileArguments arguments;
  AddFileCommand(handheld, "list", "list the handheld's databases",
      "Lists the handheld's databases: name, type, creator, records, size in bytes, last change.\n"
      "With --listen, those of a handheld that connects by network HotSync (this home's\n"
      "handheld only, as for hotsync sync --listen).",
      RunList, &arguments, status);

  CLI::App* backup = AddFileCommand(handheld, "backup", "copy every database out as .pdb files",
      "Copies every database of the handheld into DIR (made when missing) as NAME.pdb,\n"
      "byte for byte.  A damaged database is refused, and then nothing is copied.\n"
      "With --listen, the record databases of a handheld that connects by network\n"
      "HotSync, each read whole before any file is written (a broken connection writes\n"
      "none); records the handheld holds as deleted do not travel, and applications\n"
      "(resource databases) are left out.",
      RunBackup, &arguments, status);
  // backup and restore both store DIR in the same folder field.
  backup->add_option("DIR", arguments.folder, "the backup folder")->required();

  CLI::App* install = AddFileCommand(handheld, "install", "put .pdb files on the handheld",
      "Puts Palm record databases (.pdb files, e.g. exported from an emulator) on the\n"
      "handheld, each as the database its header names, replacing one of that name.\n"
      "Every file is checked first; a damaged one is refused with the reason, and then\n"
      "none is installed.  With --listen, onto a handheld that connects by network\n"
      "HotSync; each database is told installed once the handheld holds it whole.",
      RunInstall, &arguments, status);
  install->add_option("FILE", arguments.files, "the .pdb files")->required();

  CLI::App* restore = AddFileCommand(handheld, "restore", "bring a backup back onto the handheld",
      "Installs every .pdb file of a backup folder (as hotsync handheld backup made it),\n"
      "replacing the databases of the same names; others on the handheld stay.",
      RunRestore, &arguments, status);
  restore->add_option("DIR", arguments.folder, "the backup folder")->required();
}
