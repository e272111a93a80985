/* The sample product's main program: a tiny notes viewer that shows the
   product's sample note. It only has to exist and run for the demo. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    MessageBoxA(NULL, "Keltaro Notes is installed and running.", "Keltaro Notes", MB_OK | MB_ICONINFORMATION);
    return 0;
}
