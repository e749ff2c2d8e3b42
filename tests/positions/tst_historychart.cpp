// The history chart's axes for the positions it shows.
#include "positions/ui/historychart.h"

#include <QApplication>
#include <QChart>
#include <QTest>
#include <QValueAxis>

#include <climits>
#include <memory>

using namespace quorin;
using namespace Qt::StringLiterals;

class HistoryChartTest : public QObject
{
    Q_OBJECT

private slots:
    // The position axis starts at 1 and covers the worst position in at most five
    // round steps, near the integer maximum too.
    void positionAxis_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<qreal>("top");
        QTest::addColumn<qreal>("step");
        QTest::newRow("one check at 1") << QList<int>{1} << 2.0 << 1.0;
        QTest::newRow("up to 7") << QList<int>{3, 7} << 7.0 << 2.0;
        QTest::newRow("up to 50") << QList<int>{50, 1} << 51.0 << 10.0;
        QTest::newRow("up to 1000") << QList<int>{1000} << 1001.0 << 200.0;
        QTest::newRow("up to 9000") << QList<int>{9000} << 10001.0 << 2000.0;
        QTest::newRow("the integer maximum") << QList<int>{1, INT_MAX} << 2500000001.0 << 500000000.0;
    }
    void positionAxis()
    {
        QFETCH(QList<int>, positions);
        QFETCH(qreal, top);
        QFETCH(qreal, step);
        QList<Check> checks;
        for (int p : positions)
            checks.append({p, u"01.02.2013"_s});
        std::unique_ptr<QChart> chart(NewHistoryChart());
        FillHistoryChart(chart.get(), checks);
        auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
        QVERIFY(axis);
        QCOMPARE(axis->min(), 1.0);
        QCOMPARE(axis->max(), top);
        QCOMPARE(axis->tickInterval(), step);
        QVERIFY(axis->isReverse());
    }
};

QTEST_MAIN(HistoryChartTest)
#include "tst_historychart.moc"
