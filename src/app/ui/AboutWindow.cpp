#include "app/ui/AboutWindow.h"

#include "app/AboutText.h"
#include "app/ui/FixedFrame.h"
#include "ground/Fonts.h"
#include "ground/Twips.h"
#include "ground/modShared.h"
#include "ground/ui/OnScreen.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("About Corvana"));
    // No system menu, no close or maximize button: OK closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const double dpi = logicalDpiX();

    auto* title = new QLabel(tr("Corvana"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Fonts::msSansSerif(18, true));
    title->setGeometry(Twips::toPixels(TwipRect{60, 120, 4080, 480}, dpi));

    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("txtAbout"));
    text->setFrameShape(QFrame::NoFrame);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette grey = text->palette();
    grey.setColor(QPalette::Base, QColor(192, 192, 192));
    text->setPalette(grey);
    text->document()->setDocumentMargin(2);
    QString plain = AboutText();
    plain.replace(modShared::CrLf, QStringLiteral("\n"));
    text->setPlainText(plain);
    // The credit lines are indented with blanks, so the box grows to show its longest line whole.
    int longest = 0;
    for (const QString& line : plain.split(QLatin1Char('\n')))
        longest = std::max(longest, text->fontMetrics().horizontalAdvance(line));
    QRect place = Twips::toPixels(TwipRect{570, 720, 3210, 1830}, dpi);
    const int windowWidth = Twips::toPixels(kWidth - Twips::kFrameWidth, dpi);
    place.setWidth(std::min(windowWidth, std::max(place.width(), longest + 12)));
    place.moveLeft((windowWidth - place.width()) / 2);
    text->setGeometry(place);

    auto* ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    ok->setGeometry(Twips::toPixels(TwipRect{1530, 2865, 1215, 375}, dpi));
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);

    // Whatever size it is given, it comes back to its own.
    setFixedSize(Twips::toPixels(kWidth - Twips::kFrameWidth, dpi),
                 Twips::toPixels(kHeight - Twips::kFrameHeight, dpi));
    MoveOntoScreen(this, QPoint(Twips::toPixels(2550, dpi), Twips::toPixels(2745, dpi)));
}

QString AboutWindow::creditText() const {
    QString text = findChild<QPlainTextEdit*>(QStringLiteral("txtAbout"))->toPlainText();
    return text.replace(QLatin1Char('\n'), modShared::CrLf);
}

void AboutWindow::setVisible(bool visible) {
    // A fixed dialog under every window manager: the frame only moves it. Some window managers
    // read that only when the window appears, so it is asked before each showing.
    if (visible) {
        winId();
        AskForMoveOnlyFrame(this);
    }
    QDialog::setVisible(visible);
}
