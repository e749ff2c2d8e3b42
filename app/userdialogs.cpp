#include "userdialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace quorin {
namespace {

void showBox(QWidget *owner, QMessageBox::Icon icon, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons, std::function<void(bool)> done)
{
    auto *box = new QMessageBox(icon, title, text, buttons, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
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

} // namespace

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
    auto *dialog = new QFileDialog(owner, QString(), QString(), QtFileFilter(filter));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(defaultSuffix);
    // Replacing an existing file is what every export does, without a question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void SystemDialogs::openFileName(QWidget *owner, const QString &filter, std::function<void(const QString &)> chosen)
{
    auto *dialog = new QFileDialog(owner, QString(), QString(), QtFileFilter(filter));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
