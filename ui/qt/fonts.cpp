/*
 * Finds a font family that writes Japanese, first among those Qt lists and then by loading known
 * font files, and makes it the application's font.
 */
#include "ui/qt/fonts.hpp"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace vexa::stage {

namespace {

const char* const preferred_family = "IPAexGothic";

// Where Debian's package puts the face, for a fontconfig that does not list it.
const char* const known_files[] = {
    "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};

QString pick(const QStringList& japanese) {
  for (const QString& f : japanese) {
    if (f.compare(preferred_family, Qt::CaseInsensitive) == 0) return f;
  }
  // Without the preferred face the first listed family is taken; an empty list gives an empty
  // name, which sends the caller to the files.
  return japanese.isEmpty() ? QString() : japanese.front();
}

}  // namespace

QString japanese_font_family() {
  QString family = pick(QFontDatabase::families(QFontDatabase::Japanese));
  if (!family.isEmpty()) return family;
  for (const char* path : known_files) {
    if (!QFile::exists(path)) continue;
    // The font stays registered with the application, so its family name works from then on. A
    // file that fails to load is passed over.
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) continue;
    const QStringList added = QFontDatabase::applicationFontFamilies(id);
    if (!added.isEmpty()) return added.front();
  }
  return {};
}

QString install_application_font() {
  const QString family = japanese_font_family();
  // With no family found the application font stays untouched.
  if (family.isEmpty()) return family;
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  QGuiApplication::setFont(font);
  return family;
}

}  // namespace vexa::stage
