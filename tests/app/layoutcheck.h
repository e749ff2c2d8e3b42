#pragma once

#include <QAbstractButton>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QChartView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyleOptionButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

// What is wrong with the layout of a window as it is shown: controls that overlap a
// sibling or stick out of their parent, texts of buttons, labels, group boxes and tabs
// that their width cuts, grid columns hidden beside the scroll bar, chart dates that
// run into each other. An empty list: nothing.
namespace layoutcheck {

inline QString nameOf(const QWidget *w)
{
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    const QString text = qobject_cast<const QAbstractButton *>(w) ? qobject_cast<const QAbstractButton *>(w)->text()
                       : qobject_cast<const QLabel *>(w)         ? qobject_cast<const QLabel *>(w)->text()
                                                                  : QString();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + u'"';
}

inline QString plain(QString text)
{
    // A mnemonic's "&" takes no room.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

// Internal parts of Qt's composite widgets, laid out by Qt itself.
inline bool isInternal(const QWidget *w)
{
    return w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QAbstractButton *>(w->parentWidget()) != nullptr;
}

inline void checkTexts(const QWidget *w, QStringList &faults)
{
    const QFontMetrics fm = w->fontMetrics();
    if (const auto *button = qobject_cast<const QPushButton *>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (fm.horizontalAdvance(plain(button->text())) > room.width())
            faults << QStringLiteral("%1: text %2 px in %3 px").arg(nameOf(w)).arg(fm.horizontalAdvance(plain(button->text()))).arg(room.width());
    } else if (const auto *tool = qobject_cast<const QToolButton *>(w)) {
        if (tool->iconSize().width() > tool->width() || tool->iconSize().height() > tool->height())
            faults << QStringLiteral("%1: picture cut").arg(nameOf(w));
    } else if (const auto *box = qobject_cast<const QCheckBox *>(w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        if (fm.horizontalAdvance(plain(box->text())) > room.width())
            faults << QStringLiteral("%1: text %2 px in %3 px").arg(nameOf(w)).arg(fm.horizontalAdvance(plain(box->text()))).arg(room.width());
    } else if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->inherits("quorin::ElidedLabel")) {
            // User data: cut with "…", but then shown whole as the tooltip.
            if (fm.horizontalAdvance(label->text()) > label->contentsRect().width() && label->toolTip() != label->text())
                faults << QStringLiteral("%1: cut without the whole text as tooltip").arg(nameOf(w));
        } else if (!label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) {
            for (const QString &line : label->text().split(u'\n'))
                if (fm.horizontalAdvance(line) > label->contentsRect().width())
                    faults << QStringLiteral("%1: text %2 px in %3 px").arg(nameOf(w)).arg(fm.horizontalAdvance(line)).arg(label->contentsRect().width());
        }
    } else if (const auto *group = qobject_cast<const QGroupBox *>(w)) {
        if (fm.horizontalAdvance(group->title()) + 2 * fm.averageCharWidth() > group->width())
            faults << QStringLiteral("%1: title cut").arg(nameOf(w));
    } else if (const auto *tabs = qobject_cast<const QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) || tabs->tabRect(i).right() > tabs->width())
                faults << QStringLiteral("tab \"%1\" cut").arg(tabs->tabText(i));
    } else if (const auto *grid = qobject_cast<const QTableView *>(w)) {
        const QHeaderView *header = grid->horizontalHeader();
        // Every column but the first (whose width follows the grid's) shows its title,
        // and all of them fit beside the scroll bar.
        for (int i = 1; i < header->count(); ++i) {
            const QString title = grid->model()->headerData(i, Qt::Horizontal).toString();
            if (!header->isSectionHidden(i) && header->sectionSize(i) < header->fontMetrics().horizontalAdvance(title) + 8)
                faults << QStringLiteral("%1: column \"%2\" cut").arg(nameOf(w), title);
        }
        if (header->length() > grid->viewport()->width())
            faults << QStringLiteral("%1: columns %2 px in %3 px").arg(nameOf(w)).arg(header->length()).arg(grid->viewport()->width());
    } else if (const auto *view = qobject_cast<const QChartView *>(w)) {
        // Qt Charts cuts an axis label that has no room with "...".
        for (const QGraphicsItem *item : view->scene()->items()) {
            const auto *text = dynamic_cast<const QGraphicsTextItem *>(item);
            if (text && text->isVisible() && (text->toPlainText().endsWith(QLatin1String("...")) || text->toPlainText().endsWith(u'…')))
                faults << QStringLiteral("%1: label \"%2\" cut").arg(nameOf(w), text->toPlainText());
        }
    }
}

inline void walk(const QWidget *parent, QStringList &faults)
{
    QList<const QWidget *> shown;
    for (const QObject *o : parent->children()) {
        const auto *w = qobject_cast<const QWidget *>(o);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        shown << w;
        checkTexts(w, faults);
        // What a scroll area shows is meant to be larger than its viewport.
        const bool scrolled = parent->parentWidget() && qobject_cast<const QScrollArea *>(parent->parentWidget())
                              && parent == static_cast<const QScrollArea *>(parent->parentWidget())->viewport();
        if (!isInternal(w) && !scrolled && !parent->rect().contains(w->geometry()) && !qobject_cast<const QTabBar *>(w))
            faults << QStringLiteral("%1 sticks out of %2").arg(nameOf(w), nameOf(parent));
        walk(w, faults);
    }
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()) && !isInternal(shown[i]) && !isInternal(shown[j]))
                faults << QStringLiteral("%1 overlaps %2").arg(nameOf(shown[i]), nameOf(shown[j]));
}

// Shows the window at `size`, or maximised when it is empty.
inline void ShowAt(QWidget &window, const QSize &size)
{
    if (size.isEmpty()) {
        window.showMaximized();
    } else {
        window.resize(size);
        window.show();
    }
}

inline QStringList Faults(const QWidget *window)
{
    QStringList faults;
    walk(window, faults);
    return faults;
}

// Where every shown control of the window stands, and the chart's texts.
inline QList<QRect> Geometry(const QWidget *window)
{
    QList<QRect> rects{window->geometry()};
    for (const QWidget *c : window->findChildren<QWidget *>()) {
        if (!c->isVisible())
            continue;
        rects << QRect(c->mapTo(window, QPoint(0, 0)), c->size());
        if (const auto *chart = qobject_cast<const QChartView *>(c))
            for (const QGraphicsItem *item : chart->scene()->items())
                rects << item->sceneBoundingRect().toAlignedRect();
    }
    return rects;
}

// The faults once the resizes and redraws that showing the window set off have
// settled: the layout is read until it stays the same through two looks 10 ms apart
// (for at most two seconds).
inline QStringList SettledFaults(const QWidget *window)
{
    QList<QRect> before = Geometry(window);
    for (int looks = 0, same = 0; same < 2 && looks < 200; ++looks) {
        QTest::qWait(10);
        QList<QRect> now = Geometry(window);
        same = now == before ? same + 1 : 0;
        before = std::move(now);
    }
    return Faults(window);
}

} // namespace layoutcheck
