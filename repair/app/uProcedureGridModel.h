#pragma once
// The procedure grid of the main window: a fixed first column, the list's caption, "Status" and
// "Results" in the header, and one row per procedure name. Status and results stay empty.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

namespace tolvenik::repair {

class TProcedureGridModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  enum Column { kFixedColumn, kNameColumn, kStatusColumn, kResultsColumn, kColumnCount };

  explicit TProcedureGridModel(QObject* parent = nullptr);

  void SetList(const QString& caption, const QStringList& names);
  [[nodiscard]] const QStringList& Names() const { return names_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  QString caption_;
  QStringList names_;
};

}  // namespace tolvenik::repair
