#include "icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace quorin {
namespace {

// The blue square with a white "Q" of the logo, also the window icon.
void drawLogoMark(QPainter &p, const QRectF &box)
{
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, QColor(0, 128, 255));
    g.setColorAt(1, QColor(0, 80, 170));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, box.width() * 0.22, box.height() * 0.22);
    QFont mark;
    mark.setBold(true);
    mark.setPixelSize(qMax(6, int(box.height() * 0.69)));
    p.setFont(mark);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("Q"));
}

} // namespace

namespace {

QPixmap DrawIcon(IconKind kind, int size, qreal ratio);

} // namespace

QIcon MakeIcon(IconKind kind, int size)
{
    // Drawn for each pixel ratio a screen may have, so that it stays sharp when the
    // window is scaled.
    QIcon icon;
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0})
        icon.addPixmap(DrawIcon(kind, size, ratio));
    return icon;
}

namespace {

QPixmap DrawIcon(IconKind kind, int size, qreal ratio)
{
    QPixmap pm(qRound(size * ratio), qRound(size * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF box(1, 1, s - 2, s - 2);
    switch (kind) {
    case IconKind::Start: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 70));
        p.drawEllipse(box);
        QPainterPath tri;
        tri.moveTo(s * 0.40, s * 0.28);
        tri.lineTo(s * 0.74, s * 0.50);
        tri.lineTo(s * 0.40, s * 0.72);
        tri.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(tri);
        break;
    }
    case IconKind::Stop:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 50, 40));
        p.drawEllipse(box);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.34, s * 0.34, s * 0.32, s * 0.32));
        break;
    case IconKind::Add:
        p.setPen(QPen(QColor(30, 120, 200), s * 0.16, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.18), QPointF(s / 2, s * 0.82));
        p.drawLine(QPointF(s * 0.18, s / 2), QPointF(s * 0.82, s / 2));
        break;
    case IconKind::Delete:
    case IconKind::DeleteDate:
        p.setPen(QPen(QColor(190, 40, 40), s * (kind == IconKind::Delete ? 0.16 : 0.13), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        break;
    case IconKind::Settings: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 100));
        p.translate(s / 2, s / 2);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-s * 0.08, -s * 0.46, s * 0.16, s * 0.2));
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), s * 0.32, s * 0.32);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(0, 0), s * 0.13, s * 0.13);
        break;
    }
    case IconKind::Info: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 120, 200));
        p.drawEllipse(box);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(s * 0.7));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("i"));
        break;
    }
    case IconKind::Question:
    case IconKind::Critical: {
        p.setPen(Qt::NoPen);
        p.setBrush(kind == IconKind::Question ? QColor(30, 120, 200) : QColor(200, 50, 40));
        p.drawEllipse(box);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(s * 0.66));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, kind == IconKind::Question ? QStringLiteral("?") : QStringLiteral("!"));
        break;
    }
    case IconKind::Yes:
    case IconKind::No: {
        const QColor c = kind == IconKind::Yes ? QColor(60, 160, 70) : QColor(190, 60, 50);
        QRadialGradient g(QPointF(s * 0.4, s * 0.35), s * 0.5);
        g.setColorAt(0, c.lighter(150));
        g.setColorAt(1, c);
        p.setPen(QPen(c.darker(130), qMax(1.0, s / 16)));
        p.setBrush(g);
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        break;
    }
    case IconKind::Ok: {
        p.setPen(QPen(QColor(60, 160, 70), s * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(s * 0.2, s * 0.52);
        tick.lineTo(s * 0.42, s * 0.74);
        tick.lineTo(s * 0.8, s * 0.28);
        p.drawPath(tick);
        break;
    }
    case IconKind::TopTen: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 70));
        QPainterPath up;
        up.moveTo(s * 0.5, s * 0.12);
        up.lineTo(s * 0.88, s * 0.8);
        up.lineTo(s * 0.12, s * 0.8);
        up.closeSubpath();
        p.drawPath(up);
        break;
    }
    case IconKind::Other:
        p.setPen(QPen(QColor(150, 150, 150), 1.5));
        p.setBrush(QColor(215, 215, 215));
        p.drawEllipse(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56));
        break;
    case IconKind::Logo:
        drawLogoMark(p, QRectF(0, 0, s, s));
        break;
    }
    p.end();
    return pm;
}

} // namespace

QPixmap MakeLogo(const QString &host, qreal ratio)
{
    QPixmap pm(qRound(159 * ratio), qRound(40 * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    drawLogoMark(p, QRectF(2, 4, 32, 32));
    QFont title;
    title.setBold(true);
    title.setPixelSize(18);
    p.setFont(title);
    p.setPen(QColor(0, 70, 150));
    p.drawText(QRectF(40, 2, 119, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quorin WEB"));
    QFont small;
    small.setPixelSize(9);
    p.setFont(small);
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRectF(40, 24, 119, 14), Qt::AlignLeft | Qt::AlignVCenter, host);
    return pm;
}

} // namespace quorin
