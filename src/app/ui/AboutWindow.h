#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

// frmAbout: the program's name and the credit text; OK is the only way out.
class AboutWindow : public QDialog {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
    QString creditText() const;
    void setVisible(bool visible) override;

    static constexpr double kWidth = 4500;
    static constexpr double kHeight = 3750;
};
