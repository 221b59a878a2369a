#include "cli/CliCommands.h"

#include "activity/ActivityData.h"
#include "activity/ChartPainter.h"
#include "store/StatsDb.h"
#include "store/TrafficRows.h"

#include <QDir>
#include <QRegularExpression>

int CmdActivity(CliContext& context, QStringList args) {
    const QString usage = QStringLiteral("usage: activity [--png OUT --size WxH]");
    QString pngPath;
    QSize size = ChartClientPixels();  // the window's, so the two pictures agree
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--png") && !args.isEmpty()) {
            pngPath = args.takeFirst();
        } else if (option == QLatin1String("--size") && !args.isEmpty()) {
            const auto match =
                QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args.takeFirst());
            if (!match.hasMatch())
                return UsageError(context, usage);
            size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
            if (size.width() < 1 || size.height() < 1 || size.width() > 20000 ||
                size.height() > 20000)
                return UsageError(context,
                                  QStringLiteral("--size takes 1 to 20000 pixels each way"));
        } else {
            return UsageError(context, usage);
        }
    }

    QString error;
    std::unique_ptr<StatsDb> db = StatsDb::open(context.dbPath, &error);
    std::vector<TrafficRow> rows;
    if (!db || !db->readTraffic(&rows, &error))
        return Fail(context, error);
    db.reset();
    ActivityData data;
    LoadActivityFromRows(rows, data);

    if (!pngPath.isEmpty()) {
        const QImage picture = RenderChartPicture(data, size);
        if (!picture.save(pngPath, "PNG"))
            return Fail(
                context,
                QStringLiteral("Cannot write \"%1\".").arg(QDir::toNativeSeparators(pngPath)));
        return 0;
    }

    QString table = QStringLiteral("%1 %2 %3  %4\n")
                        .arg(QStringLiteral("Month"), -10)
                        .arg(QStringLiteral("Received"), 12)
                        .arg(QStringLiteral("Sent"), 12)
                        .arg(QStringLiteral("Last update"));
    // By RowNo, as the chart has them: a damaged table never shifts the months.
    const TrafficByRowNo arranged = ArrangeTrafficRows(rows);
    for (int n = 1; n <= StatsDb::kTrafficRows; ++n) {
        const TrafficRow& row = arranged[n];
        table += QStringLiteral("%1 %2 %3  %4\n")
                     .arg(row.monthName, -10)
                     .arg(QString::number(row.inCount, 'f', 0), 12)
                     .arg(QString::number(row.outCount, 'f', 0), 12)
                     .arg(row.lastUpd.isValid() ? StatsDb::formatTimestamp(row.lastUpd)
                                                : QStringLiteral("-"));
    }
    Print(context.out, table);
    return 0;
}
