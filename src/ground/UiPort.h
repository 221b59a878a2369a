#pragma once

#include <QString>

#include <functional>
#include <optional>

class QPagedPaintDevice;

enum class MsgStyle { Critical = 16, Exclamation = 48, Information = 64, YesNoCancel = 3 };
enum class MsgAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct FileDialogRequest {
    QString title;          // empty: the platform's default title
    QString filter;         // "Description|pattern|Description|pattern"
    QString defaultSuffix;  // "*.txt" style, or empty
    QString directory;      // initial folder, or empty
    QString fileName;       // preset name, or empty
    bool mustExist = true;  // an open dialog takes only the name of a file that exists
};

// Every print command says so, in these words, when there is no printer at all.
inline const QString kPrinterNotFound = QStringLiteral("Printer not found");
inline const QString kPrinterErrorTitle = QStringLiteral("Printer Error");

// What the commands need from the windowing system. Windows pass the real one; tests a scripted
// fake.
class UiPort {
public:
    virtual ~UiPort() = default;

    virtual MsgAnswer message(const QString& text, MsgStyle style, const QString& title) = 0;
    // nullopt when the user cancelled.
    virtual std::optional<QString> openFileName(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> saveFileName(const FileDialogRequest& request) = 0;
    virtual void beep() = 0;
    virtual void setBusyPointer(bool busy) = 0;

    virtual int printerCount() = 0;
    // Renders one job on the default printer; false with *error set when printing failed.
    using PageRenderer = std::function<bool(QPagedPaintDevice& device, QString* error)>;
    virtual bool print(const QString& jobName, const PageRenderer& render, QString* error) = 0;
};
