// The installer's entry: one window, the message loop, exit code 0 on every
// path. The command line and the environment are not read.
#include <windows.h>

#include <exception>

#include "DllSearch.h"
#include "SFXMain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL by name: the window, the boxes, COM
    // and the shell all do. SFX_UNGUARDED_DLL_SEARCH builds a stub without
    // it, only for the test that shows the attack it stops.
#ifndef SFX_UNGUARDED_DLL_SEARCH
    sfxmain::RestrictDllSearch();
#endif
    platform::TApplication& app = platform::Application();
    try {
        app.Initialize();
        app.CreateForm(sfxmain::Form1);
        app.ProcessMessages();
        app.Run();
    } catch (const std::exception& e) {
        // Only a damaged build gets here (a window design that cannot be
        // read); the user is told why nothing appears.
        app.HandleException(e);
    } catch (...) {
        app.HandleUnknownException();
    }
    app.Halt(0);
}
