#pragma once

#include "gui/kit/ModalLayer.h"

class QAbstractButton;
class QScrollArea;

// The built-in guide ("使用教程"): the steps from a share text to a downloaded,
// previewed and synchronised material, in a scrolling box. Escape, the × or a press
// beside the box closes it.
class TutorialDialog : public BoxPanel {
    Q_OBJECT
public:
    static TutorialDialog* show();

    // The guide's sections: a heading and its text.
    static const QList<std::pair<QString, QString>>& sections();

    QAbstractButton* closeButton() const { return m_close; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    TutorialDialog();

    QAbstractButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
};
