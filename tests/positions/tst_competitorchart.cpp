// The chart of a source's checks with the competitors' lines: one line per host shown,
// named in the legend, with a point only where its host was found.
#include "positions/ui/competitorchart.h"

#include <QApplication>
#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QTest>

#include <memory>

using namespace quorin;
using namespace Qt::StringLiterals;

class CompetitorChartTest : public QObject
{
    Q_OBJECT

private slots:
    void linesOfTheShownCompetitors()
    {
        const QList<SourceCheck> newestFirst = {
            {u"2027-01-02"_s, 4, {{u"a.ru"_s, 2}, {u"b.ru"_s, 0}}},
            {u"2026-12-26"_s, 0, {{u"a.ru"_s, 3}, {u"b.ru"_s, 9}}},
            {u"2026-12-19"_s, 6, {{u"a.ru"_s, 1}, {u"b.ru"_s, 7}}},
        };
        auto chart = std::make_unique<QChart>();
        FillCompetitorChart(chart.get(), newestFirst, {u"a.ru"_s, u"b.ru"_s}, {u"b.ru"_s}, u"SerpApi"_s);
        QCOMPARE(chart->title(), u"Позиции: SerpApi"_s);
        QVERIFY(chart->legend()->isVisible());
        const QList<QAbstractSeries *> series = chart->series();
        QCOMPARE(series.size(), 2);
        QCOMPARE(series[0]->name(), u"Сайт"_s);
        QCOMPARE(series[1]->name(), u"b.ru"_s);
        // Oldest on the left; a check where the host was not found has no point.
        QCOMPARE(static_cast<QLineSeries *>(series[0])->points(), (QList<QPointF>{{0, 6}, {2, 4}}));
        QCOMPARE(static_cast<QLineSeries *>(series[1])->points(), (QList<QPointF>{{0, 7}, {1, 9}}));
        // b.ru keeps the colour of its place among the Site's competitors when a.ru is
        // shown too.
        const QColor alone = static_cast<QLineSeries *>(series[1])->pen().color();
        FillCompetitorChart(chart.get(), newestFirst, {u"a.ru"_s, u"b.ru"_s}, {u"a.ru"_s, u"b.ru"_s}, u"SerpApi"_s);
        QCOMPARE(chart->series().size(), 3);
        QCOMPARE(static_cast<QLineSeries *>(chart->series()[2])->pen().color(), alone);
        QVERIFY(static_cast<QLineSeries *>(chart->series()[1])->pen().color() != alone);

        // Switched off again: the Site's line alone.
        FillCompetitorChart(chart.get(), newestFirst, {u"a.ru"_s, u"b.ru"_s}, {}, u"SerpApi"_s);
        QCOMPARE(chart->series().size(), 1);
    }
};

QTEST_MAIN(CompetitorChartTest)
#include "tst_competitorchart.moc"
