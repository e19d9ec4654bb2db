#pragma once
// Names of the media server: a URI is scheme "://" host ":" port "/" application.

#include <string>
#include <string_view>

namespace vexa {

std::string media_uri(std::string_view scheme, std::string_view host, int port,
                      std::string_view application);

}  // namespace vexa
