#pragma once
// The stream the client's own lines go to: standard error until the library output is sent to
// its log, then the terminal that standard error was. Libraries keep writing to stderr (the C
// stream and descriptor 2 alike), and so reach the log.

#include <cstdio>

namespace vexa::app {

std::FILE* terminal();
void set_terminal(std::FILE* stream);

}  // namespace vexa::app
