#pragma once

#include <QWidget>

class QPlainTextEdit;

// The read-me in a plain text window of the program's own, for a desktop that has no text viewer
// to start. It stands beside the main window like any other window; Close hides it.
class ReadMeWindow : public QWidget {
    Q_OBJECT

public:
    explicit ReadMeWindow(QWidget* parent = nullptr);
    void showText(const QString& path, const QString& text);

private:
    QPlainTextEdit* m_text = nullptr;
};
