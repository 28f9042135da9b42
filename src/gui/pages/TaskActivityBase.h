#pragma once

#include <QWidget>

#include "core/store/Objects.h"

// What other pages may ask of the task-groups page.
class TaskActivityBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // A new material arrived in `group`: reload the groups and the shown group.
    virtual void upDatas(const TaskObject& group) = 0;
    // Reload the shown group's materials.
    virtual void upDatas_listview() = 0;
};
