#include "zonewrightres.h"

#include <QFile>

// The resources sit in a static library, so they are registered by hand before first use.
static void InitResources() {
    Q_INIT_RESOURCE(zonewright);
}

namespace zw {

QIcon LoadIconResource(int id) {
    static const bool registered = (InitResources(), true);
    Q_UNUSED(registered);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(":/icon/%1/%2.png").arg(id).arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

QString LoadStringResource(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("关于 Zonewright(&A)...");
    default:
        return QString();
    }
}

} // namespace zw
