// Toast, loading mask, the three alert dialogs and the download progress dialog,
// driven through their real widgets under the offscreen platform.
#include <QtTest>

#include <limits>

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/progressValues.h"
#include "gui/Utils/Overlay.h"
#include "gui/Utils/alert.h"
#include "gui/Utils/progress.h"
#include "gui/View/ProgressView.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {

QPushButton* buttonOf(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}
QLabel* labelOf(QWidget* dialog, const char* name) {
    return dialog->findChild<QLabel*>(QLatin1String(name));
}
QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// What a callback saw when it ran.
struct Call {
    QString text;
    bool flag = false;
    bool dialogVisible = false;  // the dialog was still shown at that moment
    bool modalOpen = false;      // a modal dialog was still active at that moment
};

}  // namespace

class TestNotices : public QObject {
    Q_OBJECT

private:
    QWidget* root_ = nullptr;
    QPushButton* rootButton_ = nullptr;
    Overlay* overlay_ = nullptr;
    int rootClicks_ = 0;

    Call observe(const QPointer<QDialog>& dialog) const {
        Call c;
        c.dialogVisible = dialog && dialog->isVisible();
        c.modalOpen = guitest::activeDialog() != nullptr;
        return c;
    }

    // The root as a user sees it, with `over` (a dialog window) drawn on top.
    QString shot(const QString& name, QWidget* over = nullptr) {
        const QString path = guitest::screenshot(root_, name);
        if (!over) return path;
        QPixmap picture = root_->grab();
        {
            QPainter p(&picture);
            const QRect at(root_->mapFromGlobal(over->mapToGlobal(QPoint(0, 0))), over->size());
            // The offscreen platform draws no window frame: outline framed dialogs.
            if (!(over->windowFlags() & Qt::FramelessWindowHint)) {
                p.setPen(QColor(0x9E, 0x9E, 0x9E));
                p.drawRect(at.adjusted(-1, -1, 0, 0));
            }
            p.drawPixmap(at.topLeft(), over->grab());
        }
        picture.save(path);
        return path;
    }

    // A click delivered the way the window system delivers it: to whatever widget of
    // the root window lies under the point.
    void clickRootAt(const QWidget* target) {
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

        ui::setRoot(root_);
        overlay_ = Overlay::install(root_);
        QVERIFY(overlay_);
        QCOMPARE(Overlay::install(root_), overlay_);  // one overlay per root
        QCOMPARE(Overlay::instance(), overlay_);
        root_->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_));
    }

    void cleanupTestCase() {
        ui::setRoot(nullptr);
        delete root_;
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(QDialog::Rejected);
        }
        loading::dismiss();
        QTRY_COMPARE_WITH_TIMEOUT(overlay_->kind(), Overlay::Kind::None, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(guitest::activeDialog() == nullptr, 2000);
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
        QCOMPARE(overlay_->findChildren<QWidget*>(QStringLiteral("overlayBox"),
                                                  Qt::FindDirectChildrenOnly).size(), 1);
        QWidget* box = overlay_->box();
        QCOMPARE(box->geometry().center(), overlay_->rect().center());
        QCOMPARE(box->findChild<QLabel*>()->font().pixelSize(), 22);
        QVERIFY(!box->findChild<QWidget*>(QStringLiteral("spinner")));
        shot(QStringLiteral("notice_toast"));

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

        loading::show_mask(QStringLiteral("加载中"));
        loading::dismiss([&] { ++done; });
        toast::show(QStringLiteral("新的提示"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 2000);
        QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
        QCOMPARE(overlay_->text(), QStringLiteral("新的提示"));
        QVERIFY(overlay_->box() && overlay_->box()->isVisible());
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay_->box()->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 1.0);
    }

    void toastLeavesByItself() {
        toast::show(QStringLiteral("保存成功"), 300);
        QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
        QTRY_COMPARE_WITH_TIMEOUT(overlay_->kind(), Overlay::Kind::None, 3000);
        QVERIFY(!overlay_->isVisible());
    }

    void inputUnderTheOverlay_data() {
        QTest::addColumn<bool>("mask");
        QTest::addColumn<QString>("route");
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
        QCOMPARE(rootClicks_, mask ? 0 : 1);
        if (mask) {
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
        const int before = rootClicks_;
        press();
        QCOMPARE(rootClicks_, before + 1);
    }

    void overlayFollowsTheRoot() {
        loading::show_mask(QStringLiteral("加载中"));
        root_->resize(900, 600);
        QCOMPARE(overlay_->geometry(), root_->rect());
        QCOMPARE(overlay_->box()->geometry().center(), overlay_->rect().center());

        // A view added later still lies under the overlay.
        auto* late = new QLabel(QStringLiteral("新页面"), root_);
        late->setGeometry(root_->rect());
        late->show();
        const QPoint centre = root_->rect().center();
        QTRY_VERIFY(root_->childAt(centre) == overlay_ ||
                    overlay_->isAncestorOf(root_->childAt(centre)));
        delete late;
        root_->resize(1100, 760);
        QCOMPARE(overlay_->geometry(), root_->rect());
    }

    void withoutOverlayTextGoesToTheLog() {
        ui::setRoot(nullptr);
        LogCapture log;
        toast::show(QStringLiteral("没有窗口的提示"));
        loading::show_mask(QStringLiteral("没有窗口的加载"));
        bool done = false;
        loading::dismiss([&] { done = true; });
        ui::setRoot(root_);
        QVERIFY(log.contains(QStringLiteral("没有窗口的提示")));
        QVERIFY(log.contains(QStringLiteral("没有窗口的加载")));
        QVERIFY(done);
        QCOMPARE(overlay_->kind(), Overlay::Kind::None);
    }

    // ---- Alert dialogs ---------------------------------------------------------

    void showInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("called");

        QTest::newRow("empty confirm") << QString() << "confirm" << false << false;
        QTest::newRow("single space") << " " << "confirm" << true << true;
        QTest::newRow("enter in field") << "我的收藏" << "enter" << true << true;
        QTest::newRow("cancel") << "不要了" << "cancel" << true << false;
        QTest::newRow("escape") << "不要了" << "escape" << true << false;
    }
    void showInput() {
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(bool, closes);
        QFETCH(bool, called);

        QList<Call> calls;
        QPointer<QDialog> dialog;
        dialog = alert::show_input(QStringLiteral("新建分组"), QStringLiteral("分组名称"),
                                   [&](const QString& text) {
                                       Call c = observe(dialog);
                                       c.text = text;
                                       calls << c;
                                   });
        QVERIFY(dialog);
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QCOMPARE(dialog->parentWidget(), root_);
        QCOMPARE(labelOf(dialog, "titleLabel")->text(), QStringLiteral("新建分组"));
        QVERIFY(labelOf(dialog, "titleLabel")->alignment() & Qt::AlignHCenter);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("inputField"));
        QVERIFY(field);
        QCOMPARE(field->width(), 400);
        QCOMPARE(field->placeholderText(), QStringLiteral("请输入"));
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

        if (!closes) shot(QStringLiteral("alert_input"), dialog);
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

        if (!closes) {
            QCOMPARE(overlay_->kind(), Overlay::Kind::Toast);
            QCOMPARE(overlay_->text(), QStringLiteral("不能空!"));
            QVERIFY(dialog->isVisible());
            // The toast stays in sight next to the dialog.
            QVERIFY(!globalRect(overlay_->box()).intersects(dialog->frameGeometry()));
            shot(QStringLiteral("alert_input_empty"), dialog);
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
        QVERIFY(!calls[0].dialogVisible);
        QVERIFY(!calls[0].modalOpen);
    }

    void showOkCancel_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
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
        if (action == QLatin1String("confirm")) shot(QStringLiteral("alert_ok_cancel"), dialog);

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
        dialog = alert::show_Tips(QStringLiteral("下载地址已失效，请重新解析。"),
                                  [&] { calls << observe(dialog); });
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QCOMPARE(labelOf(dialog, "titleLabel")->text(), QStringLiteral("提示"));
        QCOMPARE(labelOf(dialog, "messageLabel")->text(),
                 QStringLiteral("下载地址已失效，请重新解析。"));
        QVERIFY(!buttonOf(dialog, "cancelButton"));
        QPushButton* confirm = buttonOf(dialog, "confirmButton");
        QCOMPARE(confirm->text(), QStringLiteral("确认"));
        if (!escape) shot(QStringLiteral("alert_tips"), dialog);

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
        QCOMPARE(progress::listener_progress, 0.0);
        QCOMPARE(progress::listener_progressInfos, QStringLiteral("下载中..."));
        QCOMPARE(guitest::activeDialog(), dialog.data());
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QPointer<ProgressView> view = dialog->findChild<ProgressView*>();
        QVERIFY(view);
        QCOMPARE(view->size(), QSize(300, 300));
        QCOMPARE(labelOf(view, "titleLabel")->text(), QStringLiteral("下载视频"));
        QLabel* info = labelOf(view, "infoLabel");
        QCOMPARE(info->text(), QStringLiteral("下载中..."));
        QCOMPARE(view->percentText(), QStringLiteral("0%"));

        const QString line = QStringLiteral("正在下载：旅行日记 第1集.mp4");
        progress::listener_progress = value;
        progress::listener_progressInfos = line;
        QTRY_VERIFY_WITH_TIMEOUT(view && view->info() == line, 1000);
        QCOMPARE(view->progress(), value);
        QCOMPARE(view->percentText(), percent);
        QCOMPARE(info->text(), line);
        QTest::qWait(2 * ProgressView::kPeriodMs);
        QVERIFY(dialog && dialog->isVisible());  // only -1 closes it
        if (qFuzzyCompare(value, 0.42)) shot(QStringLiteral("progress_42"), dialog);

        QTest::keyClick(dialog, Qt::Key_Escape);  // not a way to close it
        QVERIFY(dialog->isVisible());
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
        QCOMPARE(progress::listener_progress, -1.0);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(closes, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 1000);
        QCOMPARE(closes, 1);
    }

    void progressDismissClosesDialogAndMask() {
        loading::show_mask(QStringLiteral("准备下载"));
        QPointer<QDialog> dialog = progress::show_custom(QStringLiteral("下载视频"), {});
        progress::listener_progress = 0.3;
        progress::dismiss();
        QCOMPARE(progress::listener_progress, -1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(overlay_->kind(), Overlay::Kind::None, 1000);
    }
};

VIDRAKE_TEST_GUI_MAIN(TestNotices)
#include "tst_notices.moc"
