/*
 * Declares the WindowPort that shows real Qt message boxes and file dialogs and prints on the
 * default printer, parenting each dialog through dialogParent.
 */
#pragma once

#include "ground/ui/WindowPort.h"

class QWidget;

// The port backed by real Qt dialogs, message boxes and printers.
class QtWindowPort : public WindowPort {
public:
    explicit QtWindowPort(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    MsgAnswer message(const QString& text, MsgStyle style, const QString& title) override;
    std::optional<QString> openFileName(const FileDialogRequest& request) override;
    std::optional<QString> saveFileName(const FileDialogRequest& request) override;
    void beep() override;
    void setBusyPointer(bool busy) override;
    int printerCount() override;
    bool print(const QString& jobName, const PageRenderer& render, QString* error) override;
    void showModal(QDialog* window) override;
    void openWithDesktop(const QString& path, std::function<void(bool opened)> done) override;

private:
    // Prefers the active modal widget, then the active window, and only then m_parent, so a dialog
    // opens over whatever the user sees.
    QWidget* dialogParent() const;
    QWidget* m_parent;
};
