#pragma once

#include <QList>
#include <QWidget>

#include <array>

#include "core/app/BasicClass.h"
#include "core/flows/extraction.h"
#include "core/store/Objects.h"

class DropdownSelectView;
class ElidedLabel;
class GetVideoCell;
class MaterialButtonEx;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QToolButton;

// The extraction page: paste a share text (or several), choose the task group new
// materials go into, extract, and see the result as title, video and cover rows. When
// the window becomes active with a new share link on the clipboard, a slim bar above
// the field offers it ("粘贴并提取"). Several links are extracted one after another
// with a progress panel that can stop, then a summary. The logic is the core's
// Extraction; the page lays out, forwards input and opens the choosers.
class GetVideoActivity : public QWidget {
    Q_OBJECT
public:
    explicit GetVideoActivity(QWidget* parent = nullptr);

    // Runs the extraction of the input text ("提取视频", or "提取全部 (N)").
    void getVideo();
    // Looks at the clipboard (the window became active): shows the bar for a link on
    // offer, hides it otherwise.
    void checkClipboard();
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

    // The clipboard bar: the link it offers, "粘贴并提取" and its dismiss button.
    QFrame* clipboardBar() const { return m_clipBar; }
    QString offeredLink() const { return m_offeredLink; }
    MaterialButtonEx* pasteButton() const { return m_clipPaste; }
    QToolButton* dismissButton() const { return m_clipDismiss; }
    // The batch's progress panel ("正在提取 3/12" and "停止") and its summary.
    QFrame* batchPanel() const { return m_batchPanel; }
    QLabel* batchLabel() const { return m_batchLabel; }
    MaterialButtonEx* stopButton() const { return m_stop; }
    QFrame* summaryPanel() const { return m_summary; }
    QLabel* summaryTitle() const { return m_summaryTitle; }
    QTextEdit* summaryDetails() const { return m_summaryDetails; }
    QToolButton* summaryCloseButton() const { return m_summaryClose; }
    // Whether, in a page area of `area`, the page shows all of its content without
    // scrolling and its centred column ends at least `cornerWidth` before the right
    // edge: a button floating in the bottom right corner then covers nothing.
    bool leavesCornerFree(const QSize& area, int cornerWidth) const;

signals:
    // The rows changed, and with them the height the page needs.
    void contentChanged();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    static QList<BasicClass> rowsOf(const MaterialObject& material);
    static const QString kLoginPrompt;

private:
    QFrame* makeClipboardBar(QWidget* parent);
    QFrame* makeBatchPanel(QWidget* parent);
    QFrame* makeSummary(QWidget* parent);
    void inputChanged();
    void hideClipboardBar();
    void pasteAndExtract();
    void dismissOffer();
    // While a batch runs the share text, its clear button and the group stay as they are.
    void lockInput(bool locked);
    void batchStarted(int total);
    void batchProgress(int current, int total);
    void batchFinished(const Extraction::BatchSummary& summary);
    void closeSummary();
    // Scrolls `widget` into view after the page's own layout pass.
    void bringIntoView(QWidget* widget);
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

    QFrame* m_clipBar = nullptr;
    ElidedLabel* m_clipLink = nullptr;
    MaterialButtonEx* m_clipPaste = nullptr;
    QToolButton* m_clipDismiss = nullptr;
    QString m_offeredLink;
    QString m_offeredText;  // the whole clipboard text "粘贴并提取" puts into the field

    QFrame* m_batchPanel = nullptr;
    QLabel* m_batchLabel = nullptr;
    QProgressBar* m_batchBar = nullptr;
    MaterialButtonEx* m_stop = nullptr;

    QFrame* m_summary = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QTextEdit* m_summaryDetails = nullptr;
    QToolButton* m_summaryClose = nullptr;
};
