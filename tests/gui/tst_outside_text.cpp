// Names, titles and paths come from the parse service, from other clients through the
// cloud and from the user: every place that shows them shows them exactly as written,
// never as markup, with "&" as "&", and a very long one never widens the window.

#include <QtTest>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>

#include <memory>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Objects.h"
#include "gui/kit/CheckListView.h"
#include "gui/kit/DropdownSelectView.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/ui.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/AboutActivity.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"

namespace {

// What a label shows: markup is read only in rich text, or in automatic mode when the
// text looks like markup.
bool readsMarkup(const QLabel* label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// What a button shows of its text: "&&" is an "&", a single "&" marks a shortcut and is
// not shown.
QString shownOnButton(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text[i] == QLatin1Char('&'))
            continue;
        shown += text[i];
    }
    return shown;
}

}  // namespace

class TestOutsideText : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    QSize windowSize{1100, 760};

    MyHomePage* home() const { return app->home(); }
    GetVideoActivity* extraction() const {
        return qobject_cast<GetVideoActivity*>(home()->page(0));
    }
    void checkWindowKeptItsSize() {
        QCoreApplication::processEvents();
        QCOMPARE(app->size(), windowSize);
        QVERIFY(app->minimumSizeHint().width() <= windowSize.width());
    }

private slots:
    void initTestCase() {
        QVERIFY(fixture.start(windowSize));
        app = fixture.app();
        QTRY_VERIFY(extraction());
    }
    void cleanupTestCase() { fixture.stop(); }
    void cleanup() {
        QVERIFY(fixture.settle());
        fixture.setAccount(QString());
        home()->tabBar()->setCurrentIndex(0);
        app->resize(windowSize);
    }

    void hostileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("bold") << QStringLiteral("<b>旅行</b>");
        QTest::newRow("image") << QStringLiteral("<img src=x>");
        QTest::newRow("ampersand") << QStringLiteral("tom&jerry");
        QTest::newRow("double ampersand") << QStringLiteral("&&");
        QTest::newRow("entity") << QStringLiteral("a &amp; b");
        QTest::newRow("10 000 characters") << QString(10000, QLatin1Char('w'));
    }
    void hostileNames() {
        QFETCH(QString, name);
        const bool longName = name.size() > 1000;

        // The status bar, with a message that quotes the name.
        const QString message = QStringLiteral("默认保存任务组,修改为:") + name;
        global::zhuangtailan(message);
        auto* status = home()->findChild<QLabel*>(QStringLiteral("statusBar"));
        QCOMPARE(status->text(), message);
        QVERIFY(!readsMarkup(status));
        checkWindowKeptItsSize();

        // A group of that name: the extraction page's selector and the pick-one dialog.
        TaskObject group;
        group.name = name;
        group.name_low = name.toLower();
        group.isCurrent = false;
        QVERIFY(insertTaskObject(*global::db, group));
        QTest::mouseClick(extraction()->groupSelector()->selectButton(), Qt::LeftButton);
        QWidget* dialog = guitest::activeDialog();
        QVERIFY(dialog);
        auto* list = dialog->findChild<CheckListView*>();
        QVERIFY(list);
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < list->list()->count(); ++i)
            if (list->list()->item(i)->text() == name) item = list->list()->item(i);
        QVERIFY(item);
        QVERIFY(dialog->width() <= windowSize.width());
        item->setCheckState(Qt::Checked);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("chooseButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!guitest::activeDialog());
        QCOMPARE(extraction()->groupSelector()->value(), name);
        QAbstractButton* selected = extraction()->groupSelector()->valueButton();
        if (longName) {
            // Cut with "…" where the room ends; whole, as written, in the tooltip.
            const QString shown = shownOnButton(selected->text());
            QVERIFY(shown.size() < 200 && shown.endsWith(QChar(0x2026)));
            QCOMPARE(selected->toolTip(), ui::plainToolTip(name));
        } else {
            QCOMPARE(shownOnButton(selected->text()), name);
        }
        QCOMPARE(status->text(), QStringLiteral("默认保存任务组,修改为:") + name);
        QVERIFY(!readsMarkup(status));
        checkWindowKeptItsSize();

        // The task-groups page: the group's row and the header over its materials.
        // (A page of its own: it reads the groups when it is made.)
        auto tasks = std::make_unique<TaskActivity>();
        tasks->resize(900, 600);
        tasks->show();
        int row = -1;
        for (int i = 0; i < tasks->state()->groups().size(); ++i)
            if (tasks->state()->groups()[i].key == group.key) row = i;
        QVERIFY(row >= 0);
        QCOMPARE(tasks->groupModel()->index(row).data(Qt::DisplayRole).toString(), name);
        tasks->state()->onChange_listView1(row);
        auto* header = tasks->findChild<ElidedLabel*>(QStringLiteral("groupName"));
        QVERIFY(header);
        QTRY_COMPARE(header->text(), name);
        // Drawn as written (no markup read), or cut with "…" when it does not fit.
        const QString shownName = header->shownText();
        QVERIFY2(shownName == name || (shownName.endsWith(QChar(0x2026)) &&
                                       name.startsWith(shownName.chopped(1).left(10))),
                 qPrintable(shownName));
        QVERIFY(tasks->minimumSizeHint().width() < 900);
        tasks.reset();

        // The account as a user name: the extraction page's button and the personal centre.
        testenv::storedPreferences().setValue(QLatin1String(prefs::kUsername), name);
        extraction()->upDatas();
        const QString onAccount = shownOnButton(extraction()->loginButton()->text());
        home()->tabBar()->setCurrentIndex(3);
        auto* about = qobject_cast<AboutActivity*>(home()->page(3));
        QVERIFY(about);
        about->readUsername();
        const QString onAbout = shownOnButton(about->nameButton()->text());
        if (longName) {
            // Cut in the middle, both ends kept.
            for (const QString& shown : {onAccount, onAbout}) {
                QVERIFY(shown.size() < 200);
                QVERIFY(shown.contains(QChar(0x2026)));
                QVERIFY(shown.startsWith(QLatin1Char('w')) && shown.endsWith(QLatin1Char('w')));
            }
        } else {
            QCOMPARE(onAccount, name);
            QCOMPARE(onAbout, name);
        }
        checkWindowKeptItsSize();
        const QString tip = about->nameButton()->toolTip();
        QVERIFY(!Qt::mightBeRichText(tip) || tip.contains(name.toHtmlEscaped().left(100)));

        global::db->remove(QStringLiteral("TaskObject"), QStringLiteral("key == ?"), {group.key});
        global::db->update(QStringLiteral("TaskObject"), {{QStringLiteral("isCurrent"), 1}},
                           QStringLiteral("name == ?"), {QStringLiteral("window第一个任务组")});
    }
};

VIDRAKE_TEST_GUI_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
