// DllMain of DARV.dll: a failed start-up refuses the load.
// Winsock before the other Windows headers.
// clang-format off
#include <windows.h>
// clang-format on

#include "core/state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return darv::LibraryLoad() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      darv::LibraryUnload();
      return TRUE;
    default:
      return TRUE;
  }
}
