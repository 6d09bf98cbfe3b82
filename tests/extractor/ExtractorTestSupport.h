#pragma once
// What the main window's tests share: the program started below a test's own folder, the clicks on
// the metadata source selector, and the target dialog answered without a window.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSize>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "uData.h"
#include "uExtractorApp.h"

namespace tolvenik::test {

// The program with its settings file and its data folder below folder (env's other values kept);
// an open asks its dialogs only for unknown values; the main window shown, at size when one is
// given (the first show sets the commands' states). Null when the program did not start.
inline std::unique_ptr<extractor::TExtractorApp> StartExtractor(const std::filesystem::path& folder,
                                                                extractor::TMainEnvironment env = {},
                                                                QSize size = {}) {
  env.settings = extractor::SettingsFile(QString::fromStdString((folder / "settings.ini").string()));
  env.userDataFolder = QString::fromStdString((folder / "data").string()) + "/";
  auto app = std::make_unique<extractor::TExtractorApp>(env);
  if (!app->Start()) return nullptr;
  extractor::TfmMain* window = app->MainWindow();
  window->findChild<QCheckBox*>(QStringLiteral("cbInvokeDialogOnDBOpen"))->setChecked(false);
  if (size.isValid()) window->resize(size);
  window->show();
  return app;
}

// Clicks a button of the metadata source selector.
inline void ClickInSelector(QWidget* dialog, const char* button) {
  ASSERT_EQ(dialog->objectName(), QStringLiteral("fmMDSrcSelector"));
  dialog->findChild<QPushButton*>(QLatin1String(button))->click();
}
// The selector's three answers, as handlers of WithModalDialogs.
inline void ClickSavedFiles(QWidget* dialog) { ClickInSelector(dialog, "btFromSavedMD"); }
inline void ClickDatabase(QWidget* dialog) { ClickInSelector(dialog, "btFromDB"); }
inline void ClickCancel(QWidget* dialog) { ClickInSelector(dialog, "btCancel"); }

// The target dialog as a user answers it: the parameters paramsFor gives for the request, with the
// request's charset (NONE when it names none); a request to create makes the database with the
// request's dialect and that charset, any other connects.
inline TTargetDialog AnswerTargetDialog(std::function<TTargetParams(const TTargetRequest&)> paramsFor) {
  return [paramsFor = std::move(paramsFor)](TTargetConnection& connection, const TTargetRequest& request) {
    TTargetParams params = paramsFor(request);
    params.charset = request.charset.empty() ? "NONE" : request.charset;
    if (request.mode == TTargetMode::Create) {
      fbclient::TFbCreateParams create;
      create.dialect = request.dialect;
      create.default_charset = params.charset;
      connection.Create(params, create);
    } else {
      connection.Connect(params);
    }
  };
}

}  // namespace tolvenik::test
