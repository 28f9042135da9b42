#include <QtTest>

#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/Database.h"
#include "core/Global.h"
#include "core/Objects.h"
#include "core/ServiceSettings.h"
#include "gui/Cell/GetVideoCell.h"
#include "gui/Expand/MaterialButtonEx.h"
#include "gui/MyApp.h"
#include "gui/Utils/Overlay.h"
#include "gui/View/CheckListView.h"
#include "gui/View/DropdownSelectView.h"
#include "gui/View/ElidedLabel.h"
#include "gui/View/TitleCloseView.h"
#include "gui/View/VideoRreslutView.h"
#include <QAbstractButton>
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyHomePage.h"
#include "support/GuiTest.h"
#include "support/FileServer.h"
#include "support/ParseServiceDouble.h"

namespace {

const QString kShare = QStringLiteral(
    "2.81 复制打开抖音，看看【旅行日记的作品】海边的日落 # 旅行 https://v.douyin.com/RH7Gvmr/ "
    "复制此链接，打开Dou音搜索，直接观看视频！");
const std::string kCover = "https://p3.example.com/cover/sunset.jpeg";
const std::string kVideo = "https://v3.example.com/play/sunset.mp4?ratio=720p&line=0";

QList<TaskObject> groups(const QString& where = {}) {
    return *toListTaskObject(global::db->query("TaskObject", where, {}, "createDate DESC").rows);
}
QList<MaterialObject> materials() {
    return *toListMaterialObject(global::db->query("MaterialObject", {}, {}, "createDate DESC").rows);
}

}  // namespace

class TestExtraction : public QObject {
    Q_OBJECT
private:
    MyApp* app = nullptr;
    ParseServiceDouble* service = nullptr;

    GetVideoActivity* page() const {
        return qobject_cast<GetVideoActivity*>(app->home()->page(0));
    }
    QString status() const { return app->home()->statusText(); }
    Overlay* overlay() const { return Overlay::instance(); }

    void paste(const QString& text) {
        page()->input()->clear();
        page()->input()->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(page()->input(), &commit);
    }
    void pressExtract() { QTest::mouseClick(page()->extractButton(), Qt::LeftButton); }
    void waitOverlayGone() { QTRY_COMPARE(overlay()->kind(), Overlay::Kind::None); }

private slots:
    void initTestCase() {
        global::resetForTests();
        service = new ParseServiceDouble();
        ServiceSettings s;
        s.parseBaseUrl = service->baseUrl();
        s.parseKey = "AB12CD34EF56GH78IJ90KL";
        s.parseToken = "1234567890ABCDEFGHI";
        ServiceSettings::current() = s;
        app = new MyApp();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app));
        QTRY_VERIFY(global::db);
        QTRY_COMPARE(page()->groupSelector()->value(), QStringLiteral("window第一个任务组"));
    }
    void cleanupTestCase() {
        delete app;
        delete service;
    }
    void init() {
        service->clearReceived();
        loading::dismiss();
        waitOverlayGone();
    }

    void beforeFirstExtraction();
    void rejectsEmptyAndLinklessInput_data();
    void rejectsEmptyAndLinklessInput();
    void extractsIntoCurrentGroup();
    void copyRows();
    void failureToastReplacesMask();
    void rowsFollowTheStoredMaterial();
    void failuresEndWithAStatus_data();
    void failuresEndWithAStatus();
    void oneExtractionAtATime();
    void awkwardInputStillWorks_data();
    void awkwardInputStillWorks();
    void selectTaskLeavesOneCurrentGroup();
    void keyboardOrder();
    void detailsView();
};

void TestExtraction::beforeFirstExtraction() {
    for (int i = 0; i < 3; ++i) {
        GetVideoCell* cell = page()->cell(i);
        QCOMPARE(cell->value(), QString());
        QCOMPARE(cell->actionButton()->text(), QStringLiteral("下载"));
    }
    QCOMPARE(page()->cell(0)->label(), QStringLiteral("视频标题:"));
    QCOMPARE(page()->cell(1)->label(), QStringLiteral("视频地址:"));
    QCOMPARE(page()->cell(2)->label(), QStringLiteral("视频封面:"));
    QVERIFY(page()->cell(0)->actionButton()->greyed());
    QVERIFY(!page()->cell(1)->actionButton()->greyed());
    // Copying an empty value on the page does nothing.
    QGuiApplication::clipboard()->setText("之前的剪贴板");
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的剪贴板"));
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);
    QCOMPARE(page()->input()->placeholderText(),
             QStringLiteral("输入看快手,抖音等等..视频地址,自动提取其中的视频链接"));
    QCOMPARE(page()->loginButton()->text(), QStringLiteral("登录/注册(登录账号可以保存云端)"));
}

void TestExtraction::rejectsEmptyAndLinklessInput_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toast");
    QTest::newRow("empty") << QString() << "不能空!";
    QTest::newRow("no address") << "复制打开抖音，看看【作品】没有链接" << "不是合法链接,请输入视频链接!";
    QTest::newRow("upper-case scheme") << "HTTPS://V.DOUYIN.COM/ABC/" << "不是合法链接,请输入视频链接!";
}

void TestExtraction::rejectsEmptyAndLinklessInput() {
    QFETCH(QString, text);
    QFETCH(QString, toast);
    app->home()->setbottomStatusBar(QString());
    paste(text);
    pressExtract();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), toast);
    QCOMPARE(status(), QString());
    QTest::qWait(100);
    QCOMPARE(service->received().size(), size_t(0));
}

void TestExtraction::extractsIntoCurrentGroup() {
    service->reply(200, ParseServiceDouble::okBody("海边的日落", kCover, kVideo));
    const TaskObject group = groups("isCurrent == 1").first();
    paste(kShare);
    pressExtract();
    QCOMPARE(status(), QStringLiteral("获取中..."));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(overlay()->text(), QStringLiteral("获取中..."));
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    waitOverlayGone();

    QCOMPARE(page()->cell(0)->value(), QStringLiteral("海边的日落"));
    QCOMPARE(page()->cell(1)->value(), QString::fromStdString(kVideo));
    QCOMPARE(page()->cell(2)->value(), QString::fromStdString(kCover));
    QCOMPARE(page()->input()->toPlainText(), kShare);  // the input stays

    const QList<MaterialObject> stored = materials();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().taskKey, group.key);
    QCOMPARE(stored.first().name, QStringLiteral("海边的日落"));
    QCOMPARE(stored.first().homeUrl, QStringLiteral("https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F"));
    QCOMPARE(page()->materialObject().key, stored.first().key);
    QCOMPARE(groups("isCurrent == 1").first().imageUrl, QString::fromStdString(kCover));
    QCOMPARE(page()->taskObject().imageUrl, QString::fromStdString(kCover));
    QCOMPARE(service->received().size(), size_t(1));

    guitest::screenshot(app, "home_extracted");
}

void TestExtraction::copyRows() {
    QVERIFY(!page()->materialObject().url.isEmpty());
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(kVideo));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("已复制"));
    QTest::mouseClick(page()->cell(0)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("海边的日落"));
}

void TestExtraction::failureToastReplacesMask() {
    const int before = int(materials().size());
    service->setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content(R"({"status":102,"msg":"链接无效","data":{}})", "application/json");
    });
    paste(kShare);
    pressExtract();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QTRY_COMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("解析错误码:102"));
    QCOMPARE(int(materials().size()), before);
    QCOMPARE(page()->cell(0)->value(), QStringLiteral("海边的日落"));  // nothing changed
    QVERIFY(!page()->busy());
}

void TestExtraction::rowsFollowTheStoredMaterial() {
    // A normal material first, then one without a title: every row, and what its
    // buttons do, must belong to the second.
    service->reply(200, ParseServiceDouble::okBody("第一个", "https://c/first.jpg",
                                                   "https://v/first.mp4"));
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("第一个"));
    waitOverlayGone();

    FileServer files;
    const QString video = files.url("/file/1000");
    const QString cover = files.url("/file/500");
    service->reply(200, ParseServiceDouble::okBody("", cover.toStdString(), video.toStdString()));
    const int before = int(materials().size());
    paste(kShare);
    pressExtract();
    QTRY_COMPARE(status(), QStringLiteral("获取成功!!!"));
    waitOverlayGone();
    QCOMPARE(int(materials().size()), before + 1);
    const MaterialObject second = materials().first();
    QCOMPARE(second.url, video);
    QCOMPARE(page()->materialObject().key, second.key);

    QCOMPARE(page()->cell(0)->value(), QString());
    QCOMPARE(page()->cell(1)->value(), video);
    QCOMPARE(page()->cell(2)->value(), cover);
    for (int i = 0; i < 3; ++i) QCOMPARE(page()->rows().at(i).value, page()->cell(i)->value());
    QTest::mouseClick(page()->cell(1)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), video);
    QTest::mouseClick(page()->cell(2)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), cover);

    // "下载" on the video row fetches the second material's video into the save
    // folder and the row then offers to open it.
    QTemporaryDir folder;
    global::defaultDir = folder.path();
    QTest::mouseClick(page()->cell(1)->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(!materials().first().path.isEmpty());
    const MaterialObject downloaded = materials().first();
    QCOMPARE(downloaded.key, second.key);
    QVERIFY(FileServer::holdsPattern(downloaded.path, 1000));
    QTRY_COMPARE(page()->cell(1)->actionButton()->text(), QStringLiteral("打开"));
    QCOMPARE(page()->cell(2)->actionButton()->text(), QStringLiteral("下载"));
    QVERIFY(page()->cell(0)->actionButton()->greyed());
    global::defaultDir.reset();
    loading::dismiss();
    waitOverlayGone();
}

void TestExtraction::failuresEndWithAStatus_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("parse error") << "parse" << "解析错误码:102";
    QTest::newRow("HTTP error") << "http" << "网络请求错误:";
    QTest::newRow("no parse settings") << "settings" << "未配置解析服务";
    QTest::newRow("no database") << "db" << "数据库错误:";
    QTest::newRow("no current group") << "group" << "没有当前任务组";
}

void TestExtraction::failuresEndWithAStatus() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const ServiceSettings settings = ServiceSettings::current();
    Database* const db = global::db;
    const QString current = groups("isCurrent == 1").first().key;
    if (situation == "parse")
        service->reply(200, R"({"status":102,"msg":"链接无效","data":{}})");
    else if (situation == "http")
        service->reply(500, "{}");
    else if (situation == "settings")
        ServiceSettings::current() = ServiceSettings{};
    else if (situation == "db")
        global::db = nullptr;
    else if (situation == "group")
        db->update("TaskObject", {{"isCurrent", 0}});

    paste(kShare);
    pressExtract();
    QTRY_VERIFY(status().startsWith(QStringLiteral("获取失败:")));
    QVERIFY2(status().contains(message), qPrintable(status()));
    // What the user reads names no request address (it holds the key and token).
    QVERIFY2(!status().contains(QStringLiteral("127.0.0.1")), qPrintable(status()));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY(overlay()->text().contains(message));
    QVERIFY(!page()->busy());

    ServiceSettings::current() = settings;
    global::db = db;
    db->update("TaskObject", {{"isCurrent", 1}}, "key == ?", {current});
}

void TestExtraction::oneExtractionAtATime() {
    service->setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content(ParseServiceDouble::okBody("慢", "https://c/slow.jpg", "https://v/slow.mp4"),
                        "application/json");
    });
    paste(kShare);
    pressExtract();
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    page()->getVideo();  // e.g. a paste and Enter that slipped past the mask
    QCOMPARE(overlay()->text(), QStringLiteral("正在获取中,请稍候..."));
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("慢"));
    QCOMPARE(service->received().size(), size_t(1));
}

void TestExtraction::awkwardInputStillWorks_data() {
    QTest::addColumn<QString>("text");
    QString big;
    big.reserve(1 << 20);
    while (big.size() < (1 << 20)) big += QStringLiteral("复制打开抖音 http:/ https://. ");
    QTest::newRow("1 MB share text") << big + QStringLiteral(" https://v.douyin.com/RH7Gvmr/ ");
    QString odd = QStringLiteral("\x01\x02\t标题\x1b[31m ");
    odd += QChar(0xD800);  // a lone surrogate
    odd += QStringLiteral(" https://v.douyin.com/RH7Gvmr/");
    odd += QChar(0xDC00);
    QTest::newRow("control characters and lone surrogates") << odd;
}

void TestExtraction::awkwardInputStillWorks() {
    QFETCH(QString, text);
    const QString title = QStringLiteral("奇怪的输入 ") + QTest::currentDataTag();
    service->reply(200, ParseServiceDouble::okBody(title.toStdString(), "https://c/odd.jpg",
                                                   "https://v/odd.mp4"));
    page()->input()->setPlainText(text);
    pressExtract();
    QTRY_COMPARE(page()->cell(0)->value(), title);
    QCOMPARE(service->received().size(), size_t(1));
    const std::string target = service->received().at(0).target;
    QCOMPARE(target.substr(target.find("&url=")),
             std::string("&url=https%3A%2F%2Fv.douyin.com%2FRH7Gvmr%2F"));
    waitOverlayGone();
}

void TestExtraction::selectTaskLeavesOneCurrentGroup() {
    for (const char* name : {"旅行", "美食"}) {
        TaskObject g;
        g.name = QString::fromUtf8(name);
        g.name_low = g.name;
        insertTaskObject(*global::db, g);
        QTest::qWait(2);  // distinct creation times
    }
    QTest::mouseClick(page()->groupSelector()->selectButton(), Qt::LeftButton);
    QWidget* dialog = guitest::activeDialog();
    QVERIFY(dialog);
    auto* list = dialog->findChild<CheckListView*>();
    QVERIFY(list);
    // Newest first: 美食, 旅行, then the first group.
    QCOMPARE(list->list()->count(), 3);
    QCOMPARE(list->list()->item(0)->text(), QStringLiteral("美食"));
    QListWidgetItem* travel = list->list()->item(1);
    QCOMPARE(travel->text(), QStringLiteral("旅行"));
    travel->setCheckState(Qt::Checked);
    QTest::mouseClick(dialog->findChild<QPushButton*>("chooseButton"), Qt::LeftButton);
    QTRY_VERIFY(!guitest::activeDialog());

    const QList<TaskObject> current = groups("isCurrent == 1");
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.first().name, QStringLiteral("旅行"));
    QCOMPARE(status(), QStringLiteral("默认保存任务组,修改为:旅行"));
    QCOMPARE(page()->groupSelector()->value(), QStringLiteral("旅行"));
    QCOMPARE(page()->taskObject().key, current.first().key);
}

void TestExtraction::keyboardOrder() {
    // Tab moves through the page in visual order: login, input, clear, group, extract.
    page()->loginButton()->setFocus();
    QList<QWidget*> order;
    QWidget* w = page()->loginButton();
    for (int i = 0; i < 4; ++i) {
        w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()) w = w->nextInFocusChain();
        order << w;
    }
    QCOMPARE(order.at(0), page()->input());
    QCOMPARE(order.at(1), static_cast<QWidget*>(page()->clearButton()));
    QVERIFY(page()->groupSelector()->isAncestorOf(order.at(2)));

    // Ctrl+Enter in the share text extracts it.
    service->reply(200, ParseServiceDouble::okBody("快捷键", "https://c/k.jpg", "https://v/k.mp4"));
    page()->input()->setPlainText(kShare);
    page()->input()->setFocus();
    QTest::keyClick(page()->input(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(page()->cell(0)->value(), QStringLiteral("快捷键"));
    QCOMPARE(page()->input()->toPlainText(), kShare);  // no line was added
}

void TestExtraction::detailsView() {
    MaterialObject m = materials().first();
    QVERIFY(!m.name.isEmpty());
    int closed = 0;
    VideoRreslutView view(m, [&] { ++closed; });
    view.resize(600, 400);
    view.show();
    QCOMPARE(view.cell(0)->label(), QStringLiteral("视频标题:"));
    QCOMPARE(view.cell(1)->label(), QStringLiteral("视频封面:"));
    QCOMPARE(view.cell(2)->label(), QStringLiteral("视频地址:"));
    QCOMPARE(view.cell(1)->value(), m.imageUrl);
    QCOMPARE(view.cell(2)->value(), m.url);
    QVERIFY(view.cell(0)->actionButton()->greyed());

    // The details view copies an empty value too.
    global::db->update("MaterialObject", {{"url", QString()}}, "key == ?", {m.key});
    view.upDatas();
    QCOMPARE(view.cell(2)->value(), QString());
    QGuiApplication::clipboard()->setText("之前");
    QTest::mouseClick(view.cell(2)->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(overlay()->text(), QStringLiteral("已复制"));

    QTest::mouseClick(view.findChild<TitleCloseView*>()->closeButton(), Qt::LeftButton);
    QCOMPARE(closed, 1);
}

VIDRAKE_TEST_GUI_MAIN(TestExtraction)
#include "tst_extraction.moc"
