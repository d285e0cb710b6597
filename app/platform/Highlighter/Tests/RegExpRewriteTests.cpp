/*
 * Tests the embedded regular-expression rewrite script inside bare JavaScriptCore contexts. One
 * test calls the script's function with a pattern and flags and compares the result with the
 * expected rewritten form, or with the input for patterns that must stay as written. The other
 * loads highlight.js into two contexts, one of them after the rewrite script, and requires
 * identical output for random token soups in every listed language.
 */
#include "Highlighter.h"
#include "TestSupport.h"
#include "internal/EmbeddedAssets.h"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolvane::highlighting {
namespace {

std::string ascii(std::u16string_view text) {
    std::string result;
    // Non-ASCII units become '?'; this text is only used in failure messages.
    for (char16_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

// A bare context for calling the scripts directly.
class ScriptContext {
public:
    // A global context created with no class, owned by this object and released in the destructor.
    ScriptContext() : context_(JSGlobalContextCreate(nullptr)) {}
    ~ScriptContext() {
        // Each value protected in evaluate is unprotected before its context is released.
        for (JSValueRef value : kept_) JSValueUnprotect(context_, value);
        JSGlobalContextRelease(context_);
    }
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // JSStringCreateWithUTF8CString reads up to a NUL, so the view's data must be followed by one.
    JSObjectRef evaluate(std::string_view nulTerminatedScript) {
        JSStringRef script = JSStringCreateWithUTF8CString(nulTerminatedScript.data());
        JSValueRef exception = nullptr;
        JSValueRef value = JSEvaluateScript(context_, script, nullptr, nullptr, 1, &exception);
        JSStringRelease(script);
        // A script exception is recorded as a failure, but the function still returns. Results
        // that are not objects give nullptr.
        if (exception) ADD_FAILURE() << ascii(text(exception));
        if (!value || !JSValueIsObject(context_, value)) return nullptr;
        // The result is protected from garbage collection while the test holds its raw reference,
        // and kept_ lets the destructor undo this.
        JSValueProtect(context_, value);
        kept_.push_back(value);
        return JSValueToObject(context_, value, nullptr);
    }

    std::u16string call(JSObjectRef function, const std::vector<std::u16string>& arguments) {
        std::vector<JSValueRef> values;
        for (const auto& argument : arguments) {
            // Arguments are built straight from UTF-16 units, so they can carry any unit. The
            // JSStringRef is released right after JSValueMakeString.
            JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(argument.data()),
                                                              argument.size());
            values.push_back(JSValueMakeString(context_, string));
            JSStringRelease(string);
        }
        JSValueRef exception = nullptr;
        JSValueRef result = JSObjectCallAsFunction(context_, function, nullptr, values.size(), values.data(),
                                                   &exception);
        // A thrown error is returned as its string form, so it shows up in the comparison instead
        // of as a null result.
        return text(exception ? exception : result);
    }

private:
    std::u16string text(JSValueRef value) {
        // Takes the string form of any value as UTF-16 units.
        JSStringRef string = JSValueToStringCopy(context_, value, nullptr);
        std::u16string result(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)),
                              JSStringGetLength(string));
        JSStringRelease(string);
        return result;
    }

    JSGlobalContextRef context_;
    std::vector<JSValueRef> kept_;
};

// Widens each char to one unit, which is meaningful only for ASCII input.
std::u16string utf16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

class RegExpRewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testing::threadSanitized) GTEST_SKIP() << "JavaScriptCore does not run under ThreadSanitizer";
    }
};

TEST_F(RegExpRewriteTest, RewritesTheGroupsTheEngineRefusesIntoEquivalentForms) {
    ScriptContext script;
    JSObjectRef rewrite = script.evaluate(regExpRewriteScript());
    ASSERT_NE(rewrite, nullptr);
    struct Case {
        const char* pattern;
        const char* flags;
        const char* expected;
    };
    const Case cases[] = {
        // Repeated groups that capture nothing: the first rounds written out.
        {R"((?:ab|c)+)", "", R"((?:ab|c)(?:ab|c)*)"},
        {R"(x(?:ab|c){2,}?)", "", R"(x(?:ab|c)(?:ab|c)(?:ab|c)*?)"},
        {R"((?:ab){3,4})", "m", R"((?:ab)(?:ab)(?:ab)(?:ab)?)"},
        {R"((?:ab){1,3})", "", R"((?:ab)(?:ab){0,2})"},
        {R"((?:(?:ab)+c)+)", "", R"((?:(?:ab)(?:ab)*c)(?:(?:ab)(?:ab)*c)*)"},
        {R"((a)(?:\1b)+)", "", R"((a)(?:\1b)(?:\1b)*)"},
        {R"(\u{41}(?:ab)+)", "u", R"(\u{41}(?:ab)(?:ab)*)"},
        // A fixed count: earlier rounds without their groups, the last one keeps them.
        {R"( ((?:I|a|[A-Za-z]+['](d|ve))[.]?([.][ ]|[ ])){3})", "",
         R"( (?:(?:I|a|[A-Za-z]+['](?:d|ve))[.]?(?:[.][ ]|[ ]))(?:(?:I|a|[A-Za-z]+['](?:d|ve))[.]?(?:[.][ ]|[ ]))((?:I|a|[A-Za-z]+['](d|ve))[.]?([.][ ]|[ ])))"},
        {R"((?<w>a|b){2}c)", "", R"((?:a|b)(?<w>a|b)c)"},
        // A capturing group repeated: rounds that split one way only.
        {R"(\.(\.|[+*]|(?:[/]|\u00D7))+)", "", R"(\.[\.+*/\u00D7]*(\.|[+*]|[/\u00D7]))"},
        {R"(\.(\.|[+-])+)", "", R"(\.(?:\.|[+-])*(\.|[+-]))"},
        {R"(\b(([0-9]_*)+)(\.(([0-9a-f]_*)+))?)", "",
         R"(\b((?:[0-9]_*)*([0-9]_*))(\.((?:[0-9a-f]_*)*([0-9a-f]_*)))?)"},
        {R"(0x(_?[0-9a-f])+)", "", R"(0x(?:_?[0-9a-f])*(_?[0-9a-f]))"},
        {R"(([a-z]K*)+)", "", R"((?:[a-z]K*)*([a-z]K*))"},
        // Alternatives of one character each: one class.
        {R"(@(?:[a-z]|_)(?:(?:[a-z]|_)|\d|[\u00C0-\u00FF])*)", "", R"(@[a-z_][a-z_\d\u00C0-\u00FF]*)"},
        {R"((?:a|\.|-|(?:]|\^)))", "", R"([a\.\-\]\^])"},
        {R"((?:[^a]|b)*(?:.|b)*(?:[a-]|b)*)", "", R"((?:[^a]|b)*(?:.|b)*(?:[a-]|b)*)"},
        // Left as written.
        {R"(([a-z]K*)+)", "i", R"(([a-z]K*)+)"},  // the separator is a letter too
        {R"(([0-9]0*)+)", "", R"(([0-9]0*)+)"},
        {R"((a|ab)+)", "", R"((a|ab)+)"},
        {R"((a)+?)", "", R"((a)+?)"},
        {R"(((a)b)+)", "", R"(((a)b)+)"},
        {R"(((a)\2){2})", "", R"(((a)\2){2})"},
        {R"((?<=(?:ab)+)x)", "", R"((?<=(?:ab)+)x)"},
        {R"((?:ab){5})", "", R"((?:ab){5})"},
        {R"((?:ab)+)", "v", R"((?:ab)+)"},
        {R"((?i:ab)+)", "", R"((?i:ab)+)"},
        {R"([(?:ab)+]\(?:ab\)+)", "", R"([(?:ab)+]\(?:ab\)+)"},
        {R"((?:ab)+(?:c)", "", R"((?:ab)+(?:c)"},
    };
    // Pattern and flags go in as two strings, and the result is the source of the pattern to
    // compile.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " /" + c.flags);
        EXPECT_EQ(script.call(rewrite, {utf16(c.pattern), utf16(c.flags)}), utf16(c.expected));
    }
}

// Token soups that reach the rewritten patterns: numbers with separators,
// operators, sentences in comments, strings, markup, characters outside the
// basic plane.
std::vector<std::u16string> soups(int count) {
    // The tokens cover the kinds of text the rewritten patterns match: number forms with
    // underscores, operators, keywords, words of prose, markup, escapes and characters beyond the
    // basic plane.
    const std::u16string tokens[] = {
        u"0x1F", u"0x_f_F", u"1_000", u"12", u"3.5e-3", u"1.5", u"0b1011", u"0o17", u"0b_1", u"1__2", u"1_", u"0x1.8p3",
        u".5", u"5.", u"1e10", u"1j", u"...", u"..<", u".+.", u"$0", u"$abc", u"`id`", u"func", u"class", u"let",
        u"import", u"struct", u"init?", u"self", u"Type", u"//", u"///", u"/*", u"*/", u"#", u"--", u"\"", u"'",
        u"\"\"\"", u"\\(", u")", u"(", u"{", u"}", u"[", u"]", u"<", u">", u"&&", u"->", u"=>", u"@objc", u"#if",
        u"TODO:", u"I", u"a", u"is", u"it's", u"well-known", u"words", u"This", u"the", u"NSView", u"FooBar",
        u"&amp;", u"<div>", u"</div>", u"#fff", u"#abcdef", u"u+0041", u"#12:30#", u"x", u"\u00e9", u"\u2200",
        u"\U0001F600", u"_", u"-", u"+", u"*", u"?", u"!", u":", u";", u",", u"=", u"==", u"\\", u"r\"x\""};
    const std::u16string separators[] = {u" ", u" ", u"", u"\n", u"\n    ", u"\t"};
    // A fixed seed makes the soups the same on every run, so a failure can be reproduced.
    std::mt19937 random(16);
    // The distribution is inclusive, hence size - 1. size must not be zero.
    auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
    std::vector<std::u16string> result;
    for (int i = 0; i < count; ++i) {
        std::u16string soup;
        // Each soup has 5 to 64 tokens, each followed by a random separator.
        for (std::size_t n = 5 + pick(60); n > 0; --n) {
            soup += tokens[pick(std::size(tokens))] + separators[pick(std::size(separators))];
        }
        result.push_back(soup);
    }
    return result;
}

TEST_F(RegExpRewriteTest, HighlightJSAnswersAsWithoutIt) {
    // Errors come back as text instead of being thrown, so a failure in either context is compared
    // like any other output. ignoreIllegals keeps illegal input from raising errors.
    constexpr std::string_view highlight =
        "(function (code, language) {"
        "  try { return hljs.highlight(code, { language: language, ignoreIllegals: true }).value; }"
        "  catch (error) { return 'failed: ' + error; }"
        "})";
    // Only rewritten runs the rewrite script, and it runs before highlight.js is loaded there, so
    // its changes are in place when highlight.js builds its patterns.
    ScriptContext plain, rewritten;
    rewritten.evaluate(regExpRewriteScript());
    plain.evaluate(highlightJSScript());
    rewritten.evaluate(highlightJSScript());
    JSObjectRef plainHighlight = plain.evaluate(highlight);
    JSObjectRef rewrittenHighlight = rewritten.evaluate(highlight);
    JSObjectRef listLanguages = plain.evaluate("(function () { return hljs.listLanguages().join(' '); })");
    ASSERT_TRUE(plainHighlight && rewrittenHighlight && listLanguages);

    std::vector<std::u16string> languages;
    const std::u16string names = plain.call(listLanguages, {});
    // end is clamped to the length, so the last name (which has no following space) is taken
    // whole. An empty list yields no names.
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t end = std::min(names.find(u' ', start), names.size());
        languages.push_back(names.substr(start, end - start));
        start = end + 1;
    }
    // Guards against an empty or cut-short list, which would let the comparison loop pass without
    // testing anything.
    ASSERT_GT(languages.size(), 30u);
    for (const auto& text : soups(24)) {
        for (const auto& language : languages) {
            const std::u16string expected = plain.call(plainHighlight, {text, language});
            // ASSERT stops at the first difference, so one fault does not flood the output.
            ASSERT_EQ(rewritten.call(rewrittenHighlight, {text, language}), expected)
                << ascii(language) << ": " << ascii(text);
        }
    }
}

}  // namespace
}  // namespace tolvane::highlighting
