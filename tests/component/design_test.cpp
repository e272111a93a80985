// TComponent ownership, and window designs: reading every kind of value, binding events by name,
// nested objects and their parents, the write -> read round trip, and
// malformed text refused with the line it fails on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/design.h"
#include "read_error.h"
#include "tests/support/design_controls.h"

using namespace platform;

namespace {

using support::TAlign;
using support::TTestControl;
using support::TTestForm;
using support::alBottom;
using support::alClient;
using support::alNone;
using support::alTop;

// The comma expression runs the registration during static initialization, before any test, so a
// design can create TTestControl by class name; a class never registered, like TMissing below, is
// refused.
const bool kRegistered = (RegisterComponentClass<TTestControl>("TTestControl"), true);

// FindComponent searches only the components root owns itself, which is enough here because
// ReadDesign makes the root the owner of every nested object. The reference dynamic_cast throws
// std::bad_cast when the component found is not a TTestControl.
TTestControl& Child(TComponent& root, const std::string& name) {
    TComponent* c = root.FindComponent(name);
    EXPECT_NE(c, nullptr) << name;
    return dynamic_cast<TTestControl&>(*c);
}

// Notes its destruction in a shared log.
class TLogged : public TComponent {
public:
    // Passing owner to TComponent is what makes the owner release this object.
    TLogged(TComponent* owner, std::vector<std::string>* log, std::string name) : TComponent(owner), log_(log) {
        SetName(std::move(name));
    }
    // The derived destructor body runs before the base TComponent destructor releases the owned
    // components, so each object logs its own name before any of the objects it owns.
    ~TLogged() override { log_->push_back(Name()); }

private:
    // Not owned; the vector must outlive every TLogged that writes to it.
    std::vector<std::string>* log_;
};

TEST(Component, OwnedComponentsAreReleasedWithTheOwnerLastFirst) {
    std::vector<std::string> log;
    {
        TLogged root(nullptr, &log, "root");
        root.CreateComponent<TLogged>(&log, "a");
        TLogged* b = root.CreateComponent<TLogged>(&log, "b");
        // b1 is owned by b, not by root, so root reaches it only through b.
        b->CreateComponent<TLogged>(&log, "b1");
        root.CreateComponent<TLogged>(&log, "c");
        EXPECT_EQ(root.FindComponent("b"), b);
        EXPECT_EQ(b->Owner(), &root);
        EXPECT_EQ(root.FindComponent("b1"), nullptr);  // only the components it owns itself
        EXPECT_TRUE(log.empty());
    }
    // Trace: root logs first from its own destructor body, then its owned components go in reverse
    // order of creation: c, then b, which logs before releasing b1, then a.
    EXPECT_EQ(log, (std::vector<std::string>{"root", "c", "b", "b1", "a"}));
}

// Covers dotted property paths (Font.Name), sets in brackets, identifiers as values, '+' joining
// string pieces across lines, '' as a quote inside a string, #n character codes, a parenthesised
// string list and objects nested two deep.
const char* const kFullDesign = R"(object Form1: TTestForm
  Caption = 'SelfExtractor'
  BorderIcons = [biSystemMenu, biMinimize, biMaximize]
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  object Panel1: TTestControl
    Align = alBottom
    Color = clNavy
    object Button1: TTestControl
      Left = 342
      Caption = 'Yes, I agree with ' +
        'this agreement'
      OnClick = Button1Click
    end
  end
  object Memo1: TTestControl
    Align = alClient
    Visible = False
    Lines.Strings = (
      'First line'
      ''
      'It''s'#9'tabbed' + ' and joined'
      #13#10)
  end
end
)";

TEST(Design, ReadsEveryKindOfValueAndNestsObjects) {
    TTestForm form(nullptr);
    ReadDesign(form, kFullDesign);

    EXPECT_EQ(form.Name(), "Form1");
    EXPECT_EQ(form.caption, "SelfExtractor");
    // The three set members together give the low three bits.
    EXPECT_EQ(form.icons, 0b0111u);
    EXPECT_EQ(form.fontName, "MS Sans Serif");
    EXPECT_EQ(form.fontHeight, -11);

    // Button1 sits inside Panel1 in the text but is still owned by the form: nesting decides
    // parent, not owner.
    ASSERT_EQ(form.Components().size(), 3u);  // all owned by the root, in the order read
    EXPECT_EQ(form.Components()[0]->Name(), "Panel1");
    EXPECT_EQ(form.Components()[1]->Name(), "Button1");
    EXPECT_EQ(form.Components()[2]->Name(), "Memo1");

    TTestControl& panel = Child(form, "Panel1");
    TTestControl& button = Child(form, "Button1");
    TTestControl& memo = Child(form, "Memo1");
    EXPECT_EQ(panel.parent, &form);
    EXPECT_EQ(button.parent, &panel);
    EXPECT_EQ(memo.parent, &form);
    EXPECT_EQ(panel.align, alBottom);
    EXPECT_EQ(panel.color, 0x800000);
    EXPECT_EQ(button.left, 342);
    EXPECT_EQ(button.caption, "Yes, I agree with this agreement");
    EXPECT_FALSE(memo.visible);
    // Trace of the third item: 'It''s' gives It's, #9 a tab, and the '+' appends ' and joined'; ''
    // gives the empty second item and #13#10 a CR LF item.
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"First line", "", "It's\ttabbed and joined", "\r\n"}));

    ASSERT_TRUE(button.OnClick.Assigned());
    EXPECT_EQ(button.OnClick.MethodName(), "Button1Click");
    // Firing the event runs the form method bound by the name Button1Click, which records the
    // method name and the sender's name.
    button.OnClick(&button);
    EXPECT_EQ(form.clicks, (std::vector<std::string>{"Button1Click:Button1"}));

    // Each component read, the root included, gets exactly one Loaded call once reading has
    // finished.
    for (const char* name : {"Panel1", "Button1", "Memo1"}) EXPECT_EQ(Child(form, name).loadedCalls, 1) << name;
    EXPECT_EQ(form.loadedCalls, 1);
}

TEST(Design, ValueForms) {
    struct Case {
        const char* line;
        int32_t left;
        std::string caption;
        std::vector<std::string> lines;
    };
    // $ marks hex, and $FFFFFFFF is taken as a 32-bit pattern, giving -1. #$42 is a hex character
    // code, property names match in any case, and #255 comes out as the single byte 0xFF when no
    // code page is given.
    const Case cases[] = {
        {"Left = -2147483648", INT32_MIN, "", {}},
        {"Left = 2147483647", INT32_MAX, "", {}},
        {"Left = $FFFFFFFF", -1, "", {}},
        {"Left = $10", 16, "", {}},
        {"Caption = #65#$42'C'", 0, "ABC", {}},
        {"Caption = ''''", 0, "'", {}},
        {"caption = 'any case'", 0, "any case", {}},
        {"Lines = ( 'simple' 'form' )", 0, "", {"simple", "form"}},
        {"Lines.Strings = ()", 0, "", {}},
        {"Caption = #255", 0, "\xff", {}},
    };
    for (const Case& c : cases) {
        TTestForm form(nullptr);
        // Each case is wrapped in a one-property design on a fresh form, so every field not set
        // keeps its starting value.
        ReadDesign(form, std::string("object F: TTestForm\n  ") + c.line + "\nend\n");
        EXPECT_EQ(form.left, c.left) << c.line;
        EXPECT_EQ(form.caption, c.caption) << c.line;
        EXPECT_EQ(form.lines, c.lines) << c.line;
    }
}

// The installer reads its design in the archive's code page: every string
// comes out as UTF-8, a double-byte character split over two pieces
// included; the syntax around the strings is ASCII in every code page.
TEST(Design, StringsAreReadFromTheDesignsCodePage) {
    struct Case {
        int codePage;
        const char* line;
        std::string caption;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1252, "Caption = 'Caf\xE9 L'#233'ger'", "Café Léger", {}},
        {1251, "Caption = '\xC7\xE0\xEC\xE5\xF2\xEA\xE8'", "Заметки", {}},
        // 表 is 0x95 0x5C: its trail byte is no quote, and a piece may end
        // between its two bytes.
        {932, "Lines = ( '\x95\x5C' '\x95' + '\x5C\x83\x41' )", "", {"表", "表ア"}},
        {1252, "Caption = 'plain'", "plain", {}},
        // A lead byte with nothing after it is no character: the
        // replacement character stands for it.
        {932, "Caption = 'a'#129", "a\uFFFD", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TTestForm form(nullptr);
        // The third argument is the code page in which string bytes and #n codes are read.
        ReadDesign(form, std::string("object F: TTestForm\n  ") + c.line + "\nend\n", c.codePage);
        EXPECT_EQ(form.caption, c.caption);
        EXPECT_EQ(form.lines, c.lines);
    }
}

TEST(Design, PropertiesAreSetInTheOrderTheyAppear) {
    TTestForm form(nullptr);
    // Repeated properties are not refused; each assignment runs in turn, so the last one wins.
    ReadDesign(form, "object F: TTestForm\n Left = 1\n Left = 2\n Caption = 'a'\n Caption = 'b'\nend");
    EXPECT_EQ(form.left, 2);
    EXPECT_EQ(form.caption, "b");
}

TEST(Design, ReusesAComponentTheRootAlreadyOwns) {
    TTestForm form(nullptr);
    // A component the root already owns under the design's name is reused: its properties are set
    // and its parent assigned, and no second component is created.
    TTestControl* memo = form.CreateComponent<TTestControl>();
    memo->SetName("Memo1");
    ReadDesign(form, "object F: TTestForm\n object Memo1: TTestControl\n Left = 5\n end\nend");
    ASSERT_EQ(form.Components().size(), 1u);
    EXPECT_EQ(memo->left, 5);
    EXPECT_EQ(memo->parent, &form);

    // Names match in any case (memo1 finds Memo1), but a class mismatch with the existing
    // component is refused.
    EXPECT_TRUE(RefusedWith(form, "object F: TTestForm\n object memo1: TTestForm\n end\nend",
                            "Line 2: Component memo1 is of class TTestControl, not TTestForm"));
}

// Damaged designs: every cut-off prefix and every byte replaced by a few
// troublesome characters either reads or gives EReadError, nothing else
// (the sanitizers watch for the rest).
TEST(Design, DamagedTextIsReadOrRefused) {
    const std::string good = kFullDesign;
    std::vector<std::string> damaged;
    // Every proper prefix, from the empty text up to all bytes but the last.
    for (size_t n = 0; n < good.size(); ++n) damaged.push_back(good.substr(0, n));
    for (size_t i = 0; i < good.size(); ++i)
        for (char c : {'\'', '#', '(', ']', '+', '\0', '-', '.', 'x', '\n'}) {
            std::string t = good;
            t[i] = c;
            damaged.push_back(t);
        }
    for (const std::string& text : damaged) {
        TTestForm form(nullptr);
        try {
            ReadDesign(form, text);
        } catch (const EReadError& e) {
            // rfind with position 0 only matches at the start, so this checks that the message
            // begins with "Line ".
            EXPECT_EQ(e.Message().rfind("Line ", 0), 0u) << e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected " << e.what() << " for:\n" << text;
        }
    }
}

TEST(Design, WriteThenReadGivesTheSameTree) {
    TTestForm form(nullptr);
    ReadDesign(form, kFullDesign);
    // A long string holding a control byte, a quote and a high byte tests how the writer encodes
    // strings; the test asks only that reading it back gives the same bytes.
    Child(form, "Memo1").caption = std::string(150, 'x') + "\x01'\xe9";
    form.SetTag(-7);
    const std::string written = WriteDesign(form);

    TTestForm copy(nullptr);
    ReadDesign(copy, written);
    // Writing the copy must reproduce the text exactly, so the written form is stable over a
    // second round trip.
    EXPECT_EQ(WriteDesign(copy), written);
    EXPECT_EQ(copy.Tag(), -7);
    EXPECT_EQ(Child(copy, "Memo1").caption, Child(form, "Memo1").caption);
    EXPECT_EQ(Child(copy, "Memo1").lines, Child(form, "Memo1").lines);
    EXPECT_EQ(Child(copy, "Button1").parent, &Child(copy, "Panel1"));
    EXPECT_EQ(Child(copy, "Button1").OnClick.MethodName(), "Button1Click");
}

TEST(Design, WriterLeavesOutEmptyUnassignedAndDefaultValues) {
    TTestForm form(nullptr);
    form.SetName("Form1");
    // Setting the declared default makes the writer leave Color out for the form, while C1's
    // clNavy is written.
    form.color = -16777201;  // the declared default, like Tag 0 and Visible True
    TTestControl* c = form.CreateComponent<TTestControl>();
    c->SetName("C1");
    c->OnClick = TEvent<void(TObject*)>([](TObject*) {});  // a callable has no method name to store
    c->color = 0x800000;
    c->visible = false;

    // Left, Font.Height and BorderIcons appear even at zero or empty, whereas the empty Caption,
    // Font.Name and Lines, the unnamed OnClick and the default Tag, Color and Visible are left
    // out.
    EXPECT_EQ(WriteDesign(form),
              "object Form1: TTestForm\n"
              "  Left = 0\n"
              "  Font.Height = 0\n"
              "  BorderIcons = []\n"
              "  object C1: TTestControl\n"
              "    Left = 0\n"
              "    Color = clNavy\n"
              "    Visible = False\n"
              "    Font.Height = 0\n"
              "    BorderIcons = []\n"
              "  end\n"
              "end\n");
}

TEST(Design, MalformedDesignsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;  // the start of the error's message
    };
    const Case cases[] = {
        {"", "Line 1: Unexpected end of design"},
        {"object F: TTestForm\n Left = 1\n", "Line 3: Unexpected end of design"},
        {"object F: TOther\nend", "Line 1: The design is of class TOther"},
        {"object F: TTestForm\n\n Nope = 1\nend", "Line 3: Property F.Nope does not exist"},
        {"object F: TTestForm\n object X: TMissing\n end\nend", "Line 2: Class TMissing not found"},
        {"object F: TTestForm\n Align = alSideways\nend", "Line 2: Invalid value for property F.Align"},
        {"object F: TTestForm\n BorderIcons = [biSystemMenu, biNope]\nend", "Line 2: Invalid value for property F.BorderIcons"},
        {"object F: TTestForm\n BorderIcons = [biSystemMenu\nend", "Line 3: Expected ']'"},
        {"object F: TTestForm\n Visible = 1\nend", "Line 2: Invalid value for property F.Visible"},
        {"object F: TTestForm\n Left = 'x'\nend", "Line 2: Invalid value for property F.Left"},
        {"object F: TTestForm\n Left = 2147483648\nend", "Line 2: Integer out of range"},
        {"object F: TTestForm\n Left = $100000000\nend", "Line 2: Integer out of range"},
        {"object F: TTestForm\n Left = 99999999999999999999999\nend", "Line 2: Integer out of range"},
        {"object F: TTestForm\n Left = -\nend", "Line 2: Invalid integer"},
        {"object F: TTestForm\n Caption = 'open\nend", "Line 2: Unterminated string"},
        {"object F: TTestForm\n Caption = #256\nend", "Line 2: Invalid character code"},
        {"object F: TTestForm\n Caption = 'a' +\nend", "Line 3: Expected a string after '+'"},
        {"object F: TTestForm\n Lines = ( 'a'\n", "Line 3: Unexpected end of design"},
        {"object F: TTestForm\n OnClick = Missing\nend", "Line 2: Method Missing not found"},
        {"object F: TTestForm\n OnClick = WrongSignature\nend", "Line 2: Error reading F.OnClick"},
        {"object F: TTestForm\n object A: TTestControl\n end\n object A: TTestControl\n end\nend",
         "Line 4: A component named A already exists"},
        {"object F: TTestForm\nend\nobject G: TTestForm\nend", "Line 3: Text after the end"},
        {"object F: TTestForm\n Left = 1 ;\nend", "Line 2: Invalid character ';'"},
        {"object F: TTestForm\n Left 1\nend", "Line 2: Expected '='"},
        {"object F: TTestForm\n Caption = 'a\x01\x02\nend", "Line 2: Unterminated string"},
        {"object F: TTestForm\n\x80\nend", "Line 2: Invalid character #128"},
    };
    for (const Case& c : cases) {
        TTestForm form(nullptr);
        EXPECT_TRUE(RefusedWith(form, c.text, c.message)) << "for: " << c.text;
    }
}

TEST(Design, DeepNestingIsRefusedNotRecursedWithoutBound) {
    std::string text = "object F: TTestForm\n";
    for (int i = 0; i < 100000; ++i) text += "object C" + std::to_string(i) + ": TTestControl\n";
    TTestForm form(nullptr);
    EXPECT_TRUE(RefusedWith(form, text, "Line 33: Objects nested too deeply"));
}

}  // namespace
