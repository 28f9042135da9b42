#pragma once

#include <QList>
#include <QWidget>

#include <array>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

class DropdownSelectView;
class Extraction;
class GetVideoCell;
class MaterialButtonEx;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

// The extraction page: paste a share text, choose the task group new materials go
// into, extract, and see the result as title, video and cover rows. The logic is the
// core's Extraction; the page lays out, forwards input and opens the choosers.
class GetVideoActivity : public QWidget {
    Q_OBJECT
public:
    explicit GetVideoActivity(QWidget* parent = nullptr);

    // Runs the extraction of the input text ("提取视频").
    void getVideo();
    // Lets the user choose the current task group.
    void selectTask();
    // Refreshes the shown account name and the rows from the database.
    void upDatas();
    // Reloads the current task group from the database.
    void setTaskObject();

    void onCopy(const BasicClass& row);

    Extraction* flow() const { return m_flow; }
    const TaskObject& taskObject() const;
    const MaterialObject& materialObject() const;
    const QList<BasicClass>& rows() const { return m_rows; }
    bool busy() const;

    QPlainTextEdit* input() const { return m_input; }
    QToolButton* clearButton() const { return m_clear; }
    QPushButton* loginButton() const { return m_login; }
    DropdownSelectView* groupSelector() const { return m_selector; }
    MaterialButtonEx* extractButton() const { return m_extract; }
    GetVideoCell* cell(int index) const { return m_cells.at(size_t(index)); }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Whether, in a page area of `area`, the page shows all of its content without
    // scrolling and its centred column ends at least `cornerWidth` before the right
    // edge: a button floating in the bottom right corner then covers nothing.
    bool leavesCornerFree(const QSize& area, int cornerWidth) const;

signals:
    // The rows changed, and with them the height the page needs.
    void contentChanged();

public:
    static QList<BasicClass> rowsOf(const MaterialObject& material);
    static const QString kLoginPrompt;

private:
    void showRows();
    // Scrolls the result rows into view after an extraction.
    void showResults();
    void showUserName(const QString& name);
    QString preferredUserName() const;

    Extraction* m_flow = nullptr;
    QList<BasicClass> m_rows;
    QString m_shownUserName;

    QPushButton* m_login = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_card = nullptr;
    DropdownSelectView* m_selector = nullptr;
    MaterialButtonEx* m_extract = nullptr;
    std::array<GetVideoCell*, 3> m_cells{};
};
