#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

#include "core/app/BasicClass.h"

class QListWidget;
class QPainter;
class QListWidgetItem;
class MaterialButtonEx;

// The list of the pick-one dialog: one row per entry with its title and a check box,
// a divider under each row, and the button under the list ("选择" unless told).
// Object names: "checkList" (the list), "chooseButton".
class CheckListView : public QWidget {
    Q_OBJECT
public:
    CheckListView(std::shared_ptr<QList<BasicClass>> rows,
                  std::function<void(const BasicClass&, int)> onChoose, QWidget* parent = nullptr,
                  const QString& buttonLabel = QStringLiteral("选择"));
    int chosenIndex() const;
    QListWidget* list() const;
    // Paints the text of each row into `area` instead of its title (the check box and
    // the divider stay as they are).
    using RowPainter = std::function<void(QPainter* painter, const QRect& area,
                                          const BasicClass& row, const QFont& font)>;
    void setRowPainter(RowPainter painter);
    // Where the check box of `row` is drawn, in the list viewport's coordinates.
    QRect checkBoxRect(int row) const;

private:
    void itemChanged(QListWidgetItem* item);
    void choose(int index);
    void choosePressed();

    std::shared_ptr<QList<BasicClass>> rows_;
    std::function<void(const BasicClass&, int)> onChoose_;
    std::shared_ptr<RowPainter> rowPainter_ = std::make_shared<RowPainter>();
    QListWidget* list_ = nullptr;
    MaterialButtonEx* chooseButton_ = nullptr;
    int chosen_ = -1;
    bool syncing_ = false;
};
