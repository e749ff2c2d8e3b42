// The settings dialog's requests group: robots.txt, the pause, the user agent and the
// proxy, below the dialog's other controls, read from and written to the settings.

#include "appfixture.h"

#include "app/dialogs.h"
#include "common/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace quorin;
using namespace Qt::StringLiterals;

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

    // Every setting a user may change is in the dialog, each control named by its key:
    // it shows the default at first, OK writes what was changed (and only that), and
    // the next dialog reads it.
    void everySettingIsInTheDialog_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");  // at first
        QTest::addColumn<QString>("value");  // set by the user
        QTest::addColumn<QString>("stored"); // after OK
        QTest::addColumn<bool>("advanced");
        QTest::newRow("linkRules") << "linkRules" << "0" << "1" << "standard" << false;
        QTest::newRow("httpTimeout") << "httpTimeout" << "30" << "45" << "45" << false;
        QTest::newRow("maxPages") << "maxPages" << "0" << "500" << "500" << false;
        QTest::newRow("maxDepth") << "maxDepth" << "0" << "7" << "7" << false;
        QTest::newRow("caFile") << "caFile" << "" << "/etc/ssl/extra.pem" << "/etc/ssl/extra.pem" << false;
        QTest::newRow("yandexHost") << "yandexHost" << "yandex.ru" << "127.0.0.1:8080" << "127.0.0.1:8080" << true;
        QTest::newRow("qipHost") << "qipHost" << "search.qip.ru" << "qip.example" << "qip.example" << true;
        QTest::newRow("yahooHost") << "yahooHost" << "search.yahoo.com" << "yahoo.example" << "yahoo.example" << true;
        QTest::newRow("barHost") << "barHost" << "bar-navig.yandex.ru" << "bar.example" << "bar.example" << true;
        QTest::newRow("productHost") << "productHost" << "quorinweb.example.org" << "home.example" << "home.example" << true;
        QTest::newRow("readThreads") << "readThreads" << "0" << "3" << "3" << true;
        QTest::newRow("titleMax") << "titleMax" << "70" << "60" << "60" << true;
        QTest::newRow("descriptionMax") << "descriptionMax" << "160" << "150" << "150" << true;
        QTest::newRow("slowMs") << "slowMs" << "1000" << "2500" << "2500" << true;
        QTest::newRow("deepPages") << "deepPages" << "5" << "4" << "4" << true;
        QTest::newRow("lowWords") << "lowWords" << "100" << "250" << "250" << true;
        QTest::newRow("positionSource") << "positionSource" << "0" << "2" << "serpapi" << true;
        QTest::newRow("searchRegion") << "searchRegion" << "213" << "2" << "2" << true;
        QTest::newRow("searchLocation") << "searchLocation" << "" << "Moscow, Russia" << "Moscow, Russia" << true;
        QTest::newRow("searchLanguage") << "searchLanguage" << "ru" << "en" << "en" << true;
        QTest::newRow("yandexFolderId") << "yandexFolderId" << "" << "b1gexample" << "b1gexample" << true;
        QTest::newRow("yandexSearchHost") << "yandexSearchHost" << "searchapi.api.cloud.yandex.net"
                                          << "127.0.0.1:8443" << "127.0.0.1:8443" << true;
        QTest::newRow("yandexOperationHost") << "yandexOperationHost" << "operation.api.cloud.yandex.net"
                                             << "operations.example" << "operations.example" << true;
        QTest::newRow("serpapiHost") << "serpapiHost" << "serpapi.com" << "serp.example" << "serp.example" << true;
    }
    void everySettingIsInTheDialog()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QFETCH(QString, value);
        QFETCH(QString, stored);
        QFETCH(bool, advanced);
        QSettings settings(u"Veltrun"_s, u"QuorinWEB"_s);
        TForm3 dialog(&settings);
        dialog.open();
        QWidget *control = dialog.findChild<QWidget *>(key);
        QVERIFY(control);
        // The services and the audit wait under "Дополнительно".
        QCOMPARE(control->isVisibleTo(&dialog), !advanced);
        if (advanced)
            QTest::mouseClick(dialog.Advanced, Qt::LeftButton);
        QVERIFY(control->isVisibleTo(&dialog));
        const auto text = [](QWidget *c) {
            if (auto *spin = qobject_cast<QSpinBox *>(c))
                return QString::number(spin->value());
            if (auto *combo = qobject_cast<QComboBox *>(c))
                return QString::number(combo->currentIndex());
            return qobject_cast<QLineEdit *>(c)->text();
        };
        const auto set = [](QWidget *c, const QString &v) {
            if (auto *spin = qobject_cast<QSpinBox *>(c))
                spin->setValue(v.toInt());
            else if (auto *combo = qobject_cast<QComboBox *>(c))
                combo->setCurrentIndex(v.toInt());
            else
                qobject_cast<QLineEdit *>(c)->setText(v);
        };
        // OK always writes the depth and the subdomain switch, as it always has.
        const auto written = [&] {
            QStringList keys = settings.allKeys();
            keys.removeAll(u"tops"_s);
            keys.removeAll(u"explink"_s);
            return keys;
        };
        QCOMPARE(text(control), shown);
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        QCOMPARE(written(), QStringList());

        dialog.open();
        set(control, value);
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        QCOMPARE(written(), QStringList{key});
        QCOMPARE(settings.value(key).toString(), stored);
        TForm3 restarted(&settings);
        QCOMPARE(text(restarted.findChild<QWidget *>(key)), value);
    }

    // A dialog taller than the screen scrolls: its last rows can be reached.
    void dialogScrollsWhenItDoesNotFit()
    {
        QSettings settings(u"Veltrun"_s, u"QuorinWEB"_s);
        TForm3 dialog(&settings);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.Advanced, Qt::LeftButton);
        const QRect screen = dialog.screen()->availableGeometry();
        QVERIFY2(dialog.height() <= screen.height(), qPrintable(QString::number(dialog.height())));
        QWidget *last = dialog.findChild<QWidget *>(u"lowWords"_s);
        dialog.Scroll->ensureWidgetVisible(last);
        const QPoint end = last->mapTo(dialog.Scroll->viewport(), QPoint(last->width(), last->height()));
        QVERIFY2(dialog.Scroll->viewport()->rect().contains(end - QPoint(1, 1)), qPrintable(u"%1,%2"_s.arg(end.x()).arg(end.y())));
        QVERIFY(dialog.Scroll->verticalScrollBar()->maximum() > 0 || dialog.Scroll->widget()->height() <= dialog.Scroll->viewport()->height());
    }
};

QUORIN_APP_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
