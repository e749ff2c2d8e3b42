/*
 * Lets the user choose the working database, a local file or a PostgreSQL server, and stores a
 * server choice only after a connection to it has succeeded. showDialog() fills the fields,
 * Button1Click() tries the server on a separate thread, tried() receives the outcome on the main
 * thread and saves the password, and keep() writes the settings and reports the choice. Each try
 * has a number in m_attempt, and answers carrying an older number are dropped. During a try the
 * password typed replaces the one in m_passwords, and putBack() restores it after a failure or a
 * cancel.
 */
#include "databasedialog.h"

#include "serverpasswords.h"
#include "userdialogs.h"
#include "viewkit.h"

#include "common/secrets.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

const QString kConnecting = u"Подключение к серверу…"_s;
const QString kSaving = u"Пароль сохраняется в связке ключей…"_s;
const QString kNoDatabase = u"Укажите имя базы данных на сервере."_s;

QLineEdit *Edit(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

DatabaseDialog::DatabaseDialog(QSettings *settings, UserDialogs *dialogs, ServerPasswords *passwords, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_dialogs(dialogs)
    , m_passwords(passwords)
{
    setObjectName(u"DatabaseDialog"_s);
    setWindowTitle(u"Рабочая база данных"_s);
    setWindowModality(Qt::WindowModal);

    auto *group = new QGroupBox(u"Где хранятся сайты и собранные данные"_s, this);
    FileChoice = new QRadioButton(u"Файл на этом компьютере"_s, group);
    FileChoice->setObjectName(u"FileChoice"_s);
    FilePath = new ElidedLabel(group);
    FilePath->setObjectName(u"FilePath"_s);
    FilePath->setForegroundRole(QPalette::PlaceholderText);
    QString noFolder;
    static_cast<ElidedLabel *>(FilePath)->setFullText(QDir::toNativeSeparators(DefaultDatabasePath(&noFolder)));
    ServerChoice = new QRadioButton(u"База на сервере PostgreSQL"_s, group);
    ServerChoice->setObjectName(u"ServerChoice"_s);

    ServerHost = Edit(u"ServerHost"_s, u"имя, адрес или папка сокета"_s, group);
    ServerPort = new QSpinBox(group);
    ServerPort->setObjectName(u"ServerPort"_s);
    ServerPort->setRange(1, 65535);
    ServerPort->setValue(DatabaseChoice::kDefaultPort);
    ServerDatabase = Edit(u"ServerDatabase"_s, QString(), group);
    ServerUser = Edit(u"ServerUser"_s, u"как в системе"_s, group);
    ServerPassword = Edit(u"ServerPassword"_s, u"не нужен"_s, group);
    ServerPassword->setEchoMode(QLineEdit::Password);
    auto *note = new QLabel(u"Пароль хранится в связке ключей рабочего стола, не в файле настроек."_s, group);
    note->setObjectName(u"PasswordNote"_s);
    note->setWordWrap(true);

    // The file's path and the server's fields stand under their choice.
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 8;
    auto *fields = new QGridLayout;
    fields->setContentsMargins(indent, 0, 0, 0);
    // Adds one labelled field. The host row is built by hand because it holds two fields, each
    // with its own label.
    const auto row = [&](int at, const QString &text, QWidget *field) {
        auto *label = new QLabel(text, group);
        label->setBuddy(field);
        fields->addWidget(label, at, 0);
        fields->addWidget(field, at, 1);
        return label;
    };
    auto *hostRow = new QHBoxLayout;
    hostRow->addWidget(ServerHost, 1);
    auto *portLabel = new QLabel(u"Порт:"_s, group);
    portLabel->setBuddy(ServerPort);
    hostRow->addWidget(portLabel);
    hostRow->addWidget(ServerPort);
    auto *hostLabel = new QLabel(u"Сервер:"_s, group);
    hostLabel->setBuddy(ServerHost);
    fields->addWidget(hostLabel, 0, 0);
    fields->addLayout(hostRow, 0, 1);
    row(1, u"База данных:"_s, ServerDatabase);
    row(2, u"Пользователь:"_s, ServerUser);
    row(3, u"Пароль:"_s, ServerPassword);
    fields->addWidget(note, 4, 1);
    fields->setColumnStretch(1, 1);
    ServerHost->setMinimumWidth(220);

    auto *path = new QHBoxLayout;
    path->setContentsMargins(indent, 0, 0, 0);
    path->addWidget(FilePath, 1);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(FileChoice);
    layout->addLayout(path);
    layout->addSpacing(6);
    layout->addWidget(ServerChoice);
    layout->addLayout(fields);

    DatabaseState = new QLabel(this);
    DatabaseState->setObjectName(u"DatabaseState"_s);
    // The state line keeps its place and the height of one line even when it has no text, so the
    // dialog, whose size follows its contents, does not jump as messages come and go.
    QSizePolicy keep = DatabaseState->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    DatabaseState->setSizePolicy(keep);
    DatabaseState->setMinimumHeight(DatabaseState->fontMetrics().height());

    Button1 = PushButton(u"Button1"_s, u"OK"_s, this);
    Button2 = PushButton(u"Button2"_s, u"Отмена"_s, this);
    // Buttons in a dialog are auto-default, so Enter would press Cancel while it has the focus.
    // With that off, Enter stays with OK.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    Button1->setDefault(true);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();

    auto *left = new QVBoxLayout;
    left->addWidget(group);
    left->addWidget(DatabaseState);
    auto *outer = new QHBoxLayout(this);
    outer->addLayout(left);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Switching the choice toggles both buttons, so updateControls() runs twice; it only derives
    // the controls from the current state, so that does no harm.
    for (QRadioButton *choice : {FileChoice, ServerChoice})
        connect(choice, &QRadioButton::toggled, this, &DatabaseDialog::updateControls);
    connect(ServerDatabase, &QLineEdit::textChanged, this, &DatabaseDialog::updateControls);
    // textEdited comes only from the user's typing, so a password filled in by showDialog() does
    // not count as typed.
    connect(ServerPassword, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
    connect(Button1, &QPushButton::clicked, this, &DatabaseDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &DatabaseDialog::reject);
    FileChoice->setChecked(true);
    updateControls();
}

DatabaseDialog::~DatabaseDialog()
{
    // Lets the connection try end before the dialog goes. The answer it has posted then finds the
    // QPointer empty and does nothing.
    if (m_tryThread)
        m_tryThread->wait();
}

DatabaseChoice DatabaseDialog::choice() const
{
    DatabaseChoice choice;
    choice.server = ServerChoice->isChecked();
    choice.host = ServerHost->text().trimmed();
    choice.port = ServerPort->value();
    choice.database = ServerDatabase->text();
    choice.user = ServerUser->text();
    return choice;
}

// The server's fields are filled even when the file is chosen, so they are ready if the user
// switches to the server. The password is not part of the choice and is left alone.
void DatabaseDialog::setChoice(const DatabaseChoice &choice)
{
    (choice.server ? ServerChoice : FileChoice)->setChecked(true);
    ServerHost->setText(choice.host);
    ServerPort->setValue(choice.port);
    ServerDatabase->setText(choice.database);
    ServerUser->setText(choice.user);
    updateControls();
}

void DatabaseDialog::showDialog()
{
    // Makes answers still under way from an earlier showing count as out of date.
    ++m_attempt;
    setTrying(false);
    const DatabaseChoice stored = ReadDatabaseChoice(*m_settings);
    setChoice(stored);
    ServerPassword->clear();
    m_passwordTyped = false;
    if (!stored.database.isEmpty()) {
        // The password kept for the stored server, shown as dots: OK keeps what the
        // field holds.
        const QString uri = ServerUri(stored);
        if (const std::optional<QString> known = m_passwords->kept(uri)) {
            ServerPassword->setText(*known);
        } else {
            // The answer may come when the dialog is gone or its fields have changed. It is used
            // only if nothing was typed in the password field and the fields still give the same
            // URI: after the host is changed, the password of the old server is not put in for the
            // new one.
            QPointer<DatabaseDialog> self(this);
            m_passwords->store().read(ServerPasswordEntry(uri), [self, uri](const SecretResult &result) {
                if (self && !self->m_passwordTyped && result.found && ServerUri(self->choice()) == uri)
                    self->ServerPassword->setText(result.value);
            });
        }
    }
    // The size is settled before the centring below, which halves it: over an owner centred at
    // (500, 400), a frame of 300 by 200 goes to (350, 300). open() returns at once, so the lines
    // after it run with the dialog shown.
    adjustSize();
    open();
    if (const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr; owner && owner->isVisible())
        move(owner->frameGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    (stored.server ? static_cast<QWidget *>(ServerChoice) : FileChoice)->setFocus();
}

// Derives what is enabled from the choice, the database name and m_trying. A server needs a name
// that is not just spaces; the file needs nothing.
void DatabaseDialog::updateControls()
{
    const bool server = ServerChoice->isChecked();
    for (QWidget *field :
         std::initializer_list<QWidget *>{ServerHost, ServerPort, ServerDatabase, ServerUser, ServerPassword})
        field->setEnabled(server && !m_trying);
    FileChoice->setEnabled(!m_trying);
    ServerChoice->setEnabled(!m_trying);
    const bool named = !ServerDatabase->text().trimmed().isEmpty();
    Button1->setEnabled(!m_trying && (!server || named));
    // During a try the line belongs to setTrying(), which writes the progress there.
    if (!m_trying)
        DatabaseState->setText(server && !named ? kNoDatabase : QString());
}

void DatabaseDialog::setTrying(bool trying, const QString &state)
{
    // The flag is set first because updateControls() reads it. When a try ends, that call also
    // replaces the progress text.
    m_trying = trying;
    updateControls();
    if (trying)
        DatabaseState->setText(state);
}

// Undoes what Button1Click() did to the memory. A password known before, even an empty one, is
// kept again; where none was known, the entry is forgotten, so the two cases stay distinct.
void DatabaseDialog::putBack()
{
    if (m_tryBefore.known)
        m_passwords->keep(m_tryUri, m_tryBefore.password);
    else
        m_passwords->forget(m_tryUri);
}

void DatabaseDialog::reject()
{
    // Escape and closing the window come here too, not only the button. This covers both the
    // connecting and the saving stage, as m_trying is set in each.
    if (m_trying) {
        // The try goes on to its end on its thread; its answer finds another attempt.
        ++m_attempt;
        setTrying(false);
        putBack();
    }
    QDialog::reject();
}

void DatabaseDialog::Button1Click()
{
    // A disabled button emits no click, so this matters when the method is called directly.
    if (!Button1->isEnabled() || m_trying)
        return;
    const DatabaseChoice choice = this->choice();
    if (!choice.server) {
        keep(choice);
        return;
    }
    // The connection of the try takes the password typed (the server may not ask for it).
    const QString uri = ServerUri(choice);
    const QString password = ServerPassword->text();
    const std::optional<QString> kept = m_passwords->kept(uri);
    m_tryUri = uri;
    // Must be taken before keep() below overwrites the entry, since putBack() has nothing else to
    // restore from.
    m_tryBefore = Before{kept.has_value(), kept.value_or(QString())};
    m_passwords->keep(uri, password);
    const int attempt = ++m_attempt;
    setTrying(true, kConnecting);
    QPointer<DatabaseDialog> self(this);
    QThread *thread = QThread::create([self, attempt, uri, choice, password] {
        // A cancelled try may still be running when the next one starts, so each has a connection
        // name of its own. The connection is opened and closed on this same thread.
        const QString connection = u"database-choice-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const DbResult opened = OpenDatabase(uri, connection);
        if (opened.ok)
            CloseDatabase(connection);
        // Posted to the application object, which does not depend on the dialog's life. The call
        // runs on the main thread, where the dialog is destroyed, so the test of self cannot race
        // with its destruction.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, attempt, choice, password, error = opened.error] {
            if (self)
                self->tried(attempt, choice, password, error);
            },
            Qt::QueuedConnection);
    });
    // The thread object frees itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_tryThread = thread;
    thread->start();
}

void DatabaseDialog::tried(int attempt, const DatabaseChoice &choice, const QString &password, const QString &error)
{
    // A try that was cancelled has put the memory back already.
    if (attempt != m_attempt)
        return;
    const QString uri = ServerUri(choice);
    // Ends the connecting stage, so that after an error the fields can be edited again and OK
    // starts a new try.
    setTrying(false);
    if (!error.isEmpty()) {
        putBack();
        m_dialogs->error(this, windowTitle(), error);
        return;
    }
    // The password goes to the keyring before the choice to the settings, so that the
    // next start finds both.
    setTrying(true, kSaving);
    QPointer<DatabaseDialog> self(this);
    // Runs when the keyring has answered. A cancel in the meantime has raised m_attempt, and then
    // the settings stay as they were.
    const auto written = [self, attempt, choice, password](const SecretResult &result) {
        if (!self || attempt != self->m_attempt)
            return;
        self->setTrying(false);
        // Without a password there is nothing to keep: a keyring that is not there
        // does not stand in the way.
        if (!result.ok && !password.isEmpty()) {
            self->putBack();
            self->m_dialogs->error(self, self->windowTitle(),
                                   u"Пароль не сохранён в связке ключей: "_s + result.error
                                       + u". Рабочая база не изменена."_s);
            return;
        }
        self->keep(choice);
    };
    // An empty password removes the entry for this server, so an older one is not read back at the
    // next showing.
    if (password.isEmpty())
        m_passwords->store().remove(ServerPasswordEntry(uri), written);
    else
        m_passwords->store().write(ServerPasswordEntry(uri), password, written);
}

// The last step for both choices. The settings are written before chosen is called, so the
// callback can already read the new choice from them. For a server the password stays in
// m_passwords, as putBack() is not called on success.
void DatabaseDialog::keep(const DatabaseChoice &choice)
{
    WriteDatabaseChoice(*m_settings, choice);
    accept();
    if (chosen)
        chosen();
}

} // namespace quorin
