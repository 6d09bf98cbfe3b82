// The main of every window test: Qt runs on its offscreen platform unless one was chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "uGuard.h"

// The sanitizer build: leaks inside the third-party libraries the windows run on are not ours to
// mend. Only third-party libraries are named here; a leak in our own code is a fault.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Widgets.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n";
}

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  tolvenik::desktop::TGuardedApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
