/* A stand-in for the help-tour viewer "qtour.exe" that products ship: it
   records how it was started, beside itself, so installs can be checked,
   and then ends:
     qtour-args.txt     the parameters, exactly as received, then CR LF;
     qtour-command.txt  the whole command line (the program as the caller
                        named it, then the parameters), then CR LF.
   Exit code 0, or 1 when a record cannot be written. */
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

/* Writes text and CR LF to the file name beside this program. */
static int Record(const char *name, const char *text) {
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    while (n > 0 && path[n - 1] != '\\') --n;
    strcpy(path + n, name);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD written;
    BOOL ok = WriteFile(h, text, (DWORD)strlen(text), &written, NULL) && WriteFile(h, "\r\n", 2, &written, NULL);
    CloseHandle(h);
    return ok;
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    const char *line = GetCommandLineA();
    /* The command first: qtour-args.txt is what callers wait for. */
    if (!Record("qtour-command.txt", line)) return 1;
    return Record("qtour-args.txt", Parameters(line)) ? 0 : 1;
}
