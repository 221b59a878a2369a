#include "app/ui/ReadMeWindow.h"

#include "ground/Fonts.h"
#include "ground/ui/OnScreen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ReadMeWindow::ReadMeWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmReadMe"));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtReadMe"));
    m_text->setReadOnly(true);
    // The read-me is laid out for a fixed-width font, with its own line breaks.
    m_text->setFont(Fonts::courier(9.75));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);

    const int column = m_text->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    // At a large scale the help's 84 columns and 70 lines would outgrow the screen, and the
    // Close button with it.
    resize(SizeOnScreen(this, QSize(column * 84, column * 70)));
}

void ReadMeWindow::showText(const QString& path, const QString& text) {
    setWindowTitle(tr("%1 - Corvana").arg(QDir::toNativeSeparators(path)));
    m_text->setPlainText(text);
    show();
    raise();
    activateWindow();
}
