// TBackupFile's published surface: defaults, the Version constant, the
// BackupMode rule, its stored form in a window design, the message table
// and ReportError's two ways of reporting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/design.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "installer_design.h"
#include "read_error.h"

namespace backup {
// Reaches the private ReportError, which a restore calls at its end.
struct TBackupFileTestAccess {
    // The call compiles only because TBackupFile grants this struct access to its private
    // ReportError; the code is passed through unchanged, and the tests below use it with table
    // codes (6, 1) and an unknown one (42).
    static void ReportError(TBackupFile& b, int32_t code) { b.ReportError(code); }
};
}  // namespace backup

using namespace backup;
using platform::ReadDesign;
using platform::TComponent;
using platform::WriteDesign;

namespace {

// Stands in for the installer's main window: owns BackupFile1 and publishes
// the two handlers its design binds, and registers the component as the
// installer does.
class TForm1 : public TComponent {
public:
    // Each test builds a fresh TForm1, so registration runs before any ReadDesign or
    // CreateComponent on it.
    explicit TForm1(TComponent* owner) : TComponent(owner) { RegisterComponents(); }
    // Must match the class named in the design header "object Form1: TForm1" that Design and
    // kInstallerDesign produce.
    const char* ClassName() const override { return "TForm1"; }

    // Handler calls in the order they happen; the installer-design test compares it with an exact
    // two-entry list.
    std::vector<std::string> calls;
    // Appends "Progress <name> <percent>", so "a.txt" with 50 gives "Progress a.txt 50"; the
    // continue flag is left untouched.
    void BackupFile1Progress(TObject*, const std::string& name, TPercentage percent, bool&) {
        calls.push_back("Progress " + name + " " + std::to_string(percent));
    }
    // Writes through both references so a test can see a bound handler's by-reference arguments
    // reach the caller: name becomes "redirected" and doRestore becomes true.
    void BackupFile1RestoreFile(TObject*, std::string& name, int32_t, bool& doRestore) {
        calls.push_back("RestoreFile " + name);
        name = "redirected";
        doRestore = true;
    }
    // Publishes the handlers under the names the design's event lines use; a design naming any
    // other method, such as BackupFile1Missing, fails with "Method ... not found".
    void DefineMethods(platform::MethodList& methods) override {
        methods.Add("BackupFile1Progress", this, &TForm1::BackupFile1Progress);
        methods.Add("BackupFile1RestoreFile", this, &TForm1::BackupFile1RestoreFile);
    }

    // dynamic_cast on a reference throws std::bad_cast rather than returning null if the component
    // found is not a TBackupFile; call it only after a design or CreateComponent has made
    // BackupFile1.
    TBackupFile& Backup() { return dynamic_cast<TBackupFile&>(*FindComponent("BackupFile1")); }
};

// The installer window's stored settings of BackupFile1 (kInstallerDesign,
// cut from its shipped design) are exactly as the writer puts them: every
// own property but the empty title and the unassigned events, in declared
// order; Tag 0 is its declared default.

std::string Design(const std::string& backupLines) {
    return "object Form1: TForm1\n  object BackupFile1: TBackupFile\n" + backupLines + "  end\nend\n";
}

// Records every modal box instead of showing it.
class DialogRecorder {
public:
    // Installs a hook that records each request and answers mrOk, keeping the hook it replaced so
    // it can be put back.
    DialogRecorder() {
        previous_ = platform::SetDialogHook([this](const platform::DialogRequest& r, std::string*) {
            boxes.push_back(r);
            return static_cast<int>(platform::mrOk);
        });
    }
    // Restoring the previous hook keeps later tests, such as the stderr one, on the default
    // behaviour.
    ~DialogRecorder() { platform::SetDialogHook(std::move(previous_)); }
    std::vector<platform::DialogRequest> boxes;

private:
    platform::DialogHook previous_;
};

// Every published value starts at its first enumerator, false, zero or empty, except Version,
// which reads "5.10", and no event is assigned.
TEST(BackupSurface, NewComponentStartsWithZeroValues) {
    TBackupFile b(nullptr);
    EXPECT_EQ(b.RestoreMode(), rmAll);
    EXPECT_FALSE(b.RestoreFullPath());
    EXPECT_EQ(b.BackupMode(), bmAll);
    EXPECT_EQ(b.CompressionLevel(), clFastest);
    EXPECT_EQ(b.MaxSize(), 0);
    EXPECT_EQ(b.BackupTitle(), "");
    EXPECT_FALSE(b.SetArchiveFlag());
    EXPECT_FALSE(b.SaveFileID());
    EXPECT_EQ(b.Tag(), 0);
    EXPECT_EQ(b.Version(), "5.10");
    EXPECT_FALSE(b.OnProgress || b.OnNeedDisk || b.OnRestoreFile || b.OnFileRestored || b.OnError);
}

// Neither the setter nor a stored Version line changes the value: all three attempts still read
// "5.10", and writing the design always puts "Version = '5.10'" back.
TEST(BackupSurface, VersionStaysTheConstant) {
    TBackupFile b(nullptr);
    for (const char* v : {"", "6.00", "5.10 "}) {
        b.SetVersion(v);
        EXPECT_EQ(b.Version(), "5.10") << v;
    }
    for (const char* stored : {"'9.99'", "''", "'5.1'"}) {
        TForm1 form(nullptr);
        ReadDesign(form, Design(std::string("    Version = ") + stored + "\n"));
        EXPECT_EQ(form.Backup().Version(), "5.10") << stored;
        EXPECT_NE(WriteDesign(form).find("Version = '5.10'\n"), std::string::npos);
    }
}

// The rule traced below: changing to bmIncremental sets SetArchiveFlag, assigning the mode already
// held does nothing, and changing to bmAll leaves the flag as it was.
TEST(BackupSurface, BackupModeAssignmentRule) {
    struct Step {
        enum { Mode, Flag } what;
        int value;
        TBackupMode mode;
        bool flag;
    };
    // One component through the whole sequence: each step's expected state.
    const Step steps[] = {
        {Step::Mode, bmIncremental, bmIncremental, true},  // a change to incremental sets the flag
        {Step::Mode, bmAll, bmAll, true},                  // going back leaves it set
        {Step::Flag, false, bmAll, false},
        {Step::Mode, bmAll, bmAll, false},                 // no change: nothing happens
        {Step::Mode, bmIncremental, bmIncremental, true},
        {Step::Flag, false, bmIncremental, false},
        {Step::Mode, bmIncremental, bmIncremental, false},  // already the mode: flag stays cleared
    };
    TBackupFile b(nullptr);
    int i = 0;
    // State carries from step to step, so the order of steps is part of the test; i names the step
    // that failed.
    for (const Step& s : steps) {
        if (s.what == Step::Mode)
            b.SetBackupMode(static_cast<TBackupMode>(s.value));
        else
            b.SetSetArchiveFlag(s.value != 0);
        EXPECT_EQ(b.BackupMode(), s.mode) << "step " << i;
        EXPECT_EQ(b.SetArchiveFlag(), s.flag) << "step " << i;
        ++i;
    }
}

// Since a change to bmIncremental sets the flag, line order decides the outcome: in the first case
// False comes after the mode and clears the flag, in the third it comes first and the mode change
// sets it again; in the last, bmAll is no change and True stands.
TEST(BackupSurface, StoredModeAndFlagLoadInTheOrderWritten) {
    struct Case {
        const char* lines;
        TBackupMode mode;
        bool flag;
    };
    const Case cases[] = {
        {"    BackupMode = bmIncremental\n    SetArchiveFlag = False\n", bmIncremental, false},
        {"    BackupMode = bmIncremental\n", bmIncremental, true},
        {"    SetArchiveFlag = False\n    BackupMode = bmIncremental\n", bmIncremental, true},
        {"    BackupMode = bmAll\n    SetArchiveFlag = True\n", bmAll, true},
    };
    for (const Case& c : cases) {
        TForm1 form(nullptr);
        ReadDesign(form, Design(c.lines));
        EXPECT_EQ(form.Backup().BackupMode(), c.mode) << c.lines;
        EXPECT_EQ(form.Backup().SetArchiveFlag(), c.flag) << c.lines;
    }
}

// Each name loads as its position in the enumeration, for example clNone as 1 and rmExistingNewer
// as 4, and the same line must appear when the design is written again.
TEST(BackupSurface, EnumerationsLoadByNameInOrdinalOrder) {
    struct Case {
        const char* line;
        int ordinal;
        int (*get)(TBackupFile&);
    };
    auto mode = [](TBackupFile& b) { return static_cast<int>(b.BackupMode()); };
    auto level = [](TBackupFile& b) { return static_cast<int>(b.CompressionLevel()); };
    auto restore = [](TBackupFile& b) { return static_cast<int>(b.RestoreMode()); };
    const Case cases[] = {
        {"BackupMode = bmAll", 0, mode},
        {"BackupMode = bmIncremental", 1, mode},
        {"CompressionLevel = clFastest", 0, level},
        {"CompressionLevel = clNone", 1, level},
        {"CompressionLevel = clDefault", 2, level},
        {"CompressionLevel = clMax", 3, level},
        {"RestoreMode = rmAll", 0, restore},
        {"RestoreMode = rmNoOverwrite", 1, restore},
        {"RestoreMode = rmNewer", 2, restore},
        {"RestoreMode = rmExisting", 3, restore},
        {"RestoreMode = rmExistingNewer", 4, restore},
    };
    for (const Case& c : cases) {
        TForm1 form(nullptr);
        ReadDesign(form, Design(std::string("    ") + c.line + "\n"));
        EXPECT_EQ(c.get(form.Backup()), c.ordinal) << c.line;
        // and the name is what is written back
        EXPECT_NE(WriteDesign(form).find(c.line), std::string::npos) << c.line;
    }
}

// Loads the installer's design, checks every property and which events were bound, then calls the
// two bound handlers directly to show they reach the form's methods.
TEST(BackupSurface, InstallerDesignLoadsBindsAndWritesBackUnchanged) {
    TForm1 form(nullptr);
    ReadDesign(form, kInstallerDesign);
    TBackupFile& b = form.Backup();
    EXPECT_EQ(b.Owner(), &form);
    EXPECT_EQ(b.BackupTitle(), "");
    EXPECT_EQ(b.BackupMode(), bmAll);
    EXPECT_EQ(b.CompressionLevel(), clFastest);
    EXPECT_EQ(b.RestoreMode(), rmAll);
    EXPECT_EQ(b.MaxSize(), 0);
    EXPECT_FALSE(b.SetArchiveFlag());
    EXPECT_TRUE(b.RestoreFullPath());
    EXPECT_FALSE(b.SaveFileID());
    EXPECT_FALSE(b.OnNeedDisk || b.OnFileRestored || b.OnError);
    ASSERT_TRUE(b.OnProgress && b.OnRestoreFile);

    bool go = true;
    b.OnProgress(&b, "a.txt", 50, go);
    std::string name = "b.txt";
    bool doRestore = false;
    b.OnRestoreFile(&b, name, 0, doRestore);
    EXPECT_EQ(form.calls, (std::vector<std::string>{"Progress a.txt 50", "RestoreFile b.txt"}));
    EXPECT_EQ(name, "redirected");  // by-reference arguments reach the caller
    EXPECT_TRUE(doRestore);

    // Exact equality holds only if the writer emits the same properties in the same order and
    // omits the same defaults and unassigned events as the stored design.
    EXPECT_EQ(WriteDesign(form), kInstallerDesign);
}

// The installer loads its design from its own resources: on Windows the
// resource compiler put the generated installer_design.rc into this program.
TEST(BackupSurface, InstallerDesignLoadsFromTheProgramsResources) {
#ifndef _WIN32
    // Off Windows nothing is compiled into the program, so the text is registered under the same
    // name before it is loaded.
    platform::RegisterResourceText("INSTALLERDESIGN", kInstallerDesign);
#endif
    const std::string text = platform::LoadResourceText("INSTALLERDESIGN");
    EXPECT_EQ(text, kInstallerDesign);
    TForm1 form(nullptr);
    ReadDesign(form, text);
    EXPECT_TRUE(form.Backup().RestoreFullPath());
    EXPECT_TRUE(form.Backup().OnRestoreFile.Assigned());

    // A name with no resource must throw platform::Exception whose message names the resource.
    try {
        platform::LoadResourceText("NOSUCHDESIGN");
        ADD_FAILURE() << "no error for a missing resource";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Resource NOSUCHDESIGN not found");
    }
}

// Every own property gets a non-default value so each one is written, including a title with a
// quote and CR LF and a negative MaxSize; the copy must read them all back and write identical
// text.
TEST(BackupSurface, EveryOwnPropertyIsStoredAndReadBack) {
    TForm1 form(nullptr);
    form.SetName("Form1");
    TBackupFile* b = form.CreateComponent<TBackupFile>();
    b->SetName("BackupFile1");
    b->SetTag(3);
    b->SetBackupTitle("Nightly 'full'\r\n");
    b->SetBackupMode(bmIncremental);
    // Order matters here: the mode change above sets the flag, and this later assignment clears
    // it, so the writer must keep mode before flag for the copy to match.
    b->SetSetArchiveFlag(false);
    b->SetCompressionLevel(clMax);
    b->SetRestoreMode(rmExistingNewer);
    b->SetMaxSize(-1);
    b->SetRestoreFullPath(true);
    b->SetSaveFileID(true);
    const std::string written = WriteDesign(form);

    TForm1 copy(nullptr);
    ReadDesign(copy, written);
    TBackupFile& c = copy.Backup();
    EXPECT_EQ(c.Tag(), 3);
    EXPECT_EQ(c.BackupTitle(), "Nightly 'full'\r\n");
    EXPECT_EQ(c.BackupMode(), bmIncremental);
    EXPECT_FALSE(c.SetArchiveFlag());
    EXPECT_EQ(c.CompressionLevel(), clMax);
    EXPECT_EQ(c.RestoreMode(), rmExistingNewer);
    EXPECT_EQ(c.MaxSize(), -1);
    EXPECT_TRUE(c.RestoreFullPath());
    EXPECT_TRUE(c.SaveFileID());
    EXPECT_EQ(WriteDesign(copy), written);
}

TEST(BackupSurface, BadEventBindingsNameTheLine) {
    struct Case {
        const char* lines;
        const char* message;
    };
    const Case cases[] = {
        {"    OnError = BackupFile1Progress\n", "Line 3: Error reading BackupFile1.OnError"},
        {"    MaxSize = 1\n    OnProgress = BackupFile1Missing\n", "Line 4: Method BackupFile1Missing not found"},
        {"    RestoreMode = rmSometimes\n", "Line 3: Invalid value for property BackupFile1.RestoreMode"},
        {"    Title = 'x'\n", "Line 3: Property BackupFile1.Title does not exist"},
    };
    for (const Case& c : cases) {
        TForm1 form(nullptr);
        EXPECT_TRUE(RefusedWith(form, Design(c.lines), c.message)) << "for: " << c.lines;
    }
}

// Codes 1 to 8 map to fixed texts; anything else, whether 0, 9, negative or 100, gives an empty
// string.
TEST(BackupSurface, MessagesComeFromTheStringTable) {
    const std::pair<int32_t, const char*> cases[] = {
        {1, "Cannot read file"},
        {2, "Overwriting file failed"},
        {3, "Cannot read archive"},
        {4, "Cannot write to archive"},
        {5, "Invalid archive type"},
        {6, "Compression error"},
        {7, "Cannot create temporary file to save the file IDs"},
        {8, "Unsafe file name passed over"},
        {0, ""},
        {9, ""},
        {-1, ""},
        {100, ""},  // the insert-disk prompt's id is not an error code
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(BackupErrorMessage(code), text) << code;
}

// Each code is reported twice, with and without an OnError handler; 42 shows an unknown code still
// reaches the handler or box, with empty text.
TEST(BackupSurface, ReportErrorFiresOnErrorOrShowsTheErrorBox) {
    struct Case {
        int32_t code;
        const char* message;
    };
    const Case cases[] = {{6, "Compression error"}, {1, "Cannot read file"}, {42, ""}};
    for (const Case& c : cases) {
        {  // with a handler: it gets the code and the text, no box appears
            DialogRecorder dialogs;
            TBackupFile b(nullptr);
            std::vector<std::pair<int32_t, std::string>> got;
            TObject* sender = nullptr;
            // The lambda holds references to locals declared in this same block, which outlive b's
            // use here.
            b.OnError = [&](TObject* s, int32_t code, const std::string& text) {
                sender = s;
                got.emplace_back(code, text);
            };
            TBackupFileTestAccess::ReportError(b, c.code);
            EXPECT_EQ(got, (std::vector<std::pair<int32_t, std::string>>{{c.code, c.message}}));
            EXPECT_EQ(sender, &b);
            EXPECT_TRUE(dialogs.boxes.empty());
        }
        {  // without: one modal error box with one OK button
            DialogRecorder dialogs;
            TBackupFile b(nullptr);
            TBackupFileTestAccess::ReportError(b, c.code);
            // ASSERT stops this case before boxes[0] is read if no box was recorded.
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            const platform::DialogRequest& box = dialogs.boxes[0];
            EXPECT_EQ(box.kind, platform::DialogKind::MessageDlg);
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.type, platform::TMsgDlgType::mtError);
            EXPECT_EQ(box.buttons, static_cast<unsigned>(platform::mbOK));
        }
    }
}

#ifndef _WIN32
// No DialogRecorder is active, so off Windows the default path prints caption and text as "Error:
// <text>" followed by a newline to stderr.
TEST(BackupSurface, ErrorBoxGoesToStderrWithoutAHook) {
    TBackupFile b(nullptr);
    testing::internal::CaptureStderr();
    TBackupFileTestAccess::ReportError(b, 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Compression error\n");
}
#endif

}  // namespace
