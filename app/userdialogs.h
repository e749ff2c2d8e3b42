#pragma once

#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace quorin {

// Where a save dialog starts: the folder it shows and the file name it proposes.
struct SaveStart {
    QString folder;
    QString fileName;
};

// Message boxes, file dialogs and opening an address in the browser. The window shows
// every one of them without blocking: an answer arrives through its callback. Tests
// replace this with answers queued in advance.
class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    // Information icon, OK button.
    virtual void information(QWidget *owner, const QString &title, const QString &text,
                             std::function<void()> closed = {}) = 0;
    // An error that the program could not handle (critical icon, OK button).
    virtual void error(QWidget *owner, const QString &title, const QString &text,
                       std::function<void()> closed = {}) = 0;
    // Question icon, Yes and No; anything but Yes answers false.
    virtual void question(QWidget *owner, const QString &title, const QString &text,
                          std::function<void(bool yes)> answered) = 0;
    // An empty name means the dialog was cancelled.
    virtual void saveFileName(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                              std::function<void(const QString &path)> chosen) = 0;
    virtual void openFileName(QWidget *owner, const QString &filter,
                              std::function<void(const QString &path)> chosen) = 0;
    virtual void openUrl(const QString &url) = 0;
    // saveFileName starting in `start`'s folder with its file name proposed.
    virtual void saveFileNameFrom(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                                  const SaveStart &start, std::function<void(const QString &path)> chosen)
    {
        (void)start;
        saveFileName(owner, filter, defaultSuffix, std::move(chosen));
    }
};

// The real thing: window-modal boxes and dialogs opened with open(), the system's browser.
class SystemDialogs : public UserDialogs
{
public:
    void information(QWidget *owner, const QString &title, const QString &text,
                     std::function<void()> closed = {}) override;
    void error(QWidget *owner, const QString &title, const QString &text,
               std::function<void()> closed = {}) override;
    void question(QWidget *owner, const QString &title, const QString &text,
                  std::function<void(bool yes)> answered) override;
    void saveFileName(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                      std::function<void(const QString &path)> chosen) override;
    void openFileName(QWidget *owner, const QString &filter,
                      std::function<void(const QString &path)> chosen) override;
    void openUrl(const QString &url) override;
    void saveFileNameFrom(QWidget *owner, const QString &filter, const QString &defaultSuffix, const SaveStart &start,
                          std::function<void(const QString &path)> chosen) override;

private:
    QFileDialog *newSaveDialog(QWidget *owner, const QString &filter, const QString &defaultSuffix,
                               std::function<void(const QString &path)> chosen);
};

// The file dialog behind saveFileName and openFileName, not yet shown. It tells the
// files it lists apart by their names and never opens one.
QFileDialog *NewFileDialog(QWidget *owner, const QString &filter);

// "Name (*.ext)|*.ext" filters as the program writes them, in Qt's form.
QString QtFileFilter(const QString &filter);

} // namespace quorin
