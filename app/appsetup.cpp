#include "appsetup.h"

#include "icons.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QSvgRenderer>
#include <QTranslator>

namespace quorin {

void SetUpApplication(QApplication &app)
{
    QApplication::setOrganizationName(QStringLiteral("Veltrun"));
    QApplication::setApplicationName(QStringLiteral("QuorinWEB"));
    QApplication::setApplicationVersion(QStringLiteral(QUORIN_VERSION));
    // No display name: Qt would append it to every dialog's caption, and captions are
    // exactly the dialogs' own.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    QApplication::setFont(font);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto *qtTexts = new QTranslator(&app);
    if (qtTexts->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
    QApplication::setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon()
{
    QSvgRenderer drawing(QStringLiteral(":/icons/quorin-web.svg"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        if (!drawing.isValid()) {
            icon.addPixmap(MakeIcon(IconKind::Logo, size).pixmap(size));
            continue;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        drawing.render(&p);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace quorin
