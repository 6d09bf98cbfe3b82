#pragma once
// The repair log's lines in the program's windows: the log window's two memos, the main window's
// log memo, "Current:" line and important panel.

#include <QPointer>

#include "Logger.h"

namespace tolvenik::repair {

class TfmLog;
class TfmMain;

class TRepairLogSink final : public ILogSink {
public:
  // Either window may be null, or go before the sink: its lines are then dropped.
  TRepairLogSink(TfmMain* main, TfmLog* log);

  void AppendAllLog(const std::string& line) override;
  void AppendErrorList(const std::string& line) override;
  void AppendMainLog(const std::string& line) override;
  void SetCurrent(const std::string& text) override;
  void ShowImportantPanel() override;
  void AppendImportant(const std::string& text) override;
  void ClearLogWindow() override;
  void ProcessMessages() override;

private:
  QPointer<TfmMain> main_;
  QPointer<TfmLog> log_;
};

}  // namespace tolvenik::repair
