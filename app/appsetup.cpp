#include "appsetup.h"

#include "icons.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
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
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(MakeIcon(IconKind::Logo, size).pixmap(size));
    return icon;
}

} // namespace quorin
