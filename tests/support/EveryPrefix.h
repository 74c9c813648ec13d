#pragma once
// The truncation check every reader's fixtures go through.

#include "Encode.h"

#include <functional>
#include <string>

// Runs `read` on every proper prefix of `file` (the empty one included):
// each must either return or throw Exception; anything else fails the test,
// and the sanitizer builds catch reads out of bounds. Returns how many
// prefixes were read without an error.
int ReadEveryPrefix(const Bytes& file, const std::string& label, const std::function<void(const Bytes&)>& read);
