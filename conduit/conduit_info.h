// The host's queries about the conduit: its display name, its version and
// the three kinds of information GetConduitInfo answers, and the module
// instance handle saved when the library is attached.
//
// None of these keeps state between calls; the instance handle is written
// once, before any export can be called.
#ifndef KRV_CONDUIT_CONDUIT_INFO_H
#define KRV_CONDUIT_CONDUIT_INFO_H

#include <stdint.h>

constexpr char ConduitDisplayName[] = "Korvalo";
// Version 1.1: major number in bits 8-15, minor number in bits 0-7.
constexpr uint32_t ConduitVersion = 0x101u;

// Kinds of GetConduitInfo requests.
constexpr int ConduitInfoName = 0;
constexpr int ConduitInfoFixedNumber = 1;
constexpr int ConduitInfoDefaultAction = 2;

// The answers of kinds 1 and 2.
constexpr uint32_t ConduitFixedNumber = 1280u;
constexpr uint32_t ConduitDefaultAction = 2u;

// Result codes of GetConduitInfo.
constexpr int ErrInfoKindUnknown = 4208;
constexpr int ErrInfoNoOutput = 4209;
constexpr int ErrInfoOutputSize = 4211;
constexpr int ErrInfoNoRequest = 4212;
constexpr int ErrInfoBadRequest = 4213;
constexpr int ErrInfoNoOutputSize = 4215;

// The record the host passes with kind 0; only the first two fields are
// read: version must be 1 and size 80.
typedef struct ConduitInfoRequest {
  uint32_t version;
  uint32_t size;
} ConduitInfoRequest;

// The module instance handle (an HINSTANCE on Windows), saved by the library
// entry point when the library is attached; null elsewhere.
extern void* instanceHandle;

// Fills the `length` bytes of `buffer` with zeros and copies the display name
// into them, at most length - 1 characters.  A length of 0 writes nothing.
// Returns 0.
int32_t FillConduitName(char* buffer, uint16_t length);

// Answers a GetConduitInfo request.  Tests, in this order: null output
// (4209), null outputSize (4215); kind 0: null request (4212), bad request
// (4213), else the name as FillConduitName does with *outputSize bytes (a
// size of 0 writes nothing); kinds 1 and 2: *outputSize not 4 (4211), else
// the 32-bit answer; any other kind: 4208.  Never changes *outputSize and
// writes nothing to `output` unless it returns 0.
int32_t AnswerConduitInfo(int32_t kind, const ConduitInfoRequest* request, void* output,
                          const uint32_t* outputSize);

#endif
