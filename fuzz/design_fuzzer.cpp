// libFuzzer target over the window-design reader: every input is read as a
// design into the design tests' form, whose controls carry a property of
// every kind, with the restore component (TBackupFile) as the installer's
// design holds it.
// A design that reads must write back to text that reads again to the same
// text: reading and writing agree on every value the reader accepts.
//
// Findings besides crashes and sanitizer reports: anything but EReadError
// raised by the reader, a written design the reader refuses, or one that
// does not come back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/design.h"
#include "tests/support/design_controls.h"

using namespace platform;

namespace {

// The design tests' root, publishing the installer's BackupFile1 handlers
// too, so its design binds.
class TFuzzForm : public support::TTestForm {
public:
    using TTestForm::TTestForm;
    void Progress(TObject*, const std::string&, backup::TPercentage, bool&) {}
    void RestoreFile(TObject*, std::string&, int32_t, bool&) {}
    void DefineMethods(MethodList& methods) override {
        TTestForm::DefineMethods(methods);
        methods.Add("BackupFile1Progress", this, &TFuzzForm::Progress);
        methods.Add("BackupFile1RestoreFile", this, &TFuzzForm::RestoreFile);
    }
};

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "design_fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    backup::RegisterComponents();
    RegisterComponentClass<support::TTestControl>("TTestControl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string written;
    {
        TFuzzForm form(nullptr);
        try {
            ReadDesign(form, text);
        } catch (const EReadError&) {
            return 0;
        } catch (const std::exception& e) {
            Finding("the reader raised something else than EReadError", e.what());
        }
        written = WriteDesign(form);
    }
    TFuzzForm again(nullptr);
    try {
        ReadDesign(again, written);
    } catch (const std::exception& e) {
        Finding("a written design does not read back", written + e.what());
    }
    if (WriteDesign(again) != written) Finding("a written design reads back different", written);
    // The installer reads its design in the archive's code page, a
    // double-byte one here: that reading raises nothing else either.
    TFuzzForm decoded(nullptr);
    try {
        ReadDesign(decoded, text, 932);
    } catch (const EReadError&) {
    } catch (const std::exception& e) {
        Finding("the reader in a code page raised something else than EReadError", e.what());
    }
    return 0;
}
