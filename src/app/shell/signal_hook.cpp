#include "app/shell/signal_hook.h"

#include <QEvent>
#include <QMetaMethod>

namespace nv::shell {
namespace {

class SignalHook final : public QObject {
public:
    SignalHook(QObject* sender, QMetaMethod signal, SignalFunction function)
        : QObject(sender), signal_(signal), function_(std::move(function)) {}

    int qt_metacall(QMetaObject::Call call, int id, void** args) override {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id == 0) {
            QVariantList values;
            for (int i = 0; i < signal_.parameterCount(); ++i)
                values.append(QVariant(signal_.parameterMetaType(i), args[i + 1]));
            if (function_) function_(values);
        }
        return id - 1;
    }

private:
    QMetaMethod signal_;
    SignalFunction function_;
};

class CloseFilter final : public QObject {
public:
    CloseFilter(QObject* window, std::function<void()> function) : QObject(window), function_(std::move(function)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Close && function_) function_();
        return false;
    }

private:
    std::function<void()> function_;
};

}  // namespace

void on_close_request(QObject* window, std::function<void()> function) {
    if (!window) return;
    window->installEventFilter(new CloseFilter(window, std::move(function)));
}

bool on_signal(QObject* sender, const char* name, SignalFunction function) {
    if (!sender) return false;
    const QMetaObject* meta = sender->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || method.name() != name) continue;
        auto* hook = new SignalHook(sender, method, std::move(function));
        QMetaObject::connect(sender, i, hook, QObject::staticMetaObject.methodCount(), Qt::DirectConnection);
        return true;
    }
    return false;
}

}  // namespace nv::shell
