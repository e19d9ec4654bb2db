// The element widgets that wrap real Qt controls: text input, drop-down list, slider, data grid.
#include <QAbstractItemView>
#include <QHeaderView>
#include <QListView>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <set>

#include "ui/input.hpp"
#include "ui/qt/stage.hpp"
#include "ui/qt/text_style.hpp"
#include "ui/qt/widget_kinds.hpp"

namespace vexa::stage {

namespace {

// Active and inactive share a colour, so text does not change when the window loses focus. An
// invalid base leaves the background as it was. The palette is set only when it differs, which
// spares a change event on each refresh.
void set_colours(QWidget& w, const QColor& text, const QColor& disabled_text, const QColor& base) {
  QPalette pal = w.palette();
  for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
    pal.setColor(QPalette::Active, role, text);
    pal.setColor(QPalette::Inactive, role, text);
    pal.setColor(QPalette::Disabled, role, disabled_text);
  }
  if (base.isValid()) {
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Button, base);
  }
  if (pal != w.palette()) w.setPalette(pal);
}

// Rows of an open list as high as the model says.
class RowDelegate : public QStyledItemDelegate {
 public:
  // The owner is kept by reference. This holds because the delegate is a child of the combo box,
  // which is itself a child of the owner and is destroyed with it.
  RowDelegate(QObject* parent, const DropDownWidget& owner)
      : QStyledItemDelegate(parent), owner_(owner) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Asked for anew on each size query, so a changed scale needs no update of the delegate.
    s.setHeight(owner_.row_height_px());
    return s;
  }

 private:
  const DropDownWidget& owner_;
};

// Goes by the element's own name, not its path, so renaming one of these in the layout drops its
// hint.
const char* placeholder_of(const std::string& name) {
  if (name == "userId") return "ユーザー名";
  if (name == "Passwordtext") return "パスワード";
  if (name == "server_url") return "https://";
  return "";
}

}  // namespace

// ---- text input -------------------------------------------------------------------------------

TextInputWidget::TextInputWidget(Stage& stage, ui::Element& element)
    : ElementWidget(stage, element), edit_(new QLineEdit(this)) {
  edit_->setAttribute(Qt::WA_InputMethodEnabled);
  edit_->setPlaceholderText(QString::fromUtf8(placeholder_of(element.name())));
  if (element.password()) edit_->setEchoMode(QLineEdit::Password);
  // textEdited: only what the user typed (or an input method committed), never our own setText.
  QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // False means the model did not take the text, so refresh puts the model's text back into the
    // field.
    if (!ui::user_type(stage_.screen(), element_.path(), text.toStdString())) refresh();
  });
}

// Copies the model into the control. setText does not emit textEdited, so this cannot come back as
// user input.
void TextInputWidget::refresh() {
  const QString text = QString::fromStdString(element_.text());
  if (edit_->text() != text) edit_->setText(text);  // the cursor stays where it is otherwise
  const ui::TextFormat& f = format_in_force(element_);
  const TextStyle style = text_style(f, scale(), font());
  QFont font = style.font;
  // A field is about one and a half lines high; keep the text inside it.
  font.setPixelSize(std::max(1, std::min(font.pixelSize(), static_cast<int>(height() * 0.62))));
  if (edit_->font() != font) edit_->setFont(font);
  const QColor colour = style.colour.isValid() ? style.colour : QColor(Qt::black);
  set_colours(*edit_, colour, QColor(0x80, 0x80, 0x80), QColor(Qt::white));
  edit_->setAlignment(horizontal(f.align) | Qt::AlignVCenter);
  const bool enabled = enabled_chain();
  if (edit_->isEnabled() != enabled) edit_->setEnabled(enabled);
}

void TextInputWidget::resizeEvent(QResizeEvent*) {
  edit_->setGeometry(rect());
  // Needed after the geometry change because the font limit depends on the height.
  refresh();
}

// ---- drop-down list ---------------------------------------------------------------------------

DropDownWidget::DropDownWidget(Stage& stage, ui::Element& element)
    : ElementWidget(stage, element), combo_(new QComboBox(this)) {
  auto* view = new QListView(combo_);
  view->setUniformItemSizes(true);
  combo_->setView(view);
  // Set after setView, because the delegate is installed on the view the combo box has at that
  // moment.
  combo_->setItemDelegate(new RowDelegate(combo_, *this));
  // activated fires only for a pick by the user, including a pick of the current row, which
  // user_choose also delivers as a change.
  QObject::connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (!ui::user_choose(stage_.screen(), element_.path(), index)) refresh();
  });
}

// A model height of 24 at scale 0.75 gives 18 pixels; the result is never below 1.
int DropDownWidget::row_height_px() const {
  return std::max(1, static_cast<int>(std::lround(element_.row_height() * scale())));
}

void DropDownWidget::refresh() {
  // Clearing, filling and selecting below all change the current index; the blocker keeps the
  // combo box from announcing these as changes.
  const QSignalBlocker block(combo_);
  // Rebuilt only when the items differ from the copy last shown, as clearing would also lose the
  // current row.
  if (shown_items_ != element_.items()) {
    shown_items_ = element_.items();
    combo_->clear();
    for (const auto& item : shown_items_) {
      combo_->addItem(QString::fromStdString(item.label), QString::fromStdString(item.data));
    }
  }
  // Must follow the rebuild, because adding the first item to an empty combo box makes row 0
  // current. An index of -1 shows no selection.
  if (combo_->currentIndex() != element_.selected_index())
    combo_->setCurrentIndex(element_.selected_index());
  combo_->setMaxVisibleItems(std::max(1, element_.row_count()));

  // Shown text and rows in the normal format; the disabled format while disabled.
  const TextStyle normal = text_style(element_.format(), scale(), font());
  const TextStyle disabled =
      text_style(element_.disabled_format() ? *element_.disabled_format() : element_.format(),
                 scale(), font());
  QFont f = enabled_chain() ? normal.font : disabled.font;
  f.setPixelSize(std::max(1, std::min(f.pixelSize(), static_cast<int>(height() * 0.62))));
  if (combo_->font() != f) combo_->setFont(f);
  // The rows use the normal font without the height limit, which concerns only the closed box.
  if (combo_->view()->font() != normal.font) combo_->view()->setFont(normal.font);
  const QColor text = normal.colour.isValid() ? normal.colour : QColor(Qt::black);
  const QColor grey = disabled.colour.isValid() ? disabled.colour : text;
  set_colours(*combo_, text, grey, QColor(0xF4, 0xF6, 0xF8));
  set_colours(*combo_->view(), text, grey, QColor(Qt::white));
  const bool enabled = enabled_chain();
  if (combo_->isEnabled() != enabled) combo_->setEnabled(enabled);
}

void DropDownWidget::resizeEvent(QResizeEvent*) {
  combo_->setGeometry(rect());
  refresh();
}

// ---- slider -----------------------------------------------------------------------------------

SliderWidget::SliderWidget(Stage& stage, ui::Element& element)
    : ElementWidget(stage, element), slider_(new QSlider(Qt::Horizontal, this)) {
  // A change is delivered when the user lets go, or at once for keys and clicks on the groove.
  QObject::connect(slider_, &QSlider::sliderReleased, this, [this] { deliver(slider_->value()); });
  // Two cases are held back: changes made by refresh itself, marked by updating_, and the steps of
  // a drag. Dragging from 10 to 50 thus delivers 50 once, on release.
  QObject::connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    if (!updating_ && !slider_->isSliderDown()) deliver(v);
  });
}

void SliderWidget::deliver(int value) {
  // If the model refuses the value, refresh moves the handle back. The slider no longer counts as
  // held when it reports its release, so refresh may move it then.
  if (!ui::user_slide(stage_.screen(), element_.path(), value)) refresh();
}

void SliderWidget::refresh() {
  // Has to cover setRange as well as setValue, since a narrower range can clamp the value and emit
  // valueChanged.
  updating_ = true;
  const int lo = static_cast<int>(std::lround(element_.minimum()));
  const int hi = static_cast<int>(std::lround(element_.maximum()));
  if (slider_->minimum() != lo || slider_->maximum() != hi) slider_->setRange(lo, hi);
  const int v = static_cast<int>(std::lround(element_.value()));
  // The handle is left alone while the user holds it, so a refresh during a drag does not pull it
  // away.
  if (slider_->value() != v && !slider_->isSliderDown()) slider_->setValue(v);
  const bool enabled = enabled_chain();
  if (slider_->isEnabled() != enabled) slider_->setEnabled(enabled);
  updating_ = false;
}

void SliderWidget::resizeEvent(QResizeEvent*) { slider_->setGeometry(rect()); }

// ---- data grid --------------------------------------------------------------------------------

DataGridWidget::DataGridWidget(Stage& stage, ui::Element& element)
    : ElementWidget(stage, element), table_(new QTableWidget(this)) {
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
}

void DataGridWidget::refresh() {
  const auto& rows = element_.grid_rows();
  // Columns are the union of the keys of all rows, in the order they first turn up: rows with a, b
  // and then b, c give a, b, c. The search keeps repeated keys out.
  std::vector<std::string> columns;
  for (const auto& row : rows) {
    for (const auto& [key, value] : row) {
      if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
  }
  table_->setColumnCount(static_cast<int>(columns.size()));
  QStringList headers;
  for (const auto& c : columns) headers << QString::fromStdString(c);
  table_->setHorizontalHeaderLabels(headers);
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      const auto& row = rows[static_cast<std::size_t>(r)];
      auto it = row.find(columns[static_cast<std::size_t>(c)]);
      // A row without this key shows a blank cell, which also overwrites text left from an earlier
      // refresh.
      const QString text = it == row.end() ? QString() : QString::fromStdString(it->second);
      auto* item = table_->item(r, c);
      // A cell has no item until one is set; the table then owns it, and later refreshes reuse it.
      if (!item) {
        table_->setItem(r, c, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
  }
  const TextStyle style = text_style(element_.format(), scale(), font());
  QFont f = style.font;
  // The limit is 18 pixels times the scale, rounded by adding 0.5 before the cut: scale 1.25 gives
  // 22.5 and so 23.
  f.setPixelSize(std::max(1, std::min(f.pixelSize(), static_cast<int>(18 * scale() + 0.5))));
  if (table_->font() != f) table_->setFont(f);
  // Row height follows the final font size: 18 pixels gives 27 plus 2, so 29.
  table_->verticalHeader()->setDefaultSectionSize(static_cast<int>(f.pixelSize() * 1.5) + 2);
}

void DataGridWidget::resizeEvent(QResizeEvent*) {
  table_->setGeometry(rect());
  refresh();
}

}  // namespace vexa::stage
