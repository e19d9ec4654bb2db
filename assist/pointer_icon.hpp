#pragma once
// The pointer icon's two sizes, the same on both sides (in the pointer layers' inner units).

namespace vexa::pointer_icon {

inline constexpr double large = 145;
inline constexpr double small = large / 2;

}  // namespace vexa::pointer_icon
