// The Win32 side of the platform and the installer window, under wine:
// form creation and destruction, exceptions stopped at the window
// procedure, the native boxes as a user answers them, the screen cursor,
// and the real window design with FormCreate.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ProductIdentity.h"
#include "SFXMain.h"
#include "ShellLink.h"
#include "archive/le.h"
#include "archive/sfx.h"
#include "archive/writer.h"
#include "install/rules.h"
#include "tests/support/archive_builder.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/resources.h"
#include "platform/win32/forms.h"
#include "platform/win32/stdctrls.h"

using namespace platform;

namespace {

// Captures every box instead of showing it.
struct DialogRecorder {
    std::vector<DialogRequest> requests;
    DialogHook previous;
    DialogRecorder() {
        previous = SetDialogHook([this](const DialogRequest& r, std::string*) {
            requests.push_back(r);
            return static_cast<int>(mrOk);
        });
    }
    ~DialogRecorder() { SetDialogHook(previous); }
};

class TCountingForm : public TForm {
public:
    explicit TCountingForm(TComponent* owner) : TForm(owner) {
        button = CreateComponent<TSpeedButton>();
        button->SetName("Button");
        button->SetParent(this);
        button->SetBounds(10, 10, 100, 24);
        OnCreate = [this](TObject*) { ++creates; };
        OnDestroy = [this](TObject*) {
            ++destroys;
            buttonAliveAtDestroy = FindComponent("Button") == button && button->HandleAllocated();
        };
        SetClientWidth(200);
        SetClientHeight(100);
    }
    TSpeedButton* button;
    int creates = 0;
    int destroys = 0;
    bool buttonAliveAtDestroy = false;
};

TEST(Forms, CreatedOnceAndDestroyedOnceWithTheirComponents) {
    int destroys = -1;
    bool alive = false;
    {
        auto form = MakeForm<TCountingForm>(nullptr);
        EXPECT_EQ(form->creates, 1);
        form->DoCreate();
        EXPECT_EQ(form->creates, 1);
        form->Show();
        EXPECT_TRUE(IsWindowVisible(form->WindowHandle()));
        EXPECT_EQ(form->ClientWidth(), 200);
        EXPECT_EQ(form->ClientHeight(), 100);
        form->OnDestroy = [&, f = form.get()](TObject*) {
            destroys = ++f->destroys;
            alive = f->FindComponent("Button") == f->button && f->button->HandleAllocated();
        };
    }
    EXPECT_EQ(destroys, 1);
    EXPECT_TRUE(alive) << "OnDestroy must run while the components and their windows exist";
}

// A handler that raises inside a window message: the exception stops at the
// window procedure, goes to the application's error box, and the window
// lives on.
TEST(Forms, ExceptionFromAHandlerReachesTheErrorBoxAndTheWindowStays) {
    const struct {
        const char* what;
        std::function<void()> raise;
        const char* message;
    } cases[] = {
        {"platform exception", [] { throw Exception("IShellLink initialization error!"); },
         "IShellLink initialization error!"},
        {"anything else", [] { throw 42; }, "Unknown exception"},
    };
    for (const auto& c : cases) {
        DialogRecorder boxes;
        auto form = MakeForm<TCountingForm>(nullptr);
        form->button->OnClick = [&](TObject*) { c.raise(); };
        form->Show();
        HWND button = form->button->WindowHandle();
        PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        Application().ProcessMessages();
        ASSERT_EQ(boxes.requests.size(), 1u) << c.what;
        EXPECT_EQ(boxes.requests[0].kind, DialogKind::MessageDlg) << c.what;
        EXPECT_EQ(boxes.requests[0].type, TMsgDlgType::mtError) << c.what;
        EXPECT_EQ(boxes.requests[0].caption, Application().Title()) << c.what;
        EXPECT_EQ(boxes.requests[0].text, c.message) << c.what;
        EXPECT_TRUE(IsWindow(form->WindowHandle())) << c.what;
        EXPECT_FALSE(form->button->Down()) << c.what;
    }
}

TEST(Forms, SpeedButtonClicksOnlyWhenReleasedOverIt) {
    auto form = MakeForm<TCountingForm>(nullptr);
    int clicks = 0;
    form->button->OnClick = [&](TObject*) { ++clicks; };
    form->Show();
    HWND b = form->button->WindowHandle();
    PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));  // dragged off
    PostMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));    // no press before it
    Application().ProcessMessages();
    EXPECT_EQ(clicks, 0);
    PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Application().ProcessMessages();
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(GetFocus(), b) << "a speed button takes no keyboard focus";
}

TEST(Forms, FirstTabStopTakesTheLowestTabOrderThroughContainers) {
    auto form = MakeForm<TForm>(nullptr);
    auto add = [&](auto* control, TControl* parent, int tabOrder) {
        control->SetParent(parent);
        control->SetTabOrder(tabOrder);
        return control;
    };
    TMemo* a = add(form->CreateComponent<TMemo>(), form.get(), 2);
    TPanel* panel = add(form->CreateComponent<TPanel>(), form.get(), 1);
    TMemo* inner = add(form->CreateComponent<TMemo>(), panel, 5);
    TMemo* b = add(form->CreateComponent<TMemo>(), form.get(), 2);

    EXPECT_EQ(form->FirstTabStop(), inner) << "the panel comes first and holds a tab stop";
    inner->SetEnabled(false);
    EXPECT_EQ(form->FirstTabStop(), a) << "a disabled control is passed over; the earlier child wins a tie";
    a->SetTabOrder(3);
    EXPECT_EQ(form->FirstTabStop(), b);
    b->SetEnabled(false);
    a->SetEnabled(false);
    EXPECT_EQ(form->FirstTabStop(), nullptr);
}

TEST(Screen, CursorOverridesTheControlsOwnAndComesBack) {
    auto form = MakeForm<TCountingForm>(nullptr);
    form->button->SetCursor(crHandPoint);
    form->Show();
    HWND b = form->button->WindowHandle();
    auto shown = [&] {
        SendMessageA(b, WM_SETCURSOR, reinterpret_cast<WPARAM>(b), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    EXPECT_EQ(shown(), LoadCursor(nullptr, IDC_HAND));
    Screen().SetCursor(crHourGlass);
    EXPECT_EQ(shown(), LoadCursor(nullptr, IDC_WAIT));
    Screen().SetCursor(crDefault);
    EXPECT_EQ(shown(), LoadCursor(nullptr, IDC_HAND));
}

// --- The native boxes, answered from a second thread as a user would.

// Waits for a top-level dialog of this process with that caption.
HWND WaitForDialog(const std::string& caption) {
    for (int i = 0; i < 500; ++i) {
        HWND w = FindWindowA("#32770", caption.c_str());
        DWORD pid = 0;
        if (w && GetWindowThreadProcessId(w, &pid) && pid == GetCurrentProcessId() && IsWindowVisible(w)) return w;
        Sleep(20);
    }
    return nullptr;
}

std::string TextOf(HWND w) {
    char buf[1024] = {0};
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

// Runs answer(dialog) on another thread once the box titled caption is up.
class Answerer {
public:
    Answerer(std::string caption, std::function<void(HWND)> answer)
        : thread_([caption, answer, this] {
              HWND d = WaitForDialog(caption);
              found_ = d != nullptr;
              if (d) answer(d);
          }) {}
    ~Answerer() {
        thread_.join();
        EXPECT_TRUE(found_) << "no box appeared";
    }

private:
    std::atomic<bool> found_{false};
    std::thread thread_;
};

TEST(NativeBoxes, InputBoxAnswers) {
    const std::string def = "C:\\Keltaro\\Acme Writer";
    struct Seen {
        std::string text;
        DWORD selStart = 99, selEnd = 0;
        LRESULT limit = 0;
        std::string prompt;
    };
    const struct {
        const char* what;
        std::function<void(HWND)> act;  // on the edit; then the button below
        int button;                      // IDOK, IDCANCEL, or 0 for the close box
        std::string expected;
    } cases[] = {
        {"OK unchanged", [](HWND) {}, IDOK, def},
        {"OK edited", [](HWND e) { SendMessageA(e, WM_SETTEXT, 0, (LPARAM) "D:\\Other"); }, IDOK, "D:\\Other"},
        {"OK emptied", [](HWND e) { SendMessageA(e, WM_SETTEXT, 0, (LPARAM) ""); }, IDOK, ""},
        {"Cancel after editing", [](HWND e) { SendMessageA(e, WM_SETTEXT, 0, (LPARAM) "D:\\Other"); }, IDCANCEL, def},
        {"close box", [](HWND) {}, 0, def},
        {"typing stops at 255 characters",
         [](HWND e) {
             SendMessageA(e, WM_SETTEXT, 0, (LPARAM) "");
             for (int i = 0; i < 300; ++i) SendMessageA(e, WM_CHAR, 'x', 1);
         },
         IDOK, std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        SetDialogHook(nullptr);
        Seen seen;
        std::string result;
        {
            Answerer user("Extract Directory", [&](HWND d) {
                HWND edit = FindWindowExA(d, nullptr, "Edit", nullptr);
                seen.text = TextOf(edit);
                SendMessageA(edit, EM_GETSEL, (WPARAM)&seen.selStart, (LPARAM)&seen.selEnd);
                seen.limit = SendMessageA(edit, EM_GETLIMITTEXT, 0, 0);
                seen.prompt = TextOf(FindWindowExA(d, nullptr, "Static", nullptr));
                c.act(edit);
                if (c.button) PostMessageA(GetDlgItem(d, c.button), BM_CLICK, 0, 0);
                else PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
            result = InputBox("Extract Directory", "Extract Files To:", def);
        }
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(seen.text, def) << c.what;
        EXPECT_EQ(seen.selStart, 0u) << c.what << ": the default is all selected";
        EXPECT_EQ(seen.selEnd, def.size()) << c.what;
        EXPECT_EQ(seen.limit, 255) << c.what;
        EXPECT_EQ(seen.prompt, "Extract Files To:") << c.what;
    }
}

TEST(NativeBoxes, MessageDialogsReturnTheButtonPressed) {
    const struct {
        TMsgDlgType type;
        unsigned buttons;
        int press;
        int result;
        const char* caption;
    } cases[] = {
        {TMsgDlgType::mtError, mbOK, IDOK, mrOk, "Error"},
        {TMsgDlgType::mtInformation, mbOK | mbCancel, IDCANCEL, mrCancel, "Information"},
        {TMsgDlgType::mtConfirmation, mbYes | mbNo, IDNO, mrNo, "Confirm"},
        {TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel, IDYES, mrYes, "Warning"},
        {TMsgDlgType::mtError, mbAbort | mbRetry | mbIgnore, IDRETRY, mrRetry, "Error"},
        {TMsgDlgType::mtError, mbRetry | mbCancel, IDRETRY, mrRetry, "Error"},
    };
    SetDialogHook(nullptr);
    for (const auto& c : cases) {
        std::string text;
        int result;
        {
            Answerer user(c.caption, [&](HWND d) {
                text = TextOf(GetDlgItem(d, 0xFFFF));
                PostMessageA(GetDlgItem(d, c.press), BM_CLICK, 0, 0);
            });
            result = MessageDlg("Compression error", c.type, c.buttons);
        }
        EXPECT_EQ(result, c.result) << c.caption << " " << c.buttons;
        EXPECT_EQ(text, "Compression error");
    }

    std::string caption, message;
    {
        Answerer user(Application().Title(), [&](HWND d) {
            caption = TextOf(d);
            message = TextOf(GetDlgItem(d, 0xFFFF));
            PostMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        });
        ShowMessage("Extraction was completed.");
    }
    EXPECT_EQ(caption, "gui_tests") << "the title is the executable's name without extension";
    EXPECT_EQ(message, "Extraction was completed.");
}

// --- The installer window as its design builds it.

// The window's shipped design (app/SFXMain.dfm, linked in as the resource
// TFORM1): the value of OBJECT's PROPERTY as its line writes it, "" when the
// design leaves it out. Properties come before nested objects in a design,
// so the last "object" line names the owner of a property line.
std::string ShippedValue(const std::string& object, const std::string& property) {
    static const std::string text = LoadResourceText("TFORM1");
    const std::string prefix = property + " = ";
    std::string current;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("object ", 0) == 0)
            current = line.substr(7, line.find(':') - 7);
        else if (current == object && line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    }
    return std::string();
}

// A design string of one quoted piece (the window's captions and names).
std::string Unquoted(const std::string& value) {
    EXPECT_TRUE(value.size() >= 2 && value.front() == '\'' && value.back() == '\'') << value;
    std::string s = value.size() >= 2 ? value.substr(1, value.size() - 2) : value;
    for (size_t at = s.find("''"); at != std::string::npos; at = s.find("''", at + 1)) s.erase(at, 1);
    return s;
}

int Integer(const std::string& value) { return std::stoi(value); }

// What the design's names stand for.
int Named(const std::string& name) {
    static const std::map<std::string, int> kNames = {
        {"False", 0}, {"True", 1}, {"DEFAULT_CHARSET", DEFAULT_CHARSET}, {"TURKISH_CHARSET", TURKISH_CHARSET},
        {"clNavy", clNavy}, {"clWindowText", clWindowText}, {"clBtnFace", clBtnFace},
        {"poScreenCenter", poScreenCenter}, {"crHandPoint", crHandPoint}, {"ssVertical", ssVertical},
        {"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize}, {"biMaximize", biMaximize},
        {"bmAll", backup::bmAll}, {"clFastest", backup::clFastest}, {"rmAll", backup::rmAll}};
    const auto it = kNames.find(name);
    EXPECT_NE(it, kNames.end()) << "the design names " << name;
    return it == kNames.end() ? -1 : it->second;
}

// A set, [a, b, ...], as its bits.
unsigned NamedSet(const std::string& value) {
    unsigned bits = 0;
    std::string name;
    for (char c : value) {
        if (c == '[' || c == ' ') continue;
        if (c == ',' || c == ']') {
            if (!name.empty()) bits |= static_cast<unsigned>(Named(name));
            name.clear();
        } else {
            name += c;
        }
    }
    return bits;
}

// The window as its shipped design sets it, value by value; where the
// design leaves a setting to its default, the default is what is checked.
TEST(InstallerWindow, DesignHoldsTheSpecifiedSettings) {
    DialogRecorder boxes;
    auto form = std::make_unique<sfxmain::TForm1>(nullptr);  // design only, FormCreate not yet run
    EXPECT_EQ(form->Caption(), Unquoted(ShippedValue("Form1", "Caption")));
    EXPECT_EQ(form->ClientWidth(), Integer(ShippedValue("Form1", "ClientWidth")));
    EXPECT_EQ(form->ClientHeight(), Integer(ShippedValue("Form1", "ClientHeight")));
    EXPECT_EQ(form->Position(), Named(ShippedValue("Form1", "Position")));
    EXPECT_EQ(ShippedValue("Form1", "BorderStyle"), "");
    EXPECT_EQ(form->BorderStyle(), bsSizeable);
    EXPECT_EQ(form->BorderIcons(), NamedSet(ShippedValue("Form1", "BorderIcons")));
    EXPECT_EQ(form->Font().Name(), Unquoted(ShippedValue("Form1", "Font.Name")));
    EXPECT_EQ(form->Font().Height(), Integer(ShippedValue("Form1", "Font.Height")));
    EXPECT_EQ(form->Color(), Named(ShippedValue("Form1", "Color")));
    EXPECT_EQ(form->Panel2->Caption(), Unquoted(ShippedValue("Panel2", "Caption")));

    // A control with a font of its own (ParentFont = False) shows the
    // design's; Panel1, which has none, the window's.
    struct FontCase {
        TControl* c;
        const char* control;
        const char* fontOf;
    };
    const FontCase fonts[] = {
        {form->Panel2, "Panel2", "Panel2"},
        {form->Memo1, "Memo1", "Memo1"},
        {form->SpeedButton1, "SpeedButton1", "SpeedButton1"},
        {form->SpeedButton2, "SpeedButton2", "SpeedButton2"},
        {form->Panel1, "Panel1", "Form1"},
    };
    for (const auto& f : fonts) {
        EXPECT_EQ(ShippedValue(f.control, "ParentFont"), f.control == std::string(f.fontOf) ? "False" : "");
        EXPECT_EQ(f.c->EffectiveFont().Name(), Unquoted(ShippedValue(f.fontOf, "Font.Name"))) << f.control;
        EXPECT_EQ(f.c->EffectiveFont().Height(), Integer(ShippedValue(f.fontOf, "Font.Height"))) << f.control;
        EXPECT_EQ(f.c->EffectiveFont().Charset(), Named(ShippedValue(f.fontOf, "Font.Charset"))) << f.control;
        EXPECT_EQ(f.c->EffectiveFont().Color(), Named(ShippedValue(f.fontOf, "Font.Color"))) << f.control;
    }
    EXPECT_TRUE(form->Panel1->ParentFont());
    EXPECT_TRUE(form->Panel1->Caption().empty());
    EXPECT_EQ(form->SpeedButton1->Parent(), form->Panel1);
    for (TSpeedButton* b : {form->SpeedButton1, form->SpeedButton2}) {
        EXPECT_EQ(b->Caption(), Unquoted(ShippedValue(b->Name(), "Caption")));
        EXPECT_EQ(b->Cursor(), Named(ShippedValue(b->Name(), "Cursor")));
    }
    EXPECT_EQ(form->Memo1->ReadOnly(), Named(ShippedValue("Memo1", "ReadOnly")) == 1);
    EXPECT_EQ(form->Memo1->ScrollBars(), Named(ShippedValue("Memo1", "ScrollBars")));
    EXPECT_EQ(ShippedValue("Memo1", "WordWrap"), "");
    EXPECT_TRUE(form->Memo1->WordWrap());
    EXPECT_EQ(form->FirstTabStop(), form->Memo1) << "the memo is first in tab order";

    backup::TBackupFile& b = *form->BackupFile1;
    EXPECT_EQ(b.Version(), Unquoted(ShippedValue("BackupFile1", "Version")));
    EXPECT_EQ(b.BackupTitle(), "");
    EXPECT_EQ(b.BackupMode(), Named(ShippedValue("BackupFile1", "BackupMode")));
    EXPECT_EQ(b.CompressionLevel(), Named(ShippedValue("BackupFile1", "CompressionLevel")));
    EXPECT_EQ(b.RestoreMode(), Named(ShippedValue("BackupFile1", "RestoreMode")));
    EXPECT_EQ(b.MaxSize(), Integer(ShippedValue("BackupFile1", "MaxSize")));
    EXPECT_EQ(b.SetArchiveFlag(), Named(ShippedValue("BackupFile1", "SetArchiveFlag")) == 1);
    EXPECT_EQ(b.RestoreFullPath(), Named(ShippedValue("BackupFile1", "RestoreFullPath")) == 1);
    EXPECT_EQ(b.SaveFileID(), Named(ShippedValue("BackupFile1", "SaveFileID")) == 1);
    EXPECT_EQ(b.OnProgress.MethodName(), ShippedValue("BackupFile1", "OnProgress"));
    EXPECT_EQ(b.OnRestoreFile.MethodName(), ShippedValue("BackupFile1", "OnRestoreFile"));
    EXPECT_FALSE(b.OnNeedDisk);
    EXPECT_FALSE(b.OnFileRestored);
    EXPECT_FALSE(b.OnError);
    EXPECT_TRUE(boxes.requests.empty());
}

// The characters of w's text that the font it draws with (WM_GETFONT) has
// no glyph for; line ends have none in any font and are not drawn.
std::wstring MissingGlyphs(HWND w) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    HDC dc = GetDC(w);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    std::vector<WORD> glyphs(text.size());
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    std::wstring missing;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 0x20 && glyphs[i] == 0xFFFF) missing += text[i];
    return missing;
}

// A product name and a licence line in the script of each code page the
// packer writes.
const struct {
    int codePage;
    const char* product;
    const char* licence;
} kScripts[] = {
    {1252, "Café Léger Þórð", "Prix : 49 €, «naïve» façon"},
    {1250, "Žluťoučký kůň", "Cena: 49 Kč, Łódź a Győr"},
    {1251, "Заметки Про", "Цена: 490 руб. № 5, «Ёлка»"},
    {1253, "Σημειώσεις Πρό", "Τιμή: 49 €, «οδηγός»"},
    {1254, "Notlar Çağ", "Fiyat: 49 TL, ğüşıöç İŞ"},
    {1257, "Piezīmes Ųž", "Kaina: 49 €, ąčęėįšųūž"},
    {932, "メモ帳プロ", "価格：４９円、表示とソフト"},
    {936, "笔记专业版", "价格：49元，说明"},
    {949, "메모 프로", "가격: 49원, 도움말"},
    {950, "筆記專業版", "價格：49元，許功蓋"},
};

// The banner and the licence in any script are drawn with glyphs, not
// boxes, although the design's fonts (Impact and Arial, in the Turkish
// character set) have none for most of them; so is a folder in the input
// box, however the system's dialog font is made.
TEST(InstallerWindow, EveryScriptIsDrawnWithItsGlyphs) {
    DialogRecorder boxes;
    for (const auto& s : kScripts) {
        auto form = std::make_unique<sfxmain::TForm1>(nullptr);
        SetFallbackCodePage(s.codePage);
        form->Panel2->SetCaption(std::string(s.product) + " v1.0");
        form->Memo1->SetLines({"TERMS", s.licence});
        form->Handle();
        EXPECT_EQ(MissingGlyphs(form->Panel2->WindowHandle()), L"") << s.codePage << ": the banner";
        EXPECT_EQ(MissingGlyphs(form->Memo1->WindowHandle()), L"") << s.codePage << ": the licence";
    }
    SetDialogHook(nullptr);
    std::wstring atStart, typed;
    {
        Answerer user("Extract Directory", [&](HWND d) {
            HWND edit = FindWindowExA(d, nullptr, "Edit", nullptr);
            atStart = MissingGlyphs(edit);
            SetWindowTextW(edit, L"C:\\Keltaro\\가격 說明");
            typed = MissingGlyphs(edit);
            PostMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
        });
        SetFallbackCodePage(932);
        InputBox("Extract Directory", "Extract Files To:", "C:\\Keltaro\\メモ帳プロ");
    }
    EXPECT_EQ(atStart, L"") << "the proposed folder";
    EXPECT_EQ(typed, L"") << "a folder typed in another script";
    SetFallbackCodePage(0);
}

// FormCreate over this test program's own file: colours, the banner of an
// empty identity, and the trailer taken from the last four bytes.
TEST(InstallerWindow, FormCreateLocatesTheTrailer) {
    DialogRecorder boxes;
    auto form = MakeForm<sfxmain::TForm1>(nullptr);
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_EQ(form->Panel2->Color(), 0xF0D0D0);
    EXPECT_EQ(form->Panel1->Color(), 0xF0D0E0);
    EXPECT_EQ(form->Memo1->Color(), 0xF0E0F0);
    EXPECT_EQ(form->Panel2->Caption(), " v");
    ASSERT_TRUE(form->ArchiveStream);

    TFileStream self(ApplicationExeName(), fmOpenRead | fmShareDenyNone);
    uint8_t last[4];
    self.Seek(self.Size() - 4, SeekOrigin::Beginning);
    self.ReadBuffer(last, 4);
    EXPECT_EQ(form->TrailerAt, self.Size() - 4);
    EXPECT_EQ(form->ArchiveOffset, archive::GetLE32(last));
    const int64_t expected = form->ArchiveOffset >= 0 ? form->ArchiveOffset : self.Size();
    EXPECT_EQ(form->ArchiveStream->Position(), expected);

    form->SpeedButton2Click(form.get());  // not the application's main form: only hidden
    EXPECT_FALSE(form->Visible());
}

}  // namespace

// A root of the installer window's class made from a written design alone.
class TBareForm1 : public TForm {
public:
    using TForm::TForm;
    const char* ClassName() const override { return "TForm1"; }
    void DefineMethods(MethodList& methods) override {
        const auto none = std::function<void(TObject*)>([](TObject*) {});
        for (const char* n : {"FormCreate", "FormDestroy", "SpeedButton1Click", "SpeedButton2Click"})
            methods.Add<void(TObject*)>(n, none);
        methods.Add<void(TObject*, std::string&, int32_t, bool&)>("BackupFile1RestoreFile",
                                                                  [](TObject*, std::string&, int32_t, bool&) {});
        methods.Add<void(TObject*, const std::string&, backup::TPercentage, bool&)>(
            "BackupFile1Progress", [](TObject*, const std::string&, backup::TPercentage, bool&) {});
    }
};

TEST(InstallerWindow, WrittenDesignReadsBackToTheSameWindow) {
    auto original = std::make_unique<sfxmain::TForm1>(nullptr);
    const std::string text = WriteDesign(*original);
    TBareForm1 copy(nullptr);
    RegisterStandardControls();
    ReadDesign(copy, text);
    EXPECT_EQ(WriteDesign(copy), text);

    auto* panel1 = dynamic_cast<TPanel*>(copy.FindComponent("Panel1"));
    auto* yes = dynamic_cast<TSpeedButton*>(copy.FindComponent("SpeedButton1"));
    auto* memo = dynamic_cast<TMemo*>(copy.FindComponent("Memo1"));
    auto* banner = dynamic_cast<TPanel*>(copy.FindComponent("Panel2"));
    ASSERT_TRUE(panel1 && yes && memo && banner);
    EXPECT_EQ(yes->Parent(), panel1) << "the buttons are written inside their panel";
    EXPECT_EQ(banner->Align(), alTop);
    EXPECT_EQ(panel1->Align(), alBottom);
    EXPECT_EQ(memo->Align(), alClient);
    EXPECT_EQ(memo->Lines(), original->Memo1->Lines());
    EXPECT_EQ(yes->Cursor(), crHandPoint);
    EXPECT_EQ(banner->Font().Color(), clNavy);
    EXPECT_EQ(copy.ClientWidth(), Integer(ShippedValue("Form1", "ClientWidth")));
    EXPECT_EQ(copy.Icon(), "MAINICON");
}

// The window's placement handler: every file straight into ExtractDir,
// which gains one trailing backslash on the first call.
TEST(InstallerWindow, RestoreFileHandlerPlacesFilesFlatInTheExtractDir) {
    auto form = std::make_unique<sfxmain::TForm1>(nullptr);
    sfxmain::ExtractDir = "C:\\Keltaro\\Acme";
    const struct {
        std::string stored;
        std::string placed;
    } cases[] = {
        {"c:\\demo\\docs\\readme.txt", "C:\\Keltaro\\Acme\\readme.txt"},
        {"notes.txt", "C:\\Keltaro\\Acme\\notes.txt"},
        {"d:tour.qtp", "C:\\Keltaro\\Acme\\tour.qtp"},
        {"c:\\x/../../evil.exe", "C:\\Keltaro\\Acme\\evil.exe"},
    };
    for (const auto& c : cases) {
        std::string name = c.stored;
        bool restore = false;
        form->BackupFile1->OnRestoreFile(form->BackupFile1, name, 0, restore);
        EXPECT_TRUE(restore) << c.stored;
        EXPECT_EQ(name, c.placed) << c.stored;
    }
    EXPECT_EQ(sfxmain::ExtractDir, "C:\\Keltaro\\Acme\\");
    sfxmain::ExtractDir.clear();
}

// --- The extraction run inside one process, its boxes answered by a hook.

namespace {

// This program's identity block filled in as the packer fills a stub's,
// with a product name of this process's own (the run's shortcut on the
// shared desktop is named after it); emptied again at the end.
class ProductIdentity {
public:
    explicit ProductIdentity(const std::string& product) {
        Write(identity::kProductName, product);
        Write(identity::kMainExeName, "notes.exe");
        Write(identity::kTourProjectName, "notes.qtp");
        Write(identity::kTourTargetExe, "notes.exe");
    }
    ~ProductIdentity() {
        for (auto& b : identity::sealbox_identity_storage.block) b = 0;
    }

private:
    static void Write(const identity::Field& f, const std::string& value) {
        volatile uint8_t* at = identity::sealbox_identity_storage.block + f.offset;
        for (size_t i = 0; i < f.width; ++i) at[i] = i < value.size() ? static_cast<uint8_t>(value[i]) : 0;
    }
};

class RunFixture {
public:
    RunFixture() : product("GUI Run " + std::to_string(GetCurrentProcessId())), identity_(product) {
        char buf[MAX_PATH + 1];
        const DWORD n = GetTempPathA(sizeof buf, buf);
        folder = std::string(buf, n) + "gui_tests.run." + std::to_string(GetCurrentProcessId());
        RemoveTree(folder);
        ForceDirectories(folder);
        target = folder + "\\target";
        previous = SetDialogHook([this](const DialogRequest& r, std::string* value) {
            boxes.push_back(r);
            cursors.push_back(Screen().Cursor());
            if (onBox) onBox(r);
            if (r.kind == DialogKind::Input) *value = answer;
            // The question whether to stop a run.
            if (r.kind == DialogKind::MessageDlg && (r.buttons & mbYes)) return stop;
            return static_cast<int>(mrOk);
        });
    }
    ~RunFixture() {
        SetDialogHook(previous);
        Application().OnProcessMessages = nullptr;
        Screen().SetCursor(crDefault);
        RemoveTree(folder);
        DeleteFileA(Shortcut().c_str());
        sfxmain::ExtractDir.clear();
    }

    // A window whose ArchiveStream is an installer that is all archive: the
    // archive of files from offset 0, then a trailer naming 0. damage may
    // change its bytes.
    std::unique_ptr<sfxmain::TForm1, FormDeleter> Window(
        const std::vector<fixture::MemoryFile>& files,
        const std::function<void(std::vector<uint8_t>&)>& damage = nullptr) {
        const std::string arc = folder + "\\setup.arc";
        std::vector<uint8_t> bytes = fixture::BuildArchive(files);
        bytes.insert(bytes.end(), 4, 0);
        if (damage) damage(bytes);
        {
            TFileStream out(arc, fmCreate);
            out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        }
        auto form = MakeForm<sfxmain::TForm1>(nullptr);
        form->ArchiveStream = std::make_unique<TFileStream>(arc, fmOpenRead | fmShareDenyNone);
        const archive::SfxTrailer trailer = archive::ReadSfxTrailer(*form->ArchiveStream);
        form->ArchiveOffset = trailer.offset;
        form->TrailerAt = trailer.at;
        form->Show();
        return form;
    }

    std::vector<std::string> Texts(DialogKind kind) const {
        std::vector<std::string> out;
        for (const auto& b : boxes)
            if (b.kind == kind) out.push_back(b.text);
        return out;
    }

    std::string Shortcut() const { return sfxmain::GetShellFolderPath(16) + "\\" + product + ".lnk"; }

    const std::string product;
    std::string folder, target, answer;
    int stop = mrNo;  // the answer to "Stop the installation?"
    // Called while each box is up, before it is answered.
    std::function<void(const DialogRequest&)> onBox;
    std::vector<DialogRequest> boxes;
    std::vector<TCursor> cursors;  // the screen's cursor while each box was up

private:
    ProductIdentity identity_;
    static void RemoveTree(const std::string& dir) {
        std::string list = dir + '\0';
        SHFILEOPSTRUCTA op{};
        op.wFunc = FO_DELETE;
        op.pFrom = list.c_str();
        op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
        SHFileOperationA(&op);
    }
    DialogHook previous;
};

// Clicks the speed button the way the mouse does, through the queue.
void PostClick(TControl* button) {
    HWND b = button->WindowHandle();
    PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// The restore lets the window's messages through between blocks. A click
// on the agree button that arrives then starts no second run; the close
// box and the disagree button ask whether to stop the installation, and
// answered No, the run goes on: every file is written whole, the
// completion message comes once, and the run then closes the window
// itself.
TEST(ExtractionRun, ClicksAndClosingDuringTheRestoreAreHeldOff) {
    RunFixture run;
    run.answer = run.target;
    const int32_t stamp = PackDosDateTime(2021, 3, 4, 5, 6, 8);
    const std::string big(5 * 16384 + 7, 'b');
    auto form = run.Window({{"c:\\p\\a.txt", stamp, "alpha"},
                            {"c:\\p\\deep\\big.bin", stamp, big},
                            {"c:\\p\\z.txt", stamp, "zulu"}});
    int calls = 0;
    bool closedDuringRestore = false;
    Application().OnProcessMessages = [&] {
        if (++calls == 1) {
            PostClick(form->SpeedButton1);
            PostMessageA(form->WindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            PostClick(form->SpeedButton2);
        } else if (form->BackupFile1->Busy() && !form->Visible()) {
            closedDuringRestore = true;
        }
    };
    PostClick(form->SpeedButton1);
    Application().ProcessMessages();

    EXPECT_GT(calls, 3) << "the restore processed messages between blocks";
    EXPECT_FALSE(closedDuringRestore);
    EXPECT_EQ(run.Texts(DialogKind::Input).size(), 1u) << "one run only";
    EXPECT_EQ(run.Texts(DialogKind::Message), std::vector<std::string>{install::CompletionMessage(run.product)});
    ASSERT_EQ(run.Texts(DialogKind::MessageDlg).size(), 2u) << "the question, twice, and no error box";
    for (const std::string& text : run.Texts(DialogKind::MessageDlg))
        EXPECT_EQ(text.rfind("Stop the installation?", 0), 0u) << text;
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"a.txt", "alpha"},
                                        {"big.bin", big}, {"z.txt", "zulu"}}) {
        const std::string path = run.target + "\\" + name;
        TFileStream f(path, fmOpenRead | fmShareDenyNone);
        std::string got(static_cast<size_t>(f.Size()), '\0');
        if (!got.empty()) f.ReadBuffer(&got[0], static_cast<int32_t>(got.size()));
        EXPECT_EQ(got, content) << name;
        EXPECT_EQ(FileAge(path), stamp) << name;
    }
    EXPECT_EQ(sfxmain::ExtractDir, run.target + "\\");
    EXPECT_FALSE(form->Running());
    EXPECT_FALSE(form->Visible()) << "the run closed the window at its end";
    EXPECT_EQ(run.cursors, std::vector<TCursor>(4, crHourGlass))
        << "through the input box, the two questions and the message";
    EXPECT_EQ(Screen().Cursor(), crDefault) << "after the message";
}

// An exception out of the run (here: the empty entry) reaches the window's
// error box; the window stays, the hourglass stays, nothing is restored,
// the shortcut made for the folder is gone again, and the next click runs
// again from the start with the default folder.
TEST(ExtractionRun, AFailedRunLeavesTheWindowReadyForTheNext) {
    RunFixture run;
    run.answer = "";
    auto form = run.Window({{"c:\\p\\a.txt", PackDosDateTime(2021, 3, 4, 5, 6, 8), "alpha"}});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        PostClick(form->SpeedButton1);
        Application().ProcessMessages();
        ASSERT_EQ(run.Texts(DialogKind::Input).size(), static_cast<size_t>(attempt));
        EXPECT_EQ(run.boxes[0].value, "C:\\Keltaro\\" + run.product) << "the default";
        EXPECT_EQ(run.Texts(DialogKind::MessageDlg).back(), "Unable to create directory") << attempt;
        EXPECT_TRUE(run.Texts(DialogKind::Message).empty()) << "no completion message";
        EXPECT_TRUE(form->Visible());
        EXPECT_FALSE(form->Running());
        EXPECT_EQ(Screen().Cursor(), crHourGlass);
        EXPECT_EQ(sfxmain::ExtractDir, "");
    }
    EXPECT_FALSE(FileExists(run.Shortcut())) << "the shortcut went back with the error";
}

// A damaged installer: one error box that says so, before the shortcut,
// the folder or any file is made; the window stays, with the default
// cursor, and no completion message.
TEST(ExtractionRun, ADamagedInstallerWritesNothing) {
    RunFixture run;
    run.answer = run.target;
    auto form = run.Window({{"c:\\p\\a.txt", PackDosDateTime(2021, 3, 4, 5, 6, 8), "alpha"}},
                           [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x20; });
    PostClick(form->SpeedButton1);
    Application().ProcessMessages();
    ASSERT_EQ(run.Texts(DialogKind::MessageDlg).size(), 1u);
    EXPECT_NE(run.Texts(DialogKind::MessageDlg)[0].find("damaged or incomplete, so nothing was installed"),
              std::string::npos)
        << run.Texts(DialogKind::MessageDlg)[0];
    EXPECT_TRUE(run.Texts(DialogKind::Message).empty()) << "no completion message";
    EXPECT_FALSE(DirectoryExists(run.target));
    EXPECT_FALSE(FileExists(run.Shortcut()));
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(form->Running());
    EXPECT_EQ(Screen().Cursor(), crDefault);
}

// The files of an earlier installation, as a listing: name, content and
// date of every file in folder.
std::map<std::string, std::pair<std::string, int32_t>> Listing(const std::string& folder) {
    std::map<std::string, std::pair<std::string, int32_t>> files;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return files;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string path = folder + "\\" + data.cFileName;
        TFileStream f(path, fmOpenRead | fmShareDenyNone);
        std::string got(static_cast<size_t>(f.Size()), '\0');
        if (!got.empty()) f.ReadBuffer(&got[0], static_cast<int32_t>(got.size()));
        files[data.cFileName] = {got, FileAge(path)};
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return files;
}

// An update over an installation one of whose files another program holds
// open: one box names the file and asks to close the program, before
// anything is written (no shortcut, no file of the new version, the old
// ones as they were); the window stays, and agreeing again once the file
// is released installs.
TEST(ExtractionRun, AFileInUseIsNamedBeforeAnythingIsWrittenAndAgreeingAgainInstalls) {
    RunFixture run;
    run.answer = run.target;
    const int32_t stamp = PackDosDateTime(2021, 3, 4, 5, 6, 8);
    auto form = run.Window({{"c:\\p\\a.txt", stamp, "alpha 2"}, {"c:\\p\\notes.exe", stamp, "program 2"}});
    ForceDirectories(run.target);
    {
        TFileStream old(run.target + "\\a.txt", fmCreate);
        old.WriteBuffer("alpha 1", 7);
        FileSetDate(old, PackDosDateTime(2020, 1, 2, 3, 4, 6));
    }
    const auto before = Listing(run.target);
    HANDLE held = CreateFileA((run.target + "\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PostClick(form->SpeedButton1);
    Application().ProcessMessages();
    CloseHandle(held);
    ASSERT_EQ(run.Texts(DialogKind::MessageDlg).size(), 1u) << "one box, not the component's as well";
    const std::string text = run.Texts(DialogKind::MessageDlg)[0];
    EXPECT_NE(text.find("\\a.txt\" is in use by another program, so it cannot be replaced"), std::string::npos)
        << text;
    EXPECT_NE(text.find("The previous installation was left as it was"), std::string::npos) << text;
    EXPECT_TRUE(run.Texts(DialogKind::Message).empty()) << "no completion message";
    EXPECT_EQ(Listing(run.target), before);
    EXPECT_FALSE(FileExists(run.Shortcut()));
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(form->Running());

    PostClick(form->SpeedButton1);
    Application().ProcessMessages();
    EXPECT_EQ(run.Texts(DialogKind::Message), std::vector<std::string>{install::CompletionMessage(run.product)});
    const auto after = Listing(run.target);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("a.txt"), std::make_pair(std::string("alpha 2"), stamp));
    EXPECT_EQ(after.at("notes.exe"), std::make_pair(std::string("program 2"), stamp));
    EXPECT_TRUE(FileExists(run.Shortcut()));
}

// Stopping a run from the close box, answered Yes: the restore stops, what
// it wrote goes again (the earlier installation stays as it was, the new
// file is not left, the shortcut it made is gone), one box says so, and the
// window closes.
TEST(ExtractionRun, StoppingFromTheCloseBoxUndoesTheRun) {
    RunFixture run;
    run.answer = run.target;
    run.stop = mrYes;
    const int32_t stamp = PackDosDateTime(2021, 3, 4, 5, 6, 8);
    auto form = run.Window({{"c:\\p\\a.txt", stamp, "alpha 2"},
                            {"c:\\p\\big.bin", stamp, std::string(8 * 16384, 'b')},
                            {"c:\\p\\z.txt", stamp, "zulu"}});
    ForceDirectories(run.target);
    {
        TFileStream old(run.target + "\\a.txt", fmCreate);
        old.WriteBuffer("alpha 1", 7);
    }
    const auto before = Listing(run.target);
    int calls = 0;
    Application().OnProcessMessages = [&] {
        // Once the restore is under way.
        if (form->BackupFile1->Busy() && ++calls == 2) PostMessageA(form->WindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    PostClick(form->SpeedButton1);
    Application().ProcessMessages();
    ASSERT_EQ(run.Texts(DialogKind::MessageDlg).size(), 2u);
    EXPECT_EQ(run.Texts(DialogKind::MessageDlg)[0].rfind("Stop the installation?", 0), 0u);
    EXPECT_EQ(run.Texts(DialogKind::MessageDlg)[1],
              "The installation was stopped.\n\nNothing was changed. The previous installation was left as it was.");
    EXPECT_TRUE(run.Texts(DialogKind::Message).empty()) << "no completion message";
    EXPECT_EQ(Listing(run.target), before);
    EXPECT_FALSE(FileExists(run.Shortcut()));
    EXPECT_FALSE(form->Visible()) << "the window closed, as the user asked";
}

// Ending the session (log-off, shut-down) is asked as closing is: while the
// run can be undone the window holds it off and asks whether to stop, once
// (a second request while the question is up is refused without asking
// again); before the run writes anything (the folder's question) and once
// it is over (the completion message) it lets the session end.
TEST(ExtractionRun, TheSessionEndsOnlyOutsideARun) {
    RunFixture run;
    run.answer = run.target;
    const int32_t stamp = PackDosDateTime(2021, 3, 4, 5, 6, 8);
    auto form = run.Window({{"c:\\p\\a.txt", stamp, "alpha"}, {"c:\\p\\big.bin", stamp, std::string(8 * 16384, 'b')}});
    const auto endSession = [&form] { return SendMessageA(form->WindowHandle(), WM_QUERYENDSESSION, 0, 0); };
    EXPECT_EQ(endSession(), TRUE);
    std::map<DialogKind, LRESULT> duringBox;
    run.onBox = [&](const DialogRequest& r) { duringBox[r.kind] = endSession(); };
    LRESULT duringRestore = -1;
    Application().OnProcessMessages = [&] {
        if (form->BackupFile1->Busy() && duringRestore == -1) duringRestore = endSession();
    };
    PostClick(form->SpeedButton1);
    Application().ProcessMessages();
    EXPECT_EQ(duringBox[DialogKind::Input], TRUE) << "nothing written yet";
    EXPECT_EQ(duringRestore, FALSE);
    EXPECT_EQ(duringBox[DialogKind::MessageDlg], FALSE) << "asked again while the question is up";
    ASSERT_EQ(run.Texts(DialogKind::MessageDlg).size(), 1u) << "one question";
    EXPECT_EQ(run.Texts(DialogKind::MessageDlg)[0].rfind("Stop the installation?", 0), 0u);
    EXPECT_EQ(run.Texts(DialogKind::Message), std::vector<std::string>{install::CompletionMessage(run.product)})
        << "answered no: the run went on to its end";
    EXPECT_EQ(duringBox[DialogKind::Message], TRUE) << "installed: nothing left to undo";
}

TEST(ExtractionRun, IconBaseNameEndsAtTheFirstDot) {
    const struct {
        const char* exe;
        const char* base;
    } cases[] = {{"notes.exe", "notes"}, {"notes.v2.exe", "notes"}, {"notes", ""}, {".hidden.exe", ""}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(install::IconBaseName(c.exe), c.base) << c.exe;
}

}  // namespace
