#include <QtTest>

#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/net/encode.h"
#include "core/parse/StringUtil.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/dataEvents.h"
#include "core/store/taskGroups.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/SettingActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"

namespace {

QList<MaterialObject> materials() {
    return *queryMaterialObject(*global::db, {}, {}, "createDate DESC");
}
QString currentGroupKey() {
    return (*queryTaskObject(*global::db, "isCurrent == 1", {}, {})).first().key;
}
// The links of the materials stored in the current group, as the user gave them, sorted
// (materials stored within one millisecond share their creation time).
QStringList sorted(QStringList links) {
    links.sort();
    return links;
}
QStringList storedLinks() {
    QStringList links;
    const auto rows = *queryMaterialObject(*global::db, "taskKey == ?", {currentGroupKey()}, {});
    for (const MaterialObject& m : rows) links << QUrl::fromPercentEncoding(m.homeUrl.toUtf8());
    return sorted(links);
}
QSet<QString> materialKeys() {
    QSet<QString> keys;
    for (const MaterialObject& m : materials()) keys << m.key;
    return keys;
}
QString share(const QString& link) {
    return QStringLiteral("复制打开抖音，看看【旅行日记的作品】海边 # 旅行 ") + link +
           QStringLiteral(" 复制此链接，打开Dou音搜索，直接观看视频！");
}

// A parse request for a link holding "gate" waits until the gate opens; the test then
// knows that request is running.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::atomic<int> answered{0};

    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
    }
};

}  // namespace

// The extraction page's clipboard bar and its extraction of several links at once,
// driven through the real window against the parse service on 127.0.0.1.
class TestPasteBatch : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    ParseServiceDouble* service = nullptr;
    LeanCloudDouble* cloud = nullptr;
    QWidget* elsewhere = nullptr;  // another application's window, as far as ours can tell
    Gate gate;
    std::atomic<int> expiringAsked{0};

    GetVideoActivity* page() const { return qobject_cast<GetVideoActivity*>(app->home()->page(0)); }
    Overlay* overlay() const { return Overlay::instance(); }
    QString status() const { return app->home()->statusText(); }
    bool barShown() const { return page()->clipboardBar()->isVisible(); }
    // Whether the whole of `w` shows in the page's scrolled view.
    bool inView(QWidget* w) const {
        QWidget* viewport = page()->scrollArea()->viewport();
        return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
    }

    // The user goes to another window, and comes back.
    void leave() {
        elsewhere->show();
        elsewhere->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(elsewhere));
    }
    void comeBack() {
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));
    }
    // Copies `text` in another application and comes back with it.
    void copyElsewhere(const QString& text) {
        leave();
        QGuiApplication::clipboard()->setText(text);
        comeBack();
    }
    void pressExtract() { QTest::mouseClick(page()->extractButton(), Qt::LeftButton); }
    void extractOne(const QString& text) {
        page()->input()->setPlainText(text);
        pressExtract();
        QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
        QVERIFY(guitest::waitMaskGone());
    }
    void setClipboardBarSwitch(bool on) {
        app->push(new SettingActivity());
        auto* settings = qobject_cast<SettingActivity*>(app->topPage());
        QVERIFY(settings);
        if (settings->clipboardSwitch()->isChecked() != on)
            QTest::mouseClick(settings->clipboardSwitch(), Qt::LeftButton);
        QCOMPARE(settings->clipboardSwitch()->isChecked(), on);
        QCOMPARE(global::sharedPreferences->clipboardBar(), on);
        app->pop();
    }

private slots:
    void initTestCase() {
        service = new ParseServiceDouble();
        cloud = new LeanCloudDouble();
        testnet::useServices(*service, cloud);
        service->setHandler([this](const httplib::Request& req, httplib::Response& res) {
            const std::string link = req.get_param_value("url");
            if (link.find("broken") != std::string::npos) {
                res.set_content(R"({"status":102,"msg":"链接无效","data":{}})", "application/json");
                return;
            }
            if (link.find("gate") != std::string::npos) {
                gate.pass();
                ++gate.answered;
            }
            if (link.find("expiring") != std::string::npos) {
                // Signed addresses: the first has expired an hour ago, the next one
                // holds for a day.
                const bool first = expiringAsked++ == 0;
                const qint64 expires = QDateTime::currentSecsSinceEpoch() + (first ? -3600 : 86400);
                const std::string video = std::string("https://v.example.com/") +
                                          (first ? "old" : "new") +
                                          ".mp4?x-expires=" + std::to_string(expires);
                res.set_content(ParseServiceDouble::okBody("会过期的视频",
                                                           "https://p.example.com/e.jpg", video),
                                "application/json");
                return;
            }
            std::string path = link;
            if (!path.empty() && path.back() == '/') path.pop_back();
            const std::string name = path.substr(path.find_last_of('/') + 1);
            res.set_content(
                ParseServiceDouble::okBody("视频 " + name, "https://p.example.com/c.jpg",
                                           "https://v.example.com/" + name + ".mp4"),
                "application/json");
        });
        QVERIFY(fixture.start(QSize(1100, 760)));
        app = fixture.app();
        elsewhere = new QWidget();
        elsewhere->setWindowTitle(QStringLiteral("别的程序"));
        elsewhere->resize(300, 200);
        QTRY_VERIFY(global::db && global::sharedPreferences);
        QTRY_COMPARE(page()->groupSelector()->value(), QStringLiteral("window第一个任务组"));
        comeBack();
    }
    void cleanupTestCase() {
        gate.release();
        delete elsewhere;
        fixture.stop();
        delete service;
        delete cloud;
    }
    void init() {
        service->clearReceived();
        QVERIFY(fixture.settle());
        comeBack();
    }
    void cleanup() {
        app->resize(1100, 760);
        QTRY_COMPARE(app->size(), QSize(1100, 760));
    }

    void barOffersOnlyANewLink_data();
    void barOffersOnlyANewLink();
    void answeredOfferStaysAnswered_data();
    void answeredOfferStaysAnswered();
    void knownLinkIsSaid();
    void batchStoresEachAndSumsUp();
    void stopEndsTheBatch_data();
    void stopEndsTheBatch();
    void copyRefreshesAnExpiredAddress();
    void engineRowOnTheSettingsPage();
};

void TestPasteBatch::barOffersOnlyANewLink_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("shown");
    QTest::newRow("new share link")
        << "new" << share(QStringLiteral("https://www.douyin.com/video/") + QString(120, u'7'))
        << true;
    QTest::newRow("the field's link")
        << "field" << share("https://v.douyin.com/clipField/") << false;
    QTest::newRow("already in the group")
        << "extracted" << share("https://v.douyin.com/clipKnown/") << false;
    QTest::newRow("turned off") << "off" << share("https://v.douyin.com/clipOff/") << false;
    QTest::newRow("no link") << "plain" << QStringLiteral("复制打开抖音，看看【作品】没有链接")
                             << false;
    QTest::newRow("copied inside the app")
        << "inside" << QStringLiteral("https://v.example.com/play/copied.mp4") << false;
}

// The bar shows for a share link from elsewhere, and for no link the field or the
// current group holds already, none copied inside the application, and none at all
// when turned off; it never extracts by itself.
void TestPasteBatch::barOffersOnlyANewLink() {
    QFETCH(QString, situation);
    QFETCH(QString, clipboard);
    QFETCH(bool, shown);
    const QString link = StringUtil::getFirstUrl(clipboard).value_or(QString());
    page()->input()->clear();
    if (situation == "extracted") {
        extractOne(QStringLiteral("看看 ") + link);
        page()->input()->clear();
    } else if (situation == "field") {
        page()->input()->setPlainText(QStringLiteral("我的输入 ") + link);
    } else if (situation == "off") {
        setClipboardBarSwitch(false);
    }
    service->clearReceived();
    const int stored = int(materials().size());

    if (situation == "inside") {
        // e.g. "复制" of a video address: on the clipboard while the window is active.
        QGuiApplication::clipboard()->setText(clipboard);
        leave();
        comeBack();
    } else {
        copyElsewhere(clipboard);
    }
    QCOMPARE(barShown(), shown);
    if (shown) {
        QCOMPARE(page()->offeredLink(), link);
        auto* text = page()->clipboardBar()->findChild<QLabel*>("clipboardText");
        QCOMPARE(text->text(), QStringLiteral("检测到剪贴板中的分享链接"));
        QCOMPARE(page()->clipboardBar()->findChild<ElidedLabel*>()->text(), link);
        QCOMPARE(page()->pasteButton()->text(), QStringLiteral("粘贴并提取"));
        // Above the share field.
        QVERIFY(page()->clipboardBar()->mapTo(page(), QPoint(0, 0)).y() <
                page()->input()->mapTo(page(), QPoint(0, 0)).y());
        guitest::screenshot(app, "paste_bar");
        // In the smallest window the long link is cut, the buttons keep their room.
        app->resize(app->minimumSize());
        QTRY_COMPARE(app->size(), app->minimumSize());
        auto* shownLink = page()->clipboardBar()->findChild<ElidedLabel*>();
        QVERIFY(shownLink->shownText().endsWith(QChar(0x2026)));
        QVERIFY(shownLink->width() > 100);
        QVERIFY(page()->pasteButton()->width() >= page()->pasteButton()->sizeHint().width());
        QCOMPARE(page()->dismissButton()->size(), page()->dismissButton()->minimumSize());
        for (QWidget* w : {static_cast<QWidget*>(page()->pasteButton()),
                           static_cast<QWidget*>(page()->dismissButton())}) {
            QVERIFY(page()->clipboardBar()->rect().contains(
                QRect(w->mapTo(page()->clipboardBar(), QPoint(0, 0)), w->size())));
        }
        guitest::screenshot(app, "paste_bar_minimum");
        app->resize(1100, 760);
        QTRY_COMPARE(app->size(), QSize(1100, 760));
    }
    // Coming back again changes nothing, and nothing was extracted.
    leave();
    comeBack();
    QCOMPARE(barShown(), shown);
    QTest::qWait(100);
    QCOMPARE(service->received().size(), size_t(0));
    QCOMPARE(int(materials().size()), stored);

    if (situation == "off") {
        setClipboardBarSwitch(true);
        QCOMPARE(testenv::storedPreferences().value(prefs::kClipboardBar).toBool(), true);
    }
    page()->input()->clear();
}

void TestPasteBatch::answeredOfferStaysAnswered_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("粘贴并提取") << "paste";
    QTest::newRow("dismissed") << "dismiss";
}

// "粘贴并提取" puts the clipboard's text into the field and extracts it; dismissing
// leaves the field alone. Either way the same link is not offered again, a new one is.
void TestPasteBatch::answeredOfferStaysAnswered() {
    QFETCH(QString, how);
    const QString link = QStringLiteral("https://v.douyin.com/answer_%1/").arg(how);
    const QString text = share(link);
    page()->input()->clear();
    // The smallest window, scrolled down to the results: the bar comes into view.
    app->resize(app->minimumSize());
    QTRY_COMPARE(app->size(), app->minimumSize());
    QScrollBar* scroll = page()->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 0);
    scroll->setValue(scroll->maximum());
    copyElsewhere(text);
    QVERIFY(barShown());
    QTRY_VERIFY(inView(page()->clipboardBar()));
    const int stored = int(materials().size());

    if (how == "paste") {
        QTest::mouseClick(page()->pasteButton(), Qt::LeftButton);
        QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
        QVERIFY(guitest::waitMaskGone());
        QCOMPARE(page()->input()->toPlainText(), text);
        QCOMPARE(int(materials().size()), stored + 1);
        QCOMPARE(page()->materialObject().homeUrl, encode::encodeComponent(link));
        QCOMPARE(page()->cell(0)->value(), QStringLiteral("视频 answer_paste"));
        QCOMPARE(service->received().size(), size_t(1));
        page()->input()->clear();
    } else {
        page()->dismissButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page()->dismissButton(), Qt::Key_Return);
        QCOMPARE(page()->input()->toPlainText(), QString());
        QVERIFY(page()->input()->hasFocus());  // the focus does not vanish with the bar
        QCOMPARE(int(materials().size()), stored);
    }
    QVERIFY(!barShown());

    leave();
    comeBack();
    QVERIFY(!barShown());
    if (how == "dismiss") {
        // Another link is offered; the dismissed one, copied once more, is not.
        copyElsewhere(share(QStringLiteral("https://v.douyin.com/another_%1/").arg(how)));
        QVERIFY(barShown());
        copyElsewhere(text);
        QVERIFY(!barShown());
    }
    page()->input()->clear();
}

// Extracting a link the current group holds stores it all the same and says so; in
// another group it is new.
void TestPasteBatch::knownLinkIsSaid() {
    const QString text = share(QStringLiteral("https://v.douyin.com/twice/"));
    const int stored = int(materials().size());
    extractOne(text);
    QVERIFY(overlay()->kind() != Overlay::Kind::Toast);  // no notice the first time

    extractOne(text);
    QCOMPARE(int(materials().size()), stored + 2);
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("该链接已在当前任务组中"));
    QCOMPARE(status(), QStringLiteral("获取成功!!!"));
    QCOMPARE(page()->materialObject().homeUrl,
             encode::encodeComponent(QStringLiteral("https://v.douyin.com/twice/")));
    QVERIFY(guitest::waitOverlayGone());

    const QString before = currentGroupKey();
    TaskObject other;
    other.name = QStringLiteral("另一个组");
    other.name_low = other.name;
    QVERIFY(insertTaskObject(*global::db, other));
    QVERIFY(taskGroups::setCurrentGroup(*global::db, other.key));
    DataEvents::instance().announceCurrentGroupChanged(other.key);
    extractOne(text);
    QCOMPARE(materials().first().taskKey, other.key);
    QVERIFY(overlay()->kind() != Overlay::Kind::Toast);
    QVERIFY(taskGroups::setCurrentGroup(*global::db, before));
    DataEvents::instance().announceCurrentGroupChanged(before);
}

// Several share texts in the field: "提取全部 (N)" extracts each in turn, stores and
// syncs every success as a single extraction does, and sums up with each failure and
// its reason; a link the group held already counts as a success and is named.
void TestPasteBatch::batchStoresEachAndSumsUp() {
    const QString account = QStringLiteral("batch@example.com");
    fixture.setAccount(account);
    testenv::storedPreferences().setValue(prefs::kLoopCanLogin,
                                          QDateTime::currentMSecsSinceEpoch());
    const QString known = QStringLiteral("https://v.douyin.com/batchKnown/");
    extractOne(share(known));
    QVERIFY(guitest::waitOverlayGone());
    service->clearReceived();

    const QStringList links = {
        QStringLiteral("https://v.douyin.com/batchA/"),
        QStringLiteral("https://v.kuaishou.com/broken_B"),
        known,
        QStringLiteral("https://www.bilibili.com/video/batchD"),
    };
    QString text = share(links.at(0)) + QLatin1Char('\n');
    text += QStringLiteral("快手 ") + links.at(1) + QStringLiteral(" 看看\n");
    text += share(links.at(2)) + QStringLiteral("  ") + links.at(3) + QStringLiteral(" 哔哩哔哩");
    page()->input()->setPlainText(text);
    QCOMPARE(page()->extractButton()->text(), QStringLiteral("提取全部 (4)"));
    const QStringList storedBefore = storedLinks();
    app->resize(app->minimumSize());
    QTRY_COMPARE(app->size(), app->minimumSize());
    page()->scrollArea()->verticalScrollBar()->setValue(0);
    const QSet<QString> keysBefore = materialKeys();
    pressExtract();
    QVERIFY(page()->batchPanel()->isVisible());
    QVERIFY(!page()->extractButton()->isVisible());
    QVERIFY(page()->input()->isReadOnly());
    QVERIFY(page()->batchLabel()->text().startsWith(QStringLiteral("正在提取 ")));
    QVERIFY(page()->batchLabel()->text().endsWith(QStringLiteral("/4")));
    page()->getVideo();  // a second press while it runs starts nothing
    QTRY_VERIFY(page()->summaryPanel()->isVisible());

    // Each tried once, in order; the three that worked stored.
    QCOMPARE(service->received().size(), size_t(4));
    for (int i = 0; i < 4; ++i) {
        const std::string target = service->received().at(size_t(i)).target;
        QCOMPARE(QString::fromStdString(target.substr(target.find("&url=") + 5)),
                 encode::encodeComponent(links.at(i)));
    }
    QCOMPARE(storedLinks(),
             sorted(storedBefore + QStringList{links.at(0), links.at(2), links.at(3)}));
    // Synced as a single extraction is: one cloud record for each material stored.
    const QSet<QString> added = materialKeys() - keysBefore;
    QCOMPARE(added.size(), 3);
    for (const QString& key : added)
        QTRY_COMPARE(cloud->records("SynchronousObject", "source_key", key).size(), 1);

    QCOMPARE(page()->summaryTitle()->text(), QStringLiteral("成功 3 个,失败 1 个"));
    const QString details = page()->summaryDetails()->toPlainText();
    QVERIFY2(details.contains(links.at(1)), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("解析错误码:102")), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("1 个链接已在当前任务组中")), qPrintable(details));
    QVERIFY2(details.contains(known), qPrintable(details));
    QVERIFY(!details.contains(links.at(0)));
    QCOMPARE(status(), QStringLiteral("成功 3 个,失败 1 个"));
    // The last one stored shows.
    QCOMPARE(page()->materialObject().homeUrl, encode::encodeComponent(links.at(3)));
    QVERIFY(!page()->batchPanel()->isVisible());
    QVERIFY(page()->extractButton()->isVisible());
    QCOMPARE(page()->extractButton()->text(), QStringLiteral("提取全部 (4)"));
    QVERIFY(!page()->input()->isReadOnly());
    QVERIFY(!page()->busy());
    // Run in the smallest window, the summary comes into view.
    QTRY_VERIFY(inView(page()->summaryPanel()));
    guitest::screenshot(app, "batch_summary_minimum");
    app->resize(1100, 760);
    QTRY_COMPARE(app->size(), QSize(1100, 760));
    guitest::screenshot(app, "batch_summary");

    // Esc closes the summary, and the field gets the focus back.
    QTRY_VERIFY(page()->summaryCloseButton()->hasFocus());
    QTest::keyClick(page()->summaryCloseButton(), Qt::Key_Escape);
    QVERIFY(!page()->summaryPanel()->isVisible());
    QVERIFY(page()->input()->hasFocus());

    // One link left: the button is the single one again.
    page()->input()->setPlainText(share(links.at(0)));
    QCOMPARE(page()->extractButton()->text(), QStringLiteral("提取视频"));
    fixture.setAccount(QString());
    page()->input()->clear();
}

void TestPasteBatch::stopEndsTheBatch_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("停止") << false;
    QTest::newRow("Esc") << true;
}

// Stopping cancels the running request and starts no other: nothing more is stored,
// even once the service answers the cancelled one.
void TestPasteBatch::stopEndsTheBatch() {
    QFETCH(bool, byKey);
    const QString tag = byKey ? QStringLiteral("key") : QStringLiteral("button");
    const QStringList links = {
        QStringLiteral("https://v.douyin.com/stopA_%1/").arg(tag),
        QStringLiteral("https://v.douyin.com/gate_%1/").arg(tag),
        QStringLiteral("https://v.douyin.com/stopC_%1/").arg(tag),
        QStringLiteral("https://v.douyin.com/stopD_%1/").arg(tag),
        QStringLiteral("https://v.douyin.com/stopE_%1/").arg(tag),
    };
    page()->input()->setPlainText(links.join(QLatin1Char('\n')));
    QCOMPARE(page()->extractButton()->text(), QStringLiteral("提取全部 (5)"));
    const QStringList storedBefore = storedLinks();
    const int answeredBefore = gate.answered;
    gate.close();
    pressExtract();
    QTRY_COMPARE(service->received().size(), size_t(2));
    QCOMPARE(page()->batchLabel()->text(), QStringLiteral("正在提取 2/5"));
    QCOMPARE(storedLinks(), sorted(storedBefore + QStringList{links.at(0)}));
    QVERIFY(page()->stopButton()->isVisible());
    QCOMPARE(page()->stopButton()->text(), QStringLiteral("停止"));
    // Meanwhile the share text and the group stay as they are.
    QVERIFY(page()->input()->isReadOnly());
    QVERIFY(!page()->clearButton()->isEnabled());
    QVERIFY(!page()->groupSelector()->isEnabled());
    guitest::screenshot(app, "batch_running");

    if (byKey) {
        QVERIFY(page()->stopButton()->hasFocus());
        QTest::keyClick(page()->stopButton(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(page()->stopButton(), Qt::LeftButton);
    }
    QTRY_VERIFY(page()->summaryPanel()->isVisible());
    QCOMPARE(page()->summaryTitle()->text(), QStringLiteral("成功 1 个,失败 0 个"));
    QVERIFY(
        page()->summaryDetails()->toPlainText().contains(QStringLiteral("已停止,4 个链接未提取")));
    QVERIFY(!page()->busy());

    // The service now answers the cancelled request: it is not stored, and nothing
    // further is asked.
    gate.release();
    QTRY_COMPARE(gate.answered.load(), answeredBefore + 1);
    QTest::qWait(200);
    QCOMPARE(storedLinks(), sorted(storedBefore + QStringList{links.at(0)}));
    QCOMPARE(service->received().size(), size_t(2));
    QCOMPARE(page()->extractButton()->text(), QStringLiteral("提取全部 (5)"));
    QVERIFY(!page()->input()->isReadOnly());
    QVERIFY(page()->clearButton()->isEnabled());
    QVERIFY(page()->groupSelector()->isEnabled());

    QTest::mouseClick(page()->summaryCloseButton(), Qt::LeftButton);
    QVERIFY(!page()->summaryPanel()->isVisible());
    page()->input()->clear();
}

// "复制" of a video address that has expired extracts the material again first, copies
// the new address and shows it.
void TestPasteBatch::copyRefreshesAnExpiredAddress() {
    extractOne(share(QStringLiteral("https://v.douyin.com/expiring/")));
    const MaterialObject extracted = page()->materialObject();
    QVERIFY(extracted.url.startsWith(QStringLiteral("https://v.example.com/old.mp4")));
    QCOMPARE(expiringAsked.load(), 1);
    QVERIFY(guitest::waitOverlayGone());
    QGuiApplication::clipboard()->setText(QStringLiteral("之前"));

    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QTRY_VERIFY(QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("https://v.example.com/new.mp4?x-expires=")));
    QCOMPARE(expiringAsked.load(), 2);
    const QString fresh = QGuiApplication::clipboard()->text();
    const auto stored = *queryMaterialObject(*global::db, "key == ?", {extracted.key}, {});
    QCOMPARE(stored.first().url, fresh);
    QTRY_COMPARE(page()->cell(1)->value(), fresh);

    // Now fresh, it is copied as it is.
    QVERIFY(guitest::waitOverlayGone());
    QGuiApplication::clipboard()->setText(QStringLiteral("之前"));
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), fresh);
    QCOMPARE(expiringAsked.load(), 2);
}

// The settings page says which engine extractions use.
void TestPasteBatch::engineRowOnTheSettingsPage() {
    app->push(new SettingActivity());
    auto* settings = qobject_cast<SettingActivity*>(app->topPage());
    QVERIFY(settings);
    // The parse service is configured: it is the engine.
    QTRY_COMPARE(settings->engineLabel()->text(), QStringLiteral("解析方式: 解析服务"));
    QVERIFY(settings->clipboardSwitch()->isChecked());
    QTest::qWait(ui::kPageTransitionMs + 50);
    guitest::screenshot(app, "settings_options");
    app->pop();
}

VIDRAKE_TEST_GUI_MAIN(TestPasteBatch)
#include "tst_paste_batch.moc"
