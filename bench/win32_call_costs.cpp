// What the Win32 calls of a restore cost where this program runs (under
// wine, most of them are round trips to its server): per block the
// installer reads the length and the data, writes the data and processes
// pending messages; per file it creates, dates and closes the target in
// one folder. Prints microseconds per call.
//
//   win32_call_costs DIR   (an empty or missing folder; left with files)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

void Report(const char* what, double seconds, int count) {
    std::printf("%-40s %8.1f us\n", what, seconds / count * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: win32_call_costs DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    constexpr int kBlocks = 5000, kFiles = 1000;
    std::vector<char> block(16384, 'x');
    DWORD n = 0;

    MSG msg;
    double t = Now();
    for (int i = 0; i < kBlocks; ++i) PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    Report("PeekMessage (no message waiting)", Now() - t, kBlocks);

    HANDLE h = CreateFileA((dir + "big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "win32_call_costs: cannot create a file in %s\n", argv[1]);
        return 1;
    }
    t = Now();
    for (int i = 0; i < kBlocks; ++i) WriteFile(h, block.data(), 16384, &n, nullptr);
    Report("WriteFile, 16 KB appended", Now() - t, kBlocks);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    t = Now();
    for (int i = 0; i < kBlocks; ++i) {
        ReadFile(h, block.data(), 4, &n, nullptr);
        ReadFile(h, block.data(), 16380, &n, nullptr);
    }
    Report("ReadFile, a length and 16 KB", Now() - t, kBlocks);
    CloseHandle(h);

    std::vector<HANDLE> files(kFiles);
    t = Now();
    for (int i = 0; i < kFiles; ++i)
        files[i] = CreateFileA((dir + "f" + std::to_string(i)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    Report("CreateFile, new, 1000 files in a folder", Now() - t, kFiles);
    t = Now();
    for (HANDLE f : files) WriteFile(f, block.data(), 100, &n, nullptr);
    Report("WriteFile, first write to a new file", Now() - t, kFiles);
    t = Now();
    FILETIME stamp = {0x10000000, 0x01C00000};
    for (HANDLE f : files) SetFileTime(f, nullptr, nullptr, &stamp);
    Report("SetFileTime", Now() - t, kFiles);
    t = Now();
    for (HANDLE f : files) CloseHandle(f);
    Report("CloseHandle", Now() - t, kFiles);
    t = Now();
    for (int i = 0; i < kFiles; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        GetFileAttributesExA((dir + "f" + std::to_string(i)).c_str(), GetFileExInfoStandard, &data);
    }
    Report("GetFileAttributesEx (file age)", Now() - t, kFiles);
    return 0;
}
