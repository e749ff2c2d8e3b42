// The history chart's position axis for positions far apart and near the integer
// maximum: no wrapped range, and a handful of ticks, not millions.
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
    void positionAxis_data()
    {
        QTest::addColumn<int>("best");
        QTest::addColumn<int>("worst");
        QTest::newRow("1 to 9000") << 1 << 9000;
        QTest::newRow("1 to the integer maximum") << 1 << INT_MAX;
        QTest::newRow("near the maximum") << INT_MAX - 647 << INT_MAX;
        QTest::newRow("the maximum alone") << INT_MAX << INT_MAX;
    }
    void positionAxis()
    {
        QFETCH(int, best);
        QFETCH(int, worst);
        const PositionAxis axis = HistoryPositionAxis(best, worst);
        QVERIFY(axis.step > 0);
        QVERIFY(axis.low >= 1 && axis.low <= best);
        QVERIFY(axis.high > worst);
        QVERIFY(axis.anchor >= axis.low && axis.anchor - axis.low < axis.step);
        QVERIFY2((qint64(worst) - best) / axis.step <= 6, qPrintable(QString::number(axis.step)));

        // The chart drawn from checks at those positions has that axis.
        std::unique_ptr<QChart> chart(NewHistoryChart());
        FillHistoryChart(chart.get(), {{worst, u"02.02.2013"_s}, {best, u"01.02.2013"_s}});
        auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
        QVERIFY(y);
        QCOMPARE(y->min(), axis.low);
        QCOMPARE(y->max(), axis.high);
        QVERIFY2((y->max() - y->min()) / y->tickInterval() <= 7, qPrintable(QString::number(y->tickInterval())));
    }
};

QTEST_MAIN(HistoryChartTest)
#include "tst_historychart.moc"
