#pragma once
// A handle that does not keep its window alive and yields it only on the thread that made the
// handle (the UI thread) and only while the window exists.
#include <QPointer>
#include <QThread>

namespace nv::shell {

template <typename T>
class Weak {
public:
    Weak() = default;
    explicit Weak(T* object) : object_(object), thread_(QThread::currentThread()) {}

    T* get() const { return QThread::currentThread() == thread_ ? object_.data() : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<T> object_;
    QThread* thread_ = nullptr;
};

}  // namespace nv::shell
