// Stands in for the resource meter of the Windows 95 family and for the GUI-resource count of
// the NT family, with fixed answers, so a report can be compared with a fixed document.
#include <windows.h>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// System, GDI and USER resources free, in percent.
UINT WINAPI fake_free_system_resources(UINT which) { return 80 + which; }

// GDI and USER objects in use.
DWORD WINAPI fake_gui_resources(HANDLE, DWORD which) { return which == 0 ? 31 : 17; }
}
