#include "gui/pages/SettingActivity.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app/Global.h"
#include "core/app/UiPort.h"
#include "gui/kit/TextAppBar.h"
#include "gui/kit/saveBrowse.h"
#include "gui/kit/ui.h"
#include "gui/pages/MyApp.h"

namespace {

// A row: icon, label with the value beneath it, and a chevron.
QWidget* rowWidget(const BasicClass& row, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(14);
    auto* icon = new QLabel(w);
    icon->setPixmap(QPixmap(QStringLiteral(":/") + row.image)
                        .scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(40, 40);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* label = new QLabel(row.title, w);
    label->setObjectName(QStringLiteral("rowLabel"));
    label->setStyleSheet(QStringLiteral("font-size: 16px; color: #212121;"));
    auto* value = ui::plainLabel(row.value, w);
    value->setObjectName(QStringLiteral("rowValue"));
    value->setStyleSheet(QStringLiteral("font-size: 13px; color: #78909C;"));
    value->setWordWrap(true);
    texts->addWidget(label);
    texts->addWidget(value);
    layout->addLayout(texts, 1);
    auto* chevron = new QLabel(QStringLiteral("›"), w);
    chevron->setStyleSheet(QStringLiteral("font-size: 24px; color: #90A4AE;"));
    layout->addWidget(chevron);
    return w;
}

}  // namespace

SettingActivity::SettingActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingActivity"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("#appBar { background: %1; }").arg(ui::accentName()));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(56, 0, 8, 0);
    barLayout->addWidget(new TextAppBar(QStringLiteral("设置"), bar), 1, Qt::AlignCenter);
    auto* close = TextAppBar::closeButton(bar);
    connect(close, &QToolButton::clicked, this, &SettingActivity::closePage);
    barLayout->addWidget(close);
    m_close = close;
    layout->addWidget(bar);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 24, 0, 24);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("settingsList"));
    m_list->setFixedWidth(600);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { background: white; border: 1px solid #E3E7EA; border-radius: 8px; }"
        "QListWidget::item { border-bottom: 1px solid #EEF1F3; }"
        "QListWidget::item:hover { background: #F5F9FD; }"));
    m_list->setCursor(Qt::PointingHandCursor);
    // One click opens the row, whatever the desktop's single- or double-click
    // convention: the list's own activation is not used, Return and Enter are
    // handled in eventFilter().
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onRow(m_list->row(item)); });
    m_list->installEventFilter(this);
    body->addStretch(1);
    body->addWidget(m_list);
    body->addStretch(1);
    layout->addLayout(body, 1);

    fillRows(currentFolder());
}

void SettingActivity::closePage() {
    if (MyApp* app = MyApp::instance(); app && app->topPage() == this) app->pop();
}

void SettingActivity::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closePage();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SettingActivity::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat() && m_list->currentRow() >= 0) onRow(m_list->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString SettingActivity::currentFolder() {
    return global::defaultDir.value_or(global::defaultDocumentDir.value_or(QString()));
}

void SettingActivity::fillRows(const QString& folder) {
    m_rows.clear();
    BasicClass row;
    row.title = QStringLiteral("下载目录");
    row.value = folder;
    row.image = QStringLiteral("images/download.png");
    m_rows << row;
    m_list->clear();
    for (const BasicClass& r : m_rows) {
        auto* item = new QListWidgetItem(m_list);
        QWidget* w = rowWidget(r, m_list);
        item->setSizeHint(QSize(560, 72));
        m_list->setItemWidget(item, w);
    }
}

void SettingActivity::onRow(int index) {
    if (index != 0) return;
    QPointer<SettingActivity> self(this);
    saveBrowse::getSaveDir(m_rows.first().value, [self](const QString& folder) {
        // The folder serves this run either way; the user learns when the next start
        // will not know it.
        if (QString error; !global::rememberDefaultDir(folder, &error) && global::sharedPreferences)
            UiPort::current()->toast(error);
        if (self) self->fillRows(folder);
    });
}
