#pragma once

#include <QString>
#include <QVariant>

class QModelIndex;
class StatsTableModel;

enum class CountCheck { Ok, NotACount, TooLarge };

// A count is a whole number from 0 to the largest count a double holds exactly.
CountCheck CheckCount(const QString& text, qint64* value);

// Why the text typed into a grid cell cannot be stored there, in the program's own words; empty
// when it can, with *value set to what to store.
QString CellRefusal(const StatsTableModel& model, const QModelIndex& index, const QString& text,
                    QVariant* value);
