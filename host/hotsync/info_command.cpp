// `hotsync info`: what the HotSync Manager learns of the conduit when it
// lists it: its name, its version and the answers to the three kinds of
// information requests.
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home.h"
#include "host/hotsync/usage_error.h"

namespace {

const char kUsage[] =
    "usage: hotsync info [--conduit PATH]\n"
    "Prints the conduit's name, version and information answers.\n";

// The record passed with request kind 0: version 1, size 80.
struct InfoRequest {
  uint32_t version;
  uint32_t size;
  uint8_t rest[72];
};

}  // namespace

int RunInfoCommand(int argc, char** argv) {
  CommandOptions options = ParseCommandOptions(argc, argv, "info", OptionConduit, false);
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  const std::string& conduitPath = options.conduit;
  ConduitLibrary conduit;
  std::string error;
  if (!LoadConduitLibrary(conduitPath, nullptr, &conduit, &error)) throw UsageError(error);
  if (conduit.getConduitName == nullptr || conduit.getConduitVersion == nullptr ||
      conduit.getConduitInfo == nullptr) {
    throw UsageError("the conduit does not export GetConduitName, GetConduitVersion and GetConduitInfo");
  }
  char name[64];
  int32_t nameResult = conduit.getConduitName(name, sizeof name);
  name[sizeof name - 1] = '\0';
  uint32_t version = conduit.getConduitVersion();
  printf("Name: %s\n", nameResult == 0 ? name : "(none)");
  printf("Version: %u.%u\n", (version >> 8) & 0xFF, version & 0xFF);

  InfoRequest request;
  memset(&request, 0, sizeof request);
  request.version = 1;
  request.size = 80;
  char infoName[81];
  memset(infoName, 0, sizeof infoName);
  uint32_t size = 80;
  int32_t result = conduit.getConduitInfo(0, &request, infoName, &size);
  if (result == 0) {
    printf("Information 0 (name): %s\n", infoName);
  } else {
    printf("Information 0 (name): error %d\n", result);
  }
  const char* labels[] = {"", "fixed number", "default action"};
  for (int32_t kind = 1; kind <= 2; ++kind) {
    uint32_t answer = 0;
    uint32_t answerSize = sizeof answer;
    result = conduit.getConduitInfo(kind, nullptr, &answer, &answerSize);
    if (result != 0) {
      printf("Information %d (%s): error %d\n", kind, labels[kind], result);
    } else if (kind == 2) {
      printf("Information %d (%s): %u, %s\n", kind, labels[kind], answer,
             ActionName(static_cast<int32_t>(answer)).c_str());
    } else {
      printf("Information %d (%s): %u\n", kind, labels[kind], answer);
    }
  }
  return 0;
}
