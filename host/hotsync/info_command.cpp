// `hotsync info`: what the HotSync Manager learns of the conduit when it
// lists it: its name, its version and the answers to the three kinds of
// information requests.
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/usage_error.h"

namespace {

// The record passed with request kind 0: version 1, size 80.
struct InfoRequest {
  // version, size and rest take 4 + 4 + 72 = 80 bytes, the size the record is given.
  uint32_t version;
  uint32_t size;
  uint8_t rest[72];
};

int RunInfo(const std::string& conduitPath) {
  ConduitLibrary conduit;
  std::string error;
  if (!LoadConduitLibrary(conduitPath, nullptr, &conduit, &error)) throw UsageError(error);
  if (conduit.getConduitName == nullptr || conduit.getConduitVersion == nullptr ||
      conduit.getConduitInfo == nullptr) {
    throw UsageError("the conduit does not export GetConduitName, GetConduitVersion and GetConduitInfo");
  }
  // The name is shown only when getConduitName returns 0.
  char name[64];
  int32_t nameResult = conduit.getConduitName(name, sizeof name);
  // The last byte is forced to zero, so a conduit that fills all 64 bytes still leaves a
  // terminated string.
  name[sizeof name - 1] = '\0';
  uint32_t version = conduit.getConduitVersion();
  printf("Conduit name:                 %s\n", nameResult == 0 ? name : "(none)");
  // The version's high byte is the major number and its low byte the minor, so 0x0102 prints as
  // "1.2".
  printf("Conduit version:              %u.%u\n", (version >> 8) & 0xFF, version & 0xFF);

  InfoRequest request;
  memset(&request, 0, sizeof request);
  request.version = 1;
  request.size = 80;
  // 81 bytes with an announced size of 80 keep a terminating zero after even the longest answer.
  char infoName[81];
  memset(infoName, 0, sizeof infoName);
  uint32_t size = 80;
  int32_t result = conduit.getConduitInfo(0, &request, infoName, &size);
  if (result == 0) {
    printf("Name shown by HotSync:        %s\n", infoName);
  } else {
    printf("Name shown by HotSync:        none (the query failed with %d)\n", result);
  }
  uint32_t answer = 0;
  uint32_t answerSize = sizeof answer;
  // Kinds 1 and 2 take no request and answer in one uint32_t, with answerSize passed as the room
  // available.
  result = conduit.getConduitInfo(1, nullptr, &answer, &answerSize);
  if (result == 0) {
    printf("Fixed number (kind 1):        %u\n", answer);
  } else {
    printf("Fixed number (kind 1):        none (the query failed with %d)\n", result);
  }
  // answer and answerSize are reset so that kind 2 starts from the same state as kind 1 and
  // nothing carries over.
  answer = 0;
  answerSize = sizeof answer;
  result = conduit.getConduitInfo(2, nullptr, &answer, &answerSize);
  if (result == 0) {
    printf("Default action:               %s (%u)\n", ActionName(static_cast<int32_t>(answer)).c_str(), answer);
  } else {
    printf("Default action:               none (the query failed with %d)\n", result);
  }
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App* app, int* status) {
  // The option value is static because the callback runs after parsing, once this function has
  // already returned.
  static std::string conduit;
  CLI::App* command = app->add_subcommand("info", "show the conduit's name, version and answers to the host");
  command->footer(
      "Prints what the HotSync Manager learns of the conduit when it lists it: its\n"
      "name, its version, the name it gives HotSync, its fixed number and its default\n"
      "action.");
  AddConduitOption(command, &conduit);
  command->callback([status] { *status = RunInfo(conduit); });
}
