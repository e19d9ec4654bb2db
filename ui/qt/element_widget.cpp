/*
 * Places and fades the widgets of the screen model and paints those that draw themselves.
 * make_element_widget picks a class from the element's kind, with DrawnWidget for kinds that have
 * none of their own. A widget starts hidden and appears through place, while refresh takes over
 * changed content. Painting reads the element and its look afresh, so a change in the model needs
 * a repaint but no copying of state. Lengths in the model are unscaled and are multiplied by
 * scale() on their way to pixels.
 */
#include "ui/qt/element_widget.hpp"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/qt/icons.hpp"
#include "ui/qt/stage.hpp"
#include "ui/qt/text_style.hpp"
#include "ui/qt/video_widget.hpp"
#include "ui/qt/widget_kinds.hpp"

namespace vexa::stage {

// ---- base -------------------------------------------------------------------------------------

ElementWidget::ElementWidget(Stage& stage, ui::Element& element)
    : QWidget(stage.canvas()), stage_(stage), element_(element) {
  // Without tracking, move events would arrive only while a mouse button is held.
  setMouseTracking(true);
  setObjectName(QString::fromStdString(element.path()));
  // Stays hidden until place gives it a geometry and shows it; otherwise it would appear together
  // with its parent.
  hide();
}

double ElementWidget::scale() const { return stage_.scale(); }

bool ElementWidget::enabled_chain() const {
  // One disabled ancestor is enough for false, whatever the element's own flag says.
  for (const ui::Element* e = &element_; e; e = e->parent()) {
    if (!e->enabled()) return false;
  }
  return true;
}

void ElementWidget::place(const QRect& geometry, bool shown, double opacity) {
  if (this->geometry() != geometry) setGeometry(geometry);
  // The effect exists only while the widget is translucent, since Qt renders a widget with an
  // effect through an offscreen pixmap. From 0.999 up the widget counts as opaque.
  if (opacity < 0.999) {
    if (!effect_) {
      effect_ = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect_);  // takes ownership
    }
    if (std::abs(effect_->opacity() - opacity) > 1e-6) effect_->setOpacity(opacity);
  } else if (effect_) {
    setGraphicsEffect(nullptr);  // deletes it
    // The effect is gone by now, so the pointer must be cleared or the next fade would use a
    // deleted object.
    effect_ = nullptr;
  }
  // isVisible would be false for as long as an ancestor is hidden; isVisibleTo tells whether this
  // widget itself is set to show.
  if (isVisibleTo(parentWidget()) != shown) setVisible(shown);
}

ElementWidget* make_element_widget(Stage& stage, ui::Element& element) {
  // There is no default branch, so a compiler can warn about a kind left out of the list.
  switch (element.kind()) {
    case ui::ElementKind::text:
      return new TextWidget(stage, element);
    case ui::ElementKind::text_input:
      return new TextInputWidget(stage, element);
    case ui::ElementKind::drop_down:
      return new DropDownWidget(stage, element);
    case ui::ElementKind::slider:
      return new SliderWidget(stage, element);
    case ui::ElementKind::radio:
      return new RadioWidget(stage, element);
    case ui::ElementKind::data_grid:
      return new DataGridWidget(stage, element);
    case ui::ElementKind::video_surface:
      return new VideoWidget(stage, element);
    case ui::ElementKind::clip:
    case ui::ElementKind::button:
    case ui::ElementKind::web_view:  // the page itself is an overlay (web_views.hpp)
    case ui::ElementKind::window:
      break;
  }
  return new DrawnWidget(stage, element);
}

namespace {

QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

void fill_look(QPainter& p, const Look& look, const QRectF& r, double scale, const QColor& fill,
               const QColor& fill_end) {
  const double radius = look.radius * scale;
  // A valid border is at least one pixel wide, so it does not vanish at small scales. An invalid
  // border colour means no border and no inset.
  const double border = look.border.isValid() ? std::max(1.0, look.border_width * scale) : 0;
  // A pen is centred on its path, so the outline moves in by half its width to stay inside r: a
  // border of 2 at scale 1.5 is 3 pixels wide and moves in by 1.5.
  const QRectF inner = r.adjusted(border / 2, border / 2, -border / 2, -border / 2);
  if (fill.isValid()) {
    if (fill_end.isValid()) {
      QLinearGradient g(inner.topLeft(), inner.bottomLeft());
      g.setColorAt(0, fill);
      g.setColorAt(1, fill_end);
      p.fillPath(rounded(inner, radius), g);
    } else {
      p.fillPath(rounded(inner, radius), fill);
    }
  }
  if (border > 0) {
    p.setPen(QPen(look.border, border));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rounded(inner, radius));
  }
}

// The element's format, unless it still has the model's default and the look asks for a size.
TextStyle label_style(const ui::Element& e, const Look& look, double scale, const QFont& base) {
  // Works on a copy, so the look's size does not get into the model.
  ui::TextFormat format = format_in_force(e);
  if (look.label_size > 0 && format == ui::TextFormat{}) format.size = look.label_size;
  TextStyle style = text_style(format, scale, base);
  // The look's text colour, or white without one, steps in for two cases: the format gives no
  // colour, or the element is disabled and has no disabled format.
  if (!style.colour.isValid() || !e.enabled()) {
    // Disabled buttons without a disabled format still look disabled.
    if (!style.colour.isValid() || !e.disabled_format())
      style.colour = look.text.isValid() ? look.text : Qt::white;
  }
  return style;
}

}  // namespace

// ---- drawn ------------------------------------------------------------------------------------

DrawnWidget::DrawnWidget(Stage& stage, ui::Element& element) : ElementWidget(stage, element) {
  spin_.setInterval(80);
  QObject::connect(&spin_, &QTimer::timeout, this, [this] {
    // One step is a twelfth of a turn, the distance between two dots of the busy icon. At 80 ms a
    // step, a full turn takes 960 ms.
    phase_ = std::fmod(phase_ + 1.0 / 12, 1.0);
    update();
  });
}

void DrawnWidget::refresh() {
  const bool busy = look_of(element_).icon == Icon::busy;
  // Starting a running timer would restart its interval, so frequent refreshes could hold the
  // spinner still.
  if (busy && !spin_.isActive()) spin_.start();
  if (!busy && spin_.isActive()) spin_.stop();
  update();
}

void DrawnWidget::paintEvent(QPaintEvent*) {
  const Look look = look_of(element_);
  if (look.role == Role::none) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());

  QColor fill = look.fill, fill_end = look.fill_end;
  const bool pressable =
      (look.role == Role::button || look.role == Role::toggle) && enabled_chain();
  // Pressed is tested first and wins over hovered. darker(125) divides the brightness by 1.25, so
  // 200 becomes 160.
  if (pressable && stage_.pressed() == &element_) {
    fill = fill.darker(125);
    // An invalid end colour stays invalid, since fill_look takes its validity as the sign to draw
    // a gradient.
    if (fill_end.isValid()) fill_end = fill_end.darker(125);
  } else if (pressable && stage_.hovered() == &element_) {
    fill = fill.lighter(112);
    if (fill_end.isValid()) fill_end = fill_end.lighter(112);
  }

  if (look.role == Role::meter) {
    // The meter shows through its mask child, whose size follows the level.
    p.save();
    // The clip cuts the bar down to the level. Without a mask child the whole bar is drawn.
    if (ui::Element* mask = element_.find_child("mask")) {
      const double s = scale();
      // A standing meter fills from its foot: the mask's height is the level.
      const double top =
          r.height() > r.width() ? r.height() - (mask->y() + mask->height()) * s : mask->y() * s;
      // In a standing meter 100 high at scale 1, a mask at y 0 with height 30 gives a top of 70,
      // so the lowest 30 pixels show.
      p.setClipRect(QRectF(mask->x() * s, top, mask->width() * s, mask->height() * s));
    }
    // The gradient spans the full bar and not the clipped part, so each colour keeps its place and
    // the red end shows only near the top level.
    QLinearGradient g = r.width() >= r.height() ? QLinearGradient(r.topLeft(), r.topRight())
                                                : QLinearGradient(r.bottomLeft(), r.topLeft());
    g.setColorAt(0, look.fill);
    g.setColorAt(0.7, look.fill_end);
    g.setColorAt(1, QColor(0xE5, 0x39, 0x35));
    p.fillPath(rounded(r, look.radius * scale()), g);
    p.restore();
    return;
  }

  fill_look(p, look, r, scale(), fill, fill_end);
  paint_label(p, look, r);
}

void DrawnWidget::paint_label(QPainter& p, const Look& look, const QRectF& box) {
  QString label = look.label;
  // The look's own label comes first. The element's text fills in only for roles that carry words,
  // and not where the look asks for the icon alone.
  if (label.isEmpty() && !look.icon_only && look.role != Role::pad && look.role != Role::frame &&
      look.role != Role::panel) {
    label = QString::fromStdString(element_.shown_text());
  }
  const QColor icon_colour = look.icon_colour.isValid() ? look.icon_colour : look.text;

  // Without words the icon is centred in a square of 0.7 of the shorter side: a 40 by 30 box gives
  // 21. An indicator takes the full side.
  if (label.isEmpty()) {
    const double s =
        std::min(box.width(), box.height()) * (look.role == Role::indicator ? 1.0 : 0.7);
    draw_icon(p, look.icon, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
              icon_colour, phase_);
    return;
  }
  TextStyle style = label_style(element_, look, scale(), font());
  const double pad = 8 * scale();
  // A label too wide for its button gets smaller, down to two thirds of its size.
  const double room = box.width() - pad * 2 - (look.icon != Icon::none ? box.height() * 0.6 : 0);
  const double wide = QFontMetricsF(style.font).horizontalAdvance(label);
  // A 20 pixel label 150 wide with room for 120 shrinks by 0.8 to 16. With room for 60 it stops at
  // two thirds, 13 pixels. Without positive room the size is left alone.
  if (wide > room && room > 0) {
    const int shrunk = static_cast<int>(style.font.pixelSize() * std::max(2.0 / 3.0, room / wide));
    style.font.setPixelSize(std::max(1, shrunk));
  }
  p.setFont(style.font);
  p.setPen(style.colour);

  // With a 20 pixel font the box must be over 60 high; a lower indicator falls through to the icon
  // and text side by side.
  if (look.role == Role::indicator && look.icon != Icon::none &&
      box.height() > 3 * style.font.pixelSize()) {
    // A large indicator (the lock mask): the symbol in the middle, the words under it.
    const double s = std::min(box.width(), box.height()) * 0.22;
    // The icon's bottom edge lies on the middle of the box, and the words start one pad below it.
    const QRectF icon_box(box.center().x() - s / 2, box.center().y() - s, s, s);
    draw_icon(p, look.icon, icon_box, icon_colour, phase_);
    p.setPen(style.colour);
    p.drawText(
        QRectF(box.left(), icon_box.bottom() + pad, box.width(), style.font.pixelSize() * 2.0),
        Qt::AlignHCenter | Qt::AlignTop, label);
    return;
  }
  if (look.role == Role::toggle) {
    const double s = box.height() * 0.8;
    draw_icon(p, look.icon, QRectF(box.left() + pad / 2, box.center().y() - s / 2, s, s),
              icon_colour);
    p.setPen(style.colour);
    // The text starts half a pad after the icon and wraps in the space that remains.
    p.drawText(box.adjusted(s + pad, 0, -pad, 0),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, label);
    return;
  }
  if (look.icon != Icon::none) {
    // Symbol, then the words, centred together.
    const double s = std::min(box.height() * 0.55, style.font.pixelSize() * 1.2);
    const double text_w = QFontMetricsF(style.font).horizontalAdvance(label);
    const double total = s + pad / 2 + text_w;
    // In a box 200 wide with s 20, pad 8 and text 96, the total is 120, so the icon starts at 40
    // and the words at 64. The max keeps a group wider than the box from starting outside its left
    // edge.
    const double left = std::max(box.left() + pad / 2, box.center().x() - total / 2);
    draw_icon(p, look.icon, QRectF(left, box.center().y() - s / 2, s, s), icon_colour);
    p.setPen(style.colour);
    p.drawText(
        QRectF(left + s + pad / 2, box.top(), box.right() - (left + s + pad / 2), box.height()),
        Qt::AlignLeft | Qt::AlignVCenter, label);
    return;
  }
  p.drawText(box.adjusted(pad / 2, 0, -pad / 2, 0), Qt::AlignCenter | Qt::TextWordWrap, label);
}

// ---- text -------------------------------------------------------------------------------------

TextWidget::TextWidget(Stage& stage, ui::Element& element)
    : ElementWidget(stage, element), label_(new QLabel(this)) {
  // Mouse events pass through the label and reach this widget.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  label_->setTextInteractionFlags(Qt::NoTextInteraction);
  label_->setOpenExternalLinks(false);  // a link in an HTML text is not followed by itself
}

void TextWidget::refresh() {
  // Plain text stays plain: "<b>" from a peer shows as "<b>".
  label_->setTextFormat(element_.is_html() ? Qt::RichText : Qt::PlainText);
  const QString text = QString::fromStdString(element_.text());
  if (label_->text() != text) label_->setText(text);
  const TextStyle style = text_style(format_in_force(element_), scale(), font());
  if (label_->font() != style.font) label_->setFont(style.font);
  QPalette pal = label_->palette();
  const QColor colour = style.colour.isValid() ? style.colour : QColor(Qt::white);
  if (pal.color(QPalette::WindowText) != colour) {
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    label_->setPalette(pal);
  }
  // A text up to about two lines high is centred; taller ones start at the top.
  const ui::TextFormat& f = format_in_force(element_);
  // Both sides are in unscaled model units. At size 20 the limit is 50; a format without a size
  // counts as 20.
  const bool one_line = element_.height() < 2.5 * (f.size > 0 ? f.size : 20);
  const Qt::Alignment alignment =
      horizontal(f.align) | (one_line ? Qt::AlignVCenter : Qt::AlignTop);
  if (label_->alignment() != alignment) label_->setAlignment(alignment);
  // The padding depends on the look, which can change without a resize. The handler does not use
  // its event, so null is fine.
  resizeEvent(nullptr);
  update();
}

void TextWidget::resizeEvent(QResizeEvent*) {
  const Look look = look_of(element_);
  // Only a filled background gets padding: at scale 1.5 that is 12 pixels at the sides and 6 above
  // and below.
  const int pad = look.fill.isValid() ? static_cast<int>(std::lround(8 * scale())) : 0;
  label_->setGeometry(rect().adjusted(pad, pad / 2, -pad, -pad / 2));
}

void TextWidget::paintEvent(QPaintEvent*) {
  const Look look = look_of(element_);
  if (!look.fill.isValid() && !look.border.isValid()) return;
  // A strip without text disappears entirely instead of leaving an empty band.
  if (look.role == Role::text_strip && element_.text().empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  fill_look(p, look, QRectF(rect()), scale(), look.fill, look.fill_end);
}

// ---- radio ------------------------------------------------------------------------------------

RadioWidget::RadioWidget(Stage& stage, ui::Element& element) : ElementWidget(stage, element) {}

// The class has no refresh of its own: the base's update leads here, and selection, text and state
// are read on each paint.
void RadioWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TextStyle style = text_style(format_in_force(element_), scale(), font());
  const bool enabled = enabled_chain();
  QColor colour = style.colour.isValid() ? style.colour : QColor(Qt::white);
  // Grey stands in only where the element has no disabled format to give a colour.
  if (!enabled && !element_.disabled_format()) colour = QColor(0x66, 0x66, 0x66);
  // Height 30 with a 16 pixel font gives min(21, 16) = 16, so the ring starts at x 3.2 and the
  // text at 25.6.
  const double d = std::min(height() * 0.7, style.font.pixelSize() * 1.0);
  const QRectF ring(d * 0.2, (height() - d) / 2, d, d);
  // Painted first so that the ring, the dot and the words lie on top of it.
  if (stage_.hovered() == &element_ && enabled) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawRoundedRect(QRectF(rect()), 6 * scale(), 6 * scale());
  }
  p.setPen(QPen(colour, std::max(1.5, d * 0.1)));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring);
  if (element_.selected()) {
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? QColor(0x4F, 0xC3, 0xF7) : colour);
    p.drawEllipse(ring.center(), d * 0.28, d * 0.28);
  }
  p.setFont(style.font);
  p.setPen(colour);
  p.drawText(QRectF(ring.right() + d * 0.4, 0, width() - ring.right() - d * 0.4, height()),
             Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(element_.shown_text()));
}

}  // namespace vexa::stage
