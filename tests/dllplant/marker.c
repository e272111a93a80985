/* A DLL to plant beside a program under the names of system DLLs. When any
   process loads it, it appends that process's executable path and CR LF to
   "<its own file name>.loaded" beside itself, then refuses to stay loaded
   (DllMain returns FALSE), so the caller's load fails and nothing else of
   it runs. It exports nothing. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    char path[MAX_PATH + 16], host[MAX_PATH];
    DWORD n, hostLength, written;
    HANDLE h;
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    n = GetModuleFileNameA(self, path, MAX_PATH);
    hostLength = GetModuleFileNameA(NULL, host, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    if (hostLength >= MAX_PATH) hostLength = 0;
    lstrcpyA(path + n, ".loaded");
    h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (h != INVALID_HANDLE_VALUE) {
        WriteFile(h, host, hostLength, &written, NULL);
        WriteFile(h, "\r\n", 2, &written, NULL);
        CloseHandle(h);
    }
    return FALSE;
}
