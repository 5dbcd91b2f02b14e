#pragma once

#include <type_traits>

namespace nv::controller {
// Equal, with NaN equal to NaN: a value that stays NaN is no change to announce.
template <typename T>
bool same_value(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>)
        return a == b || (a != a && b != b);
    else
        return a == b;
}
}  // namespace nv::controller

// Getter and change-checked setter of a notifying Qt property backed by member `name_`; the class
// declares the `nameChanged` signal itself (moc must see it).
#define NV_NOTIFY_VALUE(type, name)                           \
    const type& name() const { return name##_; }              \
    void set_##name(const type& v) {                          \
        if (::nv::controller::same_value(name##_, v)) return; \
        name##_ = v;                                          \
        emit name##Changed();                                 \
    }
