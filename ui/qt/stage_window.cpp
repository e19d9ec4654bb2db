/*
 * Builds the main window around one Stage, which is its child and is stretched over it at each
 * resize. The constructor takes the window size from the screen's design size, shrunk when the
 * display is too small. The icon comes from the desktop theme, with pixmaps drawn here as the
 * fallback.
 */
#include "ui/qt/stage_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace vexa::stage {

namespace {

// A rounded dark square with a red on-air dot and two waves: what vexa-encoder.svg shows.
QPixmap drawn_icon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  QLinearGradient g(0, 0, 0, s);
  g.setColorAt(0, QColor(0x26, 0x32, 0x38));
  g.setColorAt(1, QColor(0x10, 0x17, 0x1C));
  QPainterPath square;
  square.addRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.2, s * 0.2);
  p.fillPath(square, g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE5, 0x39, 0x35));
  p.drawEllipse(QPointF(s * 0.4, s * 0.5), s * 0.13, s * 0.13);
  QPen wave(QColor(0xFF, 0xFF, 0xFF), s * 0.06);
  wave.setCapStyle(Qt::RoundCap);
  p.setPen(wave);
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree from three o'clock, so each wave spans -45 to
  // +45 degrees, opening to the right around the dot's centre.
  p.drawArc(QRectF(s * 0.4 - s * 0.25, s * 0.25, s * 0.5, s * 0.5), -45 * 16, 90 * 16);
  p.drawArc(QRectF(s * 0.4 - s * 0.38, s * 0.12, s * 0.76, s * 0.76), -45 * 16, 90 * 16);
  return pixmap;
}

}  // namespace

QIcon application_icon() {
  QIcon drawn;
  for (int size : {16, 32, 48, 64, 128, 256}) drawn.addPixmap(drawn_icon(size));
  return QIcon::fromTheme("vexa-encoder", drawn);
}

StageWindow::StageWindow(ui::Screen& screen) : stage_(new Stage(screen, this)) {
  setWindowTitle("vexa-encoder");
  setWindowIcon(application_icon());
  QSize size(static_cast<int>(screen.design_width()), static_cast<int>(screen.design_height()));
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    // Nine tenths of the free desktop is the limit. A 1000 by 800 design with 1000 by 700
    // available has room for 900 by 630 and becomes 787 by 630.
    const QSize room = s->availableSize() * 0.9;
    if (!room.isEmpty() && (size.width() > room.width() || size.height() > room.height())) {
      size.scale(room, Qt::KeepAspectRatio);
    }
  }
  resize(size);
}

void StageWindow::resizeEvent(QResizeEvent*) { stage_->setGeometry(rect()); }

void StageWindow::closeEvent(QCloseEvent* event) {
  if (on_close) on_close();
  event->accept();
}

}  // namespace vexa::stage
