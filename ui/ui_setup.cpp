#include "ui_setup.h"

#include <QFont>
#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <utility>

#include "tinted_icon_provider.h"

// The module's C++ types (ImageItem) register from this generated function's object file; the
// static library would drop that file, since nothing else refers to it.
void qml_register_types_Nembra_Ui();

namespace nv::ui {
namespace {

// Every request the QML engine would make (remote QML, images in rich text) ends in an error:
// windows show outside text, and none of it may make the program reach out.
class OfflineAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest&, QIODevice*) override {
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl(QStringLiteral("refused:"))), nullptr);
    }
};

class OfflineFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override { return new OfflineAccessManager(parent); }
};

void add_font(const QString& resource, const QString& name) {
    const int id = QFontDatabase::addApplicationFont(resource);
    if (id < 0) return;
    const auto families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty() && families.first() != name) QFont::insertSubstitution(name, families.first());
}

}  // namespace

void register_fonts() {
    static const bool done = [] {
        add_font(QStringLiteral(":/nv/fonts/7-segment.ttf"), QStringLiteral("7-Segment"));
        add_font(QStringLiteral(":/nv/fonts/d-din-exp.ttf"), QStringLiteral("D-DIN Exp"));
        return true;
    }();
    (void)done;
}

void set_render_environment() {
    for (const auto& [name, value] : {std::pair{"QSG_RENDER_LOOP", "basic"}, std::pair{"QSG_NO_DEPTH_BUFFER", "1"},
                                      std::pair{"QSG_NO_STENCIL_BUFFER", "1"}})
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

void prepare_engine(QQmlEngine& engine) {
    [[maybe_unused]] static void (*volatile const keep_types)() = &qml_register_types_Nembra_Ui;
    register_fonts();
    if (!engine.imageProvider(QString::fromLatin1(TintedIconProvider::kId)))
        engine.addImageProvider(QString::fromLatin1(TintedIconProvider::kId), new TintedIconProvider);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    static OfflineFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

}  // namespace nv::ui
