// Widget tests of the common views: the pick-one dialog, the standard button, the
// "详情" menu, the task-group field, the title bars and the two pointed pop-ups.
#include <QtTest>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>

#include <memory>
#include <optional>

#include "gui/kit/CheckListView.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/PopupmenuView.h"
#include "gui/kit/TextAppBar.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/TopRightCloseView.h"
#include "gui/kit/check.h"
#include "gui/kit/popTooltip.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {

// Drives the common widgets with synthetic mouse and key events and checks what they show, where
// they sit and what they hand to their callbacks. One root window lives for the whole run, and
// every test gets a fresh white stage on it, so views parented to the stage go away with it
// between tests. The pick-one tests share a path: rows are built here, openPickOne shows them, and
// the callback writes into a Choice that the test then reads. The pop-up tests also read the log,
// because clicks and dismissals are reported there. Deletion is mostly deferred to the event loop,
// so tests hold a QPointer and poll until it is null.
std::shared_ptr<QList<BasicClass>> groups() {
    auto rows = std::make_shared<QList<BasicClass>>();
    for (const char* name : {"默认任务组", "旅行素材", "产品评测", "家庭相册"}) {
        BasicClass row;
        row.title = QString::fromUtf8(name);
        row.objectId = QStringLiteral("id-") + row.title;
        rows->append(row);
    }
    return rows;
}

// Reads the ticks from the row data, while tickedItems reads them from the list widget. Tests
// compare the two so that a change reaching only one side is noticed.
QList<int> tickedRows(const QList<BasicClass>& rows) {
    QList<int> ticked;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].isCheck) ticked << i;
    return ticked;
}

// Gives item indexes in ascending order, as tickedRows does, so the two results can be compared
// directly.
QList<int> tickedItems(const QListWidget* list) {
    QList<int> ticked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) ticked << i;
    return ticked;
}

// Maps the top-left corner to global coordinates, which lets widgets in different windows or under
// different parents be compared. The size is the widget's own, without a window frame.
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// What the pick-one dialog handed over, and whether it was still showing then.
struct Choice {
    // A count rather than a flag, so a callback that runs twice fails the test as surely as one
    // that never runs.
    int calls = 0;
    QString title;
    // Starts at -1, which is no valid row, so an index that was never written cannot pass for row
    // 0.
    int index = -1;
    // Starts as true, the value the test rejects, so it has to be overwritten by a callback that
    // really ran.
    bool dialogVisibleDuringCallback = true;
    // Becomes null by itself when Qt deletes the dialog, so the callback can look at it even after
    // that.
    QPointer<QDialog> dialog;
};

}  // namespace

class TestViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pickOneUntouchedHandsFirstRow();
    void pickOneTicking_data();
    void pickOneTicking();
    void pickOneClosesWithoutChoice_data();
    void pickOneClosesWithoutChoice();
    void pickOneBoxGeometry();
    void pickOneByKeyboard();

    void materialButton_data();
    void materialButton();

    void popupMenuEntriesAndDividers();
    void popupMenuChoose_data();
    void popupMenuChoose();

    void dropdownButtonsCallBack_data();
    void dropdownButtonsCallBack();
    void dropdownSetValue();

    void closeButtonsCallBackOncePerPress_data();
    void closeButtonsCallBackOncePerPress();
    void titleCloseLayout();

    void popTooltipNextToAnchor_data();
    void popTooltipNextToAnchor();
    void popTooltipLogsClicksAndDismissal_data();
    void popTooltipLogsClicksAndDismissal();
    void popTooltipSecondReplacesFirst();
    void popupTipsviewWidthAndDismiss();

    void screenshots();

private:
    // Opens the pick-one dialog over the root and records what it hands over.
    QDialog* openPickOne(const std::shared_ptr<QList<BasicClass>>& rows, Choice& choice);

    // Owns the window for the whole run. The stage is its child, but cleanup deletes the stage
    // earlier, after each test.
    std::unique_ptr<QWidget> root_;
    QWidget* stage_ = nullptr;  // per-test parent of the views under test
};

// Runs once, before the first test. The 1100 by 760 size matters: the expected box height and
// bubble widths are computed from the root's size, and fixed positions in the tests assume it.
void TestViews::initTestCase() {
    root_ = std::make_unique<QWidget>();
    root_->resize(1100, 760);
    root_->move(0, 0);
    root_->setWindowTitle(QStringLiteral("Vidrake"));
    // check::show takes no parent argument, yet its dialog is expected inside this window, so the
    // root is registered before any test opens one.
    ui::setRoot(root_.get());
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
}

// Runs before every test function and again for every data row, so no row sees widgets left by the
// one before.
void TestViews::init() {
    stage_ = new QWidget(root_.get());
    stage_->setGeometry(root_->rect());
    // A plain child widget does not paint a background of its own. Filling it with the white set
    // below gives the views and screenshots a known backdrop.
    stage_->setAutoFillBackground(true);
    QPalette palette = stage_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    stage_->setPalette(palette);
    stage_->show();
}

// Qt Test calls this even when a failed check made the test return early, so open dialogs and the
// stage are cleared here and not at the end of each test. The zero wait lets queued events run
// before the next init.
void TestViews::cleanup() {
    guitest::closeDialogs();
    delete stage_;
    stage_ = nullptr;
    QTest::qWait(0);
}

// Opens the dialog without choosing anything. The callback keeps a reference to choice, so the
// caller's object has to stay alive as long as the dialog can still call back; rows is shared with
// the dialog, which is how tests see ticks appear in it.
QDialog* TestViews::openPickOne(const std::shared_ptr<QList<BasicClass>>& rows, Choice& choice) {
    choice.dialog = check::show(rows, [&choice](const BasicClass& row, int index) {
        ++choice.calls;
        choice.title = row.title;
        choice.index = index;
        // The pointer is tested first because the dialog may already be deleted at this moment; a
        // deleted dialog counts as not visible.
        choice.dialogVisibleDuringCallback = choice.dialog && choice.dialog->isVisible();
    });
    return choice.dialog;
}

// Presses the choose button without touching a row. groups() sets no tick itself, so the tick
// expected on row 0 has to come from opening the dialog.
void TestViews::pickOneUntouchedHandsFirstRow() {
    auto rows = groups();
    Choice choice;
    QPointer<QDialog> dialog = openPickOne(rows, choice);
    QVERIFY(dialog);
    QCOMPARE(guitest::activeDialog(), dialog.data());
    // The dialog is a child widget laid over the root, not a top-level window, so both the window
    // flag and the ancestry are checked.
    QVERIFY(!dialog->isWindow());
    QVERIFY(root_->isAncestorOf(dialog));
    QCOMPARE(tickedRows(*rows), QList<int>{0});

    auto* view = dialog->findChild<CheckListView*>();
    QVERIFY(view);
    QCOMPARE(view->chosenIndex(), 0);
    QCOMPARE(view->list()->count(), 4);
    QCOMPARE(view->list()->item(3)->text(), QStringLiteral("家庭相册"));
    QCOMPARE(tickedItems(view->list()), QList<int>{0});
    QCOMPARE(dialog->findChild<TitleCloseView*>()->title(), QStringLiteral("选择保存的资源组"));

    auto* choose = dialog->findChild<MaterialButtonEx*>(QStringLiteral("chooseButton"));
    QVERIFY(choose);
    QCOMPARE(choose->text(), QStringLiteral("选择"));
    QVERIFY(!choose->greyed());
    QTest::mouseClick(choose, Qt::LeftButton);

    QCOMPARE(choice.calls, 1);
    QCOMPARE(choice.index, 0);
    QCOMPARE(choice.title, QStringLiteral("默认任务组"));
    QVERIFY2(!choice.dialogVisibleDuringCallback, "the dialog must be closed before the callback");
    // The dialog is hidden before the callback but deleted later from the event loop, so this
    // polls instead of checking once.
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(guitest::activeDialog(), nullptr);
}

// clicks lists rows in the order they are pressed, and chosen is the row that must be ticked at
// the end. With {3, 1} the tick moves from 0 to 3 to 1; with {2, 2} the second press hits the
// ticked row and must leave it ticked.
void TestViews::pickOneTicking_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<bool>("onTitle");  // click the row's title instead of its check box
    QTest::addColumn<int>("chosen");

    QTest::newRow("tick row 2") << QList<int>{2} << false << 2;
    QTest::newRow("tick row 3, then row 1") << QList<int>{3, 1} << false << 1;
    QTest::newRow("untick the only ticked row") << QList<int>{0} << false << 0;
    QTest::newRow("tick row 2, then untick it") << QList<int>{2, 2} << false << 2;
    QTest::newRow("press the title of row 3") << QList<int>{3} << true << 3;
}

// Checks the rule of exactly one ticked row after every single click, not just at the end, so a
// moment with no tick or two ticks between clicks is caught as well.
void TestViews::pickOneTicking() {
    QFETCH(QList<int>, clicks);
    QFETCH(bool, onTitle);
    QFETCH(int, chosen);

    auto rows = groups();
    Choice choice;
    QPointer<QDialog> dialog = openPickOne(rows, choice);
    auto* view = dialog->findChild<CheckListView*>();
    QListWidget* list = view->list();

    for (int row : clicks) {
        const QRect box = view->checkBoxRect(row);
        // The click goes to the viewport at this rectangle's height, so a box scrolled or laid out
        // beyond the visible part would make the press meaningless.
        QVERIFY(list->viewport()->rect().contains(box));
        // The check box sits at the right end of its row.
        QVERIFY(box.left() > list->viewport()->width() / 2);
        // x = 30 lies in the left half, while the check above puts the box in the right half, so
        // this press hits the row but not its box. Using the box's y keeps it on the same row.
        const QPoint where = onTitle ? QPoint(30, box.center().y()) : box.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
        QCOMPARE(tickedRows(*rows).size(), 1);
        QCOMPARE(tickedItems(list), tickedRows(*rows));
    }
    QCOMPARE(tickedRows(*rows), QList<int>{chosen});
    QCOMPARE(view->chosenIndex(), chosen);
    // Ticking alone must not hand anything over or close the dialog; that happens on the choose
    // button below.
    QCOMPARE(choice.calls, 0);
    QVERIFY(dialog->isVisible());

    QTest::mouseClick(dialog->findChild<MaterialButtonEx*>(QStringLiteral("chooseButton")),
                      Qt::LeftButton);
    QCOMPARE(choice.calls, 1);
    QCOMPARE(choice.index, chosen);
    QCOMPARE(choice.title, rows->at(chosen).title);
    QTRY_VERIFY(dialog.isNull());
}

// The strings select the branch in the test below. Escape appears twice because the key can arrive
// at the dialog itself or at the list that holds the focus.
void TestViews::pickOneClosesWithoutChoice_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << QStringLiteral("close");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("escape in the list") << QStringLiteral("escapeInList");
    QTest::newRow("click outside the box") << QStringLiteral("outside");
}

// Ticks row 1 first, so there is a choice other than the default that could be handed over by
// mistake. Every way of closing must then leave the call count at 0.
void TestViews::pickOneClosesWithoutChoice() {
    QFETCH(QString, how);
    auto rows = groups();
    Choice choice;
    QPointer<QDialog> dialog = openPickOne(rows, choice);
    auto* view = dialog->findChild<CheckListView*>();
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->checkBoxRect(1).center());
    QCOMPARE(view->chosenIndex(), 1);

    if (how == QLatin1String("close")) {
        QTest::mouseClick(dialog->findChild<TitleCloseView*>()->closeButton(), Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
    } else if (how == QLatin1String("escapeInList")) {
        // Focus arrives only once events have been processed, so it is awaited. The key then goes
        // to the list, which checks that the list does not swallow Escape.
        QTRY_VERIFY(view->list()->hasFocus());
        QTest::keyClick(view->list(), Qt::Key_Escape);
    } else {
        // In the 1100 by 760 dialog the 500 by 532 box starts at about (300, 114), so (20, 20) is
        // well outside it.
        QTest::mouseClick(dialog.data(), Qt::LeftButton, {}, QPoint(20, 20));
    }
    // Closing has to take effect at once, whether the dialog is only hidden or already deleted.
    // The actual deletion is awaited on the next line.
    QVERIFY(!dialog || !dialog->isVisible());
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(choice.calls, 0);
    QCOMPARE(guitest::activeDialog(), nullptr);
}

// With the root 760 high the box must be 532 high, which is 760 * 0.7, and its width is fixed at
// 500.
void TestViews::pickOneBoxGeometry() {
    auto rows = groups();
    Choice choice;
    QPointer<QDialog> dialog = openPickOne(rows, choice);
    auto* box = dialog->findChild<QWidget*>(QStringLiteral("checkBox"));
    QVERIFY(box);
    QCOMPARE(box->width(), 500);
    QCOMPARE(box->height(), qRound(root_->height() * 0.7));
    // The dialog covers the window and holds the box in its middle.
    QCOMPARE(globalRect(dialog), globalRect(root_.get()));
    QCOMPARE(box->geometry().center(), dialog->rect().center());
    // The title bar and the button lie inside the inner margin of 10.
    const QRect inner = box->rect().adjusted(10, 10, -10, -10);
    auto* title = dialog->findChild<TitleCloseView*>();
    auto* choose = dialog->findChild<MaterialButtonEx*>(QStringLiteral("chooseButton"));
    QCOMPARE(title->geometry().topLeft(), inner.topLeft());
    QCOMPARE(title->width(), inner.width());
    // mapTo walks up through any widgets between the button and the box, so the check holds
    // however deep the button is nested.
    QVERIFY(inner.contains(choose->mapTo(box, choose->rect().bottomRight())));

    // A press on the box's padding is not a press outside.
    QTest::mouseClick(dialog.data(), Qt::LeftButton, {},
                      box->geometry().topLeft() + QPoint(4, 200));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(choice.calls, 0);
}

// Walks from the list to the choose button with Tab alone. Row 2 is ticked first so that the index
// handed over differs from the default 0.
void TestViews::pickOneByKeyboard() {
    auto rows = groups();
    Choice choice;
    QPointer<QDialog> dialog = openPickOne(rows, choice);
    auto* view = dialog->findChild<CheckListView*>();
    auto* choose = dialog->findChild<MaterialButtonEx*>(QStringLiteral("chooseButton"));
    QTRY_VERIFY(view->list()->hasFocus());
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->checkBoxRect(2).center());
    // Tab stays in the dialog and reaches "选择"; Enter presses it.
    QList<QWidget*> seen;
    // The limit of 6 ends the loop when Tab never reaches the button; the focus check after it
    // then fails instead of the test hanging.
    for (int i = 0; i < 6 && !choose->hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Checked after every Tab, because a focus chain that left the modal dialog would let the
        // user type into the window behind it.
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        seen << QApplication::focusWidget();
    }
    QVERIFY(choose->hasFocus());
    QTest::keyClick(choose, Qt::Key_Return);
    QCOMPARE(choice.calls, 1);
    QCOMPARE(choice.index, 2);
    QTRY_VERIFY(dialog.isNull());
}

// givenHeight is what the constructor gets and height is what must result. 0 stands for no height,
// and both such rows expect the default of 36.
void TestViews::materialButton_data() {
    QTest::addColumn<bool>("greyed");
    QTest::addColumn<int>("givenHeight");  // 0: none given
    QTest::addColumn<int>("height");

    QTest::newRow("blue, default height") << false << 0 << 36;
    QTest::newRow("greyed, default height") << true << 0 << 36;
    QTest::newRow("blue, height 48") << false << 48 << 48;
    QTest::newRow("greyed, height 44") << true << 44 << 44;
}

// Turns givenHeight 0 into nullopt, so the default height comes from the button and not from the
// test. Height, colour and presses are then checked on the same button.
void TestViews::materialButton() {
    QFETCH(bool, greyed);
    QFETCH(int, givenHeight);
    QFETCH(int, height);

    int presses = 0;
    auto* button = new MaterialButtonEx(
        QStringLiteral("保存"), [&presses] { ++presses; }, greyed,
        givenHeight ? std::optional<int>(givenHeight) : std::nullopt, stage_);
    button->move(40, 40);
    button->show();
    QCOMPARE(button->height(), height);
    QCOMPARE(button->greyed(), greyed);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

    // Samples 4 pixels from the left edge at half height, which is meant to hit plain fill rather
    // than the caption.
    const QColor fill = button->grab().toImage().pixelColor(4, height / 2);
    if (greyed) {
        // Accepts any neutral grey by asking for nearly equal channels, without fixing the shade.
        // The blue #2196f3 has red 33 and blue 243, a difference of 210, so it cannot pass.
        QVERIFY2(qAbs(fill.red() - fill.blue()) < 12 && qAbs(fill.red() - fill.green()) < 12,
                 qPrintable(fill.name()));
    } else {
        QCOMPARE(fill.name(), QStringLiteral("#2196f3"));
    }

    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // Holds for greyed rows too: greying changes the look only, and the button still calls back on
    // every press.
    QCOMPARE(presses, 2);
}

// Checks the menu's structure from its actions and the dividers from a grab of its pixels, because
// a separator can exist as an action and yet take no room on screen.
void TestViews::popupMenuEntriesAndDividers() {
    const QStringList texts{QStringLiteral("查看"), QStringLiteral("重命名"),
                            QStringLiteral("删除")};
    LogCapture log;
    auto* view = new PopupmenuView(
        texts, [](const QString&) {}, stage_);
    // The list of texts is logged during construction, so the capture has to exist before the view
    // is created.
    QVERIFY(log.contains(QStringLiteral("[查看, 重命名, 删除]")));
    view->move(20, 20);
    view->show();
    QCOMPARE(view->width(), 100);
    QCOMPARE(view->button()->text(), QStringLiteral("详情"));
    // The menu is created by the first press on the button; until then there is none.
    QCOMPARE(view->menu(), nullptr);

    QTest::mouseClick(view->button(), Qt::LeftButton);
    QMenu* menu = view->menu();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // The menu opens at the view's top-right corner: the x offset of 100 is the view's width
    // checked above.
    QCOMPARE(menu->pos(), view->mapToGlobal(QPoint(100, 0)));

    const QList<QAction*> actions = menu->actions();
    // Three entries, each followed by its own divider, make six actions. Even indexes are entries
    // and odd ones dividers, so action 4 shows texts[2] and action 5 is the divider after it.
    QCOMPARE(actions.size(), 6);
    // Every divider, the one after the last entry too, takes room under its entry
    // and is drawn in the divider's grey.
    const QImage shown = menu->grab().toImage();
    for (int i = 0; i < actions.size(); ++i) {
        const bool divider = i % 2 == 1;
        QCOMPARE(actions[i]->isSeparator(), divider);
        const QRect area = menu->actionGeometry(actions[i]);
        if (!divider) {
            QCOMPARE(actions[i]->text(), texts[i / 2]);
            QCOMPARE(area.height(), 40);
            continue;
        }
        QVERIFY2(!area.isEmpty(), qPrintable(QStringLiteral("divider %1 has no room").arg(i / 2)));
        // QRect::bottom() is the last row inside the rectangle, so a divider that touches its
        // entry starts at bottom() + 1.
        QCOMPARE(area.top(), menu->actionGeometry(actions[i - 1]).bottom() + 1);
        QVERIFY(menu->rect().contains(area));
        QCOMPARE(shown.pixelColor(area.center()).name(), QStringLiteral("#e0e0e0"));
    }
}

void TestViews::popupMenuChoose_data() {
    QTest::addColumn<int>("entry");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
    QTest::newRow("last") << 2;
}

// Presses one entry and checks that exactly its text is handed over, with the menu already hidden
// by then.
void TestViews::popupMenuChoose() {
    QFETCH(int, entry);
    const QStringList texts{QStringLiteral("编辑"), QStringLiteral("复制链接"),
                            QStringLiteral("删除")};
    QStringList chosen;
    bool menuVisibleDuringCallback = true;
    // Captured by reference and filled only after the menu has opened, since no menu exists when
    // the callback is built.
    QMenu* menu = nullptr;
    auto* view = new PopupmenuView(
        texts,
        [&](const QString& text) {
            chosen << text;
            menuVisibleDuringCallback = menu && menu->isVisible();
        },
        stage_);
    view->move(20, 20);
    view->show();
    QTest::mouseClick(view->button(), Qt::LeftButton);
    menu = view->menu();
    QTRY_VERIFY(menu && menu->isVisible());

    QList<QAction*> entries;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) entries << action;
    // Separators were filtered out above, so entry counts texts and not actions: entry 1 is the
    // menu's action 2. The press goes to the centre of that action's area.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entries[entry]).center());

    QCOMPARE(chosen, QStringList{texts[entry]});
    QVERIFY(!menuVisibleDuringCallback);
    QVERIFY(!menu->isVisible());
}

// The strings are object names that the test passes to findChild, so renaming either button breaks
// the lookup.
void TestViews::dropdownButtonsCallBack_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("select button") << QStringLiteral("selectButton");
    QTest::newRow("value button") << QStringLiteral("valueButton");
}

// Both parts of the field lead to the same callback. Each row presses one of them twice and
// expects one call per press.
void TestViews::dropdownButtonsCallBack() {
    QFETCH(QString, which);
    int presses = 0;
    auto* view = new DropdownSelectView(
        QStringLiteral("默认任务组"), [&presses] { ++presses; }, stage_);
    view->move(20, 20);
    view->show();
    QCOMPARE(view->selectButton()->text(), QStringLiteral("选择保存任务组"));
    QVERIFY(!view->selectButton()->icon().isNull());

    // Looked up through the common base class, so the test does not depend on which button class
    // each part uses.
    auto* button = view->findChild<QAbstractButton*>(which);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 2);
}

void TestViews::dropdownSetValue() {
    auto* view = new DropdownSelectView(
        QStringLiteral("默认任务组"), [] {}, stage_);
    view->show();
    QCOMPARE(view->value(), QStringLiteral("默认任务组"));
    QCOMPARE(view->valueButton()->text(), QStringLiteral("默认任务组"));
    // Kept to show that a longer value makes the button ask for more room, so the layout can grow
    // with the text.
    const int before = view->valueButton()->sizeHint().width();

    view->setValue(QStringLiteral("旅行素材与航拍合集"));
    QCOMPARE(view->value(), QStringLiteral("旅行素材与航拍合集"));
    QCOMPARE(view->valueButton()->text(), QStringLiteral("旅行素材与航拍合集"));
    QVERIFY(view->valueButton()->sizeHint().width() > before);
    // The gap between the two buttons is 4.
    QCOMPARE(view->valueButton()->x() - view->selectButton()->geometry().right() - 1, 4);
}

void TestViews::closeButtonsCallBackOncePerPress_data() {
    QTest::addColumn<QString>("view");
    QTest::newRow("TitleCloseView") << QStringLiteral("title");
    QTest::newRow("TopRightCloseView") << QStringLiteral("topRight");
}

// Runs the same checks on two classes. Each branch stores its view as a QWidget and its button as
// a QAbstractButton, so everything after the branch is shared.
void TestViews::closeButtonsCallBackOncePerPress() {
    QFETCH(QString, view);
    int closes = 0;
    auto onClose = [&closes] { ++closes; };
    QWidget* widget = nullptr;
    QAbstractButton* button = nullptr;
    if (view == QLatin1String("title")) {
        auto* bar = new TitleCloseView(QStringLiteral("标题"), onClose, stage_);
        button = bar->closeButton();
        widget = bar;
    } else {
        auto* row = new TopRightCloseView(onClose, stage_);
        button = row->closeButton();
        widget = row;
    }
    widget->setGeometry(0, 0, 400, 40);
    widget->show();
    QCOMPARE(button->objectName(), QStringLiteral("closeButton"));
    // The close button sits at the right end.
    QCOMPARE(button->geometry().right(), widget->width() - 1);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(closes, 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(closes, 2);
}

// Asks for a height of 100 and expects 40, so the bar has to hold its height against the caller.
void TestViews::titleCloseLayout() {
    auto* bar = new TitleCloseView(
        QStringLiteral("选择保存的资源组"), [] {}, stage_);
    bar->resize(480, 100);
    bar->show();
    QCOMPARE(bar->height(), 40);
    QCOMPARE(bar->closeButton()->size(), QSize(40, 40));
    QCOMPARE(bar->closeButton()->iconSize(), QSize(18, 18));
    auto* title = bar->findChild<QLabel*>(QStringLiteral("titleLabel"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("选择保存的资源组"));
    QCOMPARE(title->x(), 40);
    // The title begins 40 in, the width of the close button, which balances the two ends. In a 480
    // wide bar it spans columns 40 to 439, whose centre 239 is also the bar's centre.
    QCOMPARE(title->geometry().center().x(), bar->rect().center().x());
    QVERIFY(title->alignment() & Qt::AlignHCenter);
}

// The stage fills the 760 high root. An anchor at y 700 with height 30 leaves 30 pixels below it,
// which is too little, so the bubble has to go above.
void TestViews::popTooltipNextToAnchor_data() {
    QTest::addColumn<int>("anchorY");
    QTest::addColumn<bool>("below");
    QTest::newRow("room below") << 100 << true;
    QTest::newRow("no room below") << 700 << false;
}

// Checks the bubble's position on either side of the anchor, its width and that it stays within
// the root window.
void TestViews::popTooltipNextToAnchor() {
    QFETCH(int, anchorY);
    QFETCH(bool, below);
    auto* anchor = new QLabel(QStringLiteral("素材标题"), stage_);
    anchor->setGeometry(300, anchorY, 160, 30);
    anchor->show();
    // Created without a parent. After the call it is a descendant of the bubble, and so is deleted
    // along with it.
    auto* text = new QLabel(QStringLiteral("一段很长的素材标题，在单元格里只显示了开头"));

    QPointer<QWidget> bubble = popTooltip::showPopView(stage_, text, anchor);
    QVERIFY(bubble);
    QTRY_VERIFY(bubble->isVisible());
    QCOMPARE(popTooltip::current(), bubble.data());
    // A third of the root's width, rounded: 1100 / 3 gives 367.
    QCOMPARE(bubble->width(), qRound(root_->width() / 3.0));
    QVERIFY(bubble->isAncestorOf(text));
    // A new QLabel is aligned to the left, so a centred one shows that the pop-up set the
    // alignment itself.
    QVERIFY(text->alignment() & Qt::AlignHCenter);

    const QRect a = globalRect(anchor);
    // The bubble's geometry is compared as global coordinates, so the anchor and the root are
    // mapped to global first.
    const QRect b = bubble->geometry();
    if (below) {
        // The gap may be 1 to 6 pixels: an anchor whose last row is 129 allows a top from 130 to
        // 135. The other branch mirrors this above the anchor.
        QVERIFY2(b.top() > a.bottom() && b.top() <= a.bottom() + 6,
                 qPrintable(QString::number(b.top())));
    } else {
        QVERIFY2(b.bottom() < a.top() && b.bottom() >= a.top() - 6,
                 qPrintable(QString::number(b.bottom())));
    }
    // The bubble has to span the anchor's horizontal centre, so that its pointer can aim at it.
    QVERIFY(b.left() <= a.center().x() && b.right() >= a.center().x());
    QVERIFY(globalRect(root_.get()).contains(b));
}

void TestViews::popTooltipLogsClicksAndDismissal_data() {
    QTest::addColumn<bool>("pressOutside");
    QTest::newRow("closed") << false;
    QTest::newRow("press outside") << true;
}

// Counts log lines to tell clicks inside from a dismissal. Both ways of closing must log exactly
// one dismissal and must not add a click.
void TestViews::popTooltipLogsClicksAndDismissal() {
    QFETCH(bool, pressOutside);
    auto* anchor = new QLabel(QStringLiteral("标题"), stage_);
    anchor->setGeometry(100, 100, 80, 30);
    anchor->show();
    auto* text = new QLabel(QStringLiteral("完整标题"));

    LogCapture log;
    QPointer<QWidget> bubble = popTooltip::showPopView(stage_, text, anchor);
    QTRY_VERIFY(bubble->isVisible());
    QCOMPARE(log.count(QStringLiteral("popup item clicked")), 0);

    // Pressing the label must count once, so the click has to reach the bubble's handler without
    // being counted by both widgets.
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    QCOMPARE(log.count(QStringLiteral("popup item clicked")), 1);
    // Three pixels above the bottom edge, in the bubble but aimed clear of the text, so the
    // bubble's own area counts as well.
    QTest::mouseClick(bubble.data(), Qt::LeftButton, {},
                      QPoint(bubble->width() / 2, bubble->height() - 3));
    QCOMPARE(log.count(QStringLiteral("popup item clicked")), 2);
    QVERIFY(bubble->isVisible());
    QCOMPARE(log.count(QStringLiteral("on dismissed called")), 0);

    if (pressOutside)
        QTest::mouseClick(bubble.data(), Qt::LeftButton, {}, QPoint(-30, -30));
    else
        bubble->close();
    QTRY_VERIFY(bubble.isNull());
    QCOMPARE(log.count(QStringLiteral("on dismissed called")), 1);
    QCOMPARE(log.count(QStringLiteral("popup item clicked")), 2);
    QCOMPARE(popTooltip::current(), nullptr);
}

// Opens a second bubble while the first is still up. The first must be hidden or gone at once, and
// the single dismissal logged belongs to it, as the second stays open.
void TestViews::popTooltipSecondReplacesFirst() {
    auto* anchor = new QLabel(QStringLiteral("标题"), stage_);
    anchor->setGeometry(100, 100, 80, 30);
    anchor->show();

    LogCapture log;
    QPointer<QWidget> first =
        popTooltip::showPopView(stage_, new QLabel(QStringLiteral("一")), anchor);
    QPointer<QWidget> second =
        popTooltip::showPopView(stage_, new QLabel(QStringLiteral("二")), anchor);
    QVERIFY(first != second);
    QVERIFY(!first || !first->isVisible());
    QVERIFY(second->isVisible());
    QCOMPARE(popTooltip::current(), second.data());
    QTRY_VERIFY(first.isNull());
    QCOMPARE(log.count(QStringLiteral("on dismissed called")), 1);
}

// Takes several labels where popTooltip takes one, and stacks them in list order. The width is a
// fifth of the root's: 1100 / 5 is 220.
void TestViews::popupTipsviewWidthAndDismiss() {
    auto* anchor = new QLabel(QStringLiteral("二维码"), stage_);
    anchor->setGeometry(600, 200, 80, 30);
    anchor->show();
    auto* caption = new QLabel(QStringLiteral("扫码连接"));
    auto* detail = new QLabel(QStringLiteral("192.168.1.8:8080"));

    LogCapture log;
    QPointer<QWidget> bubble = popupTipsview::showPopView(stage_, {caption, detail}, anchor);
    QVERIFY(bubble);
    QTRY_VERIFY(bubble->isVisible());
    QCOMPARE(popupTipsview::current(), bubble.data());
    QCOMPARE(bubble->width(), qRound(root_->width() / 5.0));
    QVERIFY(bubble->isAncestorOf(caption) && bubble->isAncestorOf(detail));
    QVERIFY(caption->geometry().bottom() < detail->geometry().top());
    QVERIFY(bubble->geometry().top() > globalRect(anchor).bottom());

    popupTipsview::dismiss();
    QTRY_VERIFY(bubble.isNull());
    QCOMPARE(popupTipsview::current(), nullptr);
    QCOMPARE(log.count(QStringLiteral("on dismissed called")), 1);
    popupTipsview::dismiss();  // nothing left to close
}

// Writes pictures for people to look at and compares no pixels; the only checks wait for the menu
// and the bubble to show. The order matters little except that the menu and bubble are closed
// before the next one opens.
void TestViews::screenshots() {
    // Standalone views on the white stage.
    auto* dropdown = new DropdownSelectView(
        QStringLiteral("旅行素材"), [] {}, stage_);
    dropdown->setGeometry(20, 20, 420, dropdown->sizeHint().height());
    auto* title = new TitleCloseView(
        QStringLiteral("选择保存的资源组"), [] {}, stage_);
    title->setGeometry(20, 90, 480, 40);
    auto* normal = new MaterialButtonEx(
        QStringLiteral("开始提取"), [] {}, false, std::nullopt, stage_);
    // Passes the button's own height back in, so only the position and width change.
    normal->setGeometry(20, 150, 160, normal->height());
    auto* grey = new MaterialButtonEx(
        QStringLiteral("开始提取"), [] {}, true, std::nullopt, stage_);
    grey->setGeometry(200, 150, 160, grey->height());
    auto* bar = new QWidget(stage_);
    bar->setGeometry(20, 210, 300, 48);
    bar->setStyleSheet(QStringLiteral("background: #2196F3;"));
    auto* appBarText = new TextAppBar(QStringLiteral("素材管理"), bar);
    appBarText->setGeometry(12, 0, 280, 48);
    auto* closeRow = new TopRightCloseView([] {}, stage_);
    closeRow->setGeometry(20, 280, 360, 40);
    auto* details = new PopupmenuView(
        {QStringLiteral("查看"), QStringLiteral("重命名"), QStringLiteral("删除")},
        [](const QString&) {}, stage_);
    details->move(20, 340);
    // The app bar text is not in the list because it is a child of bar, and showing a parent shows
    // its children too.
    const QList<QWidget*> views{dropdown, title, normal, grey, bar, closeRow, details};
    for (QWidget* view : views) view->show();
    QTest::qWait(10);

    // The stage cropped down to one view with a small white margin.
    auto shot = [this](QWidget* view, const QString& name) {
        // guitest::screenshot saves the whole stage and returns the file's path; the next line
        // loads that file, crops it and writes it back under the same name. The crop uses the
        // view's geometry directly, so a view passed here has to be a direct child of the stage.
        const QString path = guitest::screenshot(stage_, name);
        QPixmap(path).copy(view->geometry().adjusted(-12, -12, 12, 12)).save(path);
    };
    shot(dropdown, QStringLiteral("view_dropdown"));
    shot(title, QStringLiteral("view_title_close"));
    shot(normal, QStringLiteral("view_button"));
    shot(grey, QStringLiteral("view_button_greyed"));
    shot(bar, QStringLiteral("view_text_app_bar"));
    shot(closeRow, QStringLiteral("view_top_right_close"));

    QTest::mouseClick(details->button(), Qt::LeftButton);
    QTRY_VERIFY(details->menu() && details->menu()->isVisible());
    guitest::screenshot(details->menu(), QStringLiteral("view_popupmenu"));
    shot(details, QStringLiteral("view_popupmenu_box"));
    details->menu()->close();

    auto* anchor = new QLabel(QStringLiteral("一段很长的素材标题…"), stage_);
    anchor->setGeometry(420, 400, 200, 30);
    anchor->show();
    QWidget* bubble = popTooltip::showPopView(
        stage_, new QLabel(QStringLiteral("一段很长的素材标题，在单元格里只显示了开头的几个字")),
        anchor);
    QTRY_VERIFY(bubble->isVisible());
    guitest::screenshot(bubble, QStringLiteral("view_poptooltip"));
    bubble->close();

    auto rows = groups();
    QPointer<QDialog> dialog = check::show(rows, [](const BasicClass&, int) {});
    auto* view = dialog->findChild<CheckListView*>();
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->checkBoxRect(2).center());
    // Pictures the inner box only, as the dialog itself covers the whole root window.
    guitest::screenshot(dialog->findChild<QWidget*>(QStringLiteral("checkBox")),
                        QStringLiteral("view_check_dialog"));
    dialog->close();
}

VIDRAKE_TEST_GUI_MAIN(TestViews)
#include "tst_views.moc"
