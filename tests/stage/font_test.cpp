// Every text is Japanese: the client's font must draw it, not the empty box of a missing glyph.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "ui/qt/fonts.hpp"

namespace vexa::stage::test {
namespace {

QImage rendered(const QString& text, const QFont& font) {
  QImage img(160, 60, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(img.rect(), Qt::AlignCenter, text);
  return img;
}

TEST(JapaneseFont, GlyphsAreDrawnNotTheMissingGlyphBox) {
  const QString family = japanese_font_family();
  ASSERT_FALSE(family.isEmpty()) << "no Japanese font (fonts-ipaexfont-gothic)";
  EXPECT_EQ(QGuiApplication::font().family(), family);
  QFont font(family);
  font.setPixelSize(40);
  // U+0378 is unassigned: every font draws its missing-glyph box (or nothing) for it.
  const QImage missing = rendered(QString(QChar(0x0378)), font);
  for (const QString& text : {QString("接"), QString("配"), QString("ー"), QString("ﾃ")}) {
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(text.toUcs4().front())) << text.toStdString();
    EXPECT_NE(rendered(text, font), missing)
        << text.toStdString() << " is drawn as the missing glyph";
  }
  // Two different characters differ too (not one box for both).
  EXPECT_NE(rendered("接", font), rendered("続", font));
}

}  // namespace
}  // namespace vexa::stage::test
