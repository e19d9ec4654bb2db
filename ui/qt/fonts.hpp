#pragma once
// The client's font: every text is Japanese, so it must be a face that writes Japanese.

#include <QString>

namespace vexa::stage {

// IPAexGothic (fonts-ipaexfont-gothic) when present, else the first family that writes Japanese.
// Empty when the system has none: Japanese then shows as empty boxes.
QString japanese_font_family();

// Makes that family the application font (needs a QGuiApplication); returns it.
QString install_application_font();

}  // namespace vexa::stage
