#pragma once
// Files dragged onto a window and dropped, as a file manager does it.

#include "Forms.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

// A file URL for a path's bytes, as a file manager puts it in a drag.
inline QUrl FileUrl(const std::string& path, const char* host = "")
{
    return QUrl::fromEncoded(QByteArray("file://") + host + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

struct DropOutcome {
    bool entered = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags `data` onto the form's window at `at` (in its coordinates) and drops
// it there, as the window system does: the window's events, which Qt hands
// to the widget under that point that takes drops.
inline DropOutcome DragAndDrop(const TForm& form, QPoint at, const QMimeData& data)
{
    QWindow* window = form.Widget()->windowHandle();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DropOutcome outcome;
    // Shift held, as a user does to move files: the window copies them all the same.
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(window, &enter);
    outcome.entered = enter.isAccepted();
    if (!outcome.entered) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
        return outcome;
    }
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(window, &drop);
    outcome.dropped = drop.isAccepted();
    outcome.action = drop.dropAction();
    return outcome;
}

// Drops the files or folders at `paths` in the middle of the form's window.
inline DropOutcome DropPaths(const TForm& form, const std::vector<std::string>& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.append(FileUrl(path));
    data.setUrls(urls);
    return DragAndDrop(form, form.Widget()->rect().center(), data);
}
