#pragma once
// Whole files the client reads (its script, the installation settings) and writes (the screen
// dump).

#include <string>

namespace vexa::app {

// False when the file cannot be read.
bool read_file_text(const std::string& path, std::string& text);

// Written beside the file and renamed over it, so a reader never sees half of it.
bool replace_file_text(const std::string& path, const std::string& text);

}  // namespace vexa::app
