// Toast, loading mask, the three alert dialogs and the download progress dialog,
// driven through their real widgets under the offscreen platform.
#include <QtTest>

#include <limits>

#include <QAbstractButton>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "core/app/progressValues.h"
#include "gui/kit/GuiPort.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ProgressView.h"
#include "gui/kit/alert.h"
#include "gui/kit/progress.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {

// Looks the child up by object name at any depth. The result is null when no such button exists,
// and showTips uses that to check that a tip has no cancel button; the other callers use the
// pointer without a null check.
QPushButton* buttonOf(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}
QLabel* labelOf(QWidget* dialog, const char* name) {
    return dialog->findChild<QLabel*>(QLatin1String(name));
}
// Global coordinates put widgets with different parents on one scale. showInput needs this to
// compare the overlay's box with the dialog's panel.
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

using guitest::dimmed;
using guitest::near;
using guitest::rendered;

// What a callback saw when it ran.
struct Call {
    // Each test fills only the part it needs: showInput sets text, showOkCancel sets flag, and the
    // two visibility fields come from observe().
    QString text;
    bool flag = false;
    bool dialogVisible = false;  // the dialog was still shown at that moment
    bool modalOpen = false;      // a modal dialog was still active at that moment
};

}  // namespace

// All tests share one root window and one overlay, built once in initTestCase. Qt Test runs each
// private slot in declaration order, once per row of its matching _data slot, and calls cleanup()
// after every run, even one that stopped at a failed check. A test may therefore leave a dialog or
// toast open, but it has to restore other changes to the root itself.
class TestNotices : public QObject {
    Q_OBJECT

private:
    QWidget* root_ = nullptr;
    QPushButton* rootButton_ = nullptr;
    Overlay* overlay_ = nullptr;
    // Counts presses that really reached rootButton_, which is how the tests tell blocked input
    // from input let through. cleanup() sets it back to 0 so that each row can compare with fixed
    // numbers.
    int rootClicks_ = 0;

    // Must be called inside the callback, because it samples the state at that moment. The
    // QPointer is taken by reference to the test's own variable, which is assigned only after the
    // show function returns; a dialog that is already deleted reads as not visible.
    Call observe(const QPointer<QDialog>& dialog) const {
        Call c;
        c.dialogVisible = dialog && dialog->isVisible();
        c.modalOpen = guitest::activeDialog() != nullptr;
        return c;
    }

    // The root as a user sees it: dialogs are panels inside it.
    QString shot(const QString& name) { return guitest::screenshot(root_, name); }

    // A click delivered the way the window system delivers it: to whatever widget of
    // the root window lies under the point.
    void clickRootAt(const QWidget* target) {
        // The target only supplies a point. Sending the click to the QWindow makes Qt search for
        // the widget at that point, so an overlay or panel on top receives it. QTest::mouseClick
        // on a widget skips that search and hits the widget even when it is covered.
        // windowHandle() exists only once the root has been shown, which initTestCase sees to.
        QTest::mouseClick(root_->windowHandle(), Qt::LeftButton, {},
                          target->mapTo(root_, target->rect().center()));
    }

private slots:
    void initTestCase() {
        root_ = new QWidget;
        root_->setWindowTitle(QStringLiteral("视频下载"));
        root_->resize(1100, 760);
        auto* layout = new QVBoxLayout(root_);
        auto* heading = new QLabel(QStringLiteral("我的下载"), root_);
        QFont f = heading->font();
        f.setPixelSize(22);
        heading->setFont(f);
        layout->addWidget(heading);
        auto* list = new QListWidget(root_);
        for (const char* name : {"旅行日记 第1集.mp4", "烹饪教程 合集.mp4", "城市夜景.mp4"})
            list->addItem(QString::fromUtf8(name));
        layout->addWidget(list, 1);
        rootButton_ = new QPushButton(QStringLiteral("开始下载"), root_);
        layout->addWidget(rootButton_, 0, Qt::AlignRight);
        connect(rootButton_, &QPushButton::clicked, this, [this] { ++rootClicks_; });

        // toast and loading find their overlay through this root. With a null root they write to
        // the log instead, as withoutOverlayTextGoesToTheLog shows.
        ui::setRoot(root_);
        overlay_ = Overlay::install(root_);
        QVERIFY(overlay_);
        QCOMPARE(Overlay::install(root_), overlay_);  // one overlay per root
        QCOMPARE(Overlay::instance(), overlay_);
        root_->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_));
        // Keyboard focus is given only inside the active window, so the many hasFocus() checks
        // below depend on the activation having completed here.
        root_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root_));
    }

    void cleanupTestCase() {
        // The root is unregistered first, so that ui holds no pointer to a deleted widget.
        // Deleting root_ then also deletes its children, among them overlay_ and rootButton_.
        ui::setRoot(nullptr);
        delete root_;
    }

    // Brings the shared window back to idle. Closing and fading finish in the event loop, so both
    // are waited for; otherwise the next row could start with a mask still blocking its clicks.
    void cleanup() {
        guitest::closeDialogs();
        loading::dismiss();
        QVERIFY(guitest::waitOverlayGone(2000));
        QTRY_VERIFY_WITH_TIMEOUT(guitest::activeDialog() == nullptr, 2000);
        // These are globals that outlive a dialog. A closed progress dialog leaves -1 here, the
        // value that means "close".
        progress::listener_progress = 0;
        progress::listener_progressInfos.clear();
        rootClicks_ = 0;
    }

    // ---- Overlay ---------------------------------------------------------------

    void toastReplacesMaskAndDismissFadesIt() {
        loading::show_mask(QStringLiteral("解析中..."));
        QCOMPARE(overlay_->kind(), Overlay::Kind::Mask);
        QCOMPARE(overlay_->text(), QStringLiteral("解析中..."));
        QVERIFY(overlay_->box() && overlay_->box()->isVisible());
        QVERIFY(overlay_->box()->findChild<QWidget*>(QStringLiteral("spinner")));
        QCOMPARE(overlay_->box()->findChild<QWidget*>(QStringLiteral("spinner"))->size(),
                 QSize(40, 40));
        shot(QStringLiteral("notice_mask"));

        toast::show(QStringLiteral("已复制到剪贴板"));
        QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
        QCOMPARE(overlay_->text(), QStringLiteral("已复制到剪贴板"));
        // Counts direct children right after the switch, with no wait: the mask's box must already
        // be gone, not merely hidden behind the toast's box.
        QCOMPARE(
            overlay_
                ->findChildren<QWidget*>(QStringLiteral("overlayBox"), Qt::FindDirectChildrenOnly)
                .size(),
            1);
        QWidget* box = overlay_->box();
        QCOMPARE(box->geometry().center(), overlay_->rect().center());
        QCOMPARE(box->findChild<QLabel*>()->font().pixelSize(), 22);
        QVERIFY(!box->findChild<QWidget*>(QStringLiteral("spinner")));
        shot(QStringLiteral("notice_toast"));

        // The callback writes to this local, so the test waits for it below before returning.
        int done = 0;
        loading::dismiss([&] { ++done; });
        // The toast fades first; it is removed and `done` runs only afterwards.
        QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
        QCOMPARE(done, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 2000);
        QCOMPARE(overlay_->kind(), Overlay::Kind::None);
        QVERIFY(!overlay_->box());
        QVERIFY(!overlay_->isVisible());
    }

    void dismissKeepsWhatIsShownDuringTheFade() {
        int done = 0;
        overlay_->dismiss([&] { ++done; });  // nothing shows: at once
        QCOMPARE(done, 1);

        // Starts a toast while the mask is still fading. Two things must hold: the mask's callback
        // still runs, taking done from 1 to 2, and the end of that fade does not remove the toast.
        // The toast lasts 5000 ms, longer than the 2000 ms wait, so its own timer cannot end it
        // first.
        loading::show_mask(QStringLiteral("加载中"));
        loading::dismiss([&] { ++done; });
        toast::show(QStringLiteral("新的提示"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 2000);
        QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
        QCOMPARE(overlay_->text(), QStringLiteral("新的提示"));
        QVERIFY(overlay_->box() && overlay_->box()->isVisible());
        // The fade works through an opacity effect. A value of 1.0 shows that the interrupted fade
        // did not leave the new box half transparent.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay_->box()->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 1.0);
    }

    void toastLeavesByItself() {
        // The overlay is empty only after the 300 ms display time and the fade that follows, so
        // the limit is set well above 300 ms.
        toast::show(QStringLiteral("保存成功"), 300);
        QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
        QTRY_COMPARE_WITH_TIMEOUT(overlay_->kind(), Overlay::Kind::None, 3000);
        QVERIFY(!overlay_->isVisible());
    }

    void inputUnderTheOverlay_data() {
        QTest::addColumn<bool>("mask");
        QTest::addColumn<QString>("route");
        // Gives six rows, from "mask/window" to "toast/key". The window route goes through the
        // search for the widget under the point; the widget and key routes address the button
        // directly, so a mask has to stop those events too and not just cover the button.
        for (const bool mask : {true, false}) {
            for (const char* route : {"window", "widget", "key"}) {
                QTest::addRow("%s/%s", mask ? "mask" : "toast", route)
                    << mask << QString::fromLatin1(route);
            }
        }
    }
    void inputUnderTheOverlay() {
        QFETCH(bool, mask);
        QFETCH(QString, route);
        if (mask)
            loading::show_mask(QStringLiteral("加载中"));
        else
            toast::show(QStringLiteral("提示"), 10000);
        const Overlay::Kind kind = overlay_->kind();

        auto press = [&] {
            if (route == QLatin1String("window"))
                clickRootAt(rootButton_);
            else if (route == QLatin1String("widget"))
                QTest::mouseClick(rootButton_, Qt::LeftButton);
            else
                QTest::keyClick(rootButton_, Qt::Key_Space);
        };
        press();
        // A mask blocks all three routes, while a toast lets all three through, although the
        // overlay widget spans the whole root in both cases.
        QCOMPARE(rootClicks_, mask ? 0 : 1);
        if (mask) {
            // Focus may reach the mask a little later, hence the wait. Tab is then tried because
            // moving the focus to a widget beneath would let the keyboard work the hidden window.
            QTRY_VERIFY_WITH_TIMEOUT(overlay_->hasFocus(), 1000);
            QTest::keyClick(overlay_, Qt::Key_Tab);  // focus does not leave the mask
            QVERIFY(overlay_->hasFocus());
        }
        clickRootAt(overlay_->box());  // a tap on the box closes nothing
        QCOMPARE(overlay_->kind(), kind);

        // Once the item is gone the window takes input again.
        bool gone = false;
        loading::dismiss([&] { gone = true; });
        QTRY_VERIFY_WITH_TIMEOUT(gone, 2000);
        // The total at this point depends on the row: a toast has already let one press through
        // and a mask none. Comparing the growth covers both, 1 to 2 for the toast and 0 to 1 for
        // the mask.
        const int before = rootClicks_;
        press();
        QCOMPARE(rootClicks_, before + 1);
    }

    // A mask shown with a cancel action: Esc (wherever it arrives) or its "取消"
    // button removes it at once and calls the action once; the window beneath still
    // takes no other input while it shows.
    void cancellableMask_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc to the window") << "esc window";
        QTest::newRow("Esc to a widget beneath") << "esc widget";
        QTest::newRow("click on 取消") << "button";
    }
    void cancellableMask() {
        QFETCH(QString, how);
        int cancels = 0;
        // Starts as Mask so that the later comparison with None can succeed only if the callback
        // ran and found the overlay already empty.
        Overlay::Kind kindDuringCancel = Overlay::Kind::Mask;
        loading::show_mask(QStringLiteral("获取中..."), [&] {
            ++cancels;
            kindDuringCancel = overlay_->kind();
        });
        QAbstractButton* cancel = overlay_->cancelButton();
        QVERIFY(cancel && cancel->isVisible());
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        // Maps the button's centre into overlay coordinates, the same ones box()->geometry() uses,
        // to make sure the button lies within the visible box.
        QVERIFY(
            overlay_->box()->geometry().contains(cancel->mapTo(overlay_, cancel->rect().center())));
        shot(QStringLiteral("notice_mask_cancellable"));
        // Neither a click beside the box nor a Space key may get through to the root, and the
        // Space must not trigger the cancel button either, which is why both counters are checked.
        clickRootAt(rootButton_);
        QTest::keyClick(root_->windowHandle(), Qt::Key_Space);
        QCOMPARE(rootClicks_, 0);
        QCOMPARE(cancels, 0);

        if (how == QLatin1String("esc window"))
            QTest::keyClick(root_->windowHandle(), Qt::Key_Escape);
        else if (how == QLatin1String("esc widget"))
            QTest::keyClick(rootButton_, Qt::Key_Escape);
        else
            clickRootAt(cancel);
        // Checked without waiting: cancelling removes the mask immediately, unlike
        // loading::dismiss(), which fades it out first.
        QCOMPARE(cancels, 1);
        QCOMPARE(kindDuringCancel, Overlay::Kind::None);  // gone before the action ran
        QCOMPARE(overlay_->kind(), Overlay::Kind::None);
        QVERIFY(!overlay_->isVisible());
        // The action is used up with its mask, so another Esc leaves the count at 1, and the click
        // after it reaches the root button again.
        QTest::keyClick(root_->windowHandle(), Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        clickRootAt(rootButton_);
        QCOMPARE(rootClicks_, 1);
    }

    // Esc does nothing to a mask without a cancel action, nor to one that is on its
    // way out or was replaced.
    void maskCancelOnlyWhileItShows_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no cancel action") << "plain";
        QTest::newRow("fading out") << "dismissed";
        QTest::newRow("replaced by a toast") << "toast";
        QTest::newRow("replaced by another mask") << "mask";
    }
    void maskCancelOnlyWhileItShows() {
        QFETCH(QString, situation);
        int cancels = 0;
        // Every row except "plain" starts from a mask that does have a cancel action. The second
        // step then fades or replaces it, and the old action must not survive that step.
        if (situation == QLatin1String("plain"))
            loading::show_mask(QStringLiteral("加载中"));
        else
            loading::show_mask(QStringLiteral("加载中"), [&] { ++cancels; });
        if (situation == QLatin1String("dismissed"))
            loading::dismiss();
        else if (situation == QLatin1String("toast"))
            toast::show(QStringLiteral("提示"), 10000);
        else if (situation == QLatin1String("mask"))
            loading::show_mask(QStringLiteral("另一个"));
        const Overlay::Kind kind = overlay_->kind();
        // Guards the row itself: something must still be showing, or the checks below would pass
        // simply because the overlay is empty. In the "dismissed" row that is the mask in the
        // middle of its fade.
        QVERIFY(kind != Overlay::Kind::None);
        QVERIFY(!overlay_->cancelButton());
        // cancelMask() returns false when there is nothing to cancel. The same rule is then tried
        // through a real Esc key, which must change neither the overlay nor the count.
        QVERIFY(!overlay_->cancelMask());
        QTest::keyClick(root_->windowHandle(), Qt::Key_Escape);
        QCOMPARE(overlay_->kind(), kind);
        QCOMPARE(cancels, 0);
    }

    void overlayFollowsTheRoot() {
        loading::show_mask(QStringLiteral("加载中"));
        // The geometry is compared without a wait, so the overlay has to follow as part of the
        // resize, and the box has to be centred again in the new area.
        root_->resize(900, 600);
        QCOMPARE(overlay_->geometry(), root_->rect());
        QCOMPARE(overlay_->box()->geometry().center(), overlay_->rect().center());

        // A view added later still lies under the overlay.
        auto* late = new QLabel(QStringLiteral("新页面"), root_);
        late->setGeometry(root_->rect());
        late->show();
        const QPoint centre = root_->rect().center();
        // A new child is placed on top of its siblings, so the overlay has to raise itself again,
        // which may take a turn of the event loop. childAt() returns the deepest widget at the
        // point, so a part of the overlay's box counts as well.
        QTRY_VERIFY(root_->childAt(centre) == overlay_ ||
                    overlay_->isAncestorOf(root_->childAt(centre)));
        // The root is shared with the other tests, so the extra page is removed and the original
        // size restored.
        delete late;
        root_->resize(1100, 760);
        QCOMPARE(overlay_->geometry(), root_->rect());
    }

    void withoutOverlayTextGoesToTheLog() {
        // With no root set there is no overlay to draw on. The texts must then reach the log, and
        // a dismiss callback must still run, or code that waits for it would never continue.
        ui::setRoot(nullptr);
        LogCapture log;
        toast::show(QStringLiteral("没有窗口的提示"));
        loading::show_mask(QStringLiteral("没有窗口的加载"));
        bool done = false;
        loading::dismiss([&] { done = true; });
        // Set back before the first check. A failing QVERIFY leaves the function at once and would
        // otherwise leave all later tests without a root.
        ui::setRoot(root_);
        QVERIFY(log.contains(QStringLiteral("没有窗口的提示")));
        QVERIFY(log.contains(QStringLiteral("没有窗口的加载")));
        QVERIFY(done);
        QCOMPARE(overlay_->kind(), Overlay::Kind::None);
    }

    // ---- Alert dialogs ---------------------------------------------------------

    void showInput_data() {
        // "closes" and "called" are separate because cancelling closes the dialog without running
        // the callback, while an empty confirm does neither.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("called");

        QTest::newRow("empty confirm") << QString() << "confirm" << false << false;
        // A single space counts as text: the dialog accepts it and passes it on untrimmed, so only
        // a truly empty field is refused.
        QTest::newRow("single space") << " "
                                      << "confirm" << true << true;
        QTest::newRow("enter in field") << "我的收藏"
                                        << "enter" << true << true;
        QTest::newRow("cancel") << "不要了"
                                << "cancel" << true << false;
        QTest::newRow("escape") << "不要了"
                                << "escape" << true << false;
    }
    void showInput() {
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(bool, closes);
        QFETCH(bool, called);

        QList<Call> calls;
        // Declared before the call because the callback captures it by reference and reads it
        // later. Being a QPointer, it turns null when the dialog is deleted, and the test waits
        // for exactly that.
        QPointer<QDialog> dialog;
        dialog = alert::show_input(QStringLiteral("新建分组"), QStringLiteral("分组名称"),
                                   [&](const QString& text) {
                                       Call c = observe(dialog);
                                       c.text = text;
                                       calls << c;
                                   });
        QVERIFY(dialog);
        QCOMPARE(guitest::activeDialog(), dialog.data());
        // The dialog is a child panel of the root and not a window of its own, so screenshots of
        // the root include it and clicks on the root can be stopped by it.
        QVERIFY(!dialog->isWindow());
        QVERIFY(root_->isAncestorOf(dialog));
        QCOMPARE(labelOf(dialog, "titleLabel")->text(), QStringLiteral("新建分组"));
        QVERIFY(labelOf(dialog, "titleLabel")->alignment() & Qt::AlignHCenter);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("inputField"));
        QVERIFY(field);
        QCOMPARE(field->width(), 400);
        QCOMPARE(field->placeholderText(), QStringLiteral("请输入"));
        // The caption is found by its text and must have the field as its buddy, which is how Qt
        // ties a label to its input.
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
            return l->text() == QStringLiteral("分组名称") && l->buddy() == field;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 2000);
        QPushButton* cancel = buttonOf(dialog, "cancelButton");
        QPushButton* confirm = buttonOf(dialog, "confirmButton");
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QCOMPARE(confirm->text(), QStringLiteral("确认"));
        QVERIFY(cancel->x() < confirm->x());

        if (!closes) shot(QStringLiteral("alert_input"));
        guitest::typeText(field, typed);
        QCOMPARE(field->text(), typed);
        if (action == QLatin1String("confirm"))
            QTest::mouseClick(confirm, Qt::LeftButton);
        else if (action == QLatin1String("enter"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (action == QLatin1String("cancel"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);

        // The refused row ends here with the dialog still open; cleanup() closes it.
        if (!closes) {
            QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
            QCOMPARE(overlay_->text(), QStringLiteral("不能空!"));
            QVERIFY(dialog->isVisible());
            // The toast stays in sight next to the dialog.
            QVERIFY(!globalRect(overlay_->box()).intersects(globalRect(dialog)));
            shot(QStringLiteral("alert_input_empty"));
            QVERIFY(calls.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 2000);  // deleted once closed
        if (!called) {
            QVERIFY(calls.isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].text, typed);
        // For text input the callback runs after the dialog has been hidden and is no longer the
        // active modal, so the callback can open another dialog without stacking it on this one.
        QVERIFY(!calls[0].dialogVisible);
        QVERIFY(!calls[0].modalOpen);
    }

    void showOkCancel_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
        // The order differs by answer. On confirm the dialog closes first and the callback then
        // sees it gone; on cancel or Esc the callback runs while the dialog is still visible and
        // modal. Code that opens a follow-up dialog from the callback will notice the difference.
        QTest::addColumn<bool>("openDuringCallback");

        QTest::newRow("confirm") << "confirm" << true << false;
        QTest::newRow("enter") << "enter" << true << false;
        QTest::newRow("cancel") << "cancel" << false << true;
        QTest::newRow("escape") << "escape" << false << true;
    }
    void showOkCancel() {
        QFETCH(QString, action);
        QFETCH(bool, answer);
        QFETCH(bool, openDuringCallback);

        QList<Call> calls;
        QPointer<QDialog> dialog;
        dialog = alert::show_ok_canscl(QStringLiteral("删除记录"),
                                       QStringLiteral("确定要删除这条下载记录吗？"), [&](bool ok) {
                                           Call c = observe(dialog);
                                           c.flag = ok;
                                           calls << c;
                                       });
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QCOMPARE(labelOf(dialog, "titleLabel")->text(), QStringLiteral("删除记录"));
        QLabel* message = labelOf(dialog, "messageLabel");
        QCOMPARE(message->text(), QStringLiteral("确定要删除这条下载记录吗？"));
        QCOMPARE(message->font().pixelSize(), 18);
        QVERIFY(message->alignment() & Qt::AlignHCenter);
        QPushButton* cancel = buttonOf(dialog, "cancelButton");
        QPushButton* confirm = buttonOf(dialog, "confirmButton");
        QVERIFY(cancel->x() < confirm->x());
        if (action == QLatin1String("confirm")) shot(QStringLiteral("alert_ok_cancel"));

        auto act = [&] {
            if (action == QLatin1String("confirm"))
                QTest::mouseClick(confirm, Qt::LeftButton);
            else if (action == QLatin1String("enter"))
                QTest::keyClick(dialog, Qt::Key_Return);
            else if (action == QLatin1String("cancel"))
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        };
        act();
        // No wait here: the callback runs within the click or key press itself, and by the time
        // that returns the dialog is hidden, whichever order was used.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].flag, answer);
        QCOMPARE(calls[0].dialogVisible, openDuringCallback);
        QCOMPARE(calls[0].modalOpen, openDuringCallback);
        QVERIFY(!dialog->isVisible());
        // The dialog answers once, even if its buttons get another press.
        if (dialog) {
            QTest::mouseClick(confirm, Qt::LeftButton);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QCOMPARE(calls.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 2000);
    }

    void showTips_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("confirm") << false;
        QTest::newRow("escape") << true;
    }
    void showTips() {
        QFETCH(bool, escape);
        QList<Call> calls;
        QPointer<QDialog> dialog;
        // A tip has only one outcome, so Esc runs the callback just as the button does, unlike
        // show_input, where Esc drops it. In both cases the dialog is closed before the callback
        // runs.
        dialog = alert::show_Tips(QStringLiteral("下载地址已失效，请重新解析。"),
                                  [&] { calls << observe(dialog); });
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QCOMPARE(labelOf(dialog, "titleLabel")->text(), QStringLiteral("提示"));
        QCOMPARE(labelOf(dialog, "messageLabel")->text(),
                 QStringLiteral("下载地址已失效，请重新解析。"));
        QVERIFY(!buttonOf(dialog, "cancelButton"));
        QPushButton* confirm = buttonOf(dialog, "confirmButton");
        QCOMPARE(confirm->text(), QStringLiteral("确认"));
        if (!escape) shot(QStringLiteral("alert_tips"));

        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(calls.size(), 1);
        QVERIFY(!calls[0].dialogVisible);
        QVERIFY(!calls[0].modalOpen);
        if (dialog) QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(calls.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 2000);
    }

    // ---- Progress dialog -------------------------------------------------------

    void progressShowsValuesUnchanged_data() {
        // The view shows the value times 100 without limiting it to the range 0 to 1: 1.5 gives
        // "150%" and -0.2 gives "-20%".
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("percent");
        QTest::newRow("0") << 0.0 << "0%";
        QTest::newRow("0.42") << 0.42 << "42%";
        QTest::newRow("1.5") << 1.5 << "150%";
        QTest::newRow("-0.2") << -0.2 << "-20%";
        // A download without a length: a turning ring and no percentage.
        QTest::newRow("unknown length") << std::numeric_limits<double>::quiet_NaN() << "";
    }
    void progressShowsValuesUnchanged() {
        QFETCH(double, value);
        QFETCH(QString, percent);

        // Values left from an earlier download are replaced when the dialog starts.
        progress::listener_progress = 0.9;
        progress::listener_progressInfos = QStringLiteral("旧的信息");
        QPointer<QDialog> dialog = progress::show_custom(QStringLiteral("下载视频"), {});
        // show_custom() itself resets both globals. Without that, the 0.9 left over here would
        // appear as the starting progress of the new download.
        QCOMPARE(progress::listener_progress, 0.0);
        QCOMPARE(progress::listener_progressInfos, QStringLiteral("下载中..."));
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QVERIFY(!dialog->isWindow());
        QPointer<ProgressView> view = dialog->findChild<ProgressView*>();
        QVERIFY(view);
        QCOMPARE(view->size(), QSize(300, 300));
        QCOMPARE(labelOf(view, "titleLabel")->text(), QStringLiteral("下载视频"));
        QLabel* info = labelOf(view, "infoLabel");
        QCOMPARE(info->text(), QStringLiteral("下载中..."));
        QCOMPARE(view->percentText(), QStringLiteral("0%"));

        const QString line = QStringLiteral("正在下载：旅行日记 第1集.mp4");
        // The dialog is not called directly: the caller writes the globals and the view picks them
        // up on its periodic refresh. The test waits for the text to arrive and then checks the
        // number, since both were set before the event loop ran again.
        progress::listener_progress = value;
        progress::listener_progressInfos = line;
        QTRY_VERIFY_WITH_TIMEOUT(view && view->info() == line, 1000);
        // In the "unknown length" row both sides are NaN. QCOMPARE treats two NaN values as equal,
        // which a plain == would not.
        QCOMPARE(view->progress(), value);
        QCOMPARE(view->percentText(), percent);
        QCOMPARE(info->text(), line);
        // Two full refresh periods give the view time to act on the value. This matters most for
        // -0.2: being negative is not enough to close the dialog.
        QTest::qWait(2 * ProgressView::kPeriodMs);
        QVERIFY(dialog && dialog->isVisible());  // only -1 closes it
        if (qFuzzyCompare(value, 0.42)) shot(QStringLiteral("progress_42"));

        // -1 asks the dialog to close. It disappears on a later refresh, hence the wait.
        progress::listener_progress = -1;
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 1000);
        QVERIFY(!guitest::activeDialog());
    }

    void progressCloseButtonCallsBackOnce() {
        int closes = 0;
        QPointer<QDialog> dialog =
            progress::show_custom(QStringLiteral("下载视频"), [&] { ++closes; });
        auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("closeButton"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        // The button writes -1 at once, so code that watches the global sees the stop without
        // waiting for the dialog to go. The second press comes before the wait for deletion and
        // must not run the callback again.
        QCOMPARE(progress::listener_progress, -1.0);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(closes, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 1000);
        QCOMPARE(closes, 1);
    }

    void progressDismissClosesDialogAndMask() {
        // The mask was shown before the dialog. A single progress::dismiss() has to clear both, or
        // the window would stay blocked after the download ends.
        loading::show_mask(QStringLiteral("准备下载"));
        QPointer<QDialog> dialog = progress::show_custom(QStringLiteral("下载视频"), {});
        progress::listener_progress = 0.3;
        progress::dismiss();
        QCOMPARE(progress::listener_progress, -1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(overlay_->kind(), Overlay::Kind::None, 1000);
    }

    // ---- The modal layer -------------------------------------------------------

    void panelsAreDrawnInsideTheWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("input") << "input" << QColor(Qt::white);
        QTest::newRow("ok/cancel") << "okCancel" << QColor(Qt::white);
        QTest::newRow("tips") << "tips" << QColor(Qt::white);
        QTest::newRow("progress") << "progress" << ProgressView::panelColour();
    }
    void panelsAreDrawnInsideTheWindow() {
        QFETCH(QString, kind);
        QFETCH(QColor, colour);
        // No focus frame or hover mark that the panel would take away.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        QTest::mouseMove(root_, QPoint(2, 2));
        // Taken before the dialog opens, as the reference for the comparison. Anything else that
        // changed in the window between the two pictures would be reported as wrong dimming.
        const QImage before = rendered(root_);

        QPointer<QDialog> dialog;
        if (kind == QLatin1String("input"))
            dialog = alert::show_input(QStringLiteral("新建分组"), QStringLiteral("分组名称"), {});
        else if (kind == QLatin1String("okCancel"))
            dialog =
                alert::show_ok_canscl(QStringLiteral("删除记录"), QStringLiteral("确定吗？"), {});
        else if (kind == QLatin1String("tips"))
            dialog = alert::show_Tips(QStringLiteral("下载地址已失效。"), {});
        else
            dialog = progress::show_custom(QStringLiteral("下载视频"), {});
        QVERIFY(dialog);
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QVERIFY(!dialog->isWindow());
        QVERIFY(root_->isAncestorOf(dialog));
        QVERIFY(QApplication::topLevelWidgets().contains(root_));
        // No other top-level widget may be visible, which confirms that the panel did not open a
        // window of its own.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(w == root_ || !w->isVisible(), qPrintable(w->objectName()));
        const QImage after = rendered(root_);
        const QRect panel(dialog->mapTo(root_, QPoint(0, 0)), dialog->size());
        QVERIFY(root_->rect().contains(panel));

        // Everything around the panel, edge to edge, is what was there, dimmed.
        int checked = 0;
        // Samples every third pixel in both directions. For an image of 1100 by 760 that is 367
        // columns times 254 rows, or 93,218 points before the panel is left out.
        for (int y = 0; y < after.height(); y += 3) {
            for (int x = 0; x < after.width(); x += 3) {
                // The excluded area is two pixels larger than the panel on every side, so the
                // pixels right at its border are not judged.
                if (panel.adjusted(-2, -2, 2, 2).contains(x, y)) continue;
                ++checked;
                if (!near(after.pixel(x, y), dimmed(before.pixel(x, y)), 2))
                    QFAIL(qPrintable(QStringLiteral("(%1,%2) is %3, not the dimmed %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(QColor(after.pixel(x, y)).name(),
                                              QColor(dimmed(before.pixel(x, y))).name())));
            }
        }
        // Makes sure the loop really compared something; a panel that filled the window would
        // otherwise pass with no points checked.
        QVERIFY(checked > 10000);
        // The panel is opaque: its margins show its own colour, nothing from beneath.
        const QRect inner = panel.adjusted(6, 6, -6, -6);
        // Eight points, the four corners and the four edge midpoints, each six pixels inside the
        // panel, where its margin should show plain background.
        for (const QPoint& p :
             {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(),
              QPoint(inner.center().x(), inner.top()), QPoint(inner.left(), inner.center().y()),
              QPoint(inner.right(), inner.center().y()),
              QPoint(inner.center().x(), inner.bottom())})
            QCOMPARE(QColor(after.pixel(p)).name(), colour.name());
        if (kind == QLatin1String("progress")) shot(QStringLiteral("progress_panel"));
        dialog->done(QDialog::Rejected);
    }

    void panelTakesAllInput() {
        QList<bool> answers;
        int shortcuts = 0;
        // A window shortcut on the same keys must not reach past the panel.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root_);
        auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), root_);
        for (QShortcut* s : {escape, enter})
            connect(s, &QShortcut::activated, this, [&] { ++shortcuts; });
        QPointer<QDialog> dialog =
            alert::show_ok_canscl(QStringLiteral("删除记录"), QStringLiteral("确定吗？"),
                                  [&](bool ok) { answers << ok; });
        QPushButton* cancel = buttonOf(dialog, "cancelButton");
        QPushButton* confirm = buttonOf(dialog, "confirmButton");
        QTRY_VERIFY(confirm->hasFocus());

        // The window beneath takes no press, key or focus.
        clickRootAt(rootButton_);
        QTest::mouseClick(rootButton_, Qt::LeftButton);
        QTest::keyClick(rootButton_, Qt::Key_Space);
        QCOMPARE(rootClicks_, 0);
        // Even a direct setFocus() on a widget beneath must not last: the focus has to return to
        // the panel.
        rootButton_->setFocus();
        QTRY_VERIFY(confirm->hasFocus());

        // Tab and Shift+Tab cycle inside the panel.
        QTest::keyClick(confirm, Qt::Key_Tab);
        QVERIFY(cancel->hasFocus());
        QTest::keyClick(cancel, Qt::Key_Tab);
        QVERIFY(confirm->hasFocus());
        QTest::keyClick(confirm, Qt::Key_Backtab);
        QVERIFY(cancel->hasFocus());

        // Enter presses the focused button (not the default one).
        QTest::keyClick(cancel, Qt::Key_Return);
        QCOMPARE(answers, QList<bool>{false});
        QTRY_VERIFY(!dialog);

        // Escape answers as "取消" would, from whatever has the focus in the panel.
        dialog = alert::show_ok_canscl(QStringLiteral("删除记录"), QStringLiteral("确定吗？"),
                                       [&](bool ok) { answers << ok; });
        QTRY_VERIFY(buttonOf(dialog, "confirmButton")->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(answers, (QList<bool>{false, false}));
        QTRY_VERIFY(!dialog);
        QCOMPARE(shortcuts, 0);

        // Once the panels are gone the window takes input again.
        QTest::mouseClick(rootButton_, Qt::LeftButton);
        QCOMPARE(rootClicks_, 1);
        delete escape;
        delete enter;
    }

    void panelsStackUnderTheToast() {
        QString typed;
        QPointer<QDialog> input =
            alert::show_input(QStringLiteral("新建分组"), QStringLiteral("分组名称"),
                              [&](const QString& t) { typed = t; });
        auto* field = input->findChild<QLineEdit*>(QStringLiteral("inputField"));
        QTRY_VERIFY(field->hasFocus());
        QList<bool> answers;
        QPointer<QDialog> ask = alert::show_ok_canscl(
            QStringLiteral("确认"), QStringLiteral("继续吗？"), [&](bool ok) { answers << ok; });
        QCOMPARE(guitest::activeDialog(), ask.data());
        // panels() lists the open panels from bottom to top. Its last entry is the one
        // guitest::activeDialog() returns and the only one that takes input.
        QCOMPARE(ModalLayer::instance()->panels(), (QList<QWidget*>{input.data(), ask.data()}));
        QVERIFY(input->isVisible());
        QVERIFY(!field->hasFocus());

        // The panel beneath takes no input.
        guitest::typeText(field, QStringLiteral("abc"));
        QTest::mouseClick(buttonOf(input, "confirmButton"), Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QVERIFY(input->isVisible());
        QTRY_VERIFY(buttonOf(ask, "confirmButton")->hasFocus());  // the press took it back

        // A toast shows above every panel.
        toast::show(QStringLiteral("已保存"), 10000);
        const QList<QObject*> stack = root_->children();
        // Qt paints siblings in the order of their parent's child list, later ones on top, so the
        // larger index means that the overlay lies above the modal layer.
        QVERIFY(stack.indexOf(overlay_) > stack.indexOf(ModalLayer::instance()));
        QWidget* box = overlay_->box();
        // A point four pixels in from the box's left edge at half height. The toast box is dark,
        // so a grey value below 80 there means the box was painted on top; a white panel covering
        // it would read 255.
        const QPoint inBox = box->mapTo(root_, QPoint(4, box->height() / 2));
        QVERIFY(qGray(rendered(root_).pixel(inBox)) < 80);
        shot(QStringLiteral("panels_stacked_toast"));

        // Escape closes the top panel only; the focus goes back to the one beneath.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(answers, QList<bool>{false});
        QCOMPARE(guitest::activeDialog(), input.data());
        QTRY_VERIFY(field->hasFocus());
        // The "abc" sent earlier was refused and the field is still empty, so the callback must
        // receive exactly this text. It also shows that the lower panel works normally again once
        // it is back on top.
        guitest::typeText(field, QStringLiteral("旅行"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(typed, QStringLiteral("旅行"));
        QTRY_VERIFY(!input);
        QVERIFY(!ModalLayer::instance()->isVisible());
    }

    void progressDismissClosesAtOnce_data() {
        QTest::addColumn<bool>("throughPort");
        QTest::newRow("progress::dismiss") << false;
        QTest::newRow("GuiPort::dismissProgress") << true;
    }
    void progressDismissClosesAtOnce() {
        QFETCH(bool, throughPort);
        GuiPort port;
        int stopsA = 0;
        int stopsB = 0;
        QPointer<QDialog> a = progress::show_custom(QStringLiteral("下载视频"), [&] { ++stopsA; });
        // Held in a QPointer because the first dialog may be deleted, together with its button,
        // before the press below.
        QPointer<QAbstractButton> closeA = a->findChild<QAbstractButton*>("closeButton");
        progress::listener_progress = 0.5;
        // The next download starts within the same refresh period.
        if (throughPort)
            port.dismissProgress();
        else
            progress::dismiss();
        // show_custom() sets the shared value back to 0, overwriting the -1 before the first
        // dialog could read it on a refresh. dismiss must therefore close that dialog itself; if
        // it relied on the refresh, the first dialog would stay open and follow the second
        // download.
        QPointer<QDialog> b = progress::show_custom(QStringLiteral("下载封面"), [&] { ++stopsB; });
        QVERIFY(!a || !a->isVisible());
        QCOMPARE(guitest::activeDialog(), b.data());
        QCOMPARE(ModalLayer::instance()->panels(), QList<QWidget*>{b.data()});

        // The old dialog's close button, if still reached, stops nothing.
        if (closeA) QTest::mouseClick(closeA, Qt::LeftButton);
        QCOMPARE(stopsA, 0);
        QCOMPARE(stopsB, 0);
        QCOMPARE(progress::listener_progress, 0.0);
        // Waits three refresh periods so that any late timer of the first dialog would have fired.
        // The second must survive this, and the first must be deleted by then.
        QTest::qWait(3 * ProgressView::kPeriodMs);
        QVERIFY(b && b->isVisible());
        QVERIFY(!a);

        // The second dialog's own button still works and runs only its own callback.
        QTest::mouseClick(b->findChild<QAbstractButton*>("closeButton"), Qt::LeftButton);
        QCOMPARE(stopsB, 1);
        QCOMPARE(stopsA, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!b, 1000);
    }

    void progressKeys_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("enter on the close button") << false;
    }
    void progressKeys() {
        QFETCH(bool, escape);
        int stops = 0;
        QPointer<QDialog> dialog =
            progress::show_custom(QStringLiteral("下载视频"), [&] { ++stops; });
        auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("closeButton"));
        // The initial focus may be on the dialog itself or on something inside it; either will do,
        // as the keys are sent to whichever widget has it.
        QTRY_VERIFY(QApplication::focusWidget() == dialog ||
                    dialog->isAncestorOf(QApplication::focusWidget()));
        if (escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // One Tab has to reach the close button, so the download can be stopped without a
            // mouse.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), close);
            QTest::keyClick(close, Qt::Key_Return);
        }
        QCOMPARE(progress::listener_progress, -1.0);
        QCOMPARE(stops, 1);
        // The dialog may still exist while it waits to be deleted. Another Esc then must not run
        // the callback a second time.
        if (dialog) QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(stops, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 1000);
    }
};

// The macro stands in for a hand-written main(). The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file, so its generated code must be compiled here.
VIDRAKE_TEST_GUI_MAIN(TestNotices)
#include "tst_notices.moc"
