#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class ModalBackdrop;

// The layer of the root window in which dialogs and panels open. It lies over the
// whole window (status bar included) and is drawn by the window itself, so it looks
// the same with or without a compositor. Every panel sits on a backdrop that dims
// everything beneath it; panels stack in the order they open. The toast and mask of
// the Overlay stay above the layer.
//
// While a panel is up, no other widget of the window takes mouse or keyboard input:
// focus stays inside the top panel, Tab and Shift+Tab cycle within it, Enter presses
// the focused button, and focus returns where it was once the last panel closes.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    enum class Placement {
        Centre,  // the panel keeps its size hint, centred in the window
        Fill,    // the panel covers the whole window
    };

    // The colour laid over the window beneath a panel.
    static QColor dimColour() { return QColor(0, 0, 0, 100); }

    // Creates the layer over `root` (one per root; a second call returns the first).
    static ModalLayer* install(QWidget* root);
    // The layer of ui::root(), or null.
    static ModalLayer* instance();

    // Shows `panel` above the panels already up and moves the focus into it. The
    // panel becomes a child widget of the layer; it leaves when it is hidden.
    void present(QWidget* panel, Placement placement = Placement::Centre);

    // The panel on top, or null while none is up.
    QWidget* topPanel() const;
    // The panels that are up, bottom to top.
    QList<QWidget*> panels() const;

    ~ModalLayer() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ModalBackdrop;
    explicit ModalLayer(QWidget* root);

    QList<ModalBackdrop*> backdrops() const;  // shown, bottom to top
    void panelHidden(ModalBackdrop* backdrop);
    void raiseAboveWindow();
    void setFiltering(bool on);
    bool filterInput(QObject* watched, QEvent* event);
    void focusTop();

    QWidget* root_;
    QPointer<QWidget> focusBefore_;  // where the focus returns when the last panel closes
    bool filtering_ = false;
};

// A dialog that opens as a panel of the root window's modal layer: open() presents it
// there (as a plain child widget, so accept, reject, finished and WA_DeleteOnClose
// work as for any dialog). Escape rejects it. It paints an opaque rounded box in
// `background` unless that colour is invalid. Without a root window it opens as an
// ordinary dialog window.
class ModalPanel : public QDialog {
    Q_OBJECT
public:
    explicit ModalPanel(ModalLayer::Placement placement = ModalLayer::Placement::Centre,
                        const QColor& background = Qt::white);

    void open() override;

    static constexpr int kRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModalLayer::Placement placement_;
    QColor background_;
};

// A panel over the whole window, clear but for an opaque white rounded box in its
// centre, `boxWidth` wide (at most the window's width) and `heightShare` of the
// window's height. A press beside the box rejects the panel, as Escape does. It
// deletes itself once closed. Dialogs lay out their content in box().
class BoxPanel : public ModalPanel {
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 500;

    explicit BoxPanel(double heightShare, int boxWidth = kBoxWidth);
    QWidget* box() const { return box_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fit();

    QWidget* box_;
    double heightShare_;
    int boxWidth_;
};
