// Stands in for the game in tests: like Veltrix.exe it imports MakeSureDirectoryPathExists from
// "imagehlp.dll" at load time. It calls it with its first argument and prints the result. Given a
// second argument, it then waits (at most a minute) until the event of that name is set, so that
// a test can look at the running process.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllimport) int __stdcall MakeSureDirectoryPathExists(const char* path);

int main(int argc, char** argv) {
  int result = MakeSureDirectoryPathExists(argc > 1 ? argv[1] : "");
  std::printf("result=%d\n", result);
  std::fflush(stdout);
  if (argc > 2) {
    HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (hold) {
      WaitForSingleObject(hold, 60000);
      CloseHandle(hold);
    }
  }
  return 0;
}
