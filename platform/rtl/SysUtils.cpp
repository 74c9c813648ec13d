#include "SysUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>

std::string ExtractFileName(std::string_view path)
{
    const auto slash = path.find_last_of(PathDelim);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path)
{
    const auto slash = path.find_last_of(PathDelim);
    return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path)
{
    const std::string name = ExtractFileName(path);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string LowerCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; nullopt (and one byte consumed) when
// the bytes there are not a well-formed, shortest-form sequence.
std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    if (s.size() - i < static_cast<std::size_t>(length)) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

const std::locale& UserLocale()
{
    // The user's locale, read from the environment once; the classic one when
    // the environment names a locale this machine does not have.
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

} // namespace

bool SameText(std::string_view a, std::string_view b)
{
    return SameText(a, b, UserLocale());
}

bool SameText(std::string_view a, std::string_view b, const std::locale& locale)
{
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t i0 = i;
        const std::size_t j0 = j;
        const auto ca = DecodeUtf8(a, i);
        const auto cb = DecodeUtf8(b, j);
        if (ca && cb) {
            // ASCII letters fold to ASCII whatever the locale: in a Turkish
            // locale "I" lower-cases to a dotless i, and ".GIF" would no
            // longer match ".gif". Other letters fold by the user's locale.
            const auto fold = [&](char32_t c) {
                if (c < 0x80)
                    return static_cast<wchar_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                return ctype.tolower(static_cast<wchar_t>(c));
            };
            if (fold(*ca) != fold(*cb))
                return false;
        } else if (ca || cb || a[i0] != b[j0]) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

int CompareFileNames(std::string_view a, std::string_view b)
{
    return CompareFileNames(a, b, UserLocale());
}

int CompareFileNames(std::string_view a, std::string_view b, const std::locale& locale)
{
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // A character as it is compared: folded as SameText folds it; a byte
    // that is not UTF-8 above every code point.
    const auto key = [&](std::string_view s, std::size_t& i) -> std::uint32_t {
        const std::size_t start = i;
        const auto cp = DecodeUtf8(s, i);
        if (!cp)
            return 0x110000u + static_cast<unsigned char>(s[start]);
        if (*cp < 0x80)
            return *cp >= 'A' && *cp <= 'Z' ? *cp - 'A' + 'a' : *cp;
        return static_cast<std::uint32_t>(ctype.tolower(static_cast<wchar_t>(*cp)));
    };
    // A run of digits from `i`, without its leading zeros.
    const auto number = [&](std::string_view s, std::size_t& i) {
        std::size_t end = i;
        while (end < s.size() && isDigit(s[end]))
            ++end;
        std::string_view run = s.substr(i, end - i);
        i = end;
        run.remove_prefix(std::min(run.find_first_not_of('0'), run.size()));
        return run;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::string_view x = number(a, i);
            const std::string_view y = number(b, j);
            // Without leading zeros, the longer run is the larger number.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        const std::uint32_t x = key(a, i);
        const std::uint32_t y = key(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string DisplayText(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        const auto cp = DecodeUtf8(path, i);
        AppendUtf8(out, cp ? *cp : U'\uFFFD');
    }
    return out;
}

namespace {

bool IsControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Characters that show nothing of their own or reorder the text around them:
// the bidirectional marks, embeddings, overrides and isolates, the zero-width
// spaces and joiners, the line and paragraph separators, the other invisible
// format characters of U+2060 to U+206F and the byte order mark. A name
// "invoice", U+202E, "gnp.bmp" would otherwise read "invoicepmb.png".
bool IsInvisible(char32_t cp)
{
    return cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// \u{202E}: the code point in hexadecimal, at least four digits.
void AppendEscape(std::string& out, char32_t cp)
{
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(cp));
    out += escape;
}

} // namespace

std::string VisibleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = DecodeUtf8(text, i).value_or(U'\uFFFD');
        if (cp < 0x20)
            AppendUtf8(out, U'\u2400' + cp);
        else if (cp == 0x7F)
            AppendUtf8(out, U'\u2421');
        else if (IsInvisible(cp))
            AppendEscape(out, cp);
        else
            AppendUtf8(out, IsControl(cp) ? U'\uFFFD' : cp);
    }
    return out;
}

std::string TerminalText(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const auto cp = DecodeUtf8(text, i);
        if (cp && IsInvisible(*cp)) {
            AppendEscape(out, *cp);
            continue;
        }
        if (cp && !IsControl(*cp)) {
            out.append(text.substr(start, i - start));
            continue;
        }
        for (std::size_t k = start; k < i; ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::uint64_t MemAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kib = 0;
        if (fields >> name >> kib && name == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}
