#pragma once
// The concrete element widgets, by kind of element.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <string>
#include <vector>

#include "ui/qt/element_widget.hpp"
#include "ui/qt/looks.hpp"

namespace vexa::stage {

// Clips, buttons, windows: drawn from their look.
class DrawnWidget : public ElementWidget {
 public:
  DrawnWidget(Stage& stage, ui::Element& element);
  void refresh() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paint_label(QPainter& p, const Look& look, const QRectF& box);
  QTimer spin_;  // turns a busy symbol while it shows
  double phase_ = 0;
};

// Plain text, or HTML where the controller set HTML: a QLabel that never guesses the format.
class TextWidget : public ElementWidget {
 public:
  TextWidget(Stage& stage, ui::Element& element);
  void refresh() override;
  const QLabel& label() const { return *label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label_;
};

class RadioWidget : public ElementWidget {
 public:
  RadioWidget(Stage& stage, ui::Element& element);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A QLineEdit: input methods (Japanese) work as in any Qt field; what is typed goes back to the
// model with a change event.
class TextInputWidget : public ElementWidget {
 public:
  TextInputWidget(Stage& stage, ui::Element& element);
  void refresh() override;
  bool has_control() const override { return true; }
  QLineEdit& line_edit() const { return *edit_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* edit_;
};

class DropDownWidget : public ElementWidget {
 public:
  DropDownWidget(Stage& stage, ui::Element& element);
  void refresh() override;
  bool has_control() const override { return true; }
  QComboBox& combo_box() const { return *combo_; }
  int row_height_px() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QComboBox* combo_;
  std::vector<ui::ListItem> shown_items_;
};

class SliderWidget : public ElementWidget {
 public:
  SliderWidget(Stage& stage, ui::Element& element);
  void refresh() override;
  bool has_control() const override { return true; }
  QSlider& slider() const { return *slider_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void deliver(int value);
  QSlider* slider_;
  bool updating_ = false;
};

class DataGridWidget : public ElementWidget {
 public:
  DataGridWidget(Stage& stage, ui::Element& element);
  void refresh() override;
  bool has_control() const override { return true; }
  QTableWidget& table() const { return *table_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTableWidget* table_;
};

}  // namespace vexa::stage
