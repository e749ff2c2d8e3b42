#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QScrollArea;
class QToolButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QSlider;
class QSpinBox;

namespace quorin {

// Add-site dialog. OK is enabled when the text holds "http://" or "https://" and at
// least 12 characters, and a small hint under the field says which rule the text does
// not meet while it is disabled; the owner decides what OK does (`accepted` returns
// whether to close).
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    // Shows the dialog (window-modal, without blocking) with the field reset, centred
    // on its owner; at the first start with a line that says a Site comes first.
    void showDialog(bool firstStart = false);
    void resetField();
    // Centres the dialog on its owner's window (the owner was placed or moved).
    void centreOnOwner();

    std::function<bool(const QString &text)> accepted;

    QLineEdit *Edit1;
    QLabel *Label1;       // why OK is disabled; hidden while it is enabled
    QLabel *Label2;       // at the first start: what the program needs first
    QPushButton *Button1; // "OK"
    QPushButton *Button2; // "Отмена"
    // The Site's link rules: as the settings say (0), classic (1) or standard (2); an
    // https Site always has the standard ones.
    QComboBox *LinkRules;

private:
    void Edit1Change();
    void Button1Click();
};

// Settings dialog: its controls are the program's live settings; only OK writes
// `tops` and `explink`.
class TForm3 : public QDialog
{
    Q_OBJECT

public:
    TForm3(QSettings *settings, QWidget *parent = nullptr);

    int depth() const;
    bool excludeSubdomains() const;
    QStringList exclusions() const;

    QLabel *Label1;
    QSlider *TrackBar1;
    QCheckBox *CheckBox1;
    QPlainTextEdit *FiltrUrl;
    // Requests to sites: robots.txt, the pause, the requests at once of a crawl under
    // the standard link rules, the user agent, the proxy. Written to
    // the settings by "ОК" and read by the next collection; "Отмена" puts back the
    // stored values.
    QCheckBox *CheckBox2;
    QLabel *Label2;
    QSpinBox *SpinEdit1;
    QLabel *Label5;
    QSpinBox *SpinEdit2;
    QLabel *Label3;
    QLineEdit *Edit1;
    QLabel *Label4;
    QLineEdit *Edit2;
    QPushButton *Button2; // "ОК"
    QPushButton *Button1; // "Отмена"
    QPushButton *Button3; // "Кабинеты…": opens AccountsDialog
    // The crawl: the link rules (0 classic, 1 standard), with a line on each.
    QComboBox *LinkRules;
    // Where the position check reads positions (positionSource): the portal's result
    // pages or a search API, in the order of kPositionSources; under "Дополнительно".
    QComboBox *PositionSource;
    // Every other setting of the settings file that a user may change, each control
    // named by its key: the time-out, the crawl's limits and the CA file with the
    // requests; the services' hosts and the audit's thresholds under "Дополнительно",
    // shown by its button.
    QToolButton *Advanced;
    QWidget *AdvancedPanel;
    QScrollArea *Scroll;
    QSpinBox *numberControl(const char *key) const;
    QLineEdit *textControl(const char *key) const;

private:
    void FormCreate();
    void readRequestSettings();
    void fitToScreen();
    void TrackBar1Change(int position);
    void Button2Click();
    void Button1Click();

    QSettings *m_settings;
};

// Add-phrase dialog.
class TForm4 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm4(QWidget *parent = nullptr);
    void showDialog();

    std::function<void(const QString &text)> accepted;

    QLineEdit *Edit1;
    QPushButton *Button1; // "OK"
    QPushButton *Button2; // "Отмена"

private:
    void FormShow();
    void Edit1Change();
    void Button1Click();
};

} // namespace quorin
