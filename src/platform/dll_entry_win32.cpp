// The DLL's entry point. The C runtime has already run the library's static initialisers (which
// create the resource manager) when it calls this with DLL_PROCESS_ATTACH. The library keeps no
// per-thread state, so it asks not to be told about threads starting and ending.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
  return TRUE;
}
