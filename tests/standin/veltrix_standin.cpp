// Stands in for the game in tests: like Veltrix.exe it imports MakeSureDirectoryPathExists from
// "imagehlp.dll" at load time. It calls it with its first argument and prints the result.
#include <cstdio>

extern "C" __declspec(dllimport) int __stdcall MakeSureDirectoryPathExists(const char* path);

int main(int argc, char** argv) {
  int result = MakeSureDirectoryPathExists(argc > 1 ? argv[1] : "");
  std::printf("result=%d\n", result);
  std::fflush(stdout);
  return 0;
}
