// The settings dialog's requests group: robots.txt, the pause, the user agent and the
// proxy, below the dialog's other controls, read from and written to the settings.

#include "appfixture.h"

#include "app/dialogs.h"
#include "common/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

using namespace quorin;

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    void requestControls()
    {
        QSettings settings(u"Veltrun"_qs, u"QuorinWEB"_qs);
        TForm3 dialog(&settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Defaults: as the program always sent its requests.
        QVERIFY(!dialog.CheckBox2->isChecked());
        QCOMPARE(dialog.SpinEdit1->value(), 0);
        QCOMPARE(dialog.Edit1->text(), u"Mozilla/3.0 (compatible; Indy Library)"_qs);
        QCOMPARE(dialog.Edit2->text(), QString());
        QCOMPARE(dialog.SpinEdit2->value(), 4);
        QCOMPARE(dialog.SpinEdit2->minimum(), 1);
        QCOMPARE(dialog.SpinEdit2->maximum(), 16);
        QCOMPARE(dialog.Label5->text(), u"Запросов одновременно:"_qs);
        QCOMPARE(dialog.CheckBox2->text(), u"Соблюдать правила robots.txt при сканировании сайта"_qs);
        QCOMPARE(dialog.Label2->text(), u"Пауза между запросами, мс:"_qs);
        QCOMPARE(dialog.Label4->text(), u"Прокси:"_qs);
        QCOMPARE(qobject_cast<QGroupBox *>(dialog.CheckBox2->parentWidget())->title(), u"Запросы к сайтам"_qs);
        // Below the dialog's other controls, inside the dialog.
        const int filterBottom = dialog.FiltrUrl->mapTo(&dialog, QPoint(0, dialog.FiltrUrl->height())).y();
        QVERIFY(dialog.CheckBox2->mapTo(&dialog, QPoint(0, 0)).y() > filterBottom);
        const QPoint proxyEnd = dialog.Edit2->mapTo(&dialog, QPoint(dialog.Edit2->width(), dialog.Edit2->height()));
        QVERIFY(dialog.rect().contains(proxyEnd - QPoint(1, 1)));
        QVERIFY(dialog.Edit2->x() + dialog.Edit2->width() <= dialog.Button2->mapTo(&dialog, QPoint(0, 0)).x());
        const QPoint connectionsEnd
            = dialog.SpinEdit2->mapTo(&dialog, QPoint(dialog.SpinEdit2->width(), dialog.SpinEdit2->height()));
        QVERIFY(dialog.rect().contains(connectionsEnd - QPoint(1, 1)));
        QVERIFY(connectionsEnd.x() <= dialog.Button2->mapTo(&dialog, QPoint(0, 0)).x());
    }

    void okWritesCancelRestores()
    {
        QSettings settings(u"Veltrun"_qs, u"QuorinWEB"_qs);
        TForm3 dialog(&settings);
        dialog.open();
        // OK with nothing changed writes none of them: each keeps following its default.
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        for (const char *key : {keys::robots, keys::crawlDelay, keys::userAgent, keys::proxy, keys::connections})
            QVERIFY2(!settings.contains(QLatin1String(key)), key);

        dialog.open();
        dialog.CheckBox2->setChecked(true);
        dialog.SpinEdit1->setValue(1500);
        dialog.SpinEdit2->setValue(12);
        dialog.Edit1->setText(u" Mozilla/5.0 (compatible; QuorinWEB/1.0) "_qs);
        dialog.Edit2->setText(u"env"_qs);
        QTest::mouseClick(dialog.Button2, Qt::LeftButton); // "ОК"
        QVERIFY(!dialog.isVisible());
        ServiceSettings stored = ReadServiceSettings(settings);
        QVERIFY(stored.robots);
        QCOMPARE(stored.crawlDelayMs, 1500);
        QCOMPARE(stored.connections, 12);
        QCOMPARE(stored.userAgent, u"Mozilla/5.0 (compatible; QuorinWEB/1.0)"_qs);
        QCOMPARE(stored.proxy, u"env"_qs);

        dialog.open();
        dialog.CheckBox2->setChecked(false);
        dialog.SpinEdit1->setValue(0);
        dialog.SpinEdit2->setValue(1);
        dialog.Edit1->clear();
        dialog.Edit2->setText(u"127.0.0.1:3128"_qs);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton); // "Отмена"
        stored = ReadServiceSettings(settings);
        QVERIFY(stored.robots);
        QCOMPARE(stored.crawlDelayMs, 1500);
        QCOMPARE(stored.connections, 12);
        QCOMPARE(stored.proxy, u"env"_qs);
        // The controls show what is in force again.
        QVERIFY(dialog.CheckBox2->isChecked());
        QCOMPARE(dialog.SpinEdit1->value(), 1500);
        QCOMPARE(dialog.SpinEdit2->value(), 12);
        QCOMPARE(dialog.Edit2->text(), u"env"_qs);

        // An emptied user agent goes back to the default.
        dialog.open();
        dialog.Edit1->clear();
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        QVERIFY(!settings.contains(QLatin1String(keys::userAgent)));
        QCOMPARE(dialog.Edit1->text(), u"Mozilla/3.0 (compatible; Indy Library)"_qs);

        // A new dialog (the next program run) reads the stored values.
        TForm3 restarted(&settings);
        QVERIFY(restarted.CheckBox2->isChecked());
        QCOMPARE(restarted.SpinEdit1->value(), 1500);
        QCOMPARE(restarted.SpinEdit2->value(), 12);
        QCOMPARE(restarted.Edit2->text(), u"env"_qs);
    }
};

QUORIN_APP_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
