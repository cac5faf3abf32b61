// A module with a version resource of known content, loaded by tests as the failing component.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
