// One client of Vidrake for the multi-client tests: the whole application (its window,
// start-up, database and preferences in the home folder the environment names) driven
// through its own pages, one command after another. Service settings come from the
// environment (VIDRAKE_PARSE_*, VIDRAKE_CLOUD_*). Prints one "result:" line per
// command on standard output and exits 0 when every command ran.
//
//   cloud_client COMMAND [ARGS] [; COMMAND [ARGS]] ...
//     login USER PASSWORD   result: login=ok | login=more-clients:N | login=error:TEXT
//     more-choose INDEX     in the open MoreLoginDialog: log that client out; the
//                           login then completes   result: more=ok
//     extract SHARE         result: extract=ok | extract=error:TEXT
//     create-group NAME     result: group=ok
//     sync                  result: sync=ok
//     logout                result: logout=ok
//     clock-ahead MS        the session check's clock runs MS ahead
//     select-all GROUP      shows the group and presses "全选"   result: selected=N
//     download-all          presses "批量下载" and waits for it   result: download=ok
//     clear-files           "仅清除下载过的视频" from the clear-data menu, confirmed; the
//     clear-all             notice's button then ends the application (exit code 0, the
//                           commands after it do not run)   result: clear=NOTICE
//     state                 result: user=NAME, groups=N, materials=N, downloaded=N,
//                           names=A|B|..., page=NAME

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>

#include "core/app/Global.h"
#include "core/app/ServiceSettings.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/dialogs/MoreLoginDialog.h"
#include "gui/dialogs/UserDialog.h"
#include "gui/kit/CheckListView.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/ui.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/LoginUtil.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"

namespace {

void result(const QString& line) {
    std::printf("result: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs the event loop until `done` holds; false after `ms`.
bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <typename T>
T* topPanel() {
    ModalLayer* layer = ModalLayer::instance();
    return layer ? qobject_cast<T*>(layer->topPanel()) : nullptr;
}

class Client {
public:
    explicit Client(MyApp* app) : m_app(app) {}

    bool run(const QStringList& command) {
        const QString verb = command.value(0);
        if (verb == QLatin1String("login")) return login(command.value(1), command.value(2));
        if (verb == QLatin1String("more-choose")) return moreChoose(command.value(1).toInt());
        if (verb == QLatin1String("extract")) return extract(command.value(1));
        if (verb == QLatin1String("create-group")) return createGroup(command.value(1));
        if (verb == QLatin1String("sync")) return sync();
        if (verb == QLatin1String("logout")) return logout();
        if (verb == QLatin1String("clock-ahead")) {
            const qint64 ahead = command.value(1).toLongLong();
            global::environment().now = [ahead] {
                return QDateTime::currentMSecsSinceEpoch() + ahead;
            };
            return true;
        }
        if (verb == QLatin1String("select-all")) return selectAll(command.value(1));
        if (verb == QLatin1String("download-all")) return downloadAll();
        if (verb == QLatin1String("clear-files")) return clear(1);
        if (verb == QLatin1String("clear-all")) return clear(0);
        if (verb == QLatin1String("state")) return state();
        result(QStringLiteral("unknown=") + verb);
        return false;
    }

    // True once a command has asked the application to end.
    bool ending() const { return m_ending; }

private:
    MyHomePage* home() const { return m_app->home(); }
    TaskActivity* tasks() {
        home()->tabBar()->setCurrentIndex(1);
        return qobject_cast<TaskActivity*>(home()->page(1));
    }

    bool login(const QString& user, const QString& password) {
        if (!m_app->open(QStringLiteral("/loginActivity"))) return false;
        auto* page = qobject_cast<LoginActivity*>(m_app->topPage());
        if (!page) return false;
        page->accountField()->setText(user);
        page->passwordField()->setText(password);
        page->loginButton()->click();
        const bool ended = waitFor([&] {
            return m_app->topPage() != page || topPanel<MoreLoginDialog>() ||
                   (!page->busy() && !page->errorText().isEmpty());
        });
        if (!ended) return false;
        if (auto* more = topPanel<MoreLoginDialog>()) {
            result(QStringLiteral("login=more-clients:%1").arg(more->listView()->list()->count()));
            return true;
        }
        if (m_app->topPage() != page) {
            result(QStringLiteral("login=ok"));
            return true;
        }
        result(QStringLiteral("login=error:") + page->errorText());
        m_app->pop();
        return true;
    }

    bool moreChoose(int index) {
        auto* more = topPanel<MoreLoginDialog>();
        if (!more) return false;
        QListWidgetItem* item = more->listView()->list()->item(index);
        if (!item) return false;
        item->setCheckState(Qt::Checked);
        for (auto* button : more->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("退出")) button->click();
        // The chosen client's record goes and the login goes on by itself.
        if (!waitFor(
                [this] { return m_app->topPage() == home() && !LoginUtil::username().isEmpty(); }))
            return false;
        result(QStringLiteral("more=ok"));
        return true;
    }

    bool extract(const QString& share) {
        home()->tabBar()->setCurrentIndex(0);
        auto* page = qobject_cast<GetVideoActivity*>(home()->page(0));
        if (!page) return false;
        global::zhuangtailan(QString());
        page->input()->setPlainText(share);
        page->extractButton()->click();
        if (!waitFor([&] { return !page->busy() && !home()->statusText().isEmpty(); }))
            return false;
        // The session check after the extraction may still be on its way.
        waitFor([] { return false; }, 1500);
        const QString status = home()->statusText();
        result(status == QStringLiteral("获取成功!!!") ? QStringLiteral("extract=ok")
                                                       : QStringLiteral("extract=error:") + status);
        return true;
    }

    bool createGroup(const QString& name) {
        TaskActivity* page = tasks();
        if (!page) return false;
        page->state()->createTask();
        QWidget* dialog = ModalLayer::instance()->topPanel();
        if (!dialog) return false;
        dialog->findChild<QLineEdit*>(QStringLiteral("inputField"))->setText(name);
        dialog->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
        waitFor([] { return false; }, 1500);  // the upload
        result(QStringLiteral("group=ok"));
        return true;
    }

    bool sync() {
        TaskActivity* page = tasks();
        if (!page) return false;
        page->syncButton()->click();
        if (!waitFor([&] { return !page->state()->cloudLoading(); })) return false;
        result(QStringLiteral("sync=ok"));
        return true;
    }

    bool logout() {
        UserDialog* dialog = UserDialog::show();
        if (!dialog) return false;
        dialog->logout();
        if (!waitFor([] { return LoginUtil::username().isEmpty(); })) return false;
        waitFor([] { return !ModalLayer::instance()->topPanel(); }, 3000);
        result(QStringLiteral("logout=ok"));
        return true;
    }

    bool selectAll(const QString& groupName) {
        TaskActivity* page = tasks();
        if (!page) return false;
        const QList<TaskObject>& groups = page->state()->groups();
        int index = -1;
        for (int i = 0; i < groups.size(); ++i)
            if (groups[i].name == groupName) index = i;
        if (index < 0) return false;
        page->state()->onChange_listView1(index);
        page->selectAllButton()->click();
        int selected = 0;
        for (const MaterialObject& m : page->state()->materials()) selected += m.isCheck;
        result(QStringLiteral("selected=%1").arg(selected));
        return true;
    }

    bool downloadAll() {
        TaskActivity* page = tasks();
        if (!page) return false;
        page->downloadAllButton()->click();
        // Without a chosen save folder the folder dialog asks first: take what it
        // offers (the documents folder), as a user would.
        if (QWidget* ask = ModalLayer::instance()->topPanel();
            ask && ask->objectName() == QLatin1String("saveDirDialog"))
            ask->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
        // The progress dialog comes and goes; done when every ticked material has its file.
        const bool done = waitFor(
            [page] {
                if (ModalLayer::instance()->topPanel()) return false;
                for (const MaterialObject& m : page->state()->materials())
                    if (m.isCheck && !QFileInfo(m.path).isFile()) return false;
                return true;
            },
            30000);
        result(done ? QStringLiteral("download=ok")
                    : QStringLiteral("download=error:") + Overlay::instance()->text());
        return true;
    }

    bool clear(int entry) {
        home()->deleteMenuButton()->menu()->actions().at(entry)->trigger();
        QWidget* ask = ModalLayer::instance()->topPanel();
        if (!ask) return false;
        ask->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
        QLabel* message = nullptr;
        if (!waitFor([&message] {
                QWidget* top = ModalLayer::instance()->topPanel();
                message = top ? top->findChild<QLabel*>(QStringLiteral("messageLabel")) : nullptr;
                return message && message->text().startsWith(QStringLiteral("清除"));
            }))
            return false;
        result(QStringLiteral("clear=") + message->text());
        m_ending = true;
        ModalLayer::instance()
            ->topPanel()
            ->findChild<QPushButton*>(QStringLiteral("confirmButton"))
            ->click();
        return true;
    }

    bool state() {
        const auto groups = queryTaskObject(*global::db, {}, {}, QStringLiteral("createDate DESC"));
        const auto materials =
            queryMaterialObject(*global::db, {}, {}, QStringLiteral("createDate DESC"));
        if (!groups || !materials) return false;
        QStringList names;
        for (const auto& g : *groups) names << QStringLiteral("group:") + g.name;
        for (const auto& m : *materials) names << QStringLiteral("material:") + m.name;
        QWidget* top = m_app->topPage();
        result(QStringLiteral("user=") + LoginUtil::username());
        result(QStringLiteral("groups=%1").arg(groups->size()));
        result(QStringLiteral("materials=%1").arg(materials->size()));
        int downloaded = 0;
        for (const auto& m : *materials) downloaded += QFileInfo(m.path).isFile();
        result(QStringLiteral("downloaded=%1").arg(downloaded));
        result(QStringLiteral("names=") + names.join(QLatin1Char('|')));
        result(QStringLiteral("page=") +
               QString::fromLatin1(top ? top->metaObject()->className() : ""));
        return true;
    }

    MyApp* m_app;
    bool m_ending = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vidrake"));
    QApplication::setApplicationName(QStringLiteral("Vidrake"));
    ui::applyLook(app);
    ServiceSettings::current() = ServiceSettings::load(QString());

    // Commands separated by ";".
    QList<QStringList> commands{{}};
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String(";"))
            commands.append(QStringList());
        else
            commands.last().append(arg);
    }

    MyApp root;
    root.resize(1100, 760);
    root.show();
    if (!waitFor([] { return global::db && global::sharedPreferences && !global::only.isEmpty(); },
                 20000)) {
        result(QStringLiteral("start=failed"));
        return 2;
    }
    Client client(&root);
    // The commands run inside the application's own event loop, so that what ends the
    // application (the notice after a clearing) ends this process the same way.
    QTimer::singleShot(0, &root, [&client, &commands] {
        for (const QStringList& command : commands) {
            if (command.isEmpty()) continue;
            if (!client.run(command)) {
                result(QStringLiteral("failed=") + command.join(QLatin1Char(' ')));
                QCoreApplication::exit(1);
                return;
            }
            if (client.ending()) return;
        }
        QCoreApplication::exit(0);
    });
    return app.exec();
}
