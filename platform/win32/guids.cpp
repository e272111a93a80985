// The three COM identifiers the shell-link routines use. The toolchain's
// uuid library keeps thousands of identifiers in one object (about 40 KB);
// defining these here means the linker never takes it.
#include <windows.h>

extern "C" {
extern const GUID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern const GUID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern const GUID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
