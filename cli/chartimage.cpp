#include "chartimage.h"

#include "positions/ui/competitorchart.h"
#include "positions/ui/historychart.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QPainter>

namespace quorin::cli {

namespace {

QImage Render(QChart *chart, const QSize &size);

} // namespace

QImage RenderHistoryChart(const QList<Check> &newestFirst, const QSize &size)
{
    QChart *chart = NewHistoryChart();
    chart->setAnimationOptions(QChart::NoAnimation);
    FillHistoryChart(chart, newestFirst);
    return Render(chart, size);
}

QImage RenderCompetitorChart(const QList<SourceCheck> &newestFirst, const QStringList &shown,
                             const QString &sourceTitle, const QSize &size)
{
    QChart *chart = NewHistoryChart();
    chart->setAnimationOptions(QChart::NoAnimation);
    FillCompetitorChart(chart, newestFirst, shown, shown, sourceTitle, size.width());
    return Render(chart, size);
}

namespace {

QImage Render(QChart *chart, const QSize &size)
{
    QChartView view(chart); // owns the chart
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::StyledPanel);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    // Lets the chart lay itself out for the view's size before it is drawn. This runs
    // in the command-line program's own thread, which has no window and no event loop
    // of its own.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view.render(&painter);
    }
    return image;
}

} // namespace

} // namespace quorin::cli
