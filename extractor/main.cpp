/*
 * Creates the application object first, then returns RunExtractor's result as exit code.
 */
#include "uExtractorApp.h"
#include "uGuard.h"

int main(int argc, char** argv) {
  tolvenik::desktop::TGuardedApplication app(argc, argv);
  return tolvenik::extractor::RunExtractor(tolvenik::extractor::UserEnvironment());
}
