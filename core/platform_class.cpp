#include "core/platform_class.hpp"

namespace vexa {

namespace {
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
}  // namespace

std::string classify_os(std::string_view description, bool desktop) {
  if (contains(description, "iPhone")) return "iOS";
  if (contains(description, "iPad")) return "iOS";
  // Phones describe themselves as "Linux"; so does a desktop, which must not get the phone
  // codec lists and text sizes.
  if (contains(description, "Linux")) return desktop ? "PC" : "Android";
  return "PC";
}

std::string classify_power(std::string_view description) {
  static constexpr std::pair<std::string_view, std::string_view> models[] = {
      {"iPhone3", "LOW"}, {"iPhone4", "LOW"}, {"iPhone2", "LOW"}, {"iPhone5", "HIGHT"},
      {"iPod1", "LOW"},   {"iPod2", "LOW"},   {"iPod3", "LOW"},   {"iPod4", "LOW"},
      {"iPod5", "HIGHT"}, {"iPad1", "LOW"},   {"iPad2", "LOW"},   {"iPad3", "HIGHT"},
  };
  for (auto [model, power] : models) {
    if (contains(description, model)) return std::string(power);
  }
  return "HIGHT";
}

}  // namespace vexa
