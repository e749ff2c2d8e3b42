#include "userdialogs.h"

#include "icons.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace quorin {
namespace {

void showBox(QWidget *owner, QMessageBox::Icon icon, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons, std::function<void(bool)> done)
{
    auto *box = new QMessageBox(icon, title, text, buttons, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The program's own pictures, drawn for the screen's pixel ratio, in place of the
    // style's bitmaps, which a scaled screen blurs.
    // At the size of the style's own picture.
    const QSize styled = box->iconPixmap().deviceIndependentSize().toSize();
    const int iconSize = styled.isEmpty() ? 32 : styled.height();
    const IconKind kind = icon == QMessageBox::Question ? IconKind::Question
                          : icon == QMessageBox::Critical ? IconKind::Critical
                                                          : IconKind::Info;
    box->setIconPixmap(MakeIcon(kind, iconSize).pixmap(QSize(iconSize, iconSize), box->devicePixelRatio()));
    const std::pair<QMessageBox::StandardButton, IconKind> buttonIcons[] = {
        {QMessageBox::Yes, IconKind::Yes}, {QMessageBox::No, IconKind::No}, {QMessageBox::Ok, IconKind::Ok}};
    for (const auto &[which, picture] : buttonIcons)
        if (QAbstractButton *b = box->button(which))
            b->setIcon(MakeIcon(picture, 16));
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    if (buttons & QMessageBox::No)
        box->setDefaultButton(QMessageBox::No);
    QObject::connect(box, &QMessageBox::finished, box, [box, done = std::move(done)](int) {
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        if (done)
            done(yes);
    });
    box->open();
}

// Icons and types of the listed files by their names alone. Qt's own provider reads a
// file whose name says nothing (the working database "quorin.web") to learn its type,
// and closing that descriptor drops every lock SQLite holds on the file in this
// process: another program could then take the database's log away from the window.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(info);
        const QIcon themed = QIcon::fromTheme(mimeType(info).iconName());
        return themed.isNull() ? QFileIconProvider::icon(QAbstractFileIconProvider::File) : themed;
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info);
        return mimeType(info).comment();
    }

private:
    static QMimeType mimeType(const QFileInfo &info)
    {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }
};

} // namespace

QFileDialog *NewFileDialog(QWidget *owner, const QString &filter)
{
    static NameOnlyIconProvider icons;
    auto *dialog = new QFileDialog(owner, QString(), QString(), QtFileFilter(filter));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A desktop's own dialog, shown inside this process, reads files for their types
    // as well; Qt's dialog lists them by name.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setIconProvider(&icons);
    return dialog;
}

QString QtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i];
        out << (name.contains(parts[i + 1]) ? name : name + QStringLiteral(" (") + parts[i + 1] + u')');
    }
    return out.join(QStringLiteral(";;"));
}

void SystemDialogs::information(QWidget *owner, const QString &title, const QString &text, std::function<void()> closed)
{
    showBox(owner, QMessageBox::Information, title, text, QMessageBox::Ok,
            [closed = std::move(closed)](bool) { if (closed) closed(); });
}

void SystemDialogs::error(QWidget *owner, const QString &title, const QString &text, std::function<void()> closed)
{
    showBox(owner, QMessageBox::Critical, title, text, QMessageBox::Ok,
            [closed = std::move(closed)](bool) { if (closed) closed(); });
}

void SystemDialogs::question(QWidget *owner, const QString &title, const QString &text, std::function<void(bool)> answered)
{
    showBox(owner, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, std::move(answered));
}

void SystemDialogs::saveFileName(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                                 std::function<void(const QString &)> chosen)
{
    newSaveDialog(owner, filter, defaultSuffix, std::move(chosen))->open();
}

void SystemDialogs::saveFileNameFrom(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                                     const SaveStart &start, std::function<void(const QString &)> chosen)
{
    QFileDialog *dialog = newSaveDialog(owner, filter, defaultSuffix, std::move(chosen));
    if (!start.folder.isEmpty())
        dialog->setDirectory(start.folder);
    if (!start.fileName.isEmpty())
        dialog->selectFile(start.fileName);
    dialog->open();
}

QFileDialog *SystemDialogs::newSaveDialog(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                                          std::function<void(const QString &)> chosen)
{
    QFileDialog *dialog = NewFileDialog(owner, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(defaultSuffix);
    // Replacing an existing file is what every export does, without a question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    return dialog;
}

void SystemDialogs::openFileName(QWidget *owner, const QString &filter, std::function<void(const QString &)> chosen)
{
    QFileDialog *dialog = NewFileDialog(owner, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void SystemDialogs::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

} // namespace quorin
