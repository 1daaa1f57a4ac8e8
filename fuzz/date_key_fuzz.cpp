// MakeDateKey, PackEntryDate and EntryDateBeyondPackedRange over arbitrary
// text: keys stay in [0, NoLineKey) and no arithmetic overflows (UBSan).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/entry_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A NUL-terminated copy of exactly the input's length, so reading past the
  // line is caught.
  char* line = static_cast<char*>(malloc(size + 1));
  if (size > 0) memcpy(line, data, size);
  line[size] = '\0';
  size_t length = strlen(line);
  static const uint8_t flags[] = {0, 1, 2, 3, 0xFF};
  for (uint8_t dayFirst : flags) {
    int32_t key = MakeDateKey(dayFirst, line);
    if (key < 0 || key >= NoLineKey) abort();
    if (length < 8 && key != 0) abort();
    if (MakeDateKey(dayFirst & 1, line) != key) abort();  // only bit 0 counts
    if (length >= 8) {
      uint16_t word = PackEntryDate(line, dayFirst);
      (void)word;
      (void)EntryDateBeyondPackedRange(line);
    }
  }
  free(line);
  return 0;
}
