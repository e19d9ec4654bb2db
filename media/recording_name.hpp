#pragma once
// File names of a local recording: the broadcast's title and its start time, so that a folder of
// recordings sorts by title, then by time. The title comes from the web service: only a plain
// file name is made of it, never a path.

#include <ctime>
#include <string>
#include <string_view>

namespace vexa::media {

// "TITLE_YYYYMMDD-HHMMSS" in local time. Path separators, control characters and the
// characters other file systems refuse become "_", invalid UTF-8 too; no leading dot; at most
// max_title_bytes of the title (cut between characters); an empty title is "broadcast".
std::string recording_base_name(std::string_view title, const std::tm& local_start);

inline constexpr std::size_t max_title_bytes = 120;

}  // namespace vexa::media
