#pragma once
// Helpers of the window tests: prompts whose answers are scripted and which record what was shown,
// a screenshot of a window into the build folder, and the handling of a modal dialog that a call
// is about to open.

#include <QFont>
#include <QString>
#include <QWidget>
#include <deque>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "uPrompts.h"

// Texts print as text in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tolvenik::test {

struct ShownMessage {
  QString text;
  QString caption;
  MessageIcon icon = MessageIcon::Information;
  bool owned = false;  // shown with an owner window
};

class ScriptedPrompts final : public desktop::IPrompts {
public:
  ScriptedPrompts() { desktop::SetPrompts(this); }
  ~ScriptedPrompts() override { desktop::SetPrompts(nullptr); }
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  void ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon, owner != nullptr});
  }
  bool AskYesNo(QWidget*, const QString& text, const QString& caption) override {
    questions.push_back({text, caption, MessageIcon::Question, false});
    if (yesNoAnswers.empty()) return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  // OK and Cancel share the yes/no answers: true is OK.
  bool AskOkCancel(QWidget* owner, const QString& text, const QString& caption) override {
    return AskYesNo(owner, text, caption);
  }
  desktop::TAnswer Ask(QWidget*, const QString& text, const QString& caption, MessageIcon icon,
                       bool withCancel) override {
    questions.push_back({text, caption, icon, false});
    if (answers.empty()) return withCancel ? desktop::TAnswer::Cancel : desktop::TAnswer::No;
    const desktop::TAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  QString PickOpenFile(QWidget*, const desktop::TFilePickRequest& request) override {
    filePicks.push_back(request);
    return PopAnswer(fileAnswers);
  }
  QString PickSaveFile(QWidget*, const desktop::TFilePickRequest& request) override {
    savePicks.push_back(request);
    return PopAnswer(fileAnswers);
  }
  QString PickFolder(QWidget*, const QString& title, const QString& initialFolder) override {
    folderPicks.push_back(title);
    folderPickStarts.push_back(initialFolder);
    return PopAnswer(folderAnswers);
  }
  bool PickFont(QWidget*, QFont& font) override {
    ++fontPicks;
    if (fontAnswers.empty()) return false;
    font = fontAnswers.front();
    fontAnswers.pop_front();
    return true;
  }

  // The texts of the boxes and of the questions shown, in their order.
  [[nodiscard]] std::vector<QString> MessageTexts() const { return Texts(messages); }
  [[nodiscard]] std::vector<QString> QuestionTexts() const { return Texts(questions); }

  std::vector<ShownMessage> messages;
  std::vector<ShownMessage> questions;
  std::vector<desktop::TFilePickRequest> filePicks;
  std::vector<desktop::TFilePickRequest> savePicks;  // save pickers take their answers from fileAnswers
  std::vector<QString> folderPicks;
  std::vector<QString> folderPickStarts;  // where each folder picker started
  std::deque<bool> yesNoAnswers;      // No when empty
  std::deque<desktop::TAnswer> answers;  // for Ask: Cancel (No without Cancel) when empty
  std::deque<QString> fileAnswers;    // Cancel when empty
  std::deque<QString> folderAnswers;  // Cancel when empty
  int fontPicks = 0;
  std::deque<QFont> fontAnswers;      // Cancel when empty

private:
  static std::vector<QString> Texts(const std::vector<ShownMessage>& shown) {
    std::vector<QString> texts;
    for (const ShownMessage& m : shown) texts.push_back(m.text);
    return texts;
  }
  static QString PopAnswer(std::deque<QString>& answers) {
    if (answers.empty()) return {};
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Clicks the button of that name on the dialog; fails the test when there is none.
void ClickButton(QWidget* dialog, const char* name);

// Saves widget->grab() as <build folder>/screenshots/<name>.png; the path written.
QString SaveScreenshot(QWidget* widget, const QString& name);

// Runs handler on the next modal dialog that opens while call() runs (the dialog is passed in); false
// when none opened (see WithModalDialogs).
bool WithModalDialog(const std::function<void()>& call, const std::function<void(QWidget*)>& handler);

// The same for several modal dialogs that open one after the other while call() runs: each handler
// runs on the next new one, however late it opens. A dialog its handler left open is cancelled, and
// so is every dialog beyond the handlers, so that a failed check ends the call instead of waiting for
// a user. True when every handler ran and no further dialog opened.
bool WithModalDialogs(const std::function<void()>& call, const std::vector<std::function<void(QWidget*)>>& handlers);

}  // namespace tolvenik::test
