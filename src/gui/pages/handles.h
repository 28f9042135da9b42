#pragma once

#include <QPointer>

class GetVideoActivity;
class MyHomePage;
class TaskActivityBase;

// Process-wide handles to the live home window and tab pages; each is null while its
// page does not exist, and a call through a null handle is simply skipped.
namespace handles {
inline QPointer<MyHomePage> controllerKey_main;
inline QPointer<GetVideoActivity> controllerKey_getVideoActivity;
inline QPointer<TaskActivityBase> controllerKey_taskActivity;
}  // namespace handles
