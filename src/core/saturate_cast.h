#pragma once
// Float to integer conversion without undefined behaviour: NaN becomes 0 and values
// outside the target range clamp to its limits (truncating toward zero otherwise).
#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

namespace nv::core {

template <std::integral To, typename From>
constexpr To saturate_cast(From v) {
    if constexpr (std::is_floating_point_v<From>) {
        if (std::isnan(v)) return 0;
        constexpr long double lo = static_cast<long double>(std::numeric_limits<To>::min());
        constexpr long double hi = static_cast<long double>(std::numeric_limits<To>::max());
        const long double x = static_cast<long double>(v);
        if (x <= lo) return std::numeric_limits<To>::min();
        if (x >= hi) return std::numeric_limits<To>::max();
        return static_cast<To>(x);
    } else {
        if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
        if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
        return static_cast<To>(v);
    }
}

}  // namespace nv::core
