// Stands in for the web view's loader library beside the stand-in program: the installer only
// carries it, so a library that does nothing serves.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
