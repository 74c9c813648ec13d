#pragma once
// How a step that may refuse its file is checked: it returns or throws an
// Exception, nothing else; and the truncation check every reader's fixtures
// go through.

#include "Encode.h"

#include <functional>
#include <optional>
#include <string>

// The message `step` throws its Exception with, or nothing when it does not
// fail. Any other failure fails the test, naming `label`, and gives an empty
// message.
std::optional<std::string> FailureOf(const std::function<void()>& step, const std::string& label);

// Runs `read` on every proper prefix of `file` (the empty one included):
// each must either return or throw Exception; anything else fails the test,
// and the sanitizer builds catch reads out of bounds. Returns how many
// prefixes were read without an error.
int ReadEveryPrefix(const Bytes& file, const std::string& label, const std::function<void(const Bytes&)>& read);
