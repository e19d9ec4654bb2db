#include "link/media_uri.hpp"

#include <fmt/format.h>

namespace vexa {

std::string media_uri(std::string_view scheme, std::string_view host, int port,
                      std::string_view application) {
  return fmt::format("{}://{}:{}/{}", scheme, host, port, application);
}

}  // namespace vexa
