/* A stand-in for the help-tour viewer "qtour.exe" that products ship: it
   records how it was started, beside itself, so installs can be checked,
   and then ends:
     qtour-args.txt     the parameters, exactly as received, then CR LF;
     qtour-command.txt  the whole command line (the program as the caller
                        named it, then the parameters), then CR LF;
   both in UTF-8, whatever the system's code page.
   Exit code 0, or 1 when a record cannot be written. */
#include <windows.h>
#include <wchar.h>

/* The command line without the program's own name. */
static const wchar_t *Parameters(const wchar_t *line) {
    int quoted = 0;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"') quoted = !quoted;
        ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

/* Writes text as UTF-8 and CR LF to the file name beside this program,
   which may lie in a folder of any script: wide calls throughout. */
static int Record(const wchar_t *name, const wchar_t *text) {
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(NULL, path, 32768 - 32);
    if (n == 0 || n >= 32768 - 32) return 0;
    while (n > 0 && path[n - 1] != L'\\') --n;
    wcscpy(path + n, name);
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *utf8 = size > 0 ? (char *)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size) : NULL;
    if (!utf8) return 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL ok = FALSE;
    if (h != INVALID_HANDLE_VALUE) {
        DWORD written;
        ok = WriteFile(h, utf8, (DWORD)(size - 1), &written, NULL) && WriteFile(h, "\r\n", 2, &written, NULL);
        CloseHandle(h);
    }
    HeapFree(GetProcessHeap(), 0, utf8);
    return ok;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    const wchar_t *line = GetCommandLineW();
    /* The command first: qtour-args.txt is what callers wait for. */
    if (!Record(L"qtour-command.txt", line)) return 1;
    return Record(L"qtour-args.txt", Parameters(line)) ? 0 : 1;
}
