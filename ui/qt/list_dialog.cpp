/*
 * Builds a fresh dialog on each show() and passes its outcome to the caller's callback at most
 * once. The callback sits in a holder shared by the signal handlers and the object; the first
 * ending to fire empties it, so later signals find nothing to call.
 */
#include "ui/qt/list_dialog.hpp"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace vexa::stage {

QtListDialog::~QtListDialog() {
  // Ending with the client: nobody is told any more.
  if (answer_) *answer_ = nullptr;
  // Deletion emits destroyed, whose handler calls give(-1), so the holder has to be empty before
  // this.
  if (dialog_) delete dialog_.data();
}

void QtListDialog::show(const std::string& title, const std::vector<std::string>& labels,
                        int selected, const std::string& close_label,
                        std::function<void(int index)> done) {
  // This runs the earlier caller's callback with -1 right here, before the new dialog is built.
  if (dialog_) dialog_->reject();

  auto* dialog = new QDialog(parent_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(title));
  dialog->setObjectName("list_dialog");
  auto* layout = new QVBoxLayout(dialog);
  auto* list = new QListWidget(dialog);
  list->setObjectName("rows");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const auto& label : labels) list->addItem(QString::fromStdString(label));
  if (selected >= 0 && selected < list->count()) {
    list->setCurrentRow(selected);
    list->scrollToItem(list->item(selected));
  }
  layout->addWidget(list);
  auto* close = new QPushButton(QString::fromStdString(close_label), dialog);
  close->setObjectName("close");
  layout->addWidget(close);
  dialog->resize(520, 420);

  // The answer is given once: a row, or -1 for any other way the dialog goes.
  auto answer = std::make_shared<std::function<void(int)>>(std::move(done));
  answer_ = answer;
  auto give = [answer](int index) {
    if (!*answer) return;
    // Emptied before the call: a callback that opens another list may reject this dialog again,
    // and must not be called twice.
    auto f = std::move(*answer);
    *answer = nullptr;
    f(index);
  };
  QObject::connect(list, &QListWidget::itemClicked, dialog,
                   [dialog, list, give](QListWidgetItem* item) {
                     // The row is read while the dialog and its items surely exist, and the dialog
                     // closes before the callback runs.
                     const int row = list->row(item);
                     dialog->accept();
                     give(row);
                   });
  // One press can raise both itemClicked and itemActivated; the second finds the holder empty.
  QObject::connect(list, &QListWidget::itemActivated, dialog,
                   [dialog, list, give](QListWidgetItem* item) {
                     const int row = list->row(item);
                     dialog->accept();
                     give(row);
                   });
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(dialog, &QDialog::rejected, dialog, [give] { give(-1); });
  QObject::connect(dialog, &QObject::destroyed, [give] { give(-1); });

  dialog_ = dialog;
  dialog->open();  // window-modal, returns at once
}

}  // namespace vexa::stage
