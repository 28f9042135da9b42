#pragma once

#include <QMainWindow>

// The application root: builds the home window and starts the data start-up.
class MyApp : public QMainWindow {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);
};
