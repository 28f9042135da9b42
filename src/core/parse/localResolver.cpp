#include "core/parse/localResolver.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include "core/app/ServiceSettings.h"
#include "core/net/netError.h"
#include "core/net/proxy.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <csignal>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace localResolver {
namespace {

// yt-dlp's standard error kept for the log; more is dropped.
constexpr qint64 kMaxErrorBytes = 256 * 1024;
// How long `yt-dlp --version` may take.
constexpr int kVersionTimeoutMs = 10000;

// How a child ended.
enum class End { Exited, FailedToStart, Crashed, TimedOut, TooLarge, Cancelled };

// One running yt-dlp: its output (bounded), its time limit, and one ending.
class Child : public QObject {
public:
    using OnEnd = std::function<void(Child& child, End end)>;

    Child(qint64 outputCap, int timeoutMs, OnEnd onEnd)
        : m_cap(outputCap), m_onEnd(std::move(onEnd)) {
        registry().append(this);
#ifdef Q_OS_UNIX
        // Its own process group, so that a kill reaches anything it started too; and
        // on Linux it dies with the application even when the application crashes.
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
#ifdef Q_OS_LINUX
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        });
#endif
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setInputChannelMode(QProcess::ManagedInputChannel);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            m_out += m_process.readAllStandardOutput();
            if (m_out.size() > m_cap) end(End::TooLarge);
        });
        connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
            const QByteArray more = m_process.readAllStandardError();
            if (m_err.size() < kMaxErrorBytes) m_err += more.left(kMaxErrorBytes - m_err.size());
        });
        connect(&m_process, &QProcess::finished, this, [this](int, QProcess::ExitStatus status) {
            m_err += m_process.readAllStandardError().left(kMaxErrorBytes);
            m_out += m_process.readAllStandardOutput();
            if (m_out.size() > m_cap)
                end(End::TooLarge);
            else
                end(status == QProcess::NormalExit ? End::Exited : End::Crashed);
        });
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) end(End::FailedToStart);
        });
        m_limit.setSingleShot(true);
        m_limit.setInterval(timeoutMs);
        connect(&m_limit, &QTimer::timeout, this, [this] { end(End::TimedOut); });
    }

    // A child still running when its owner goes (the page that asked for a version)
    // is killed and reaped without reporting.
    ~Child() override {
        if (!m_ended) {
            m_ended = true;
            m_onEnd = nullptr;
            stopProcess();
        }
        registry().removeOne(this);
    }

    void start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        m_process.setProcessEnvironment(environment);
        m_limit.start();
        m_process.start(program, arguments, QIODevice::ReadOnly);
    }

    // Ends the child once: kills and reaps it when it still runs, then reports.
    void end(End how) {
        if (m_ended) return;
        m_ended = true;
        m_limit.stop();
        m_process.disconnect(this);
        stopProcess();
        registry().removeOne(this);
        OnEnd onEnd = std::move(m_onEnd);
        m_onEnd = nullptr;
        if (onEnd) onEnd(*this, how);
        deleteLater();
    }

    // Ends the child without reporting.
    void silence() {
        m_onEnd = nullptr;
        end(End::Cancelled);
    }

    bool ended() const {
        return m_ended;
    }
    int exitCode() const {
        return m_process.exitCode();
    }
    const QByteArray& output() const {
        return m_out;
    }
    const QByteArray& errors() const {
        return m_err;
    }

    static QList<Child*>& registry() {
        static QList<Child*> running;
        return running;
    }

private:
    // Kills the child and everything it started, and reaps it.
    void stopProcess() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_pid = m_process.processId();
#ifdef Q_OS_UNIX
        if (m_pid > 0) ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
#endif
        m_process.kill();
        m_process.waitForFinished(5000);  // a killed child ends at once: reaped here
    }

    QProcess m_process;
    QTimer m_limit;
    QByteArray m_out, m_err;
    qint64 m_cap;
    OnEnd m_onEnd;
    bool m_ended = false;
    qint64 m_pid = 0;
};

// The values of the cookies file (Netscape format: the seventh field of each line),
// which must never reach the log.
QStringList cookieValues(const QString& file) {
    QStringList values;
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) return values;
    qint64 lines = 0;
    while (!f.atEnd() && ++lines <= 100000) {
        const QList<QByteArray> fields = f.readLine().trimmed().split('\t');
        if (fields.size() >= 7 && !fields[6].isEmpty()) values << QString::fromUtf8(fields[6]);
    }
    return values;
}

// yt-dlp's standard error as the log may show it: cookie values masked.
QString maskedErrors(const QByteArray& errors, const QStringList& secrets) {
    QString text = QString::fromUtf8(errors).trimmed();
    for (const QString& secret : secrets)
        if (secret.size() >= 2) text.replace(secret, QStringLiteral("***"));
    static const QRegularExpression cookieHeader(
        QStringLiteral("((?:set-)?cookie['\"]?\\s*[:=]\\s*['\"]?)[^\\r\\n'\"]*"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(cookieHeader, QStringLiteral("\\1***"));
    return text;
}

// What yt-dlp's ERROR lines mean for the user.
QString failureOf(const QString& errors, int exitCode) {
    static const QRegularExpression httpError(QStringLiteral("HTTP Error (\\d{3})"));
    const auto has = [&errors](const char* words) {
        return errors.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    if (has("Unsupported URL") || has("is not a valid URL")) return kUnsupported;
    if (const QRegularExpressionMatch m = httpError.match(errors); m.hasMatch()) {
        const int status = m.captured(1).toInt();
        if (status == 401 || status == 403 || status == 429) return refusedMessage(status);
        if (status == 404 || status == 410)
            return QStringLiteral("网页不存在 (HTTP %1)").arg(status);
        return QStringLiteral("网站返回了错误 (HTTP %1)").arg(status);
    }
    if (has("No video formats found") || has("no video")) return kNoVideo;
    if (has("Unable to download webpage") || has("Unable to download"))
        return QStringLiteral("无法打开该链接的网页,请检查网络");
    return QStringLiteral("本地解析失败 (yt-dlp 退出码 %1)").arg(exitCode);
}

QString text(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

bool isNone(const QJsonObject& format, const char* codec) {
    return text(format, codec) == QLatin1String("none");
}

// The address of the best format that has both video and audio: mp4 over others,
// plain HTTP over streaming protocols, and (yt-dlp lists formats worst first) the
// later over the earlier.
QString bestFormat(const QJsonArray& formats) {
    QString best;
    int bestScore = -1;
    for (const QJsonValue& item : formats) {
        const QJsonObject format = item.toObject();
        const QString address = text(format, "url");
        if (address.isEmpty() || isNone(format, "vcodec") || isNone(format, "acodec")) continue;
        const QString protocol = text(format, "protocol");
        int score = 0;
        if (text(format, "ext") == QLatin1String("mp4")) score += 2;
        if (protocol.isEmpty() || protocol == QLatin1String("http") ||
            protocol == QLatin1String("https"))
            score += 1;
        if (score >= bestScore) {
            best = address;
            bestScore = score;
        }
    }
    return best;
}

// yt-dlp's `cookies` field: the cookies of the video's address, each "name=value"
// followed by its attributes ("Domain=.example.com; Path=/; Secure; Expires=<seconds>"),
// all joined with "; ". Each becomes a Set-Cookie line that keeps its scope: a domain
// with a leading dot covers its subdomains, one without it only that host.
QList<QByteArray> setCookieLinesOf(const QString& cookies) {
    QList<QNetworkCookie> parsed;
    for (const QString& part : cookies.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = item.section(QLatin1Char('='), 1).trimmed();
        const QString attribute = name.toLower();
        if (name.isEmpty()) continue;
        if (attribute == QLatin1String("domain") || attribute == QLatin1String("path") ||
            attribute == QLatin1String("secure") || attribute == QLatin1String("expires") ||
            attribute == QLatin1String("max-age") || attribute == QLatin1String("httponly") ||
            attribute == QLatin1String("samesite") || attribute == QLatin1String("version") ||
            attribute == QLatin1String("comment")) {
            if (parsed.isEmpty()) continue;
            QNetworkCookie& cookie = parsed.last();
            if (attribute == QLatin1String("domain")) cookie.setDomain(value);
            if (attribute == QLatin1String("path")) cookie.setPath(value);
            if (attribute == QLatin1String("secure")) cookie.setSecure(true);
            if (attribute == QLatin1String("httponly")) cookie.setHttpOnly(true);
            if (attribute == QLatin1String("expires")) {
                bool number = false;
                const qint64 seconds = value.toLongLong(&number);
                if (number) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(seconds));
            }
            continue;
        }
        parsed.append(QNetworkCookie(name.toUtf8(), value.toUtf8()));
    }
    QList<QByteArray> lines;
    for (const QNetworkCookie& cookie : std::as_const(parsed)) {
        // A cookie that names no host would be sent to the video's host, whichever it
        // is: it is not taken.
        if (cookie.domain().isEmpty()) continue;
        const QByteArray line = cookie.toRawForm(QNetworkCookie::Full);
        if (!line.contains('\r') && !line.contains('\n')) lines.append(line);
    }
    return lines;
}

parse::Headers headersOf(const QJsonObject& info) {
    parse::Headers headers;
    bool hasCookie = false;
    const QJsonObject named = info.value(QLatin1String("http_headers")).toObject();
    for (auto it = named.begin(); it != named.end(); ++it) {
        if (!it.value().isString()) continue;
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toString().toUtf8();
        // Names and values reach a request as they are: nothing that could split it.
        if (name.isEmpty() || name.contains('\r') || name.contains('\n') || value.contains('\r') ||
            value.contains('\n'))
            continue;
        if (name.compare("cookie", Qt::CaseInsensitive) == 0) hasCookie = true;
        headers.append({name, value});
    }
    // A Cookie header (older yt-dlp) holds the cookies of the video's own host; the
    // `cookies` field says where each belongs.
    if (!hasCookie) {
        for (const QByteArray& line : setCookieLinesOf(text(info, "cookies")))
            headers.append({QByteArrayLiteral("Set-Cookie"), line});
    }
    return headers;
}

QString coverOf(const QJsonObject& info) {
    const QString thumbnail = text(info, "thumbnail");
    if (!thumbnail.isEmpty()) return thumbnail;
    const QJsonArray thumbnails = info.value(QLatin1String("thumbnails")).toArray();
    for (qsizetype i = thumbnails.size() - 1; i >= 0; --i) {
        const QString address = text(thumbnails[i].toObject(), "url");
        if (!address.isEmpty()) return address;
    }
    return {};
}

// The executable `yt-dlp` on PATH, or the configured one (found on PATH when it is a
// bare name).
QString executableOf(const ServiceSettings& settings) {
    const QString configured = settings.ytdlpPath;
    if (configured.isEmpty()) return QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    if (!configured.contains(QLatin1Char('/'))) return QStandardPaths::findExecutable(configured);
    return configured;
}

void reportLater(const std::function<void()>& report) {
    QTimer::singleShot(0, report);
}

}  // namespace

QString notFoundMessage() {
    return QStringLiteral(
        "未找到 yt-dlp:请安装 yt-dlp (Debian: sudo apt install yt-dlp;或用 pip install -U "
        "yt-dlp 安装新版),或在 services.ini 的 [parse] 中配置解析服务");
}

QString refusedMessage(int status) {
    return QStringLiteral("网站拒绝了访问 (HTTP %1)").arg(status);
}

QString timeoutMessage(int timeoutMs) {
    const int seconds = (timeoutMs + 999) / 1000;
    return QStringLiteral("本地解析超时 (%1 秒)").arg(seconds);
}

// yt-dlp names the videos of a page that has several (the same clip as og:video and as
// <video>, say) after the page with a number of its own making: "title (1)". That
// number is no part of the video's title.
QString withoutEntryNumber(const QString& title, const QString& pageTitle) {
    if (pageTitle.isEmpty() || !title.startsWith(pageTitle + QStringLiteral(" ("))) return title;
    static const QRegularExpression number(QStringLiteral("^ \\(\\d+\\)$"));
    return number.match(title.mid(pageTitle.size())).hasMatch() ? pageTitle : title;
}

QString readResolution(const QByteArray& json, parse::Resolution* out) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return kNotJson;
    QJsonObject info = doc.object();
    // A page with several videos: the first entry, under the page's title when it has
    // none of its own.
    const QString pageTitle = text(info, "title");
    if (text(info, "_type") == QLatin1String("playlist")) {
        const QJsonArray entries = info.value(QLatin1String("entries")).toArray();
        if (entries.isEmpty() || !entries.first().isObject()) return kNoVideo;
        info = entries.first().toObject();
    }

    parse::Resolution r;
    r.video = text(info, "url");
    if (r.video.isEmpty()) r.video = bestFormat(info.value(QLatin1String("formats")).toArray());
    if (r.video.isEmpty()) return kNoVideo;
    r.title = withoutEntryNumber(text(info, "title"), pageTitle);
    if (r.title.isEmpty()) r.title = pageTitle;
    if (r.title.isEmpty()) r.title = text(info, "fulltitle");
    if (r.title.isEmpty()) r.title = text(info, "webpage_url_basename");
    r.cover = coverOf(info);
    r.headers = headersOf(info);
    *out = r;
    return {};
}

QString executable() {
    return executableOf(ServiceSettings::current());
}

Cancel resolve(const QString& link, Failure onFailure, Resolved onResolved) {
    const ServiceSettings settings = ServiceSettings::current();
    const QString program = executableOf(settings);
    const auto fail = [onFailure](const QString& message) {
        qWarning().noquote() << QStringLiteral("本地解析失败:") + message;
        reportLater([onFailure, message] {
            if (onFailure) onFailure(message);
        });
    };
    if (program.isEmpty()) {
        fail(notFoundMessage());
        return [] {};
    }

    QStringList arguments = {QStringLiteral("--ignore-config"),
                             QStringLiteral("--dump-single-json"), QStringLiteral("--no-playlist"),
                             QStringLiteral("--no-warnings"), QStringLiteral("--skip-download")};
    if (!settings.ytdlpCookies.isEmpty())
        arguments << QStringLiteral("--cookies") << settings.ytdlpCookies;
    // The application's proxy: the system's is yt-dlp's own default (the environment's
    // http_proxy and https_proxy); none is an empty --proxy. A proxy with a password
    // goes in the child's environment, not on its command line, which any user of the
    // computer can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const net::Proxy proxy = settings.proxyChoice();
    if (proxy.mode == net::Proxy::Mode::None) {
        arguments << QStringLiteral("--proxy") << QString();
    } else if (proxy.mode == net::Proxy::Mode::Manual && proxy.user.isEmpty()) {
        arguments << QStringLiteral("--proxy") << proxy.address.toString();
    } else if (proxy.mode == net::Proxy::Mode::Manual) {
        QUrl withCredentials = proxy.address;
        withCredentials.setUserName(proxy.user);
        withCredentials.setPassword(proxy.password);
        const QString value = QString::fromLatin1(withCredentials.toEncoded());
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            environment.insert(QLatin1String(name), value);
        for (const char* name : {"no_proxy", "NO_PROXY"}) environment.remove(QLatin1String(name));
    }
    // After "--" the link is never an option, whatever it starts with.
    arguments << QStringLiteral("--") << link;

    const QStringList secrets = cookieValues(settings.ytdlpCookies);
    const int timeoutMs = settings.ytdlpTimeoutMs;
    qInfo().noquote() << QStringLiteral("本地解析:") + program << link;
    auto* child = new Child(kMaxOutputBytes, timeoutMs, [=](Child& c, End how) {
        const QString errors = maskedErrors(c.errors(), secrets);
        if (!errors.isEmpty()) qWarning().noquote() << QStringLiteral("yt-dlp:") + errors;
        switch (how) {
            case End::FailedToStart:
                fail(notFoundMessage());
                return;
            case End::TimedOut:
                fail(timeoutMessage(timeoutMs));
                return;
            case End::TooLarge:
                fail(kTooLarge);
                return;
            case End::Cancelled:
                qInfo().noquote() << QStringLiteral("本地解析已取消");
                fail(netError::requestError(QStringLiteral("请求已取消")));
                return;
            case End::Crashed:
                fail(QStringLiteral("本地解析失败 (yt-dlp 意外退出)"));
                return;
            case End::Exited:
                break;
        }
        if (c.exitCode() != 0) {
            fail(failureOf(errors, c.exitCode()));
            return;
        }
        parse::Resolution resolution;
        if (const QString failure = readResolution(c.output(), &resolution); !failure.isEmpty()) {
            fail(failure);
            return;
        }
        reportLater([onResolved, resolution] {
            if (onResolved) onResolved(resolution);
        });
    });
    child->start(program, arguments, environment);
    QPointer<Child> running(child);
    return [running] {
        if (running && !running->ended()) running->end(End::Cancelled);
    };
}

void killAll() {
    const QList<Child*> running = Child::registry();
    for (Child* child : running) {
        child->silence();
        delete child;  // the event loop may not run again
    }
}

int runningCount() {
    return int(Child::registry().size());
}

void describeEngine(QObject* context, std::function<void(const QString& text)> done) {
    QPointer<QObject> guard(context);
    const auto answer = [guard, done](const QString& description) {
        reportLater([guard, done, description] {
            if (guard && done) done(description);
        });
    };
    const ServiceSettings& settings = ServiceSettings::current();
    if (settings.usesParseService()) {
        answer(QStringLiteral("解析服务"));
        return;
    }
    const QString notFound = QStringLiteral("本地 (未找到 yt-dlp)");
    const QString program = executableOf(settings);
    if (program.isEmpty()) {
        answer(notFound);
        return;
    }
    auto* child = new Child(64 * 1024, kVersionTimeoutMs, [=](Child& c, End how) {
        const QString version = QString::fromUtf8(c.output()).section(QLatin1Char('\n'), 0, 0);
        if (how != End::Exited || c.exitCode() != 0 || version.trimmed().isEmpty())
            answer(notFound);
        else
            answer(QStringLiteral("本地 (yt-dlp %1)").arg(version.trimmed()));
    });
    // The question dies with the one who asked it.
    if (context) child->setParent(context);
    child->start(program, {QStringLiteral("--version")});
}

}  // namespace localResolver
