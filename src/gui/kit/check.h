#pragma once

#include <QList>

#include <functional>
#include <memory>

#include "core/app/BasicClass.h"

class QDialog;

// The pick-one dialog: a list of rows with check boxes, exactly one ticked (row
// `initialIndex` at the start, the first when that is out of range, scrolled into
// view), and a button "选择" that closes the dialog and hands over the chosen row and
// its index. Closing it any other way hands over nothing. The rows' isCheck flags are
// changed in the caller's list.
namespace check {
QDialog* show(std::shared_ptr<QList<BasicClass>> rows,
              std::function<void(const BasicClass&, int)> onChoose, int initialIndex = 0);
}  // namespace check
