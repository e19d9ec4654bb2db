#pragma once
// Whole files the client reads (its script, the installation settings) and writes (the screen
// dump).

#include <string>

namespace vexa::app {

// False when the file cannot be read.
bool read_file_text(const std::string& path, std::string& text);

// Written to a new file of its own beside it, readable by the user only, and renamed over it, so a
// reader never sees half of it and the result is never readable by others, whatever the umask.
bool replace_file_text(const std::string& path, const std::string& text);

}  // namespace vexa::app
