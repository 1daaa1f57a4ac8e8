/* hold_file FILE READY RELEASE: a Windows program that opens FILE for
   reading without sharing, checks that a second open of it (even one that
   would share) is refused, creates the file READY, and keeps FILE open
   until the file RELEASE appears (at most 60 s).  Prints what it saw. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: hold_file FILE READY RELEASE\n");
    return 2;
  }
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) {
    printf("cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  HANDLE second = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (second != INVALID_HANDLE_VALUE) {
    printf("second open succeeded\n");
    CloseHandle(second);
  } else {
    printf("second open refused: error %lu\n", GetLastError());
  }
  fflush(stdout);
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  for (int i = 0; i < 1200 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  CloseHandle(held);
  printf("released\n");
  return 0;
}
