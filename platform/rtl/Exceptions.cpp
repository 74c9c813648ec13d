/*
 * Compares the message's last bytes with whole marks, since the full-width ones take several
 * bytes.
 */
#include "Exceptions.h"

std::string ErrorBoxText(const std::string& message)
{
    static const char* const endings[] = {".", "!", "?", ":", ";", "\u3002", "\uFF01", "\uFF1F", "\u2026"};
    for (const char* end : endings)
        if (message.ends_with(end))
            return message;
    return message + ".";
}
