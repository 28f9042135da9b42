#pragma once

#include <QList>
#include <QWidget>

#include "core/app/BasicClass.h"

class QListWidget;
class QAbstractButton;
class QLabel;

// The settings page: the row "下载目录", showing the save folder (choosing a new
// folder makes it the default), and the row "网络代理" with the proxy in use (it opens
// the proxy dialog); beneath them a switch for the extraction page's
// clipboard bar and the parse engine extractions use ("解析方式: ...").
class SettingActivity : public QWidget {
    Q_OBJECT
public:
    explicit SettingActivity(QWidget* parent = nullptr);

    const QList<BasicClass>& rows() const { return m_rows; }
    QListWidget* list() const { return m_list; }
    QAbstractButton* closeButton() const { return m_close; }
    // The switch of the clipboard bar (checked: on).
    QAbstractButton* clipboardSwitch() const { return m_clipboardSwitch; }
    // "解析方式: " and the engine, once it is known.
    QLabel* engineLabel() const { return m_engine; }

    // The folder the row shows: the chosen save folder, else the documents folder.
    static QString currentFolder();
    // What the row "网络代理" shows: 跟随系统, 不使用 or 手动 and the address.
    static QString proxyText();

protected:
    // Esc closes the page, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closePage();
    void fillRows(const QString& folder);
    void onRow(int index);
    QWidget* makeOptions();

    QList<BasicClass> m_rows;
    QListWidget* m_list = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_clipboardSwitch = nullptr;
    QLabel* m_engine = nullptr;
};
