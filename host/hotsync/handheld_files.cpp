// The handheld's databases as files, as Palm desktop tools handle them:
// `handheld list`, `backup DIR`, `install FILE.pdb…` and `restore DIR`.
// Databases move as whole .pdb files, byte for byte, so record attributes,
// categories and unique ids come and go unchanged.  Every file is checked
// (a sound record database with a usable name) before any is written, and
// each is put in place atomically.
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
#include "host/hotsync/home_checks.h"
#include "host/hotsync/local_time.h"
#include "host/hotsync/usage_error.h"
#include "host/pdb/pdb_database.h"
#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"

namespace fs = std::filesystem;

namespace {

struct FileArguments {
  std::string home;
  std::string folder;
  std::vector<std::string> files;
};

// A database file read and checked, with its bytes.
struct DatabaseFile {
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
  file.name.assign(file.database.name, strnlen(file.database.name, sizeof file.database.name));
  if (file.name.empty() || file.name.size() > 31 || file.name.find_first_of("/\\:") != std::string::npos) {
    throw UsageError("refusing " + path + ": its database name '" + file.name +
                     "' cannot be a handheld database (1 to 31 characters, no / \\ or :)");
  }
  file.bytes = ReadBytes(path);
  return file;
}

// The .pdb files of a folder, sorted.
std::vector<std::string> PdbFiles(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".pdb" && entry.is_regular_file(error)) paths.push_back(entry.path().string());
  }
  if (error) throw UsageError("cannot list " + folder + ": " + error.message());
  std::sort(paths.begin(), paths.end());
  return paths;
}

void PutFile(const std::string& path, const std::string& bytes) {
  std::string reason;
  if (!ReplaceFileAtomically(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &reason)) {
    throw UsageError("cannot write " + path + ": " + reason);
  }
}

// Puts checked databases on the handheld, refusing two of one name.
void Install(const HomeLayout& home, const std::vector<DatabaseFile>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (files[i].name == files[j].name) {
        throw UsageError("refusing " + files[i].path + ": " + files[j].path + " holds the database '" +
                         files[i].name + "' too; give one of them");
      }
    }
  }
  for (const DatabaseFile& file : files) {
    std::string target = home.handheld + "/" + file.name + ".pdb";
    std::error_code error;
    bool replaced = fs::exists(target, error);
    PutFile(target, file.bytes);
    fprintf(stderr, "%s %s (%zu records) from %s\n", replaced ? "Replaced" : "Installed", file.name.c_str(),
            file.database.records.size(), file.path.c_str());
  }
}

int RunList(const FileArguments& arguments) {
  HomeLayout home = OpenHandheld(arguments.home);
  std::vector<std::string> paths = PdbFiles(home.handheld);
  if (paths.empty()) {
    fprintf(stderr, "hotsync: the handheld %s holds no databases\n", home.handheld.c_str());
    return 0;
  }
  printf("%-31s  %-4s  %-7s  %7s  %9s  %s\n", "name", "type", "creator", "records", "bytes", "modified");
  for (const std::string& path : paths) {
    PdbDatabase database;
    std::string reason;
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    if (LoadPdbFile(path, &database, &reason) != PdbOk) {
      printf("%-31s  damaged: %s\n", fs::path(path).stem().string().c_str(), reason.c_str());
      continue;
    }
    size_t records = 0;
    for (const PdbRecord& record : database.records) records += (record.attributes & kPdbRecordDeleted) ? 0 : 1;
    std::string modified = "-";
    if (database.modificationDate > kPdbEpochOffset) {
      modified = LocalTimeText(static_cast<time_t>(database.modificationDate - kPdbEpochOffset), "%Y-%m-%d %H:%M");
    }
    printf("%-31s  %-4s  %-7s  %7zu  %9ju  %s\n",
           std::string(database.name, strnlen(database.name, sizeof database.name)).c_str(),
           FourChars(database.type).c_str(), FourChars(database.creator).c_str(), records, size, modified.c_str());
  }
  return 0;
}

int RunBackup(const FileArguments& arguments) {
  HomeLayout home = OpenHandheld(arguments.home);
  std::vector<DatabaseFile> files;
  for (const std::string& path : PdbFiles(home.handheld)) {
    DatabaseFile file;
    file.path = path;
    std::string reason;
    if (LoadPdbFile(path, &file.database, &reason) != PdbOk) {
      throw UsageError("cannot back up the damaged database " + path + " (" + reason +
                       "): remove it, or restore it from an older backup, first");
    }
    file.bytes = ReadBytes(path);
    files.push_back(file);
  }
  std::error_code error;
  if (fs::exists(arguments.folder, error) && !fs::is_directory(arguments.folder, error)) {
    throw UsageError(arguments.folder + " is not a folder: give a folder for the backup");
  }
  if (!fs::is_directory(arguments.folder, error) && !fs::create_directories(arguments.folder, error)) {
    throw UsageError("cannot make " + arguments.folder + ": " + error.message());
  }
  for (const DatabaseFile& file : files) {
    PutFile((fs::path(arguments.folder) / fs::path(file.path).filename()).string(), file.bytes);
  }
  fprintf(stderr, "Backed up %zu database%s to %s\n", files.size(), files.size() == 1 ? "" : "s",
          arguments.folder.c_str());
  return 0;
}

int RunInstall(const FileArguments& arguments) {
  HomeLayout home = OpenHandheld(arguments.home);
  std::vector<DatabaseFile> files;
  for (const std::string& path : arguments.files) files.push_back(CheckedDatabase(path));
  Install(home, files);
  return 0;
}

int RunRestore(const FileArguments& arguments) {
  HomeLayout home = OpenHandheld(arguments.home);
  std::error_code error;
  if (!fs::is_directory(arguments.folder, error)) {
    throw UsageError(arguments.folder + " is not a folder: give the folder of a backup");
  }
  std::vector<DatabaseFile> files;
  for (const std::string& path : PdbFiles(arguments.folder)) files.push_back(CheckedDatabase(path));
  if (files.empty()) throw UsageError(arguments.folder + " holds no .pdb files: give the folder of a backup");
  Install(home, files);
  return 0;
}

}  // namespace

void AddHandheldFileCommands(CLI::App* handheld, int* status) {
  static FileArguments arguments;
  CLI::App* list = handheld->add_subcommand("list", "list the handheld's databases");
  list->footer("Lists the handheld's databases: name, type, creator, records, size in bytes, last change.");
  AddHomeOption(list, &arguments.home);
  list->callback([status] { *status = RunList(arguments); });

  CLI::App* backup = handheld->add_subcommand("backup", "copy every database out as .pdb files");
  backup->footer(
      "Copies every database of the handheld into DIR (made when missing) as NAME.pdb,\n"
      "byte for byte.  A damaged database is refused, and then nothing is copied.");
  AddHomeOption(backup, &arguments.home);
  backup->add_option("DIR", arguments.folder, "the backup folder")->required();
  backup->callback([status] { *status = RunBackup(arguments); });

  CLI::App* install = handheld->add_subcommand("install", "put .pdb files on the handheld");
  install->footer(
      "Puts Palm record databases (.pdb files, e.g. exported from an emulator) on the\n"
      "handheld, each as the database its header names, replacing one of that name.\n"
      "Every file is checked first; a damaged one is refused with the reason, and then\n"
      "none is installed.");
  AddHomeOption(install, &arguments.home);
  install->add_option("FILE", arguments.files, "the .pdb files")->required();
  install->callback([status] { *status = RunInstall(arguments); });

  CLI::App* restore = handheld->add_subcommand("restore", "bring a backup back onto the handheld");
  restore->footer(
      "Installs every .pdb file of a backup folder (as hotsync handheld backup made it),\n"
      "replacing the databases of the same names; others on the handheld stay.");
  AddHomeOption(restore, &arguments.home);
  restore->add_option("DIR", arguments.folder, "the backup folder")->required();
  restore->callback([status] { *status = RunRestore(arguments); });
}
