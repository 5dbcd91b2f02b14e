#pragma once

// Getter and change-checked setter of a notifying Qt property backed by member `name_`; the class
// declares the `nameChanged` signal itself (moc must see it).
#define NV_NOTIFY_VALUE(type, name)                \
    const type& name() const { return name##_; }   \
    void set_##name(const type& v) {               \
        if (name##_ == v) return;                  \
        name##_ = v;                               \
        emit name##Changed();                      \
    }
