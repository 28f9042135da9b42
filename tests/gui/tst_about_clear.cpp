#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/flows/clearing.h"
#include "core/flows/dataClearing.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/taskGroups.h"
#include "gui/dialogs/FeedBackDialog.h"
#include "gui/dialogs/TutorialDialog.h"
#include "gui/dialogs/UserDialog.h"
#include "gui/kit/ListRow.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/openUri.h"
#include "gui/pages/AboutActivity.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/LoginUtil.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/SettingActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/StoreRows.h"

namespace {

// Deletions in the cloud go out as a POST to this path, so counting its requests tells whether a
// clearing sent anything to delete.
const QString kBatch = QStringLiteral("/1.1/batch");
const QString kAccount = QStringLiteral("clear.me@example.com");
const QString kPassword = QStringLiteral("Hv8$clear-pass");
// Only the start of the final notice: a sentence about paths that could not be deleted may follow,
// which is why it is compared with startsWith.
const QString kDone = QStringLiteral("清除完毕,将要关闭应用一次,关闭后请自行打开应用");

QSettings& prefsStore() {
    return testenv::storedPreferences();
}
// An empty name removes the key instead of storing an empty string, which gives the tests their
// logged-out state.
void setUsername(const QString& name) {
    if (name.isEmpty())
        prefsStore().remove(QLatin1String(prefs::kUsername));
    else
        prefsStore().setValue(QLatin1String(prefs::kUsername), name);
}

// A null dialog or a missing label gives an empty string instead of a failure, so the waiting
// macros can poll this while no dialog is open yet.
QString labelText(QWidget* dialog, const char* name) {
    auto* label = dialog ? dialog->findChild<QLabel*>(QLatin1String(name)) : nullptr;
    return label ? label->text() : QString();
}
// A failed QVERIFY here marks the test as failed but returns only from this helper; the calling
// test runs on with its next line.
void press(QWidget* dialog, const char* button) {
    QVERIFY(dialog);
    auto* b = dialog->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

bool writeFile(const QString& path, const QByteArray& bytes = "data") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// The cases share one window and one store, and what a case leaves in the store is there for the
// next. Tests therefore compare with counts read at their own start, or put back a store with a
// single group when they end.
class TestAboutClear : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    // Replaced before each test, so records, forced refusals and held requests of one case do not
    // reach the next.
    std::unique_ptr<LeanCloudDouble> cloud;
    // Holds the files made by fill(); Qt removes the folder with its contents when this object is
    // destroyed.
    QTemporaryDir files;
    QList<int> exits;  // codes the clearing asked the application to exit with

    Overlay* overlay() const { return Overlay::instance(); }
    QWidget* topPanel() const { return ModalLayer::instance()->topPanel(); }
    // Switches to the tab first, because clicks need the page to be showing. The result is null if
    // the page at index 3 is of another type.
    AboutActivity* about() {
        app->home()->tabBar()->setCurrentIndex(3);
        return qobject_cast<AboutActivity*>(app->home()->page(3));
    }
    int batches() const { return int(cloud->received("POST", kBatch).size()); }
    int count(const char* table) const {
        return storerows::count(*global::db, QLatin1String(table));
    }

    // Logs in through the login page on top of the window.
    void logInOnTopPage() {
        auto* login = qobject_cast<LoginActivity*>(app->topPage());
        QVERIFY(login);
        login->accountField()->setText(kAccount);
        login->passwordField()->setText(kPassword);
        login->loginButton()->click();
        // The login is answered through the event loop, so the return to the home page has to be
        // waited for and cannot be checked right after the click.
        QTRY_VERIFY_WITH_TIMEOUT(app->topPage() == app->home(), 10000);
        QCOMPARE(LoginUtil::username(), kAccount);
    }

    // Groups and materials with files: a video and cover each, one material whose files
    // are gone already, one whose stored path is a folder, `bulk` more without files.
    struct Fixture {
        // Paths of files that really exist and that a confirmed clearing has to delete.
        QStringList files;
        // Stored as the path of one material although it is a folder; clearing has to leave it
        // alone.
        QString folder;
        // A file inside that folder, to notice a deletion that goes into the folder.
        QString folderContent;
    };
    // Adds one group and 4 + bulk materials to whatever the store already holds, so callers count
    // afterwards instead of assuming totals.
    Fixture fill(int bulk = 0) {
        Fixture f;
        // The clock in milliseconds gives each run its own folder, so files kept by an earlier
        // case cannot be mistaken for those of this one.
        const QString base =
            files.path() + QStringLiteral("/run%1").arg(QDateTime::currentMSecsSinceEpoch());
        f.folder = base + QStringLiteral("/a-folder");
        f.folderContent = f.folder + QStringLiteral("/keep.txt");
        writeFile(f.folderContent);
        TaskObject second;
        second.name = QStringLiteral("第二组");
        second.createDate = 5;
        insertTaskObject(*global::db, second);
        // first() needs a list that is not empty; the group inserted just above provides for that.
        const QString firstKey = queryTaskObject(*global::db)->first().key;
        // The function given to transaction() reports failure as text, and an empty string means
        // success. One transaction also spares a commit for each row, which counts with 3004
        // materials.
        QString error = global::db->transaction([&]() -> QString {
            for (int i = 0; i < 4 + bulk; ++i) {
                MaterialObject m;
                // Odd numbers go to the new group and even ones to the first in the list, so with
                // four materials each branch gets two.
                m.taskKey = i % 2 ? second.key : firstKey;
                m.name = QStringLiteral("素材%1").arg(i);
                m.createDate = 100 + i;
                // Materials 0 and 1 have a video and a cover each, which makes the four entries of
                // f.files.
                if (i < 2) {
                    m.path = base + QStringLiteral("/%1/video.mp4").arg(i);
                    m.imagePath = base + QStringLiteral("/%1/cover.jpeg").arg(i);
                    writeFile(m.path);
                    writeFile(m.imagePath);
                    f.files << m.path << m.imagePath;
                } else if (i == 2) {
                    // Nothing is written at these two paths. A file that is already gone must not
                    // be reported as one that could not be deleted.
                    m.path = base + QStringLiteral("/gone/video.mp4");
                    m.imagePath = base + QStringLiteral("/gone/cover.jpeg");
                } else if (i == 3) {
                    // This is the one path the notice later counts as not deleted. Another
                    // undeletable path here would change the number expected in localClearing().
                    m.path = f.folder;
                }
                QString e;
                if (!insertMaterialObject(*global::db, m, &e)) return e;
            }
            return {};
        });
        // Only a warning, since the function must return its Fixture; localClearing() notices
        // missing rows by its own count.
        if (!error.isEmpty()) qWarning() << error;
        return f;
    }

private slots:
    void initTestCase() {
        // Installed before the window starts, so that requests made during the start already meet
        // the double.
        cloud = std::make_unique<LeanCloudDouble>();
        cloud->install();
        cloud->addUser(kAccount, kPassword);
        QVERIFY(fixture.start(QSize(1100, 760), [this] {
            // Records the code instead of quitting, as a real exit would end the test process in
            // the middle of a case.
            global::environment().exit = [this](int code) { exits << code; };
        }));
        app = fixture.app();
        QTRY_VERIFY(!global::only.isEmpty());
    }
    void cleanupTestCase() {
        // The exit hook refers to this object, so the native environment is put back before things
        // are taken down. The cloud goes last, after the window that may still use it.
        global::environment() = global::Environment::native();
        fixture.stop();
        cloud.reset();
    }
    void init() {
        // Lets the window come to rest before the cloud is exchanged; work left from the previous
        // case would otherwise run into the new double. Qt Test calls init() before each data row
        // as well, not just once for a test function.
        QVERIFY(fixture.settle(10000));
        QVERIFY(!clearing::running());
        cloud = std::make_unique<LeanCloudDouble>();
        cloud->install();
        cloud->addUser(kAccount, kPassword);
        setUsername({});
        exits.clear();
    }

    // Qt Test runs these slots in the order of declaration, and a slot ending in _data supplies
    // the rows for the one it is named after.
    void aboutPageShowsSectionsAndName();
    void headerLogsInAndOut();
    void rowsOpenTheirPages();
    void websiteAddress_data();
    void websiteAddress();
    void cloudClearing_data();
    void cloudClearing();
    void cloudClearingLoggedOutOnlyLogsIn_data();
    void cloudClearingLoggedOutOnlyLogsIn();
    void localClearing_data();
    void localClearing();
    void localClearingCancelled();
    void failedTableDeletionChangesNothing();
};

void TestAboutClear::aboutPageShowsSectionsAndName() {
    AboutActivity* page = about();
    QVERIFY(page);
    QCOMPARE(page->nameButton()->text(), QStringLiteral("未登录"));
    const QStringList titles{"账号", "清空云端数据", "使用教程", "官网地址", "问题反馈", "设置"};
    const QStringList images{"images/user2.png", "images/clear.png",  "images/tutorial.png",
                             "images/web.png",   "images/review.png", "images/setting.png"};
    QStringList shownTitles, shownImages;
    // The sections are flattened into two lists, so the order of all rows is checked, while the
    // grouping is checked only by the number of sections.
    for (const auto& section : AboutActivity::sections())
        for (const BasicClass& r : section) shownTitles << r.title, shownImages << r.image;
    QCOMPARE(shownTitles, titles);
    QCOMPARE(shownImages, images);
    QCOMPARE(AboutActivity::sections().size(), 4);
    for (const QString& title : titles) {
        ListRow* row = page->row(title);
        QVERIFY2(row, qPrintable(title));
        QVERIFY2(row->hasIcon(), qPrintable(title + " has no picture"));
        QVERIFY(row->isVisible());
        QCOMPARE(row->focusPolicy(), Qt::StrongFocus);
    }
    // The card is 600 wide at most and centred; it scrolls as a whole in a small window.
    QWidget* card = page->findChild<QWidget*>(QStringLiteral("aboutCard"));
    QVERIFY(card);
    QVERIFY(card->width() <= AboutActivity::kCardWidth);
    QWidget* viewport = page->scrollArea()->viewport();
    const int left = card->mapTo(viewport, QPoint(0, 0)).x();
    // Compares the left margin with the right one. In a viewport of 1000 with a card of 600, left
    // 202 leaves 198 on the right, a difference of 4 that still passes; left 203 gives 6 and
    // fails.
    QVERIFY(qAbs(left - (viewport->width() - card->width() - left)) <= 4);
    guitest::screenshot(app, QStringLiteral("about_logged_out"));

    // Names from the cloud are shown as written, "&" included.
    setUsername(QStringLiteral("tom&jerry"));
    // The name was written straight to the preferences, without a login, so the page has to be
    // told to read it again.
    page->readUsername();
    // Qt takes a single "&" in a button text as the mark of a shortcut key; doubled, it is drawn
    // as one. The accessible name has no such rule and keeps the plain name.
    QCOMPARE(page->nameButton()->text(), QStringLiteral("tom&&jerry"));
    QCOMPARE(page->nameButton()->accessibleName(), QStringLiteral("tom&jerry"));
    setUsername({});
    page->readUsername();

    // A maximum above 0 means the content no longer fits and can be scrolled. The old size is set
    // again afterwards because later tests use the same window.
    app->resize(700, 420);
    QTRY_VERIFY(page->scrollArea()->verticalScrollBar()->maximum() > 0);
    app->resize(1100, 760);
}

// The header's name button, like the row "账号": the login page when logged out, the
// account dialog when logged in; the name is read again when either closes.
void TestAboutClear::headerLogsInAndOut() {
    AboutActivity* page = about();
    QTest::mouseClick(page->nameButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<LoginActivity*>(app->topPage()));
    logInOnTopPage();
    QTRY_COMPARE(page->nameButton()->text(), kAccount);
    guitest::screenshot(app, QStringLiteral("about_logged_in"));

    // The next step is a real mouse click at a position, so the mask has to be gone for the row to
    // receive it.
    QVERIFY(guitest::waitMaskGone());
    QTest::mouseClick(page->row(QStringLiteral("账号")), Qt::LeftButton);
    auto* dialog = qobject_cast<UserDialog*>(topPanel());
    QVERIFY(dialog);
    QCOMPARE(dialog->account(), kAccount);
    // The first action of the dialog logs out: the dialog closes, the stored name is empty and the
    // header shows the logged-out text again.
    QTest::mouseClick(dialog->actionRow(0), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());
    QCOMPARE(LoginUtil::username(), QString());
    QCOMPARE(page->nameButton()->text(), QStringLiteral("未登录"));

    // Closing the login page without logging in leaves the page logged out.
    page->row(QStringLiteral("账号"))->click();
    QTRY_VERIFY(qobject_cast<LoginActivity*>(app->topPage()));
    app->pop();
    QTRY_COMPARE(app->topPage(), app->home());
    QCOMPARE(page->nameButton()->text(), QStringLiteral("未登录"));
}

void TestAboutClear::rowsOpenTheirPages() {
    AboutActivity* page = about();
    // Requests may already have been recorded by now, so the check is that this number does not
    // grow.
    const int before = int(cloud->received().size());
    page->row(QStringLiteral("使用教程"))->click();
    auto* guide = qobject_cast<TutorialDialog*>(topPanel());
    QVERIFY(guide);
    QVERIFY(TutorialDialog::sections().size() >= 6);
    // The text of all labels is joined, so a topic may stand in whichever label of the guide.
    QString all;
    for (QLabel* label : guide->findChildren<QLabel*>()) all += label->text();
    for (const char* topic : {"分享", "提取视频", "任务组", "下载", "预览", "同步云数据", "登录"})
        QVERIFY2(all.contains(QString::fromUtf8(topic)), topic);
    guitest::screenshot(app, QStringLiteral("about_tutorial"));
    // The guide is closed twice, here with Esc and below with its own button, as both ways have to
    // work.
    QTest::keyClick(guide, Qt::Key_Escape);
    QTRY_VERIFY(!topPanel());
    page->row(QStringLiteral("使用教程"))->click();
    QVERIFY(qobject_cast<TutorialDialog*>(topPanel()));
    QTest::mouseClick(qobject_cast<TutorialDialog*>(topPanel())->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());
    QCOMPARE(int(cloud->received().size()), before);  // the guide needs no network

    page->row(QStringLiteral("问题反馈"))->click();
    QVERIFY(qobject_cast<FeedBackDialog*>(topPanel()));
    topPanel()->close();
    QTRY_VERIFY(!topPanel());

    // Opened with the Return key instead of the mouse, to show that a row with the focus can be
    // used from the keyboard.
    QTest::keyClick(page->row(QStringLiteral("设置")), Qt::Key_Return);
    QTRY_VERIFY(qobject_cast<SettingActivity*>(app->topPage()));
}

void TestAboutClear::websiteAddress_data() {
    QTest::addColumn<QString>("base");
    // The address expected to be launched; empty means that nothing may be launched and a message
    // appears instead.
    QTest::addColumn<QString>("opened");
    QTest::newRow("base") << "https://vidrake.example.org"
                          << "https://vidrake.example.org/vidrake";
    // The slash at the end of the base must not be doubled when the path is joined to it.
    QTest::newRow("trailing slash") << "https://vidrake.example.org/"
                                    << "https://vidrake.example.org/vidrake";
    QTest::newRow("unset") << ""
                           << "";
}
void TestAboutClear::websiteAddress() {
    QFETCH(QString, base);
    QFETCH(QString, opened);
    QStringList launched;
    // The hook writes to a local list by reference, so it must be removed before this function
    // returns.
    global::environment().launch = [&launched](const QUrl& url) {
        launched << url.toString();
        return true;
    };
    const QString kept = ServiceSettings::current().siteBaseUrl;
    ServiceSettings::current().siteBaseUrl = base;
    about()->row(QStringLiteral("官网地址"))->click();
    // Setting and hook are put back before the first check: a failing check returns at once and
    // would leave both changed for the tests that follow.
    ServiceSettings::current().siteBaseUrl = kept;
    global::environment().launch = nullptr;
    if (opened.isEmpty()) {
        QVERIFY(launched.isEmpty());
        QVERIFY(overlay()->text().contains(QStringLiteral("未配置官网地址")));
    } else {
        QCOMPARE(launched, QStringList{opened});
    }
}

void TestAboutClear::cloudClearing_data() {
    QTest::addColumn<bool>("fromAbout");
    QTest::addColumn<int>("refusal");  // the batch's refusal code, 0 for none
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("records");  // the account's records in the cloud
    QTest::addColumn<bool>("cancel");  // Esc while the listing never comes
    QTest::newRow("about page") << true << 0 << "删除完毕!" << 3 << false;
    QTest::newRow("menu") << false << 0 << "删除完毕!" << 3 << false;
    // A batch refused with this code has a message of its own, and the three records stay in the
    // cloud.
    QTest::newRow("menu, nothing left to clear")
        << false << 305 << "错误:不需要继续清空了" << 3 << false;
    QTest::newRow("about page, nothing left to clear")
        << true << 305 << "错误:不需要继续清空了" << 3 << false;
    // No records: nothing is sent to delete, and that is a finished clearing.
    QTest::newRow("about page, no records") << true << 0 << "删除完毕!" << 0 << false;
    QTest::newRow("menu, no records") << false << 0 << "删除完毕!" << 0 << false;
    QTest::newRow("menu, Esc") << false << 0 << "已取消" << 3 << true;
}
void TestAboutClear::cloudClearing() {
    QFETCH(bool, fromAbout);
    QFETCH(int, refusal);
    QFETCH(QString, toast);
    QFETCH(int, records);
    QFETCH(bool, cancel);
    setUsername(kAccount);
    // Has to be set before the dialog is confirmed, so that the listing is held and Esc finds the
    // clearing still under way.
    if (cancel) cloud->hangPath("GET", "/1.1/classes/SynchronousObject");
    for (int i = 0; i < records; ++i)
        cloud->addRecord("SynchronousObject",
                         QJsonObject{{"username", kAccount}, {"source_key", QString::number(i)}});
    // This record of another account and the group record below must survive: clearing covers one
    // class and one user name.
    cloud->addRecord("SynchronousObject",
                     QJsonObject{{"username", "other@example.com"}, {"source_key", "x"}});
    cloud->addRecord("TaskGroupObject", QJsonObject{{"username", kAccount}, {"key", "g"}});
    if (refusal) cloud->failPathWithCode("POST", kBatch, refusal);
    const int groupsBefore = count("TaskObject");

    // Both entries have to lead to the same dialog and result. In the delete menu, position 2 is
    // the cloud, while 0 and 1 are the local clearings.
    if (fromAbout)
        about()->row(QStringLiteral("清空云端数据"))->click();
    else
        app->home()->deleteMenuButton()->menu()->actions().at(2)->trigger();
    QWidget* dialog = guitest::activeDialog();
    QCOMPARE(labelText(dialog, "titleLabel"), QStringLiteral("警告"));
    QCOMPARE(
        labelText(dialog, "messageLabel"),
        QStringLiteral("确认将清空云服务器的历史数据?,之后其他客户端将无法同步云数据,请谨慎操作,"));
    guitest::screenshot(app, QStringLiteral("clear_cloud_dialog"));
    press(dialog, "confirmButton");
    // Checked without waiting: the mask has to be up as soon as the click returns, before any
    // answer from the cloud.
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(overlay()->text(), QStringLiteral("删除中..."));
    if (cancel) {
        // Esc is pressed only once the listing has reached the double, so it cancels a request in
        // flight and not one still to be sent.
        QTRY_COMPARE(cloud->received("GET", "/1.1/classes/SynchronousObject").size(), 1);
        QTest::keyClick(app, Qt::Key_Escape);
    }
    QTRY_COMPARE_WITH_TIMEOUT(overlay()->text(), toast, 10000);
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    // The held answer is let go only after the cancellation shows; the counts below then confirm
    // that nothing was deleted.
    cloud->releaseHung();
    QVERIFY(!clearing::running());
    // A refused batch was still sent and counts as 1. With no records, or after Esc during the
    // listing, the count is 0.
    QCOMPARE(batches(), records > 0 && !cancel ? 1 : 0);
    const int left = int(cloud->records("SynchronousObject", "username", kAccount).size());
    // After a refusal or a cancellation all 3 records remain; otherwise none do.
    QCOMPARE(left, refusal || cancel ? records : 0);
    QCOMPARE(cloud->records("SynchronousObject", "username", "other@example.com").size(), 1);
    QCOMPARE(cloud->records("TaskGroupObject", "username", kAccount).size(), 1);
    QCOMPARE(count("TaskObject"), groupsBefore);  // local data stays
    QVERIFY(exits.isEmpty());
    for (const auto& r : cloud->records("SynchronousObject", "username", kAccount))
        cloud->removeRecord("SynchronousObject", r.value("objectId").toString());

    // Cancelled: nothing is sent.
    cloud->clearReceived();
    // Called directly, without an entry of the window. The check for 0 requests covers the listing
    // too, so nothing may be asked of the cloud before the user confirms.
    clearing::clearCloud();
    press(guitest::activeDialog(), "cancelButton");
    QTRY_VERIFY(!topPanel());
    QCOMPARE(int(cloud->received().size()), 0);
}

void TestAboutClear::cloudClearingLoggedOutOnlyLogsIn_data() {
    QTest::addColumn<bool>("fromAbout");
    QTest::newRow("about page") << true;
    QTest::newRow("menu") << false;
}
// Without an account the cloud entry leads to the login page only: after logging in
// there, the user chooses the entry again to clear.
void TestAboutClear::cloudClearingLoggedOutOnlyLogsIn() {
    QFETCH(bool, fromAbout);
    cloud->addRecord("SynchronousObject",
                     QJsonObject{{"username", kAccount}, {"source_key", "kept"}});
    AboutActivity* page = about();
    if (fromAbout)
        page->row(QStringLiteral("清空云端数据"))->click();
    else
        app->home()->deleteMenuButton()->menu()->actions().at(2)->trigger();
    QTRY_VERIFY(qobject_cast<LoginActivity*>(app->topPage()));
    // The warning must not open over the login page, and the same check after the login shows that
    // the clearing does not carry on by itself.
    QVERIFY(!topPanel());
    logInOnTopPage();
    if (fromAbout) QTRY_COMPARE(page->nameButton()->text(), kAccount);
    QVERIFY(!topPanel());
    QCOMPARE(batches(), 0);
    QCOMPARE(cloud->records("SynchronousObject", "username", kAccount).size(), 1);
    // Takes out the record that was meant to survive, leaving the account empty in the cloud.
    for (const auto& r : cloud->records("SynchronousObject", "username", kAccount))
        cloud->removeRecord("SynchronousObject", r.value("objectId").toString());
}

void TestAboutClear::localClearing_data() {
    QTest::addColumn<int>("entry");  // position in the menu
    QTest::addColumn<int>("bulk");
    QTest::newRow("all local data") << 0 << 0;
    QTest::newRow("only the downloaded files") << 1 << 0;
    QTest::newRow("all local data, 3000 materials") << 0 << 3000;
}
void TestAboutClear::localClearing() {
    QFETCH(int, entry);
    QFETCH(int, bulk);
    // Position 0 clears tables and files, position 1 the files alone; the expected texts and
    // counts below depend on this.
    const bool tables = entry == 0;
    const Fixture f = fill(bulk);
    const int groups = count("TaskObject");
    const int materials = count("MaterialObject");
    QVERIFY(groups >= 2);
    // fill() adds 4 + bulk rows, so with 3000 extra ones 3004 - 3000 leaves 4. More is accepted in
    // case the store held materials before.
    QCOMPARE(materials - bulk >= 4, true);
    // Reads the paths from the store each time it is called. Comparing two readings shows that
    // clearing only the files leaves the paths in their rows, even though the files are gone.
    const auto storedPaths = [] {
        QStringList paths;
        const auto list = queryMaterialObject(*global::db);
        for (const MaterialObject& m : *list) paths << m.path << m.imagePath;
        return paths;
    };
    const QStringList before = storedPaths();

    app->home()->deleteMenuButton()->menu()->actions().at(entry)->trigger();
    QWidget* dialog = guitest::activeDialog();
    QCOMPARE(labelText(dialog, "titleLabel"), QStringLiteral("清除提示"));
    QCOMPARE(labelText(dialog, "messageLabel"),
             tables ? QStringLiteral("清除所有本地数据,包含下载过的视频和封面,请选择确定")
                    : QStringLiteral("仅清除下载过的视频和封面,请选择确定"));
    if (!bulk) guitest::screenshot(app, tables ? "clear_all_dialog" : "clear_files_dialog");
    press(dialog, "confirmButton");
    QCOMPARE(overlay()->text(), QStringLiteral("清除中..."));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    // The long limit leaves time for the row with 3000 materials. While the mask is up and no
    // dialog is open, labelText() gives an empty string and the wait goes on.
    QTRY_VERIFY_WITH_TIMEOUT(labelText(guitest::activeDialog(), "messageLabel").startsWith(kDone),
                             20000);
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);
    // The stored folder is never removed, and the notice says one path was kept.
    QVERIFY(labelText(guitest::activeDialog(), "messageLabel")
                .contains(QStringLiteral("有1个文件或文件夹未能删除")));
    if (!bulk) guitest::screenshot(app, QStringLiteral("clear_notice"));
    for (const QString& path : f.files) QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QVERIFY(QFileInfo(f.folder).isDir());
    QVERIFY(QFileInfo::exists(f.folderContent));
    if (tables) {
        QCOMPARE(count("TaskObject"), 0);
        QCOMPARE(count("MaterialObject"), 0);
    } else {
        QCOMPARE(count("TaskObject"), groups);
        QCOMPARE(count("MaterialObject"), materials);
        QCOMPARE(storedPaths(), before);
    }
    QVERIFY(exits.isEmpty());  // only the notice's button ends the application
    press(guitest::activeDialog(), "confirmButton");
    // Compares the whole list, so the exit must be asked for exactly once and with code 0.
    QTRY_COMPARE(exits, QList<int>{0});

    // Back to a store with one group for the next case.
    global::db->remove(QStringLiteral("MaterialObject"));
    // After clearing everything both tables are empty already; after clearing only the files, this
    // is what removes the rows.
    global::db->remove(QStringLiteral("TaskObject"));
    TaskObject first;
    first.name = QStringLiteral("默认任务组");
    first.isHistory = true;
    insertTaskObject(*global::db, first);
}

void TestAboutClear::localClearingCancelled() {
    const Fixture f = fill();
    const int materials = count("MaterialObject");
    // Cancels both local clearings one after the other on the same data, so neither may have
    // touched the files or rows checked after the loop.
    for (int entry : {0, 1}) {
        app->home()->deleteMenuButton()->menu()->actions().at(entry)->trigger();
        press(guitest::activeDialog(), "cancelButton");
        QTRY_VERIFY(!topPanel());
    }
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);
    for (const QString& path : f.files) QVERIFY(QFileInfo::exists(path));
    QCOMPARE(count("MaterialObject"), materials);
    QVERIFY(exits.isEmpty());
    // Only the materials are removed; the group added by fill() stays in the store for the next
    // test.
    global::db->remove(QStringLiteral("MaterialObject"));
}

// The two tables go together or not at all: a refused deletion of the materials keeps
// the groups too; the overlay closes, the reason shows and the application stays.
void TestAboutClear::failedTableDeletionChangesNothing() {
    fill();
    const int groups = count("TaskObject");
    const int materials = count("MaterialObject");
    // The trigger makes SQLite refuse the deletion of a material with the given text. It fires for
    // a row being deleted, so the table must hold materials, which fill() has seen to. An empty
    // result from execute() means the statement succeeded.
    QVERIFY(global::db
                ->execute(
                    QStringLiteral("CREATE TRIGGER keep_materials BEFORE DELETE ON MaterialObject "
                                   "BEGIN SELECT RAISE(ABORT, 'materials are kept'); END"))
                .isEmpty());
    clearing::onMenu_delete(QString::fromUtf8(clearing::kAll));
    press(guitest::activeDialog(), "confirmButton");
    QTRY_VERIFY_WITH_TIMEOUT(
        labelText(guitest::activeDialog(), "messageLabel").startsWith(QStringLiteral("清除失败:")),
        10000);
    // The database's own text has to reach the user, not just the general words for a failed
    // clearing.
    QVERIFY(labelText(guitest::activeDialog(), "messageLabel")
                .contains(QStringLiteral("materials are kept")));
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);
    QCOMPARE(count("TaskObject"), groups);
    QCOMPARE(count("MaterialObject"), materials);
    // The button of this notice only closes it, whereas the same button after a successful
    // clearing asks for the exit.
    press(guitest::activeDialog(), "confirmButton");
    QTRY_VERIFY(!topPanel());
    QVERIFY(exits.isEmpty());
    // The trigger has to go before the tables are emptied, or it would refuse that deletion as
    // well.
    QVERIFY(global::db->execute(QStringLiteral("DROP TRIGGER keep_materials")).isEmpty());
    // With the trigger gone the same data can be deleted, and an empty string reports success.
    QCOMPARE(taskGroups::deleteAllGroupsAndMaterials(*global::db), QString());
    QCOMPARE(count("TaskObject") + count("MaterialObject"), 0);
    // Puts back a store with a single group, as localClearing() does at its end.
    TaskObject first;
    first.name = QStringLiteral("默认任务组");
    first.isHistory = true;
    insertTaskObject(*global::db, first);
}

// The class with Q_OBJECT is defined in this source file, so the code generated by moc is included
// below, where the class is already known.
VIDRAKE_TEST_GUI_MAIN(TestAboutClear)
#include "tst_about_clear.moc"
