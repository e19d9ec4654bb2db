#pragma once
// The platform's single-choice list dialog (the title picker): a list of rows and one button
// that closes it without a choice. It never blocks: show() returns at once and the answer comes
// later on the event thread.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/desktop.hpp"

class QWidget;

namespace vexa::stage {

class QtListDialog : public platform::ListDialog {
 public:
  explicit QtListDialog(QWidget* parent) : parent_(parent) {}
  ~QtListDialog() override;

  // A dialog still open when another is asked for is closed first, without a choice.
  void show(const std::string& title, const std::vector<std::string>& labels, int selected,
            const std::string& close_label, std::function<void(int index)> done) override;

  QDialog* current() const { return dialog_; }

 private:
  QWidget* parent_;
  QPointer<QDialog> dialog_;
  std::shared_ptr<std::function<void(int)>> answer_;
};

}  // namespace vexa::stage
