#pragma once
// File-name helpers, the existence test and text comparison. Paths are byte
// strings: nothing here assumes they are valid UTF-8, except DisplayText and
// its two kin, which make them so for showing.

#include <cstdint>
#include <locale>
#include <string>
#include <string_view>

inline constexpr char PathDelim = '/';

// The file-name part: everything after the last path separator.
std::string ExtractFileName(std::string_view path);

// The folder part: everything up to and including the last path separator;
// empty when the path has none.
std::string ExtractFilePath(std::string_view path);

// The file name's text from its last dot onward, the dot included; empty
// when the file name has no dot.
std::string ExtractFileExt(std::string_view path);

// Lower-cases the letters A to Z and nothing else.
std::string LowerCase(std::string_view s);

// Case-insensitive comparison in the user's locale (for names that are valid
// UTF-8; other bytes compare as they stand).
bool SameText(std::string_view a, std::string_view b);
// The same in a given locale.
bool SameText(std::string_view a, std::string_view b, const std::locale& locale);

// Orders file names as a file manager lists them, in the user's locale:
// negative when `a` goes before `b`, positive after, 0 only for equal names.
// The names are compared from the start, a piece at a time: where both hold
// a run of the digits 0 to 9, the two runs by their value (2 before 10, and
// 007 as 7); anywhere else one character against the other, by its code
// point once ASCII letters are lower-cased and other letters folded to lower
// case by the locale. A byte that is not part of UTF-8 goes after every
// character, lower bytes first. Names that are alike by this rule ("A.png"
// and "a.png", "7.png" and "007.png") go in the order of their bytes.
int CompareFileNames(std::string_view a, std::string_view b);
// The same in a given locale.
int CompareFileNames(std::string_view a, std::string_view b, const std::locale& locale);

// True when something other than a folder exists at the path, following
// symbolic links. Devices and FIFOs count as files: they are listed like any
// other name, and reading them is refused with a message instead of dropping
// them silently.
bool FileExists(const std::string& path);

// The path as valid UTF-8 for display: every byte sequence that is not UTF-8
// becomes U+FFFD.
std::string DisplayText(std::string_view path);

// DisplayText for a window: control characters become visible symbols, C0
// and DEL their pictures (U+2400 to U+241F, U+2421), C1 U+FFFD, and the
// characters that show nothing or reorder the text (bidirectional controls,
// zero-width characters, line and paragraph separators, the byte order mark)
// are written out as \u{202E}, so that a file name shows every character it
// holds and none of them acts.
std::string VisibleText(std::string_view text);

// The text for a terminal: every control character (C0, DEL, C1) and every
// byte that is not UTF-8 written as \xNN, one escape per byte, and the
// characters VisibleText writes out as \u{202E} written so too, so that a
// file name cannot retitle, recolour, reorder or rewrite the user's terminal.
std::string TerminalText(std::string_view text);

// MemAvailable of /proc/meminfo: the memory this system can give without
// swapping, in bytes; 0 when it cannot be read.
std::uint64_t MemAvailable();
