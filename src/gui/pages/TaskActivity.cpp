/*
 * Builds the page's widgets and binds them to a TaskActivityState. Buttons, row clicks, card parts
 * and the search text go to the state as calls; its signals come back to showGroups and
 * showMaterials, which read the whole lists from it again and hand them to the two models.
 * Requests for previews, details and download prompts also arrive as signals and are opened here.
 * The models and widgets must exist before the state's signals are connected, and the handle other
 * pages use is set once the first fill is done.
 */
#include "gui/pages/TaskActivity.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "core/app/ServiceSettings.h"
#include "core/flows/TaskActivityState.h"
#include "gui/dialogs/details.h"
#include "gui/dialogs/downloadOrOpen.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/PopupmenuView.h"
#include "gui/kit/popTooltip.h"
#include "gui/kit/ui.h"
#include "gui/media/CoverCache.h"
#include "gui/media/preview.h"
#include "gui/models/BasicGridCell.h"
#include "gui/models/BasicListCell.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/handles.h"

namespace {

constexpr int kScrollAnimationMs = 300;

// Used both at construction and whenever showMaterials finds no search running, because a search
// replaces the grid's empty text with its own.
const QString kGroupEmptyText = QStringLiteral(
    "这个任务组还没有素材\n在「视频解析」页粘贴分享链接并提取视频后,素材会出现在这里");

// Fixes one dimension to a pixel and leaves the other to the layout, so the line stretches with
// its column or row. The parent owns it.
QFrame* divider(QWidget* parent, bool vertical = false) {
    auto* line = new QFrame(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E0E4E8;"));
    return line;
}

}  // namespace

// Builds the left column, the right side, the connections and then the first contents. The button
// lambdas read m_state when they are clicked, not when they are made, so they can be written
// before the state is created further down.
TaskActivity::TaskActivity(QWidget* parent) : TaskActivityBase(parent) {
    setObjectName(QStringLiteral("TaskActivity"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Left column: the two buttons, a divider and the groups.
    auto* left = new QWidget(this);
    left->setFixedWidth(kLeftColumnWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(12, 12, 12, 0);
    leftLayout->setSpacing(8);
    m_create = new MaterialButtonEx(
        QStringLiteral("新建任务组"), [this] { m_state->createTask(); }, false, 40, left);
    m_create->setObjectName(QStringLiteral("createTaskButton"));
    m_sync = new MaterialButtonEx(
        QStringLiteral("同步云数据"), [this] { m_state->loadLeanCloud(); }, false, 40, left);
    m_sync->setObjectName(QStringLiteral("syncButton"));
    leftLayout->addWidget(m_create);
    leftLayout->addWidget(m_sync);
    leftLayout->addSpacing(4);
    leftLayout->addWidget(divider(left));

    m_groupModel = new GroupListModel(this);
    m_groupView = new QListView(left);
    m_groupView->setObjectName(QStringLiteral("groupList"));
    m_groupView->setModel(m_groupModel);
    // setItemDelegate does not take ownership, so the view is passed as the delegate's parent to
    // have it freed with the view.
    m_groupView->setItemDelegate(new BasicListCell(m_groupView));
    // The view measures one row and uses that size for the rest, so the delegate must give every
    // row the same height.
    m_groupView->setUniformItemSizes(true);
    // With no selection, the current index alone marks the open group and the keyboard's place.
    m_groupView->setSelectionMode(QAbstractItemView::NoSelection);
    m_groupView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_groupView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_groupView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_groupView->setFrameShape(QFrame::NoFrame);
    // Without tracking, MouseMove arrives only while a button is held, and the hover row set in
    // eventFilter would not follow the pointer.
    m_groupView->setMouseTracking(true);
    m_groupView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_groupView->viewport()->setAutoFillBackground(false);
    m_groupView->viewport()->setCursor(Qt::PointingHandCursor);
    // An item view gets its mouse events on the viewport but its keys on the view itself, so
    // eventFilter has to watch both.
    m_groupView->viewport()->installEventFilter(this);
    m_groupView->installEventFilter(this);
    leftLayout->addWidget(m_groupView, 1);
    layout->addWidget(left);
    layout->addWidget(divider(this, true));

    // Right side: header, divider, grid.
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(16, 12, 4, 0);
    rightLayout->setSpacing(8);
    // The search over every group, above the header.
    m_search = new QLineEdit(right);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("搜索全部素材"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(34);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { font-size: 14px; border: 1px solid #CFD8DC; border-radius: 6px;"
                       " padding: 0 8px; background: white; color: #212121; }"
                       "QLineEdit:focus { border: 1px solid %1; }")
            .arg(ui::accentName()));
    m_search->installEventFilter(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 12, 0);  // ends where the header's buttons end
    searchRow->addWidget(m_search);
    rightLayout->addLayout(searchRow);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 12, 0);  // the grid's scroll bar takes the rest
    // One line: a long name ends with "…" and shows whole in its tooltip.
    m_name = new ElidedLabel(1, right);
    m_name->setObjectName(QStringLiteral("groupName"));
    ui::setTextLook(m_name, 20, QColor(0x75, 0x75, 0x75));
    m_name->setMinimumWidth(60);
    // Ignored keeps the name's own width out of the layout: a long name cannot push the buttons
    // aside, and the label takes what is left, down to the 60 pixels above.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_name, 1);
    m_selectAll = new MaterialButtonEx(
        QStringLiteral("全选"), [this] { m_state->selectAll(); }, false, std::nullopt, right);
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    m_downloadAll = new MaterialButtonEx(
        QStringLiteral("批量下载"), [this] { m_state->downloadAll(); }, false, std::nullopt, right);
    m_downloadAll->setObjectName(QStringLiteral("downloadAllButton"));
    m_delete = new MaterialButtonEx(
        QStringLiteral("删除"), [this] { m_state->deleteAll(); }, false, std::nullopt, right);
    m_delete->setObjectName(QStringLiteral("deleteGroupButton"));
    m_reverse = new MaterialButtonEx(
        QStringLiteral("反转顺序"), [this] { m_state->reverse(); }, false, std::nullopt, right);
    m_reverse->setObjectName(QStringLiteral("reverseButton"));
    for (MaterialButtonEx* b : {m_selectAll, m_downloadAll, m_delete, m_reverse}) {
        b->setMinimumWidth(96);
        header->addWidget(b);
    }
    rightLayout->addLayout(header);
    rightLayout->addWidget(divider(right));
    m_materialModel = new MaterialListModel(this);
    m_grid = new MaterialGridView(right);
    m_grid->setModel(m_materialModel);
    m_grid->setEmptyText(kGroupEmptyText);
    rightLayout->addWidget(m_grid, 1);
    layout->addWidget(right, 1);

    // A rectangle for the title pop-up to point at. As a child of the viewport it takes card
    // coordinates unchanged; showTitle moves it over the title before each use.
    m_titleAnchor = new QWidget(m_grid->viewport());
    m_titleAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleAnchor->hide();

    connect(m_grid, &MaterialGridView::partClicked, this, &TaskActivity::onPart);
    connect(m_grid, &MaterialGridView::menuRequested, this, &TaskActivity::openCardMenu);
    connect(m_groupView, &QListView::clicked, this,
            [this](const QModelIndex& index) { m_state->onChange_listView1(index.row()); });
    connect(CoverCache::instance(), &CoverCache::ready, this, &TaskActivity::onCoverReady);
    // Ctrl+F wherever the focus is in the window while the page shows (the tab buttons
    // hold it after a click on "任务组"), but not behind a dialog.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (const ModalLayer* layer = ModalLayer::instance(); layer && layer->topPanel()) return;
        m_search->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next key typed replace it.
        m_search->selectAll();
    });

    // Created after the models and views, since the slots connected below use them.
    m_state = new TaskActivityState(this);
    connect(m_state, &TaskActivityState::groupsChanged, this, &TaskActivity::showGroups);
    connect(m_state, &TaskActivityState::materialsChanged, this, &TaskActivity::showMaterials);
    // Typing, the clear button and the clear() on Esc all pass through here, so the state also
    // receives the empty text.
    connect(m_search, &QLineEdit::textChanged, m_state, &TaskActivityState::search);
    connect(m_state, &TaskActivityState::searchEnded, this, [this] {
        // The state has already ended the search. Unblocked, clear() would emit textChanged and
        // send an empty search back to it.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    });
    connect(m_state, &TaskActivityState::groupOpened, this, [this](int row) {
        if (row < 0 || row >= m_groupModel->rowCount()) return;
        const QModelIndex index = m_groupModel->index(row);
        // Setting the current index does not emit clicked, so marking the opened group does not
        // ask the state to open it again.
        m_groupView->setCurrentIndex(index);
        m_groupView->scrollTo(index);
    });
    connect(m_state, &TaskActivityState::scrollGroupsTo, this, [this](int offset) {
        QScrollBar* bar = m_groupView->verticalScrollBar();
        // With no start value set, the animation runs from the bar's present position. The bar is
        // its parent, so it cannot outlive what it moves.
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(kScrollAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // The offset may lie beyond what the list can scroll: for a bar of 0 to 500, an offset of
        // 620 ends at 500.
        animation->setEndValue(std::clamp(offset, bar->minimum(), bar->maximum()));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
    // The state only asks for windows through this and the next three signals; the functions
    // called here open them. Passing the page as context ends the connections with it.
    connect(m_state, &TaskActivityState::downloadOrOpenWanted, this,
            [](const BasicClass& row, const MaterialObject& m,
               const TaskActivityState::Downloaded& downloaded) {
                downloadOrOpen(row, m, downloaded);
            });
    connect(m_state, &TaskActivityState::imagePreviewWanted, this,
            [](const QString& url) { preview::show_image(url); });
    connect(m_state, &TaskActivityState::videoPreviewWanted, this,
            [](const QString& url, const parse::Headers& headers) {
                preview::show_video(url, headers);
            });
    connect(m_state, &TaskActivityState::detailsWanted, this,
            [](const MaterialObject& m) { details::showDialog(m, [] {}); });
    // The signals were connected only after the state was built, so the first contents are fetched
    // by hand.
    showGroups();
    showMaterials();
    // Set last, so a page calling through the handle finds the state and the models in place. The
    // handle is a QPointer and turns null by itself when the page is destroyed.
    handles::controllerKey_taskActivity = this;
}

// The pointer is already null if the menu was deleted earlier; a menu still open is closed before
// the page's children go.
TaskActivity::~TaskActivity() {
    if (m_cardMenu) m_cardMenu->close();
}

// Nothing is redrawn here: the widgets change when the state's signals reach showGroups or
// showMaterials.
void TaskActivity::upDatas(const TaskObject& group) {
    m_state->upDatas(group);
}

void TaskActivity::upDatas_listview() {
    m_state->upDatas_listview();
}

void TaskActivity::showGroups() {
    // Read before the groups are replaced, since the view may lose its current index then. What is
    // kept is a row number, not a group: with row 3 current and a new group put first, row 3 now
    // holds the former row 2.
    const int current = m_groupView->currentIndex().row();
    m_groupModel->setGroups(m_state->groups());
    // The keyboard keeps its place in the list across a re-read.
    if (current >= 0 && current < m_groupModel->rowCount())
        m_groupView->setCurrentIndex(m_groupModel->index(current));
}

// Sets the header, the empty text and the buttons, then swaps the grid's contents. The scroll
// position, the shown list's key and the current card must be read before setMaterials, because
// they describe the old contents and decide what is restored afterwards.
void TaskActivity::showMaterials() {
    const bool searching = m_state->searching();
    QString name = m_state->ctObject1().name;
    if (searching) {
        // The total may exceed the number of cards listed: 250 hits with 100 listed give "搜索结果
        // (250,显示最新的 100 个)", while 12 of 12 give "搜索结果 (12)".
        const int total = m_state->searchTotal();
        const int shown = int(m_state->materials().size());
        if (!m_state->searchAnswered())
            name = QStringLiteral("搜索中…");
        else if (total > shown)
            name = QStringLiteral("搜索结果 (%1,显示最新的 %2 个)").arg(total).arg(shown);
        else
            name = QStringLiteral("搜索结果 (%1)").arg(total);
        // Stays blank until the search is answered, so the grid does not report that nothing was
        // found while the answer is still due.
        m_grid->setEmptyText(
            m_state->searchAnswered()
                ? QStringLiteral("没有找到包含「%1」的素材").arg(m_state->searchText())
                : QString());
    } else {
        m_grid->setEmptyText(kGroupEmptyText);
    }
    m_name->setText(name);
    m_name->setToolTip(name.isEmpty() ? QString() : ui::plainToolTip(name));
    m_selectAll->setText(m_state->selectAllFlag() ? QStringLiteral("取消全选")
                                                  : QStringLiteral("全选"));
    // The four batch buttons act on one group: they rest while the hits of every group
    // are listed.
    for (MaterialButtonEx* b : {m_selectAll, m_downloadAll, m_delete, m_reverse}) {
        // Both flags follow the same condition on each pass, so the first pass after the search
        // restores the buttons.
        b->setEnabled(!searching);
        b->setGreyed(searching);
        b->setToolTip(searching ? QStringLiteral("搜索时不可用:点击卡片上的任务组名打开该组")
                                : QString());
    }
    const int scroll = m_grid->verticalScrollBar()->value();
    // The model carries the key of the list it holds as a dynamic property, which reads as an
    // empty string until first set. All searches share one key, so a changed search text counts as
    // a re-read and keeps the place too.
    const QString shownKey = m_materialModel->property("groupKey").toString();
    // Search hits keep their place across re-reads like a group's cards.
    const QString listKey = searching ? QStringLiteral("\nsearch") : m_state->ctObject1().key;
    // Remembered by row and by key: the key finds the card if it moved, the row serves if it is
    // gone.
    const int currentRow = m_grid->currentIndex().row();
    const QString currentKey = currentRow >= 0 && currentRow < m_materialModel->rowCount()
                                   ? m_materialModel->material(currentRow).key
                                   : QString();
    // Outside a search the empty list clears the names left by the last hits.
    m_materialModel->setGroupNames(searching ? m_state->searchGroupNames() : QStringList());
    m_materialModel->setMaterials(m_state->materials());
    // A re-read of the same group keeps the place: the current card (by its material,
    // or the card now at its place when it went) and the scroll position. Another group
    // starts at the top.
    if (shownKey == listKey) {
        const int rows = m_materialModel->rowCount();
        int row = currentKey.isEmpty() ? -1 : m_materialModel->rowOfKey(currentKey);
        // If row 5 of 6 cards was current and its material went, 5 cards remain and min(5, 4)
        // picks row 4, the last one. An emptied list gives -1, and no card is made current.
        if (row < 0 && currentRow >= 0) row = std::min(currentRow, rows - 1);
        if (row >= 0 && row != m_grid->currentIndex().row())
            m_grid->setCurrentIndex(m_materialModel->index(row));
        // Comes after setCurrentIndex, which may scroll the grid to the card. The bar limits the
        // value to its range, so a shorter list stops at its end.
        m_grid->verticalScrollBar()->setValue(scroll);
    }
    // Written last, as the comparison above needs the key of the former list.
    m_materialModel->setProperty("groupKey", listKey);
}

// One address may serve a group, a card or both, so both models are told.
void TaskActivity::onCoverReady(const QString& url) {
    m_groupModel->coverArrived(url);
    m_materialModel->coverArrived(url);
    // Materials without a cover address show the hosted placeholder.
    if (!url.isEmpty() && url == ServiceSettings::current().placeholderImageUrl)
        m_materialModel->coverArrived(QString());
}

// Maps a click on a part of a card to its action. The row is checked first because it comes from
// outside the model.
void TaskActivity::onPart(int row, int part) {
    if (row < 0 || row >= m_materialModel->rowCount()) return;
    // A copy, since the actions below may make the state reload the model while the material is
    // still in use.
    const MaterialObject m = m_materialModel->material(row);
    switch (BasicGridCell::Part(part)) {
        case BasicGridCell::Part::Eye:
            preview::show_image(m.imageUrl);
            return;
        case BasicGridCell::Part::Check:
            // Passes the wanted check mark, the opposite of the present one; the model itself is
            // not touched here.
            m_state->onCheck(m, !m.isCheck);
            return;
        case BasicGridCell::Part::Folder:
            m_state->onMaterialAction(m, TaskActivityState::Action::DownloadVideo);
            return;
        case BasicGridCell::Part::Details: {
            const QRect details =
                BasicGridCell::partRect(BasicGridCell::Part::Details, m_grid->cardRect(row));
            // Card rectangles are in viewport coordinates, so the viewport does the mapping to the
            // screen.
            openCardMenu(row, m_grid->viewport()->mapToGlobal(details.topRight() + QPoint(0, 0)));
            return;
        }
        case BasicGridCell::Part::Title:
            showTitle(row);
            return;
        case BasicGridCell::Part::Group:
            m_state->openGroup(m.taskKey);
            return;
        default:
            return;
    }
}

// Reached from a card's details part and from the grid's own menu request. A menu still open is
// closed first, so m_cardMenu follows one menu at a time.
void TaskActivity::openCardMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= m_materialModel->rowCount()) return;
    if (m_cardMenu) m_cardMenu->close();
    const MaterialObject m = m_materialModel->material(row);
    // The choice may come after the list was re-read or the state deleted. The lambda therefore
    // holds the material by value and the state through a guarded pointer.
    QPointer<TaskActivityState> state(m_state);
    m_cardMenu = PopupmenuView::popup(this, TaskActivityState::menuEntries(), globalPos,
                                      [state, m](const QString& entry) {
                                          if (state) state->onDetails_gridView2(m, entry);
                                      });
}

void TaskActivity::showTitle(int row) {
    if (row < 0 || row >= m_materialModel->rowCount()) return;
    const QRect title = BasicGridCell::partRect(BasicGridCell::Part::Title, m_grid->cardRect(row));
    // The anchor has to cover the title before showPopView is given it as the place to point at.
    m_titleAnchor->setGeometry(title);
    auto* text = ui::plainLabel(m_materialModel->material(row).name);
    text->setObjectName(QStringLiteral("titlePopupText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    popTooltip::showPopView(this, text, m_titleAnchor);
}

// Filters the group list, its viewport and the search field. It returns true only for keys it has
// used up; hover events break out of the switch and still reach the view.
bool TaskActivity::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_groupView->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Below the last row indexAt gives an invalid index, whose row is -1, the same
                // value Leave sets for no hover.
                m_groupModel->setHoverRow(m_groupView->indexAt(mouse->position().toPoint()).row());
                break;
            }
            case QEvent::Leave:
                m_groupModel->setHoverRow(-1);
                break;
            default:
                break;
        }
    } else if (watched == m_search && event->type() == QEvent::KeyPress) {
        // Esc clears the search and shows the group again.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !m_search->text().isEmpty()) {
            // clear() emits textChanged, which carries the empty text to the state. With the field
            // already empty, Esc is passed on instead.
            m_search->clear();
            return true;
        }
    } else if (watched == m_groupView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Opens the current group as a click would. Repeats of a held key are left out, so holding
        // Enter opens the group once.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_Space) &&
            !key->isAutoRepeat() && m_groupView->currentIndex().isValid()) {
            m_state->onChange_listView1(m_groupView->currentIndex().row());
            return true;
        }
    }
    return TaskActivityBase::eventFilter(watched, event);
}
