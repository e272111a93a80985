/* A stand-in for the help-tour viewer "qtour.exe" that products ship: it
   records the parameters it was started with in qtour-args.txt beside
   itself (one line, exactly as received), so installs can be checked, and
   then ends. */
#include <windows.h>
#include <string.h>

/* The command line without the program's own name. */
static const char *Parameters(const char *line) {
    int quoted = 0;
    while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
        if (*line == '"') quoted = !quoted;
        ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\') --n;
    strcpy(path + n, "qtour-args.txt");
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 1;
    const char *params = Parameters(GetCommandLineA());
    DWORD written;
    WriteFile(h, params, (DWORD)strlen(params), &written, NULL);
    WriteFile(h, "\r\n", 2, &written, NULL);
    CloseHandle(h);
    return 0;
}
