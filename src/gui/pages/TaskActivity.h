#pragma once

#include <QMenu>
#include <QPointer>

#include "gui/pages/TaskActivityBase.h"

class ElidedLabel;
class GroupListModel;
class MaterialButtonEx;
class MaterialGridView;
class MaterialListModel;
class QLabel;
class QLineEdit;
class QListView;
class TaskActivityState;

// The task-groups page: the groups on the left (with "新建任务组" and "同步云数据"
// above them), the shown group's materials on the right under a header with the
// group's name and the four batch buttons, and above them a search field over every
// group's titles (Ctrl+F anywhere on the page focuses it, Esc in it clears it). While
// it holds a text the grid lists the hits, each card with its group's name (a click
// opens that group), the header reads "搜索结果 (N)", and the four batch buttons, which
// act on one group, rest until the search ends.
class TaskActivity : public TaskActivityBase {
    Q_OBJECT
public:
    static constexpr int kLeftColumnWidth = 270;

    explicit TaskActivity(QWidget* parent = nullptr);
    ~TaskActivity() override;

    void upDatas(const TaskObject& group) override;
    void upDatas_listview() override;

    TaskActivityState* state() const { return m_state; }
    QListView* groupView() const { return m_groupView; }
    MaterialGridView* gridView() const { return m_grid; }
    GroupListModel* groupModel() const { return m_groupModel; }
    MaterialListModel* materialModel() const { return m_materialModel; }
    ElidedLabel* groupNameLabel() const { return m_name; }
    QLineEdit* searchField() const { return m_search; }
    MaterialButtonEx* createButton() const { return m_create; }
    MaterialButtonEx* syncButton() const { return m_sync; }
    MaterialButtonEx* selectAllButton() const { return m_selectAll; }
    MaterialButtonEx* downloadAllButton() const { return m_downloadAll; }
    MaterialButtonEx* deleteButton() const { return m_delete; }
    MaterialButtonEx* reverseButton() const { return m_reverse; }
    // The card menu last opened (null once closed).
    QMenu* cardMenu() const { return m_cardMenu; }

    // Opens the menu of a card at a global position.
    void openCardMenu(int row, const QPoint& globalPos);
    // Shows the whole title of a card in the pointed pop-up.
    void showTitle(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showGroups();
    void showMaterials();
    void onPart(int row, int part);
    void onCoverReady(const QString& url);

    TaskActivityState* m_state = nullptr;
    GroupListModel* m_groupModel = nullptr;
    MaterialListModel* m_materialModel = nullptr;
    QListView* m_groupView = nullptr;
    MaterialGridView* m_grid = nullptr;
    ElidedLabel* m_name = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_titleAnchor = nullptr;
    MaterialButtonEx* m_create = nullptr;
    MaterialButtonEx* m_sync = nullptr;
    MaterialButtonEx* m_selectAll = nullptr;
    MaterialButtonEx* m_downloadAll = nullptr;
    MaterialButtonEx* m_delete = nullptr;
    MaterialButtonEx* m_reverse = nullptr;
    QPointer<QMenu> m_cardMenu;
};
