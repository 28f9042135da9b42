/*
 * Lays the usage guide out as one scrolling column of headings and texts under a fixed title bar.
 * The texts live in a static list that the constructor walks once, turning each pair into two
 * labels, so a new section needs an entry in that list and no layout work. show() builds the
 * dialog, opens it without blocking and hands it back while it is still on screen.
 */
#include "gui/dialogs/TutorialDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/kit/TitleCloseView.h"
#include "gui/kit/ui.h"

namespace {
constexpr double kHeightShare = 0.75;
constexpr int kWidth = 560;
}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order is the order on screen, and the numbers are part of the headings: an
// inserted section means renumbering those after it.
const QList<std::pair<QString, QString>>& TutorialDialog::sections() {
    // Every sentence here is true of this build: each quoted name is a tab, button
    // or menu entry the user finds under that name.
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("1. 复制分享文字"),
         QStringLiteral("在快手、抖音等短视频应用里打开视频,点“分享”,选择“复制链接”。"
                        "复制下来的文字里带有视频的网址,其余文字不用删。")},
        {QStringLiteral("2. 提取视频"),
         QStringLiteral(
             "回到本应用的“视频解析”页,把文字粘贴到输入框,点“提取视频”(或按 Ctrl+Enter)。"
             "应用会找出文字里的第一个网址,取回视频的标题、封面和视频地址,"
             "并保存为当前任务组里的一条素材。输入框下方显示当前任务组,点它可以换一个。")},
        {QStringLiteral("3. 在任务组里找到素材"),
         QStringLiteral("打开“任务组”页:左侧是任务组,右侧是所选任务组的素材。"
                        "点“新建任务组”可以新建任务组。"
                        "每条素材的“详情”菜单里可以复制标题和地址、预览、下载、删除等。")},
        {QStringLiteral("4. 下载视频和封面"),
         QStringLiteral("点素材右下角的文件夹图标下载视频,下载过的再点则打开文件所在的文件夹;"
                        "封面在“详情”菜单里选“下载封面”。勾选多条素材后点“批量下载”可以一次下载。"
                        "下载时会显示进度,可以随时停止;文件保存在“设置”里的“下载目录”。"
                        "地址过期下载不了时,先在“详情”菜单里选“失效,重新提取”。")},
        {QStringLiteral("5. 预览"),
         QStringLiteral("点素材左上角的眼睛图标可以查看封面大图。"
                        "在“详情”菜单里选“预览视频”,可以在应用里直接播放视频:空格键暂停,"
                        "左右方向键快退快进,Esc 关闭。")},
        {QStringLiteral("6. 登录账号,同步云数据"),
         QStringLiteral("在“个人中心”或“视频解析”页登录账号后,提取的素材和新建的任务组会同步到云端;"
                        "未登录时提取的素材只保存在本机。"
                        "在另一台电脑上登录同一个账号,打开“任务组”页点“同步云数据”即可取回。"
                        "一个账号最多同时在 4 个客户端登录。")},
    };
    return list;
}

TutorialDialog::TutorialDialog() : BoxPanel(kHeightShare, kWidth) {
    setObjectName(QStringLiteral("tutorialDialog"));
    auto* layout = new QVBoxLayout(box());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    auto* title = TitleCloseView::rejecting(this, QStringLiteral("使用教程"), box());
    m_close = title->closeButton();
    layout->addWidget(title);

    m_scroll = new QScrollArea(box());
    m_scroll->setObjectName(QStringLiteral("tutorialScroll"));
    // Gives the content the viewport's width, which is what makes the wrapped texts reflow;
    // otherwise the content would keep its own preferred size.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Nothing can be reached by scrolling sideways, so a text has to wrap to be read in full. The
    // bodies do; the headings are not set to wrap and have to stay short.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("tutorialContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(6);
    for (const auto& [heading, text] : sections()) {
        auto* head = ui::plainLabel(heading, content);
        head->setStyleSheet(
            QStringLiteral("font-size: 16px; font-weight: bold; color: #212121;"
                           " padding-top: 8px;"));
        column->addWidget(head);
        auto* body = ui::plainLabel(text, content);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->setStyleSheet(QStringLiteral("font-size: 14px; color: #455A64;"));
        column->addWidget(body);
    }
    // Takes up spare height when the texts are shorter than the viewport, so the sections stay
    // together at the top.
    column->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);
}

// The constructor has already filled m_close, so it can take the keyboard focus here.
TutorialDialog* TutorialDialog::show() {
    auto* dialog = new TutorialDialog();
    dialog->open();
    dialog->m_close->setFocus(Qt::OtherFocusReason);
    return dialog;
}
