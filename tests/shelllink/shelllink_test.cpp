// The desktop shortcut routines against wine's real registry and shell-link
// object. Registry values are written under a key of the test's own below
// HKEY_CURRENT_USER; the one value of the real "Shell Folders" key that is
// touched is its unnamed default value (read for folder ids outside the
// table, used by nothing else), which is saved and put back around each test.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ShellLink.h"
#include "platform/fileutils.h"
#include "platform/win32/registry.h"
#include "platform/win32/wide.h"

using namespace sfxmain;
using platform::Utf8;
using platform::Wide;

namespace {

// Any id outside the folder table: reads the unnamed default value.
constexpr int32_t kUnlistedFolder = 99;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A folder of the test's own under wine's temporary folder, removed with
// everything in it (files and folders it holds) when the test ends.
class TempFolder {
public:
    TempFolder() {
        char base[MAX_PATH + 1];
        GetTempPathA(sizeof base, base);
        static int serial = 0;
        path_ = std::string(base) + "sealbox-shelllink-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() { Remove(path_); }
    const std::string& Path() const { return path_; }
    // Every entry in the folder, sorted by name.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(Wide(path_ + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            std::string name = Utf8(data.cFileName);
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static void Remove(const std::string& dir) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(Wide(dir + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string name = Utf8(data.cFileName);
                if (name == "." || name == "..") continue;
                std::string full = dir + "\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileW(Wide(full).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(Wide(dir).c_str());
    }
    std::string path_;
};

void SetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// Text data as the registry stores it, with its terminating NUL.
std::string Sz(const std::string& text) { return text + '\0'; }

// A key of the test's own below HKEY_CURRENT_USER, deleted with its values.
class TestKey {
public:
    TestKey() : path_("Software\\SealboxTests\\ShellFolders-" + std::to_string(GetCurrentProcessId())) {
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    ~TestKey() {
        RegCloseKey(key_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\SealboxTests");  // only when no other test's key is left
    }
    const std::string& Path() const { return path_; }
    void Set(const std::string& name, DWORD type, const std::string& bytes) { SetValue(key_, name, type, bytes); }

private:
    std::string path_;
    HKEY key_ = nullptr;
};

// Saves the unnamed default value of the real "Shell Folders" key and puts
// it back (or removes it again) when the test ends.
class ShellFoldersDefaultValue {
public:
    ShellFoldersDefaultValue() {
        RegCreateKeyExA(HKEY_CURRENT_USER, ShellFoldersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        DWORD size = 0;
        had_ = RegQueryValueExA(key_, "", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
        if (had_) {
            saved_.resize(size);
            RegQueryValueExA(key_, "", nullptr, &type_, reinterpret_cast<BYTE*>(&saved_[0]), &size);
            saved_.resize(size);
        }
        RegDeleteValueA(key_, "");
    }
    ~ShellFoldersDefaultValue() {
        if (had_)
            RegSetValueExA(key_, "", 0, type_, reinterpret_cast<const BYTE*>(saved_.data()),
                           static_cast<DWORD>(saved_.size()));
        else
            RegDeleteValueA(key_, "");
        RegCloseKey(key_);
    }
    void Set(DWORD type, const std::string& bytes) { SetValue(key_, "", type, bytes); }
    // Text as the system itself stores a folder: UTF-16, whatever the code page.
    void SetWide(const std::string& text) {
        const std::wstring wide = Wide(text);
        ASSERT_EQ(RegSetValueExW(key_, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void Remove() { RegDeleteValueA(key_, ""); }

private:
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = 0;
    std::string saved_;
};

template <class T>
struct Released {
    T* ref = nullptr;
    ~Released() {
        if (ref) ref->Release();
    }
};

// What a saved shortcut holds (in UTF-8), read back through the shell-link
// object and,
// for the show command, straight from the file (offset 0x3C): wine's object
// does not take the show command over when it loads a file.
struct LinkFields {
    std::string description, path, iconPath, workingDir, arguments;
    int iconIndex = -1;
    uint32_t showCmd = 0;
};

LinkFields ReadLink(const std::string& file) {
    LinkFields f;
    Released<IShellLinkW> link;
    Released<IPersistFile> persist;
    EXPECT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link.ref))));
    if (!link.ref) return f;
    link.ref->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.ref));
    EXPECT_TRUE(persist.ref && SUCCEEDED(persist.ref->Load(Wide(file).c_str(), STGM_READ))) << file;

    std::vector<wchar_t> buf(8192);
    auto text = [&](HRESULT hr) { return SUCCEEDED(hr) ? Utf8(buf.data()) : std::string("<failed>"); };
    buf[0] = 0;
    f.description = text(link.ref->GetDescription(buf.data(), static_cast<int>(buf.size())));
    buf[0] = 0;
    f.path = text(link.ref->GetPath(buf.data(), static_cast<int>(buf.size()), nullptr, SLGP_RAWPATH));
    buf[0] = 0;
    f.iconPath = text(link.ref->GetIconLocation(buf.data(), static_cast<int>(buf.size()), &f.iconIndex));
    buf[0] = 0;
    f.workingDir = text(link.ref->GetWorkingDirectory(buf.data(), static_cast<int>(buf.size())));
    buf[0] = 0;
    f.arguments = text(link.ref->GetArguments(buf.data(), static_cast<int>(buf.size())));

    unsigned char bytes[0x40];
    size_t size = 0;
    if (FILE* in = _wfopen(Wide(file).c_str(), L"rb")) {
        size = std::fread(bytes, 1, sizeof bytes, in);
        std::fclose(in);
    }
    if (size == sizeof bytes)
        f.showCmd = bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | static_cast<uint32_t>(bytes[0x3F]) << 24;
    return f;
}

// The show command of a fresh shell-link object: what a shortcut keeps when
// no show command is set.
int DefaultShowCmd() {
    Released<IShellLinkW> link;
    int cmd = -1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link.ref))))
        link.ref->GetShowCmd(&cmd);
    return cmd;
}

}  // namespace

// --- JoinPath

TEST(JoinPath, JoinsWithExactlyOneBackslash) {
    struct Case {
        const char* dir;
        const char* leaf;
        const char* joined;
    } cases[] = {
        {"", "Product.lnk", "Product.lnk"},
        {"", "\\Product.lnk", "\\Product.lnk"},
        {"", "", ""},
        {"C:\\users\\root\\Desktop", "Product", "C:\\users\\root\\Desktop\\Product"},
        {"C:\\users\\root\\Desktop\\", "Product", "C:\\users\\root\\Desktop\\Product"},
        {"C:\\", "Product", "C:\\Product"},
        {"C:", "Product", "C:\\Product"},
        {"\\", "Product", "\\Product"},
        {"C:\\dir\\\\", "x", "C:\\dir\\\\x"},
        {"C:\\dir/", "x", "C:\\dir/\\x"},
        {"C:\\dir", "", "C:\\dir\\"},
        {"C:\\dir", "\\x", "C:\\dir\\\\x"},
        {"C:\\dir\\", "\\x", "C:\\dir\\\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.leaf);
        EXPECT_EQ(JoinPath(c.dir, c.leaf), c.joined);
    }
}

// Names are UTF-8, where the byte 0x5C is a backslash and nothing else, in
// every system code page. Under code page 932 (dbcs_check.sh, which must
// really have it: SEALBOX_EXPECT_ACP makes a wrong one fail instead of skip)
// the second byte of "Ё" would be a lead byte whose trail is that 0x5C.
TEST(JoinPath, BackslashIsTheLastByteInAnyCodePage) {
    if (const char* expected = std::getenv("SEALBOX_EXPECT_ACP")) {
        ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    }
    struct Case {
        const char* dir;
        const char* joined;
    } cases[] = {
        {"C:\\Ё\\", "C:\\Ё\\x"},
        {"C:\\Ё", "C:\\Ё\\x"},
        {"C:\\表\\", "C:\\表\\x"},
        {"C:\\表", "C:\\表\\x"},
        {"C:\\ソ\\", "C:\\ソ\\x"},
        {"C:\\Рабочий стол", "C:\\Рабочий стол\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(JoinPath(c.dir, "x"), c.joined);
    }
}

// --- The registry reader and the shell-folder lookup

TEST(ShellFolderLookup, EachFolderIdReadsItsValue) {
    TestKey key;
    key.Set("Programs", REG_SZ, Sz("P:\\Programs"));
    key.Set("StartUp", REG_SZ, Sz("P:\\StartUp"));
    key.Set("Recent", REG_SZ, Sz("P:\\Recent"));
    key.Set("Start Menu", REG_SZ, Sz("P:\\Start Menu"));
    key.Set("Desktop", REG_SZ, Sz("P:\\Desktop"));
    key.Set("", REG_SZ, Sz("P:\\Unnamed"));
    struct Case {
        int32_t id;
        const char* path;
    } cases[] = {
        {2, "P:\\Programs"},  {7, "P:\\StartUp"},  {8, "P:\\Recent"},   {11, "P:\\Start Menu"},
        {16, "P:\\Desktop"},  {0, "P:\\Unnamed"},  {1, "P:\\Unnamed"},  {3, "P:\\Unnamed"},
        {15, "P:\\Unnamed"},  {17, "P:\\Unnamed"}, {-16, "P:\\Unnamed"}, {0x10000 + 16, "P:\\Unnamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ReadShellFolderPath(key.Path(), c.id), c.path);
    }
}

TEST(ShellFolderLookup, MissingKeyValueOrDataReadsEmpty) {
    TestKey key;
    key.Set("Recent", REG_SZ, "");       // no data at all, not even a NUL
    key.Set("StartUp", REG_BINARY, "");  // empty data of a foreign type is no error
    key.Set("Start Menu", REG_SZ, Sz(""));
    for (int32_t id : {2, 7, 8, 11, 16, kUnlistedFolder}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ReadShellFolderPath(key.Path(), id), "");
        EXPECT_EQ(ReadShellFolderPath(key.Path() + "\\missing", id), "");
    }
}

TEST(ShellFolderLookup, TextIsTakenAsStored) {
    TestKey key;
    SetEnvironmentVariableA("SEALBOX_SHELL_TEST", "expanded");
    key.Set("Desktop", REG_EXPAND_SZ, Sz("%SEALBOX_SHELL_TEST%\\Desktop"));
    key.Set("Programs", REG_SZ, "C:\\no-terminating-nul");
    key.Set("Recent", REG_SZ, Sz(std::string("C:\\first\0second", 15)));
    key.Set("StartUp", REG_EXPAND_SZ, Sz("%USERPROFILE%"));
    EXPECT_EQ(ReadShellFolderPath(key.Path(), 16), "%SEALBOX_SHELL_TEST%\\Desktop");
    EXPECT_EQ(ReadShellFolderPath(key.Path(), 2), "C:\\no-terminating-nul");
    EXPECT_EQ(ReadShellFolderPath(key.Path(), 8), "C:\\first");
    EXPECT_EQ(ReadShellFolderPath(key.Path(), 7), "%USERPROFILE%");
}

TEST(ShellFolderLookup, ValueOfAnotherTypeRaisesInvalidDataType) {
    TestKey key;
    key.Set("Desktop", REG_DWORD, std::string("\x10\0\0\0", 4));
    key.Set("Programs", REG_BINARY, "C:\\bin");
    key.Set("StartUp", REG_MULTI_SZ, Sz(Sz("C:\\multi")));
    key.Set("", REG_QWORD, std::string(8, '\1'));
    struct Case {
        int32_t id;
        const char* message;
    } cases[] = {
        {16, "Invalid data type for 'Desktop'"},
        {2, "Invalid data type for 'Programs'"},
        {7, "Invalid data type for 'StartUp'"},
        {kUnlistedFolder, "Invalid data type for ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        try {
            ReadShellFolderPath(key.Path(), c.id);
            ADD_FAILURE() << "no exception";
        } catch (const platform::ERegistryException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(ShellFolderLookup, RealKeyIsTheCurrentUsersShellFolders) {
    for (int32_t id : {2, 7, 8, 11, 16, kUnlistedFolder}) {
        SCOPED_TRACE(id);
        const std::string name = ShellFolderValueName(id);
        char data[4096] = "";
        DWORD size = sizeof data;
        LSTATUS found = RegGetValueA(HKEY_CURRENT_USER, ShellFoldersKey, name.c_str(),
                                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, data, &size);
        EXPECT_EQ(GetShellFolderPath(id), found == ERROR_SUCCESS ? data : "");
    }
    EXPECT_NE(GetShellFolderPath(16), "");
}

TEST(Registry, OpenKeyNeverCreatesAndClosedReaderReadsEmpty) {
    TestKey key;
    key.Set("Name", REG_SZ, Sz("value"));
    platform::TRegistry registry(HKEY_CURRENT_USER, KEY_READ);
    EXPECT_EQ(registry.ReadString("Name"), "");
    EXPECT_FALSE(registry.OpenKey(key.Path() + "\\Absent"));
    EXPECT_FALSE(registry.HasOpenKey());
    HKEY probe = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (key.Path() + "\\Absent").c_str(), 0, KEY_READ, &probe),
              ERROR_SUCCESS);

    ASSERT_TRUE(registry.OpenKey(key.Path()));
    EXPECT_EQ(registry.ReadString("Name"), "value");
    // A failed open drops the key that was open before.
    EXPECT_FALSE(registry.OpenKey(key.Path() + "\\Absent"));
    EXPECT_EQ(registry.ReadString("Name"), "");
    ASSERT_TRUE(registry.OpenKey(key.Path()));
    registry.CloseKey();
    EXPECT_EQ(registry.ReadString("Name"), "");
}

// --- CreateShellLink

class CreateShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        defaultValue_.Set(REG_SZ, Sz(folder_.Path()));
    }
    std::string LinkFile(const std::string& name) const { return folder_.Path() + "\\" + name + ".lnk"; }

    TempFolder folder_;
    ShellFoldersDefaultValue defaultValue_;
};

TEST_F(CreateShellLinkTest, WritesEveryFieldIntoTheFolderOfTheRegistry) {
    CreateShellLink("Keltaro Notes", "Keltaro Notes", "C:\\Keltaro\\Notes\\notes.exe",
                    "C:\\Keltaro\\Notes\\notes.ico", "C:\\Keltaro\\Notes", "/tour \"a b\"", 2, 0, kUnlistedFolder);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"Keltaro Notes.lnk"});
    LinkFields f = ReadLink(LinkFile("Keltaro Notes"));
    EXPECT_EQ(f.description, "Keltaro Notes");
    EXPECT_EQ(f.path, "C:\\Keltaro\\Notes\\notes.exe");
    EXPECT_EQ(f.iconPath, "C:\\Keltaro\\Notes\\notes.ico");
    EXPECT_EQ(f.iconIndex, 2);
    EXPECT_EQ(f.workingDir, "C:\\Keltaro\\Notes");
    EXPECT_EQ(f.arguments, "/tour \"a b\"");
    EXPECT_EQ(f.showCmd, static_cast<uint32_t>(SW_SHOWNORMAL));

    // A second call initialises COM again and replaces the shortcut.
    CreateShellLink("Keltaro Notes", "second", "C:\\other.exe", "", "", "", 0, 0, kUnlistedFolder);
    EXPECT_EQ(ReadLink(LinkFile("Keltaro Notes")).description, "second");
}

TEST_F(CreateShellLinkTest, ShowModeMapsToTheShowCommandOrLeavesTheDefault) {
    const int objectDefault = DefaultShowCmd();
    struct Case {
        int32_t mode;
        int command;
    } cases[] = {
        {0, SW_SHOWNORMAL},  {1, SW_SHOWMINNOACTIVE}, {2, SW_SHOWMAXIMIZED}, {3, objectDefault},
        {-1, objectDefault}, {7, objectDefault},      {INT32_MIN, objectDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string name = "mode" + std::to_string(c.mode);
        CreateShellLink(name, "", "C:\\p.exe", "", "", "", 0, c.mode, kUnlistedFolder);
        EXPECT_EQ(ReadLink(LinkFile(name)).showCmd, static_cast<uint32_t>(c.command));
    }
}

TEST_F(CreateShellLinkTest, EmptyTextsTakeTheirDefaults) {
    const std::string self = platform::ApplicationExeName();
    CreateShellLink("defaults", "", "", "", "", "", 0, 0, kUnlistedFolder);
    LinkFields f = ReadLink(LinkFile("defaults"));
    EXPECT_EQ(f.description, "");
    EXPECT_EQ(f.path, self);
    EXPECT_EQ(f.iconPath, self);
    EXPECT_EQ(f.iconIndex, 0);
    EXPECT_EQ(f.workingDir, "");
    EXPECT_EQ(f.arguments, "");

    // An empty icon follows the target given, not the program's own file.
    CreateShellLink("icon", "d", "C:\\Keltaro\\p.exe", "", "", "", 3, 1, kUnlistedFolder);
    f = ReadLink(LinkFile("icon"));
    EXPECT_EQ(f.path, "C:\\Keltaro\\p.exe");
    EXPECT_EQ(f.iconPath, "C:\\Keltaro\\p.exe");
    EXPECT_EQ(f.iconIndex, 3);

    // An empty link name still makes a file: ".lnk" in the folder.
    CreateShellLink("", "unnamed", "C:\\p.exe", "", "", "", 0, 0, kUnlistedFolder);
    EXPECT_EQ(ReadLink(LinkFile("")).description, "unnamed");
}

TEST_F(CreateShellLinkTest, WithoutAFolderTheLinkNameIsTheWholePath) {
    defaultValue_.Remove();
    CreateShellLink(folder_.Path() + "\\absent", "absent", "C:\\p.exe", "", "", "", 0, 0, kUnlistedFolder);
    EXPECT_EQ(ReadLink(LinkFile("absent")).description, "absent");
    defaultValue_.Set(REG_SZ, "");
    CreateShellLink(folder_.Path() + "\\empty", "empty", "C:\\p.exe", "", "", "", 0, 0, kUnlistedFolder);
    EXPECT_EQ(ReadLink(LinkFile("empty")).description, "empty");
}

TEST_F(CreateShellLinkTest, ExpandableFolderIsUsedUnexpanded) {
    // The literal folder "%SEALBOX_SHELL_TEST%" exists; its expansion does not.
    SetEnvironmentVariableA("SEALBOX_SHELL_TEST", "expanded");
    ASSERT_TRUE(CreateDirectoryA((folder_.Path() + "\\%SEALBOX_SHELL_TEST%").c_str(), nullptr));
    defaultValue_.Set(REG_EXPAND_SZ, Sz(folder_.Path() + "\\%SEALBOX_SHELL_TEST%"));
    CreateShellLink("x", "unexpanded", "C:\\p.exe", "", "", "", 0, 0, kUnlistedFolder);
    EXPECT_EQ(ReadLink(LinkFile("%SEALBOX_SHELL_TEST%\\x")).description, "unexpanded");
}

TEST_F(CreateShellLinkTest, RegistryErrorsLeaveBeforeAnythingIsWritten) {
    defaultValue_.Set(REG_DWORD, std::string(4, '\0'));
    try {
        CreateShellLink("never", "d", "C:\\p.exe", "", "", "", 0, 0, kUnlistedFolder);
        ADD_FAILURE() << "no exception";
    } catch (const platform::ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for ''");
    }
    EXPECT_TRUE(folder_.Entries().empty());
}

// A desktop whose folder name no single ANSI code page can spell (Cyrillic
// and Japanese together), and texts in a third script: all arrive whole.
// The target alone stays in ASCII: wine writes and reads it back only
// through the link format's older field, in the ANSI code page.
TEST_F(CreateShellLinkTest, FolderAndTextsOutsideTheCodePageArriveWhole) {
    const std::string desktop = folder_.Path() + "\\Рабочий стол 日本";
    ASSERT_TRUE(CreateDirectoryW(Wide(desktop).c_str(), nullptr));
    defaultValue_.SetWide(desktop);
    CreateShellLink("Σημειώσεις", "Заметки Κέλταρο", "C:\\Notes\\notes.exe", "C:\\Программы\\notes.ico",
                    "C:\\Программы", "/тур «ß»", 1, 0, kUnlistedFolder);
    const LinkFields f = ReadLink(desktop + "\\Σημειώσεις.lnk");
    EXPECT_EQ(f.description, "Заметки Κέλταρο");
    EXPECT_EQ(f.path, "C:\\Notes\\notes.exe");
    EXPECT_EQ(f.iconPath, "C:\\Программы\\notes.ico");
    EXPECT_EQ(f.workingDir, "C:\\Программы");
    EXPECT_EQ(f.arguments, "/тур «ß»");
}

TEST_F(CreateShellLinkTest, OverLongLinkFileNameFailsToSaveAndNamesTheFile) {
    const std::string name = Repeat('n', 600);
    try {
        CreateShellLink(name, "d", "C:\\p.exe", "", "", "", 0, 0, kUnlistedFolder);
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "IPersistFile.Save - Link creation error!\rFile Name \"" + folder_.Path() + "\\" +
                                   name + ".lnk\"");
    }
    EXPECT_TRUE(folder_.Entries().empty());
}

// Texts longer than 1,024 characters are handed over whole instead of
// overrunning a fixed buffer; texts up to that length arrive unchanged.
TEST_F(CreateShellLinkTest, LongTextsAreHandedOverWhole) {
    const std::string description = Repeat('d', 1024);
    const std::string arguments = Repeat('a', 1024);
    CreateShellLink("long", description, "C:\\p.exe", "", "C:\\w", arguments, 0, 0, kUnlistedFolder);
    LinkFields f = ReadLink(LinkFile("long"));
    EXPECT_EQ(f.description, description);
    EXPECT_EQ(f.arguments, arguments);

    const std::string longer = Repeat('x', 5000);
    CreateShellLink("longer", longer, "C:\\p.exe", "", longer, longer, 0, 0, kUnlistedFolder);
    f = ReadLink(LinkFile("longer"));
    EXPECT_EQ(f.path, "C:\\p.exe");
    EXPECT_EQ(f.arguments, longer);
}
