/*
 * Checks the small library helpers: taking paths apart, folding and ordering names, making text
 * fit to show, a string list, file existence, error box wording and calls with a time limit.
 * Table-driven tests keep input and expected result side by side and print the input or case name
 * on failure, so a new rule is usually one more row. The tests share no state; each builds its own
 * list, folder or gate. The one shared type is a locale facet, used to check both equality and
 * ordering under unusual case folding.
 */
#include "BlockingCalls.h"
#include "Exceptions.h"
#include "StringList.h"
#include "SysUtils.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

TEST(FileNames, extension_is_taken_from_the_last_dot_of_the_file_name)
{
    // A dot counts only within the last path component: "../Im.ages/d" has no extension although
    // its folder has a dot. A leading dot still starts one, so ".gif" is both the name and the
    // extension, and "name." yields "." rather than an empty string.
    struct Case { const char* path; const char* ext; const char* name; };
    const Case cases[] = {
        {"../Images/a.BMP", ".BMP", "a.BMP"},
        {"../Images/.gif", ".gif", ".gif"},
        {"../Images/archive.tar.png", ".png", "archive.tar.png"},
        {"../Images/d", "", "d"},
        {"../Im.ages/d", "", "d"},
        {"name.", ".", "name."},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
}

TEST(FileNames, lower_case_changes_only_ascii_letters)
{
    EXPECT_EQ(LowerCase(".BmP"), ".bmp");
    EXPECT_EQ(LowerCase("\xC3\x89.GIF"), "\xC3\x89.gif"); // É stays
}

TEST(Text, same_text_ignores_case_and_keeps_invalid_bytes_distinct)
{
    EXPECT_TRUE(SameText(".PNG", ".png"));
    EXPECT_TRUE(SameText(".Gif", ".gIF"));
    EXPECT_FALSE(SameText(".png", ".pn"));
    EXPECT_FALSE(SameText(".png", ".pnj"));
    // Neither FF nor FE can occur in UTF-8. A comparison that first turned both into the same
    // replacement character would call the second pair equal, mixing up two different files.
    EXPECT_TRUE(SameText("\xFF.bmp", "\xFF.BMP"));
    EXPECT_FALSE(SameText("\xFF.bmp", "\xFE.bmp"));
}

namespace {
// Folds as a Turkish locale does: "I" to dotless "ı", "İ" to "i".
class TurkishCase : public std::ctype<wchar_t> {
protected:
    wchar_t do_tolower(wchar_t c) const override
    {
        if (c == L'I')
            return L'\u0131';
        if (c == L'\u0130')
            return L'i';
        return std::ctype<wchar_t>::do_tolower(c);
    }
    // The range form is a separate virtual function, and the base version need not call the
    // single-character override. Without this one, code that folds a whole buffer could get the
    // ordinary folding and miss the Turkish rules.
    const wchar_t* do_tolower(wchar_t* low, const wchar_t* high) const override
    {
        for (; low < high; ++low)
            *low = do_tolower(*low);
        return high;
    }
};
} // namespace

TEST(Text, same_text_matches_ascii_extensions_in_a_turkish_locale)
{
    // The facet inherits its id from std::ctype<wchar_t>, so it replaces that facet in a copy of
    // the classic locale. The locale owns it and deletes it with the last copy, so there is no
    // matching delete here.
    const std::locale turkish(std::locale::classic(), new TurkishCase);
    // Folding each letter through the locale alone would turn "I" into dotless "ı" while "i"
    // stayed, and ".GIF" would no longer match ".gif". ASCII letters therefore have to match by
    // ASCII rules whatever the locale.
    EXPECT_TRUE(SameText(".GIF", ".gif", turkish));
    EXPECT_TRUE(SameText(".ICO", ".ico", turkish));
    EXPECT_TRUE(SameText("\xC4\xB0.png", "i.png", turkish)); // İ folds to i there
    EXPECT_FALSE(SameText("\xC4\xB0.png", "i.png", std::locale::classic()));
}

TEST(Text, file_names_go_in_file_manager_order)
{
    // Each list in order; every pair is compared both ways.
    struct Case {
        const char* name;
        std::vector<std::string> order;
        std::locale locale = std::locale::classic();
    };
    // Where folded text and number values tie, bytes decide: "007", "07" and "7" are all 7, and
    // "0" sorts before "7". By value "a10c1" precedes "a10c02", though plain bytes would reverse
    // them. The twenty-digit run exceeds 64 bits, so digit runs cannot be compared by converting
    // them to an integer.
    const Case cases[] = {
        {"digits by value", {"1.png", "2.png", "10.png", "100.png"}},
        {"digits inside names", {"a2.png", "a10.png", "a10b.png", "a10c1.png", "a10c02.png", "b.png"}},
        {"case folded, alike names by their bytes", {"A.png", "a.png", "B.png", "b1.png", "B2.png", "c.png"}},
        {"leading zeros count as the value, then by bytes", {"007.png", "07.png", "7.png", "8.png"}},
        {"runs longer than any number type", {"99999999999999999999.png", "100000000000000000000.png"}},
        {"a shorter name first", {"x", "x.png", "x1.png", "x_1.png"}},
        {"punctuation and digits by code point", {"-a.png", ".hidden.png", "0.png", "_a.png", "a.png"}},
        {"other letters by code point, bytes that are not UTF-8 last",
         {"z.png", "\xC3\x89t\xC3\xA9.png", "\xC3\xA9t\xC3\xA9.png", "\x80.png", "\xFF.png"}},
        // The locale folds letters beyond ASCII; ASCII letters fold to ASCII in it too.
        {"folded by the locale", {"h.png", "I.png", "i.png", "\xC4\xB0.png", "j.png"},
         std::locale(std::locale::classic(), new TurkishCase)},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < c.order.size(); ++i)
            for (std::size_t j = 0; j < c.order.size(); ++j) {
                // The expected result comes from the positions alone, so a list must be fully
                // sorted and free of duplicates. The comparison must return exactly -1, 0 or 1,
                // and 0 only for a name against itself.
                const int expected = i < j ? -1 : i > j ? 1 : 0;
                EXPECT_EQ(CompareFileNames(c.order[i], c.order[j], c.locale), expected)
                    << c.name << ": " << c.order[i] << " against " << c.order[j];
            }
}

TEST(FileNames, the_folder_part_keeps_its_separator)
{
    EXPECT_EQ(ExtractFilePath("../Images/a.bmp"), "../Images/");
    EXPECT_EQ(ExtractFilePath("/a.bmp"), "/");
    EXPECT_EQ(ExtractFilePath("pics//a.bmp"), "pics//");
    EXPECT_EQ(ExtractFilePath("a.bmp"), "");
}

TEST(Text, display_text_replaces_what_is_not_utf8)
{
    EXPECT_EQ(DisplayText("caf\xC3\xA9.bmp"), "caf\xC3\xA9.bmp");
    // EF BF BD is U+FFFD in UTF-8. Each bad byte gets its own, so the two bytes of the next input
    // give two.
    EXPECT_EQ(DisplayText("bad\xFF.bmp"), "bad\xEF\xBF\xBD.bmp");
    EXPECT_EQ(DisplayText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong form
}

TEST(ShownText, control_characters_neither_act_nor_vanish)
{
    struct Case {
        const char* name;
        std::string text;
        std::string visible;  // in a window
        std::string terminal; // on a terminal
    };
    // In a window a control code becomes its picture at U+2400 plus the code, so 1B becomes
    // U+241B; delete is the exception, at U+2421. A terminal gets one \x escape per byte, so the
    // C1 control gives two there but a single U+FFFD in a window. Literals such as "\x9B" "31m"
    // are split because a hex escape would otherwise swallow the digits after it. The last row
    // holds the code points just outside the escaped ranges.
    const Case cases[] = {
        {"plain text stays", "caf\xC3\xA9 \\.bmp", "caf\xC3\xA9 \\.bmp", "caf\xC3\xA9 \\.bmp"},
        {"escape and bell", "a\x1B]0;x\x07.bmp", "a\xE2\x90\x9B]0;x\xE2\x90\x87.bmp", "a\\x1b]0;x\\x07.bmp"},
        {"carriage return, tab, newline", "\r\t\n", "\xE2\x90\x8D\xE2\x90\x89\xE2\x90\x8A", "\\x0d\\x09\\x0a"},
        {"delete", "x\x7F", "x\xE2\x90\xA1", "x\\x7f"},
        {"C1 control sequence introducer", "\xC2\x9B" "31m", "\xEF\xBF\xBD" "31m", "\\xc2\\x9b" "31m"},
        {"no-break space is not a control", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
        {"bytes that are not UTF-8", "\xFF\x9B", "\xEF\xBF\xBD\xEF\xBF\xBD", "\\xff\\x9b"},
        // Right-to-left override: would read "invoicepmb.png".
        {"a bidirectional override", "invoice\u202Egnp.bmp", "invoice\\u{202E}gnp.bmp", "invoice\\u{202E}gnp.bmp"},
        {"isolates, marks and embeddings", "\u2066\u2069\u200E\u200F\u202A\u061C",
         "\\u{2066}\\u{2069}\\u{200E}\\u{200F}\\u{202A}\\u{061C}",
         "\\u{2066}\\u{2069}\\u{200E}\\u{200F}\\u{202A}\\u{061C}"},
        {"zero-width space and joiner, separators, byte order mark", "a\u200B\u200Db\u2028\u2029\uFEFF",
         "a\\u{200B}\\u{200D}b\\u{2028}\\u{2029}\\u{FEFF}", "a\\u{200B}\\u{200D}b\\u{2028}\\u{2029}\\u{FEFF}"},
        {"word joiner, deprecated formats", "\u2060\u206F", "\\u{2060}\\u{206F}", "\\u{2060}\\u{206F}"},
        {"their neighbours stay", "\u200A\u2010\u205F\u2070\uFEFE",
         "\u200A\u2010\u205F\u2070\uFEFE", "\u200A\u2010\u205F\u2070\uFEFE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleText(c.text), c.visible) << c.name;
        EXPECT_EQ(TerminalText(c.text), c.terminal) << c.name;
    }
}

TEST(StringList, keeps_order_and_deletes_by_position)
{
    TStringList list;
    list.Add("b");
    list.Add("a");
    list.Add("c");
    list.Delete(1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "b");
    EXPECT_EQ(list[1], "c");
    // Two entries remain, so 2 is the first position past the end.
    EXPECT_THROW(list.Delete(2), std::exception);
    EXPECT_THROW((void)list[-1], std::exception);
}

TEST(StringList, deletes_a_run_of_entries)
{
    struct Case {
        int index, count;
        std::vector<std::string> after; // empty with `throws`
        bool throws;
    };
    // An empty run may start at the end, so index 4 with count 0 is accepted. Index 3 with count 2
    // would reach 5 in a list of four and is refused outright, not shortened to fit.
    const Case cases[] = {
        {1, 2, {"a", "d"}, false},
        {0, 4, {}, false},
        {4, 0, {"a", "b", "c", "d"}, false},
        {3, 2, {}, true},
        {-1, 1, {}, true},
        {1, -1, {}, true},
    };
    for (const Case& c : cases) {
        TStringList list;
        for (const char* s : {"a", "b", "c", "d"})
            list.Add(s);
        if (c.throws) {
            EXPECT_THROW(list.Delete(c.index, c.count), std::exception) << c.index << "+" << c.count;
            // A refused deletion removes nothing, not even the entries of the run that do exist.
            EXPECT_EQ(list.Count(), 4);
            continue;
        }
        list.Delete(c.index, c.count);
        std::vector<std::string> after;
        for (int i = 0; i < list.Count(); ++i)
            after.push_back(list[i]);
        EXPECT_EQ(after, c.after) << c.index << "+" << c.count;
    }
}

TEST(FileExistence, follows_links_and_does_not_count_folders)
{
    const TempDir dir;
    const std::string file = dir.Write("a.png", std::string("x"));
    const std::string folder = dir.MakeFolder("b.png");
    ASSERT_EQ(::symlink(file.c_str(), (dir.Path() + "to-file.png").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (dir.Path() + "to-folder.png").c_str()), 0);
    ASSERT_EQ(::symlink((dir.Path() + "gone").c_str(), (dir.Path() + "dangling.png").c_str()), 0);
    // Nothing has this pipe open for writing, so a check that opened it for reading in the
    // ordinary way would block here.
    ASSERT_EQ(::mkfifo((dir.Path() + "pipe.png").c_str(), 0600), 0);
    struct Case { std::string path; bool exists; };
    const Case cases[] = {
        {file, true},
        {dir.Path() + "to-file.png", true},
        {dir.Path() + "pipe.png", true},
        {"/dev/null", true},
        {folder, false},
        {dir.Path() + "to-folder.png", false},
        {dir.Path() + "dangling.png", false},
        {dir.Path() + "missing.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST(ErrorBox, a_period_ends_every_message_once)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The closing mark may take several bytes, as "。" and "…" do, so looking at the last byte is
    // not enough. A colon counts as an ending, a closing quote does not, and an empty message
    // becomes a lone period.
    const Case cases[] = {
        {"a.bmp: bad BMP: the file ends early", "a.bmp: bad BMP: the file ends early."},
        {"Done.", "Done."},
        {"Really?", "Really?"},
        {"Stop!", "Stop!"},
        {"読めません。", "読めません。"},
        {"Wait…", "Wait…"},
        {"", "."},
        {"the path was not found:", "the path was not found:"},
        {"ends with a quote 'a.bmp'", "ends with a quote 'a.bmp'."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(BlockingCalls, a_call_not_done_in_time_is_left_to_its_thread_and_the_next_has_a_new_one)
{
    using namespace std::chrono_literals;
    // A call that returns only once the test lets it, as a stat on a file
    // system that does not answer.
    struct Gate {
        // Guards both flags. The one condition variable serves both directions: the test announces
        // open, the call announces returned.
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool returned = false;
    };
    // Shared because the call outlives the wait for it: its lambda holds a copy, which keeps the
    // mutex and condition variable alive for the thread still using them.
    const auto gate = std::make_shared<Gate>();
    BlockingCalls calls;
    EXPECT_EQ(calls.AnswerWithin([] { return 7; }, 20s), 7);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(calls.AnswerWithin(
                  [gate] {
                      std::unique_lock lock(gate->mutex);
                      gate->changed.wait(lock, [&] { return gate->open; });
                      gate->returned = true;
                      gate->changed.notify_all();
                      return 1;
                  },
                  50ms),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The next call is answered on another thread while that one waits.
    EXPECT_EQ(calls.AnswerWithin([] { return 8; }, 20s), 8);
    // A second call after the timeout shows that the replacement thread goes on answering.
    EXPECT_EQ(calls.AnswerWithin([] { return 9; }, 20s), 9);
    // Held from here on, so the flag is read and the gate opened under the lock. The waiting call
    // can go on only when wait_for below releases the mutex, so its notification cannot come
    // before the test is waiting for it.
    std::unique_lock lock(gate->mutex);
    EXPECT_FALSE(gate->returned);
    gate->open = true;
    gate->changed.notify_all();
    // The call left behind runs to its end on its own.
    EXPECT_TRUE(gate->changed.wait_for(lock, 20s, [&] { return gate->returned; }));
}
